#include "models/session_state.h"

#include "models/ffi_model.h"
#include "models/model.h"
#include "models/peer_info.h"
#include "models/session_services.h"
#include "ui_engine/instance_registry.h"

namespace app {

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
