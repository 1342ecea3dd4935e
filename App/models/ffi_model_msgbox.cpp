// What the session model makes of the core's "msgbox", "toast",
// "cancel_msgbox", "screenshot" and "printer_request" events: the credential
// prompts, the waiting and elevation boxes, the automatic retry with its
// doubling delay, the reconnect after the peer restarts, relay hints, toasts
// and the screenshot and print-job choices.

#include <algorithm>
#include <limits>
#include <chrono>

#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/model.h"
#include "models/session_services.h"
#include "ui_engine/task_result.h"

namespace app {

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The session is still the same one and open: timers and late steps check it.
std::shared_ptr<FFI> openSession(const std::weak_ptr<FFI>& weak) {
    auto ffi = weak.lock();
    if (!ffi || ffi->closed) return nullptr;
    return ffi;
}

}  // namespace

void FfiModel::handleMsgBox(const SessionEvent& evt, const std::string& sid) {
    auto ffi = parent();
    if (!ffi) return;
    const std::string type = evt::textOr(evt, "type");
    const std::string title = evt::textOr(evt, "title");
    const std::string text = evt::textOr(evt, "text");
    const std::string link = evt::textOr(evt, "link");
    if (title == "Connection Error" || contains(type, "error") || type == "restarting") {
        ffi->inputModel->setRelativeMouseMode(false);
    }
    auto& dialogs = ffi->sessionDialogs();
    if (type == "re-input-password") {
        dialogs.wrongPasswordDialog(sid, type, title, text);
    } else if (type == "input-2fa") {
        dialogs.enter2FaDialog(sid);
    } else if (type == "input-password") {
        dialogs.enterPasswordDialog(sid);
    } else if (type == "terminal-admin-login" || type == "terminal-admin-login-request-approval") {
        dialogs.enterUserLoginDialog(sid, type == "terminal-admin-login-request-approval");
    } else if (type == "terminal-admin-login-password") {
        dialogs.enterUserLoginAndPasswordDialog(sid);
    } else if (type == "restarting") {
        restartReconnect(sid);
    } else if (type == "restarting-show") {
        resetRestartReconnectState();
        reconnect(dialogs, sid, false);
    } else if (type == "wait-remote-accept-nook") {
        dialogs.showWaitAcceptDialog(type, title, text);
    } else if (type == "on-uac" || type == "on-foreground-elevated") {
        dialogs.showOnBlockDialog(sid, type, title, text);
    } else if (type == "wait-uac") {
        dialogs.showWaitUacDialog(sid, type);
    } else if (type == "elevation-error") {
        dialogs.showElevationError(sid, type, title, text);
    } else if (type == "relay-hint" || type == "relay-hint2") {
        ui_engine::spawn(showRelayHintDialog(sid, type, title, text));
    } else if (text == "Connected, waiting for image...") {
        showConnectedWaitingForImage(dialogs, sid, type, title, text);
    } else if (title == "Privacy mode") {
        showPrivacyFailedDialog(sid, type, title, text, link, evt::flag(evt, "hasRetry"));
    } else {
        const bool hasRetry = evt::flag(evt, "hasRetry") || shouldAutoRetryOnOffline(type, title, text);
        ui_engine::spawn(showMsgBox(sid, type, title, text, link, hasRetry));
    }
}

void FfiModel::restartReconnect(const std::string& sid) {
    // A second "restarting" while one is pending neither reconnects nor restarts the wait.
    if (restartReconnectTimer) return;
    auto ffi = parent();
    if (!ffi) return;
    ffi->inputModel->setRelativeMouseMode(false);
    cancelPendingMonitorRestore();
    ui_engine::spawn(services_.core.sessionReconnect(sid, false));
    clearPermissions();
    std::weak_ptr<FFI> weak = parent_;
    restartReconnectTimer = services_.scheduler.call_after(kRestartReconnectDelay, [weak, sid] {
        auto live = weak.lock();
        if (!live) return;
        live->ffiModel->restartReconnectTimer.reset();
        if (live->closed) return;
        live->ffiModel->reconnect(live->sessionDialogs(), sid, false);
    });
}

QCoro::Task<> FfiModel::showMsgBox(std::string sid, std::string type, std::string title, std::string text,
                                   std::string link, bool hasRetry) {
    auto ffi = parent();
    if (!ffi) co_return;
    auto& dialogs = ffi->sessionDialogs();
    const bool askNote = dialogs.allowAskForNoteAtEndOfConnection(false) &&
                         (title == "Connection Error" || type == "restarting");
    std::weak_ptr<FFI> weak = parent_;
    SessionWindow* window = &services_.window;
    auto& scheduler = services_.scheduler;
    const int delay = reconnectDelaySeconds;
    if (retryTimer) scheduler.cancel(*std::exchange(retryTimer, std::nullopt));
    if (!hasRetry) {
        reconnectDelaySeconds = 1;
        offlineRetryStartTime.reset();
    } else {
        retryTimer = scheduler.call_after(std::chrono::seconds(delay), [weak, sid] {
            auto live = openSession(weak);
            if (!live) return;
            live->ffiModel->retryTimer.reset();
            live->ffiModel->reconnect(live->sessionDialogs(), sid, false);
        });
        // The delay doubles with no bound; the count saturates rather than wrapping into a retry without delay.
        reconnectDelaySeconds = delay > std::numeric_limits<int>::max() / 2 ? std::numeric_limits<int>::max() : delay * 2;
    }
    if (askNote && !hasRetry) {
        // The note dialog stands for the error box; the tab closes after it.
        // The wait holds no reference: the session may go meanwhile.
        auto note = dialogs.showConnEndAuditDialogCloseCanceled(type, title, text);
        ffi.reset();
        const bool cancelled = co_await std::move(note);
        (void)cancelled;
        if (weak.lock()) window->closeConnection(std::nullopt);
        co_return;
    }
    SessionMsgBoxActions actions;
    if (hasRetry) {
        actions.reconnect = [weak, sid](bool forceRelay) {
            if (auto live = openSession(weak)) live->ffiModel->reconnect(live->sessionDialogs(), sid, forceRelay);
        };
        // The box counts down the delay the timer now waits.
        actions.reconnectTimeout = delay;
        if (askNote) {
            actions.onSubmit = [weak, type, title, text, window]() {
                auto live = weak.lock();
                if (!live) return;
                auto& model = *live->ffiModel;
                if (model.retryTimer) model.services_.scheduler.cancel(*std::exchange(model.retryTimer, std::nullopt));
                ui_engine::spawn([](std::weak_ptr<FFI> w, std::string ty, std::string ti, std::string te,
                                    SessionWindow* win) -> QCoro::Task<> {
                    auto s = w.lock();
                    if (!s) co_return;
                    auto note = s->sessionDialogs().showConnEndAuditDialogCloseCanceled(ty, ti, te);
                    s.reset();
                    co_await std::move(note);
                    if (w.lock()) win->closeConnection(std::nullopt);
                }(weak, type, title, text, window));
            };
        }
    }
    dialogs.msgBox(sid, type, title, text, link, std::move(actions));
}

bool FfiModel::shouldAutoRetryOnOffline(const std::string& type, const std::string& title, const std::string& text) {
    if (type != "error" || title != "Connection Error" || text != "Remote desktop is offline" || !pi->isSet.get()) return false;
    const auto now = services_.scheduler.now();
    if (!offlineRetryStartTime) {
        offlineRetryStartTime = now;
        return true;
    }
    return std::chrono::duration_cast<std::chrono::seconds>(now - *offlineRetryStartTime) < kOfflineRetryWindow;
}

QCoro::Task<> FfiModel::showRelayHintDialog(std::string sid, std::string type, std::string title, std::string text) {
    auto ffi = parent();
    if (!ffi) co_return;
    auto& window = services_.window;
    // A reset connection (socket errors 10054 and 104) is no case for the relay.
    const std::string tip = contains(text, "10054") || contains(text, "104") ? "" : "\n\n" + window.translate("relay_hint_tip");
    const std::string fullText = window.translate(text) + tip;
    auto& dialogs = ffi->sessionDialogs();
    std::weak_ptr<FFI> weak = parent_;
    SessionWindow* win = &window;
    if (dialogs.allowAskForNoteAtEndOfConnection(false) && pi->isSet.get()) {
        auto note = dialogs.showConnEndAuditDialogCloseCanceled(type, title, fullText);
        ffi.reset();
        const bool cancelled = co_await std::move(note);
        if (!cancelled && weak.lock()) win->closeConnection(std::nullopt);
        co_return;
    }
    auto close = [weak, win] {
        if (!weak.lock()) return;
        win->closeConnection(std::nullopt);
    };
    auto reconnectWith = [weak, sid](bool relay) {
        return [weak, sid, relay] {
            if (auto live = weak.lock()) live->ffiModel->reconnect(live->sessionDialogs(), sid, relay);
        };
    };
    std::vector<RelayHintButton> buttons;
    buttons.push_back({"Close", true, false, close});
    if (type == "relay-hint") buttons.push_back({"Connect via relay", true, false, reconnectWith(true)});
    buttons.push_back({"Retry", false, false, reconnectWith(false)});
    if (type == "relay-hint2") buttons.push_back({"Connect via relay", false, true, reconnectWith(true)});
    dialogs.showRelayHint(sid + "-" + type, type, title, fullText, std::move(buttons), close);
}

void FfiModel::showPrivacyFailedDialog(const std::string& sid, const std::string& type, const std::string& title,
                                       const std::string& text, const std::string& link, bool hasRetry) {
    std::weak_ptr<FFI> weak = parent_;
    services_.scheduler.call_after(kPrivacyFailedDelay, [weak, sid, type, title, text, link, hasRetry] {
        // A session closed meanwhile shows nothing.
        if (auto live = openSession(weak)) ui_engine::spawn(live->ffiModel->showMsgBox(sid, type, title, text, link, hasRetry));
    });
}

void FfiModel::handleToast(const SessionEvent& evt) {
    auto ffi = parent();
    if (!ffi) return;
    const std::string type = evt::textOr(evt, "type", "info");
    const std::string text = evt::textOr(evt, "text");
    // The toast lasts what the event asks; a negative time closes it at once
    // (a timer of negative length would never fire and keep it up for good).
    const auto ms = evt::integer(evt, "dur_msec");
    const int duration = ms ? static_cast<int>(std::clamp<long long>(*ms, 0, std::numeric_limits<int>::max())) : 2000;
    auto& dialogs = ffi->sessionDialogs();
    if (text.empty()) {
        dialogs.showLoadingToast(duration);
        return;
    }
    dialogs.showTextToast(services_.window.translate(text), contains(type, "error"), duration);
}

void FfiModel::cancelMsgBox(const SessionEvent& evt, const std::string& sid) {
    auto ffi = parent();
    if (!ffi) return;
    ffi->sessionDialogs().dismissByTag(sid + "-" + evt::textOr(evt, "tag"));
}

QCoro::Task<> FfiModel::handleScreenshot(SessionEvent evt, std::string sid) {
    auto ffi = parent();
    if (!ffi) co_return;
    if (screenshotTimer) services_.scheduler.cancel(*std::exchange(screenshotTimer, std::nullopt));
    auto& dialogs = ffi->sessionDialogs();
    const std::string msg = evt::textOr(evt, "msg");
    if (!msg.empty()) {
        dialogs.msgBox(sid, "custom-nook-nocancel-hasclose", "Take screenshot", msg, "");
        co_return;
    }
    dialogs.dismissAll();
    std::weak_ptr<FFI> weak = parent_;
    SessionCore* core = &services_.core;
    ui_engine::Scheduler* scheduler = &services_.scheduler;
    auto send = [core, sid](std::string action) { ui_engine::spawn(core->sessionHandleScreenshot(sid, std::move(action))); };
    ScreenshotChoice choice;
    const std::string label = services_.window.translate("Save as") + "...";
    choice.saveAs = [weak, sid, core, scheduler, send, label] {
        auto live = weak.lock();
        if (!live) return;
        live->sessionDialogs().dismissAll();
        // The save dialog opens on the next turn, after the box has gone.
        scheduler->post([weak, sid, core, scheduler, send, label] {
            ui_engine::spawn([](std::weak_ptr<FFI> w, std::string s, SessionCore* c, ui_engine::Scheduler* sch,
                                std::function<void(std::string)> snd, std::string title) -> QCoro::Task<> {
                (void)sch;
                auto ffiNow = w.lock();
                if (!ffiNow) co_return;
                const auto seconds =
                    std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
                std::vector<std::string> extensions(1, std::string("png"));
                auto path = co_await ffiNow->sessionDialogs().saveFile(title, "screenshot_" + std::to_string(seconds) + ".png",
                                                                       std::move(extensions));
                if (!path) {
                    snd("2");
                    co_return;
                }
                auto answer = co_await c->sessionHandleScreenshot(s, "0:" + *path);
                std::string error = answer ? *answer : answer.error();
                auto again = w.lock();
                if (!error.empty() && again) {
                    again->sessionDialogs().msgBox(s, "custom-nook-nocancel-hasclose-error", "Take screenshot", error, "");
                }
            }(weak, sid, core, scheduler, send, label));
        });
    };
    choice.copy = [weak, send] {
        send("1");
        if (auto live = weak.lock()) live->sessionDialogs().dismissAll();
    };
    choice.cancel = [weak, send] {
        send("2");
        if (auto live = weak.lock()) live->sessionDialogs().dismissAll();
    };
    dialogs.showScreenshotChoice("custom-nook-nocancel-hasclose-Take screenshot-Take screenshot", std::move(choice));
}

void FfiModel::handlePrinterRequest(const SessionEvent& evt, const std::string& sid) {
    auto ffi = parent();
    if (!ffi) return;
    const auto id = evt::integer(evt, "id");
    const std::string path = evt::textOr(evt, "path");
    if (!id || *id < INT32_MIN || *id > INT32_MAX) {
        log("printer_request without a job id: dropped");
        return;
    }
    ffi->sessionDialogs().showPrinterRequest(sid, static_cast<int>(*id), path);
}

}  // namespace app
