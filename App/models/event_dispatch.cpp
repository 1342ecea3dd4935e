// The dispatcher of a session's named events: one table, compared by name in
// order; the first equal name runs its row. A row whose model is not part of
// this session (file events outside a file transfer, the personal book outside
// the main window) drops the event with a log line.

#include "models/canvas_model.h"
#include "models/cm_events.h"
#include "models/cursor_model.h"
#include "models/ffi_model.h"
#include "models/file_model.h"
#include "models/input_model.h"
#include "models/model.h"
#include "models/quality_monitor.h"
#include "models/session_services.h"
#include "models/shared_state.h"
#include "models/shortcut_model.h"
#include "ui_engine/task_result.h"

namespace app {

namespace {

using Row = DispatchRow;

QCoro::Task<> nothing(FfiModel&, const SessionEvent&, const std::string&, const std::string&) { co_return; }

// The model of this event's row is not part of this session (file events
// outside a file transfer, the personal book outside the main window).
QCoro::Task<> absentModel(FfiModel& m, const SessionEvent& e, const std::string&, const std::string&) {
    m.log("event " + evt::textOr(e, "name") + " dropped: this session has no model for it");
    co_return;
}

// The session's file model takes these; a session without one drops them.
template <typename F>
QCoro::Task<> fileEvent(FfiModel& m, const SessionEvent& e, F apply) {
    auto ffi = m.parent();
    if (auto file = ffi ? ffi->fileModel : nullptr) {
        apply(*file);
    } else {
        const std::string none;
        co_await absentModel(m, e, none, none);
    }
}

// The session's server and chat models take these.
QCoro::Task<> controlledSide(FfiModel& m, const SessionEvent& e, const std::string&, const std::string&) {
    if (auto ffi = m.parent()) {
        if (!dispatchControlledSideEvent(*ffi, e)) m.log("event " + evt::textOr(e, "name") + " dropped: no chat model");
    }
    co_return;
}

#define ROW(name, awaited, ...)                                                                                   \
    Row {                                                                                                           \
        name, awaited, [](FfiModel& m, const SessionEvent& e, const std::string& sid, const std::string& peerId)    \
                           -> QCoro::Task<> {                                                                       \
            (void)m;                                                                                                \
            (void)e;                                                                                                \
            (void)sid;                                                                                              \
            (void)peerId;                                                                                           \
            __VA_ARGS__;                                                                                                 \
            co_return;                                                                                              \
        }                                                                                                           \
    }

// A row the file model takes; the applied step is named before it is awaited.
#define FILE_ROW(name, ...)                                          \
    ROW(name, false, {                                              \
        auto apply = [&](FileModel& f) { __VA_ARGS__; };            \
        co_await fileEvent(m, e, apply);                            \
    })

const std::vector<Row> kTable = {
    ROW("msgbox", false, m.handleMsgBox(e, sid)),
    ROW("toast", false, m.handleToast(e)),
    ROW("set_multiple_windows_session", false, m.handleMultipleWindowsSession(e, sid)),
    ROW("peer_info", false, co_await m.handlePeerInfo(e, peerId, false)),
    ROW("sync_peer_info", false, m.handleSyncPeerInfo(e, sid, peerId)),
    ROW("sync_platform_additions", false, m.handlePlatformAdditions(e)),
    ROW("connection_ready", false, {
        m.setConnectionType(peerId, evt::flag(e, "secure"), evt::flag(e, "direct"), evt::textOr(e, "stream_type"));
        m.resetRestartReconnectState();
    }),
    ROW("switch_display", false, m.handleSwitchDisplay(e, sid, peerId)),
    ROW("cursor_id", false, {
        m.updateLastCursorId(e);
        m.handleCursorId(e);
    }),
    ROW("cursor_position", true, {
        if (auto ffi = m.parent()) ffi->cursorModel->updateCursorPosition(e, peerId);
    }),
    ROW("clipboard", false, m.services().window.setClipboardText(evt::textOr(e, "content"))),
    ROW("permission", false, m.updatePermission(e, peerId)),
    Row{"chat_client_mode", false, controlledSide},
    Row{"chat_server_mode", false, controlledSide},
    ROW("terminal_response", false, {
        if (auto ffi = m.parent()) ffi->routeTerminalResponse(e);
    }),
    FILE_ROW("file_dir", f.receiveFileDir(e)),
    FILE_ROW("empty_dirs", f.receiveEmptyDirs(e)),
    FILE_ROW("job_progress", f.jobController.tryUpdateJobProgress(e)),
    ROW("job_done", true, {
        auto ffi = m.parent();
        if (auto file = ffi ? ffi->fileModel : nullptr) {
            // Not awaited: the refreshed listing of the peer is itself an event of this stream.
            if (file->jobController.jobDone(e)) ui_engine::spawn(file->refreshAll());
        } else {
            co_await absentModel(m, e, sid, peerId);
        }
    }),
    FILE_ROW("job_error", f.handleJobError(e)),
    FILE_ROW("override_file_confirm", f.postOverrideFileConfirm(e)),
    ROW("load_last_job", false, {
        auto ffi = m.parent();
        if (auto file = ffi ? ffi->fileModel : nullptr) {
            co_await file->jobController.loadLastJob(e);
        } else {
            co_await absentModel(m, e, sid, peerId);
        }
    }),
    FILE_ROW("update_folder_files", f.jobController.updateFolderFiles(e)),
    Row{"add_connection", false, controlledSide},
    Row{"on_client_remove", false, controlledSide},
    ROW("update_quality_status", false, {
        if (auto ffi = m.parent()) ffi->qualityMonitorModel->updateQualityStatus(e);
    }),
    ROW("update_block_input_state", false, m.updateBlockInputState(e, peerId)),
    ROW("update_privacy_mode", false, co_await m.updatePrivacyMode(sid, peerId)),
    Row{"show_elevation", false, controlledSide},
    ROW("cancel_msgbox", false, m.cancelMsgBox(e, sid)),
    ROW("switch_back", true, {
        auto answer = co_await m.services().core.sessionSwitchSides(sid);
        (void)answer;
        m.services().window.closeConnection(evt::textOr(e, "peer_id"));
    }),
    ROW("portable_service_running", false, m.handlePortableServiceRunning(e)),
    ROW("on_url_scheme_received", false, co_await m.onUrlSchemeReceived(e)),
    Row{"on_voice_call_waiting", false, controlledSide},
    Row{"on_voice_call_started", false, controlledSide},
    Row{"on_voice_call_closed", false, controlledSide},
    Row{"on_voice_call_incoming", false, controlledSide},
    Row{"update_voice_call_state", false, controlledSide},
    ROW("fingerprint", false, {
        if (auto holder = shared_state::fingerprint(m.services().registry, peerId)) holder->set(evt::textOr(e, "fingerprint"));
    }),
    // The main window's personal book keeps the hash the core learnt.
    ROW("sync_peer_hash_password_to_personal_ab", false, {
        const bool taken = co_await syncPeerHashToPersonalAb(m.services().registry, m.services().window.desktopType(), e);
        if (!taken) co_await absentModel(m, e, sid, peerId);
    }),
    // The connection manager's file log is the window's one, on its process-wide object.
    ROW("cm_file_transfer_log", false, {
        auto global = m.services().registry.find<FFI>();
        if (global && global->cmFileModel) {
            global->cmFileModel->onFileTransferLog(e);
        } else {
            co_await absentModel(m, e, sid, peerId);
        }
    }),
    ROW("sync_peer_option", false, m.handleSyncPeerOption(e, peerId)),
    ROW("follow_current_display", false, m.handleFollowCurrentDisplay(e, sid, peerId)),
    ROW("use_texture_render", false, m.handleUseTextureRender(e, sid)),
    Row{"selected_files", false, nothing},
    Row{"send_emptry_dirs", false, nothing},
    ROW("record_status", false, {
        auto type = m.services().window.desktopType();
        if (type == DesktopType::remote || type == DesktopType::viewCamera) {
            if (auto ffi = m.parent()) ffi->recordingModel->updateStatus(evt::textOr(e, "start") == "true");
        }
    }),
    ROW("printer_request", false, m.handlePrinterRequest(e, sid)),
    ROW("screenshot", false, co_await m.handleScreenshot(e, sid)),
    ROW("exit_relative_mouse_mode", false, {
        if (auto ffi = m.parent()) ffi->inputModel->exitRelativeMouseModeWithKeyRelease();
    }),
    ROW("shortcut_triggered", false, {
        auto it = e.find("action");
        if (it != e.end() && it->is_string()) {
            if (auto ffi = m.parent()) ffi->shortcutModel->onTriggered(it->get<std::string>());
        }
    }),
};
#undef FILE_ROW
#undef ROW

// A row that is not awaited runs on its own copies, after the dispatch returned.
QCoro::Task<> runOwned(std::shared_ptr<FFI> keep, FfiModel* model, const Row* row, SessionEvent e, std::string sid,
                       std::string peerId) {
    co_await row->run(*model, e, sid, peerId);
    (void)keep;
}

}  // namespace

const std::vector<DispatchRow>& dispatchTable() { return kTable; }

QCoro::Task<> FfiModel::dispatch(SessionEvent evt, std::string sid, std::string peerId) {
    auto nameIt = evt.find("name");
    const std::string name = nameIt != evt.end() && nameIt->is_string() ? nameIt->get<std::string>() : std::string();
    for (const auto& row : kTable) {
        if (name != row.name) continue;
        auto keep = parent();
        if (row.awaited) {
            co_await row.run(*this, evt, sid, peerId);
        } else {
            ui_engine::spawn(runOwned(std::move(keep), this, &row, std::move(evt), std::move(sid), std::move(peerId)));
        }
        co_return;
    }
    log("Event is not handled in the fixed branch: " + name);
}

QCoro::Task<bool> syncPeerHashToPersonalAb(ui_engine::InstanceRegistry& registry, std::optional<DesktopType> type,
                                           SessionEvent evt) {
    if (type != DesktopType::main || !evt.contains("id") || !evt.contains("hash")) co_return true;
    auto ffi = registry.find<FFI>();
    if (!ffi || !ffi->abModel) co_return false;
    co_await ffi->abModel->changePersonalHashPassword(evt::textOr(evt, "id"), evt::textOr(evt, "hash"));
    co_return true;
}

EventHandler FfiModel::startEventListener(std::string sid, std::string peerId) {
    std::weak_ptr<FFI> weak = parent_;
    return [weak, sid, peerId](GlobalEvent evt) {
        return [](std::weak_ptr<FFI> w, std::string session, std::string peer, GlobalEvent e) -> QCoro::Task<HandlerError> {
            auto ffi = w.lock();
            if (!ffi) co_return HandlerError{};
            co_await ffi->ffiModel->dispatch(std::move(e), session, peer);
            co_return HandlerError{};
        }(weak, sid, peerId, std::move(evt));
    };
}

void FfiModel::updateEventListener(PlatformFFI& platform, std::string sid, std::string peerId) {
    platform.setEventCallback(startEventListener(std::move(sid), std::move(peerId)));
}

void FfiModel::updateLastCursorId(const SessionEvent& evt) {
    auto ffi = parent();
    if (!ffi) return;
    if (auto id = evt::text(evt, "id")) ffi->cursorModel->setId(*id);
}

void FfiModel::handleCursorId(const SessionEvent& evt) {
    cachedPeerData.lastCursorId = evt;
    if (auto ffi = parent()) ffi->cursorModel->updateCursorId();
}

QCoro::Task<> FfiModel::handleCursorData(std::string id, int hotx, int hoty, int width, int height,
                                         std::vector<std::uint8_t> colors) {
    cachedPeerData.lastCursorId = nlohmann::json{{"id", id}};
    auto ffi = parent();
    if (!ffi) co_return;
    ffi->cursorModel->setId(id);
    co_await ffi->cursorModel->updateCursorData(id, hotx, hoty, width, height, std::move(colors));
}

void FfiModel::handleMultipleWindowsSession(const SessionEvent& evt, const std::string& sid) {
    auto ffi = parent();
    if (!ffi) return;
    ffi->sessionDialogs().showWindowsSessionsDialog(sid, evt::textOr(evt, "windows_sessions"));
}

void FfiModel::handleSyncPeerOption(const SessionEvent& evt, const std::string& peerId) {
    const std::string k = evt::textOr(evt, "k");
    auto ffi = parent();
    if (k == "view-only") {
        auto v = evt.find("v");
        if (v != evt.end() && v->is_boolean()) setViewOnly(peerId, v->get<bool>());
    } else if (k == "keyboard_mode") {
        if (ffi) ui_engine::spawn(ffi->inputModel->updateKeyboardMode());
    } else if (k == "input_source") {
        services_.window.rereadInputSource();
    }
}

QCoro::Task<> FfiModel::onUrlSchemeReceived(SessionEvent evt) { co_await handleUrlSchemeReceived(services_, std::move(evt)); }

QCoro::Task<> handleUrlSchemeReceived(SessionServices& services, SessionEvent evt) {
    std::string url = evt::textOr(evt, "url");
    auto first = url.find_first_not_of(" \t\r\n");
    auto last = url.find_last_not_of(" \t\r\n");
    url = first == std::string::npos ? std::string() : url.substr(first, last - first + 1);
    const std::string prefix = services.core.mainUriPrefixSync();
    if (!prefix.empty() && url.rfind(prefix, 0) == 0 && services.window.handleUriLink(url)) co_return;
    if (url == "close") {
        services.print("closing all instances");
        ui_engine::spawn(services.window.closeAllWindows());
        co_return;
    }
    services.window.windowOnTop();
}

}  // namespace app
