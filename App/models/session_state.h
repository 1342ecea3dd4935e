#pragma once

#include <memory>
#include <string>

#include <qcoro/qcorotask.h>

#include "ui_engine/instance_registry.h"
#include "ui_engine/observable.h"

namespace app {

class FFI;
class PeerInfo;

// The connection indicator of a peer's tab.
class ConnectionType {
public:
    static constexpr const char* kInvalid = "InvalidValueStr";
    ui_engine::Observable<std::string> secure{kInvalid};
    ui_engine::Observable<std::string> direct{kInvalid};
    ui_engine::Observable<std::string> streamType{kInvalid};

    void setSecure(bool v) { secure.set(v ? "secure" : "insecure"); }
    void setDirect(bool v) { direct.set(v ? "" : "_relay"); }
    void setStreamType(std::string v) { streamType.set(std::move(v)); }
    bool isValid() const { return secure.get() != kInvalid && direct.get() != kInvalid && streamType.get() != kInvalid; }
};

namespace connection_type_state {
std::string tag(const std::string& peerId);
void init(ui_engine::InstanceRegistry& registry, const std::string& peerId);
std::shared_ptr<ConnectionType> find(const ui_engine::InstanceRegistry& registry, const std::string& peerId);
void remove(ui_engine::InstanceRegistry& registry, const std::string& peerId);
}  // namespace connection_type_state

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
