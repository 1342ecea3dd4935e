#pragma once

#include <memory>
#include <string>

#include <qcoro/qcorotask.h>

#include "models/shared_state.h"

#include "ui_engine/instance_registry.h"
#include "ui_engine/observable.h"

namespace app {

class FFI;
class PeerInfo;

class RecordingModel {
public:
    explicit RecordingModel(std::weak_ptr<FFI> parent) : parent_(std::move(parent)) {}
    bool isRecording = false;
    ui_engine::Listeners listeners;

    void updateStatus(bool value) {
        isRecording = value;
        listeners.notify();
    }
    // Asks the core to start or stop; the flag changes with its "record_status".
    QCoro::Task<> toggle();

private:
    std::weak_ptr<FFI> parent_;
};

class ElevationModel {
public:
    bool running = false;
    bool canElevate = false;
    void onPeerInfo(const PeerInfo& pi);
};

// Virtual mouse settings; kept for the input model, read by nothing yet.
struct VirtualMouseMode {
    bool showVirtualMouse = false;
    bool showVirtualJoystick = false;
    double virtualMouseScale = 1.0;
};

}  // namespace app
