#pragma once

#include <memory>
#include <string>

#include <qcoro/qcorotask.h>

namespace app {

class FFI;

// The input model of a session. Keyboard, mouse, wheel, trackpad and touch
// input are built with the session's input; until then only what the
// session object, the peer information and the cursor call is here, each
// doing what it must when no local input is sent.
class InputModel {
public:
    explicit InputModel(std::weak_ptr<FFI> parent) : parent_(std::move(parent)) {}

    bool relativeMouseMode = false;
    int trackpadSpeed = 100;

    QCoro::Task<> updateTrackpadSpeed() { co_return; }
    QCoro::Task<> updateKeyboardMode() { co_return; }
    // Sends the last pointer position again; no position is sent yet.
    void refreshMousePos() {}
    QCoro::Task<> moveMouse(double, double) { co_return; }
    void setRelativeMouseMode(bool on) { relativeMouseMode = on; }
    void updatePointerLockCenter() {}
    void exitRelativeMouseModeWithKeyRelease() { relativeMouseMode = false; }
    void resetModifiers() {}
    void disposeRelativeMouseMode() { relativeMouseMode = false; }
    void disposeSideButtonTracking() {}

private:
    std::weak_ptr<FFI> parent_;
};

}  // namespace app
