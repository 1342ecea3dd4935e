/*
 * Translates edits of a hidden text field into key presses and typed text for the session. Each
 * reported content is compared with the last one by length: shorter becomes a back-space, longer
 * means the tail was typed. The sentinel text gives back-space something to delete. Reopening the
 * keyboard resets the field and the remembered value together, then shows and focuses the field in
 * two timed steps.
 */
#include "desktop/pages/remote_soft_keyboard.h"

#include <array>

#include <QString>

namespace app {
namespace {

std::u32string chars(const std::string& utf8) { return QString::fromStdString(utf8).toStdU32String(); }
std::string utf8(const std::u32string& text) { return QString::fromStdU32String(text).toStdString(); }

// Pairs an input method inserts in one step with the caret between them.
bool isClosingPair(const std::u32string& added) {
    static const std::array<std::u32string, 9> pairs = {U"\"\"", U"()", U"[]", U"<>", U"{}", U"\u201D\u201C",
                                                        U"《》", U"（）", U"【】"};
    for (const auto& p : pairs)
        if (added == p) return true;
    return false;
}

}  // namespace

const std::string& SoftKeyboardInput::initText() {
    static const std::string text(1024, '1');
    return text;
}

SoftKeyboardInput::SoftKeyboardInput(Sink sink, ui_engine::Scheduler& scheduler)
    : sink_(std::move(sink)), scheduler_(scheduler), value_(initText()), alive_(std::make_shared<bool>(true)) {}

SoftKeyboardInput::~SoftKeyboardInput() {
    *alive_ = false;
    cancelTimer();
}

void SoftKeyboardInput::cancelTimer() {
    if (keyboardTimer_) scheduler_.cancel(*keyboardTimer_);
    keyboardTimer_.reset();
}

void SoftKeyboardInput::inputChar(const std::string& character) {
    if (!sink_.keyboardInputEnabled()) return;
    if (character == "\n") {
        sink_.inputKey("VK_RETURN");
    } else if (character == " ") {
        sink_.inputKey("VK_SPACE");
    } else {
        sink_.inputKey(character);
    }
}

void SoftKeyboardInput::handleSoftKeyboardInput(const std::string& content) {
    if (!sink_.keyboardInputEnabled()) return;
    // Lengths are compared in UTF-32, so "é" typed after the 1024 sentinel characters is one added
    // character, although it takes two bytes in value_.
    std::u32string old = chars(value_);
    const std::u32string now = chars(content);
    value_ = content;
    // The field's content was replaced as a whole.
    if (!old.empty() && !now.empty() && old.front() == U'1' && now.front() != U'1') old.clear();
    if (old.size() == now.size()) return;
    if (now.size() < old.size()) {
        // One back-space however much went at once.
        sink_.inputKey("VK_BACK");
        return;
    }
    const std::u32string added = now.substr(old.size());
    if (added.size() == 1) {
        inputChar(utf8(added));
        return;
    }
    sink_.inputString(utf8(added));
    // The caret now stands between the pair, while added text is taken from the end of the
    // content, so the field is reset.
    if (!old.empty() && added.size() == 2 && isClosingPair(added)) openKeyboard();
}

void SoftKeyboardInput::openKeyboard() {
    sink_.setKeyboardInputEnabled(true);
    sink_.showOnScreenKeyboard();
    // value_ is set before the field, so if the field reports the reset text back, the lengths
    // match and nothing is sent.
    value_ = initText();
    sink_.setFieldText(value_);
    sink_.showField(false);
    // A second call during the two steps restarts the sequence rather than running two side by
    // side.
    cancelTimer();
    keyboardTimer_ = scheduler_.call_after(kReopenStep, [this, alive = alive_] {
        if (!*alive) return;
        keyboardTimer_.reset();
        sink_.showField(true);
        cancelTimer();
        keyboardTimer_ = scheduler_.call_after(kReopenStep, [this, alive] {
            if (!*alive) return;
            keyboardTimer_.reset();
            sink_.systemOverlaysOn();
            sink_.focusField();
        });
    });
}

}  // namespace app
