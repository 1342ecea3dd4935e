#pragma once

#include <algorithm>
#include <functional>

#include "models/kestrova_terminal.h"

namespace app {

// The view's position in a terminal's history, in lines scrolled back from
// the live screen (0 follows the output). The user may not scroll while the
// terminal shows its alternate screen: full-screen programs own the screen.
class TerminalScrollController {
public:
    explicit TerminalScrollController(std::function<KestrovaTerminal*()> terminal) : terminal_(std::move(terminal)) {}

    bool shouldAcceptUserOffset() const {
        KestrovaTerminal* t = terminal_ ? terminal_() : nullptr;
        return t && !t->isUsingAltBuffer();
    }
    int maxScrollBack() const {
        KestrovaTerminal* t = terminal_ ? terminal_() : nullptr;
        return t ? t->buffer().historySize() : 0;
    }
    int scrollBack() const { return std::clamp(scrollBack_, 0, maxScrollBack()); }
    // The buffer line shown at the top of the view.
    int firstLine() const {
        KestrovaTerminal* t = terminal_ ? terminal_() : nullptr;
        return t ? t->buffer().historySize() - scrollBack() : 0;
    }
    // Moves without asking (selection auto-scroll); answers whether it moved.
    bool jumpTo(int scrollBack) {
        const int next = std::clamp(scrollBack, 0, maxScrollBack());
        if (next == this->scrollBack()) return false;
        scrollBack_ = next;
        return true;
    }
    // A user's scroll (wheel, keys): refused on the alternate screen.
    bool scrollBy(int lines) { return shouldAcceptUserOffset() && jumpTo(scrollBack() + lines); }
    void reset() { scrollBack_ = 0; }

private:
    std::function<KestrovaTerminal*()> terminal_;
    int scrollBack_ = 0;
};

}  // namespace app
