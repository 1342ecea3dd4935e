#include "models/input_modifier_utils.h"

#include <QList>
#include <QString>
#include <QTextBoundaryFinder>
#include <Qt>

namespace app {

namespace {

// Number of grapheme clusters, counting at most two.
int graphemes(const QString& s) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    int count = 0;
    while (finder.toNextBoundary() != -1 && count < 2) ++count;
    return count;
}

std::string applyCtrl(const std::string& input) {
    const QString s = QString::fromStdString(input);
    if (graphemes(s) != 1) return input;
    const auto ucs = s.toUcs4();
    if (ucs.size() != 1) return input;
    const char32_t c = ucs.front();
    int out = -1;
    if (c >= U'a' && c <= U'z') out = static_cast<int>(c - 96);
    else if (c >= U'A' && c <= U'Z') out = static_cast<int>(c - 64);
    else if (c == U' ') out = 0;
    else if (c == U'[') out = 27;
    else if (c == U'\\') out = 28;
    else if (c == U']') out = 29;
    else if (c == U'^') out = 30;
    else if (c == U'/' || c == U'_') out = 31;
    if (out < 0) return input;
    return std::string(1, static_cast<char>(out));
}

void removeAll(std::string& text, const std::string& marker) {
    for (auto pos = text.find(marker); pos != std::string::npos; pos = text.find(marker, pos)) {
        text.erase(pos, marker.size());
        // A removal can join the halves of another marker: look again just before.
        pos = pos >= marker.size() ? pos - marker.size() : 0;
    }
}

}  // namespace

bool shouldApplyTerminalInputModifiers(const std::string& input) {
    const QString s = QString::fromStdString(input);
    if (s.isEmpty() || graphemes(s) != 1) return false;
    const char16_t first = s.front().unicode();
    return first > 31 && first != 127;
}

std::string applyTerminalInputModifiers(const std::string& input, bool ctrl, bool alt) {
    std::string out = ctrl ? applyCtrl(input) : input;
    if (alt) out.insert(out.begin(), '\x1b');
    return out;
}

std::string prepareTerminalInputPayload(const std::string& input, bool ctrl, bool alt, bool bracketedPasteMode,
                                        TerminalInputSource source) {
    if (source == TerminalInputSource::paste) return terminalPastePayload(input, bracketedPasteMode);
    if ((ctrl || alt) && shouldApplyTerminalInputModifiers(input)) return applyTerminalInputModifiers(input, ctrl, alt);
    return input;
}

std::string terminalPastePayload(const std::string& text, bool bracketedPasteMode) {
    if (!bracketedPasteMode) return text;
    std::string body = text;
    // Until neither is left, so no overlap of the two survives either.
    for (std::size_t before = body.size() + 1; body.size() != before;) {
        before = body.size();
        removeAll(body, "\x1b[200~");
        removeAll(body, "\x1b[201~");
    }
    return "\x1b[200~" + body + "\x1b[201~";
}

bool shouldHandleTerminalPasteShortcut(const TerminalKeyModifiers& pressed, bool keyDownOrRepeat, int logicalKey,
                                       bool enabled) {
    return enabled && keyDownOrRepeat && logicalKey == Qt::Key_V && pressed.meta && !pressed.alt && !pressed.ctrl &&
           !pressed.shift;
}

}  // namespace app
