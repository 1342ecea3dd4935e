#include "native_core/pointer_warp.h"

#include <X11/Xlib.h>

#include <mutex>

namespace native_core {

bool warp_pointer(int x, int y) {
    // One connection of our own for the process: opened at the first use.
    static std::mutex mutex;
    static Display* display = XOpenDisplay(nullptr);
    std::lock_guard lock(mutex);
    if (display == nullptr) return false;
    XWarpPointer(display, 0, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
    XFlush(display);
    return true;
}

}  // namespace native_core
