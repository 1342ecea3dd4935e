#pragma once

namespace native_core {

// Moves the real pointer of the X display to screen coordinates; false
// without a display.
bool warp_pointer(int x, int y);

}  // namespace native_core
