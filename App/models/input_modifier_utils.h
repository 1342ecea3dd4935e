#pragma once

#include <string>

namespace app {

// Where a piece of terminal input came from.
enum class TerminalInputSource { keyboard, paste };

// The encoding rules between the terminal view and the peer. All texts are
// UTF-8. Free functions without state.

// True for exactly one user-perceived character that is not a control
// character or DEL: only such input takes a one-shot modifier.
bool shouldApplyTerminalInputModifiers(const std::string& input);
// Ctrl first (the control code of a single code point), then Alt (ESC in front).
std::string applyTerminalInputModifiers(const std::string& input, bool ctrl, bool alt);
std::string prepareTerminalInputPayload(const std::string& input, bool ctrl, bool alt, bool bracketedPasteMode,
                                        TerminalInputSource source);
// With bracketed paste on, the text framed by ESC[200~ and ESC[201~. The
// markers themselves are taken out of the text first: a pasted end marker
// would end the paste early and run the rest as typed commands.
std::string terminalPastePayload(const std::string& text, bool bracketedPasteMode);

struct TerminalKeyModifiers {
    bool alt = false, ctrl = false, meta = false, shift = false;
};
// Command+V alone, on a key-down or key-repeat event, on a page that enables it.
bool shouldHandleTerminalPasteShortcut(const TerminalKeyModifiers& pressed, bool keyDownOrRepeat, int logicalKey,
                                       bool enabled);

}  // namespace app
