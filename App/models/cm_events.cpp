#include "models/cm_events.h"

#include <charconv>

#include "models/model.h"
#include "ui_engine/task_result.h"

namespace app {

namespace {
std::string text(const nlohmann::json& evt, const char* key) {
    auto it = evt.find(key);
    if (it == evt.end()) return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}
}  // namespace

bool dispatchControlledSideEvent(FFI& ffi, const nlohmann::json& evt) {
    const std::string name = text(evt, "name");
    ServerModel* sm = ffi.serverModel.get();
    ChatModel* chat = ffi.chatModel.get();
    if (!sm || !chat) return false;
    if (name == "add_connection") {
        sm->addConnection(evt);
    } else if (name == "on_client_remove") {
        sm->onClientRemove(evt);
    } else if (name == "update_voice_call_state") {
        sm->updateVoiceCallState(evt);
    } else if (name == "show_elevation") {
        sm->setShowElevation(text(evt, "show") == "true");
    } else if (name == "chat_client_mode") {
        ui_engine::spawn(chat->receive(ChatModel::clientModeID, text(evt, "text")));
    } else if (name == "chat_server_mode") {
        const std::string id = text(evt, "id");
        int connId = 0;
        auto [p, ec] = std::from_chars(id.data(), id.data() + id.size(), connId);
        if (ec != std::errc() || p != id.data() + id.size() || id.empty()) return true;
        ui_engine::spawn(chat->receive(connId, text(evt, "text")));
    } else if (name == "cm_file_transfer_log") {
        if (ffi.cmFileModel) ffi.cmFileModel->onFileTransferLog(evt);
    } else if (name == "on_voice_call_waiting") {
        chat->onVoiceCallWaiting();
    } else if (name == "on_voice_call_started") {
        chat->onVoiceCallStarted();
    } else if (name == "on_voice_call_closed") {
        chat->onVoiceCallClosed();
    } else if (name == "on_voice_call_incoming") {
        chat->onVoiceCallIncoming();
    } else {
        return false;
    }
    return true;
}

EventHandler controlledSideEventHandler(FFI& ffi) {
    std::weak_ptr<FFI> weak = ffi.weak_from_this();
    return [weak](GlobalEvent evt) {
        return [](std::weak_ptr<FFI> w, GlobalEvent e) -> QCoro::Task<HandlerError> {
            auto f = w.lock();
            if (!f || dispatchControlledSideEvent(*f, e) || !f->unclaimedEvent) co_return HandlerError{};
            auto pass = f->unclaimedEvent;
            co_await pass(std::move(e));
            co_return HandlerError{};
        }(weak, std::move(evt));
    };
}

}  // namespace app
