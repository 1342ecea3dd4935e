#include <gtest/gtest.h>

#include "desktop/pages/remote_soft_keyboard.h"

namespace app {
namespace {

struct Recorder {
    bool enabled = true;
    std::vector<std::string> sent;  // "key X", "text X", and the field's steps
    SoftKeyboardInput::Sink sink() {
        SoftKeyboardInput::Sink s;
        s.keyboardInputEnabled = [this] { return enabled; };
        s.setKeyboardInputEnabled = [this](bool on) { enabled = on; };
        s.inputKey = [this](const std::string& k) { sent.push_back("key " + k); };
        s.inputString = [this](const std::string& t) { sent.push_back("text " + t); };
        s.showOnScreenKeyboard = [this] { sent.push_back("keyboard"); };
        s.setFieldText = [this](const std::string& t) { sent.push_back("field " + std::to_string(t.size())); };
        s.showField = [this](bool on) { sent.push_back(on ? "show" : "hide"); };
        s.systemOverlaysOn = [this] { sent.push_back("overlays"); };
        s.focusField = [this] { sent.push_back("focus"); };
        return s;
    }
};

const std::string& sentinel() { return SoftKeyboardInput::initText(); }

TEST(SoftKeyboard, ChangesOfTheFieldBecomeKeysAndText) {
    struct Case {
        const char* name;
        std::string before;
        std::string after;
        std::vector<std::string> sent;
    };
    const std::vector<Case> cases = {
        {"one letter", sentinel(), sentinel() + "a", {"key a"}},
        {"line break", sentinel(), sentinel() + "\n", {"key VK_RETURN"}},
        {"blank", sentinel(), sentinel() + " ", {"key VK_SPACE"}},
        {"one wide character", sentinel(), sentinel() + "é", {"key é"}},
        // The field reports only its new content: one back-space stands for
        // any removal, however many characters went at once.
        {"three deleted at once", sentinel() + "abc", sentinel(), {"key VK_BACK"}},
        {"one deleted", sentinel() + "a", sentinel(), {"key VK_BACK"}},
        {"same length", sentinel() + "a", sentinel() + "b", {}},
        {"sentinel replaced as a whole", sentinel(), "abc", {"text abc"}},
        {"two other characters", sentinel(), sentinel() + "ab", {"text ab"}},
        {"a word", sentinel(), sentinel() + "word", {"text word"}},
        {"pair from an empty field", "", "()", {"text ()"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        ui_engine::ManualScheduler s;
        SoftKeyboardInput input(r.sink(), s);
        input.handleSoftKeyboardInput(c.before);
        r.sent.clear();
        input.handleSoftKeyboardInput(c.after);
        EXPECT_EQ(r.sent, c.sent);
        EXPECT_EQ(input.value(), c.after);
    }
}

TEST(SoftKeyboard, APairTypedInOneStepResetsTheFieldAndReopensTheKeyboard) {
    for (const std::string pair : {"()", "\"\"", "【】", "\u201D\u201C"}) {
        SCOPED_TRACE(pair);
        Recorder r;
        ui_engine::ManualScheduler s;
        SoftKeyboardInput input(r.sink(), s);
        input.handleSoftKeyboardInput(sentinel());
        r.sent.clear();
        input.handleSoftKeyboardInput(sentinel() + pair);
        EXPECT_EQ(r.sent, (std::vector<std::string>{"text " + pair, "keyboard", "field 1024", "hide"}));
        EXPECT_EQ(input.value(), sentinel());
        s.advance(SoftKeyboardInput::kReopenStep);
        EXPECT_EQ(r.sent.back(), "show");
        s.advance(SoftKeyboardInput::kReopenStep);
        EXPECT_EQ(std::vector<std::string>(r.sent.end() - 2, r.sent.end()), (std::vector<std::string>{"overlays", "focus"}));
    }
}

TEST(SoftKeyboard, NothingIsSentWhileKeyboardInputIsOffAndReopeningTurnsItOn) {
    Recorder r;
    ui_engine::ManualScheduler s;
    SoftKeyboardInput input(r.sink(), s);
    input.handleSoftKeyboardInput(sentinel());
    r.enabled = false;
    input.handleSoftKeyboardInput(sentinel() + "a");
    input.inputChar("b");
    EXPECT_TRUE(r.sent.empty());
    input.openKeyboard();
    EXPECT_TRUE(r.enabled);
    // A second reopen within the step restarts it: one "show", one "focus".
    s.advance(std::chrono::milliseconds(10));
    input.openKeyboard();
    s.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(std::count(r.sent.begin(), r.sent.end(), "show"), 1);
    EXPECT_EQ(std::count(r.sent.begin(), r.sent.end(), "focus"), 1);
}

}  // namespace
}  // namespace app
