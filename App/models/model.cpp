#include "models/model.h"

#include <QUuid>

#include "common/engine_context.h"
#include "common/platform_ffi.h"

namespace app {

std::string newUuidV4() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString(); }

QCoro::Task<> ServerModel::startService() {
    started_ = true;
    if (FrameCore* core = context_.core()) {
        auto result = co_await core->mainStartService();
        if (!result) context_.log("main_start_service failed: " + result.error());
    }
}

FFI::FFI(EngineContext& context, std::optional<std::string> sessionId) : context_(context) {
    process_wide_ = !sessionId.has_value();
    session_id_ = sessionId ? *sessionId : newUuidV4();
    dialogManager = std::make_unique<OverlayDialogManager>(context);
    if (process_wide_) {
        serverModel = std::make_unique<ServerModel>(context);
        peerTabModel = std::make_unique<PeerTabModel>();
    }
}

bool FFI::invokeMethod(const std::string& method) { return context_.platformFFI().invokeMethod(method); }

}  // namespace app
