#pragma once

#include <optional>

#include "models/input_model.h"

class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

namespace app {

// Qt's events in the input model's terms. Physical keys come from the
// native scan code (X11 keycodes here, the virtual key codes on macOS).
KeyEvent keyEventFromQt(const QKeyEvent& event);
// Button bits of the pointer messages: left 1, right 2, wheel 4, back 8, forward 16.
int buttonBitsFromQt(Qt::MouseButtons buttons);
PointerEvent pointerEventFromQt(const QMouseEvent& event, Point windowOffset);

}  // namespace app
