#include "models/local_keyboard.h"

// Qt first: the X headers define macros (Bool, Status, None) that Qt's names clash with.
#include <QGuiApplication>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace app {

namespace {

// The keyboard indicators of an X display of our own (Qt's is not handed
// out); bits by the standard indicator order: caps, num, scroll.
class X11LockStates final : public LockStateSource {
public:
    X11LockStates() {
        if (QGuiApplication::platformName() == "xcb") display_ = XOpenDisplay(nullptr);
    }
    ~X11LockStates() override {
        if (display_) XCloseDisplay(display_);
    }
    X11LockStates(const X11LockStates&) = delete;
    X11LockStates& operator=(const X11LockStates&) = delete;

    bool capsLock() override { return bits() & 1u; }
    bool numLock() override { return bits() & 2u; }
    bool scrollLock() override { return bits() & 4u; }

private:
    unsigned bits() {
        if (!display_) return 0;
        unsigned state = 0;
        if (XkbGetIndicatorState(display_, XkbUseCoreKbd, &state) != Success) return 0;
        return state;
    }
    Display* display_ = nullptr;
};

}  // namespace

std::unique_ptr<LockStateSource> makeX11LockStateSource() { return std::make_unique<X11LockStates>(); }

}  // namespace app
