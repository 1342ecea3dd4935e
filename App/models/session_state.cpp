#include "models/session_state.h"

#include "models/ffi_model.h"
#include "models/model.h"
#include "models/peer_info.h"
#include "models/session_services.h"
#include "ui_engine/instance_registry.h"

namespace app {

namespace connection_type_state {
std::string tag(const std::string& peerId) { return "connection_type_" + peerId; }
void init(ui_engine::InstanceRegistry& registry, const std::string& peerId) {
    if (!registry.is_registered<ConnectionType>(tag(peerId))) registry.put(std::make_shared<ConnectionType>(), tag(peerId));
}
std::shared_ptr<ConnectionType> find(const ui_engine::InstanceRegistry& registry, const std::string& peerId) {
    return registry.find<ConnectionType>(tag(peerId));
}
void remove(ui_engine::InstanceRegistry& registry, const std::string& peerId) { registry.remove<ConnectionType>(tag(peerId)); }
}  // namespace connection_type_state

QCoro::Task<> RecordingModel::toggle() {
    auto ffi = parent_.lock();
    if (!ffi) co_return;
    const bool start = !isRecording;
    auto& core = ffi->services().core;
    if (start) co_await common::sessionRefreshVideo(core, ffi->sessionId(), *ffi->ffiModel->pi);
    auto answer = co_await core.sessionRecordScreen(ffi->sessionId(), start);
    (void)answer;
}

void ElevationModel::onPeerInfo(const PeerInfo& pi) {
    canElevate = pi.platform == "Windows" && !pi.sasEnabled;
    running = false;
}

}  // namespace app
