#include "desktop/widgets/toolbar/toolbar_controls.h"

#include <set>

#include <QIcon>
#include <QToolButton>

#include "common/theme_style.h"
#include "common/common.h"
#include "common/option_helpers.h"
#include "common/engine_context.h"
#include "common/plain_text.h"
#include "desktop/widgets/toolbar/toolbar_core.h"
#include "desktop/widgets/toolbar/toolbar_menus.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/model.h"
#include "models/session_services.h"
#include "models/peer_info.h"
#include "models/session_state.h"
#include "models/shared_state.h"
#include "models/shortcut_model.h"
#include "ui_engine/task_result.h"

namespace app {

namespace toolbar {
namespace {

bool granted(const FFI& ffi, const std::string& key) { return ffi.ffiModel->permission(key); }

// Set while the OS-password edit icon was just pressed: the press reaches the entry too.
bool& osPasswordEditPressed() {
    static bool pressed = false;
    return pressed;
}

std::set<std::string>& waylandPromptSuppressed() {
    static std::set<std::string> ids;
    return ids;
}

// The audit note needs the account: a signed-out user signs in first, and
// the main window then refreshes the signed-in user.
QCoro::Task<> writeAuditNote(ToolbarEnv& env, std::weak_ptr<FFI> weak) {
    std::weak_ptr<bool> alive = env.alive;
    if (env.core.mainGetLocalOption("access_token").empty()) {
        if (!env.loginDialog) co_return;
        auto login = env.loginDialog();
        const bool signedIn = co_await std::move(login);
        if (alive.expired() || !signedIn) co_return;
        if (env.refreshCurrentUser) env.refreshCurrentUser();
    }
    auto f = weak.lock();
    if (f && env.auditNote) env.auditNote(f);
}

// Every display the tab shows (all of them in the merged view).
QCoro::Task<> refreshVideo(std::shared_ptr<FFI> ffi, std::string sessionId) {
    co_await common::sessionRefreshVideo(ffi->services().core, std::move(sessionId), *ffi->ffiModel->pi);
}

}  // namespace

QCoro::Task<> closeSession(ToolbarEnv& env, std::shared_ptr<FFI> ffi) {
    std::weak_ptr<bool> alive = env.alive;
    std::weak_ptr<FFI> weak = ffi;
    if (env.connEndNoteCloseCanceled) {
        // The session is not held while the note is asked: it may close meanwhile.
        auto asked = env.connEndNoteCloseCanceled(std::move(ffi));
        const bool cancelled = co_await std::move(asked);
        if (cancelled || alive.expired()) co_return;
    }
    if (auto f = weak.lock()) f->services().window.closeConnection(f->id);
}

bool isWaylandKeyboardPromptSuppressedForConnection(const std::string& sessionId) {
    return waylandPromptSuppressed().contains(sessionId);
}
void setWaylandKeyboardPromptSuppressedForConnection(const std::string& sessionId) {
    waylandPromptSuppressed().insert(sessionId);
}
void clearWaylandKeyboardPromptSuppressedForConnection(const std::string& sessionId) {
    waylandPromptSuppressed().erase(sessionId);
}
bool shouldShowWaylandKeyboardPrompt(bool allowed, const std::string& sessionId, bool peerIsWayland) {
    if (!peerIsWayland || allowed) return false;
    return !isWaylandKeyboardPromptSuppressedForConnection(sessionId);
}

void handleOsPasswordAction(ToolbarEnv& env, const std::shared_ptr<FFI>& ffi) {
    // The edit icon's press reaches the entry too: it only clears the flag.
    if (osPasswordEditPressed()) {
        osPasswordEditPressed() = false;
        return;
    }
    if (!env.osPassword) return;
    ui_engine::spawn([](ToolbarEnv& e, std::weak_ptr<FFI> w, std::string sid) -> QCoro::Task<> {
        auto stored = co_await e.core.sessionGetOption(sid, "os-password");
        auto f = w.lock();
        if (!f) co_return;
        const std::string password = stored && *stored ? **stored : std::string();
        // Typed on the peer only; the password never reaches a log or the screen.
        if (!password.empty()) {
            (void)co_await e.core.sessionInputOsPassword(sid, password);
        } else {
            e.osPassword(f, true, [] { osPasswordEditPressed() = false; });
        }
    }(env, ffi, ffi->sessionId()));
}

void handleOsPasswordEditIcon(ToolbarEnv& env, const std::shared_ptr<FFI>& ffi) {
    osPasswordEditPressed() = true;
    if (env.osPassword) env.osPassword(ffi, false, [] { osPasswordEditPressed() = false; });
}

void showWaylandKeyboardInputWarningDialog(ToolbarEnv& env, const std::string& sessionId, const std::shared_ptr<FFI>& ffi,
                                           const std::string& peerId, ConsentContinuation continuation) {
    auto consent = std::make_shared<WaylandKeyboardConsent>(env, ffi, sessionId, peerId, std::move(continuation));
    if (env.waylandConsentDialog) env.waylandConsentDialog(ffi, consent);
}

std::vector<TTextMenu> toolbarControls(ToolbarEnv& env, const std::string& peerId, const std::shared_ptr<FFI>& ffi) {
    std::vector<TTextMenu> list;
    const auto& pi = *ffi->ffiModel->pi;
    const std::string sessionId = ffi->sessionId();
    const bool desktop = ffi->connType == ConnType::defaultConn;
    const bool keyboard = granted(*ffi, "keyboard");
    const bool viewOnly = ffi->ffiModel->viewOnly;
    std::weak_ptr<FFI> weak = ffi;
    auto tr = [&env](const std::string& key) { return QString::fromStdString(env.translate(key)); };
    auto entry = [&list](QString child, std::function<void()> action, std::optional<std::string> id = std::nullopt) {
        TTextMenu e;
        e.child = std::move(child);
        e.onPressed = std::move(action);
        e.actionId = std::move(id);
        list.push_back(std::move(e));
    };
    auto withSession = [weak](const ToolbarEnv::SessionAction& action) -> std::function<void()> {
        if (!action) return {};
        return [weak, action] {
            if (auto f = weak.lock()) action(f);
        };
    };

    if (desktop && keyboard && ffi->elevationModel && ffi->elevationModel->canElevate && !ffi->elevationModel->running) {
        entry(tr("Request Elevation"), withSession(env.requestElevation));
    }
    if (desktop && keyboard) {
        TTextMenu e;
        e.child = tr("OS Password");
        if (env.osPassword) {
            e.onPressed = [&env, weak] {
                if (auto f = weak.lock()) handleOsPasswordAction(env, f);
            };
            e.trailingIcon = [&env, weak](QWidget* parent) -> QWidget* {
                auto* edit = new QToolButton(parent);
                edit->setObjectName("osPasswordEdit");
                // Black in the file: drawn in the theme's text colour to show on a dark menu.
                edit->setIcon(themedSvgIcon(":/assets/pencil.svg"));
                edit->setIconSize(QSize(13, 13));
                edit->setAutoRaise(true);
                edit->setToolTip(common::plainToolTip(QString::fromStdString(env.translate("Edit"))));
                QObject::connect(edit, &QToolButton::clicked, edit, [&env, weak] {
                    if (auto f = weak.lock()) handleOsPasswordEditIcon(env, f);
                });
                return edit;
            };
        }
        list.push_back(std::move(e));
    }
    const bool linuxWayland = pi.platform == "Linux" && pi.isWayland();
    const bool allowWayland = option2bool("allow-wayland-keyboard", env.core.mainGetPeerOptionSync(peerId, "allow-wayland-keyboard"));
    if (desktop && pi.platform != "Android" && keyboard) {
        std::function<void()> action;
        if (env.clipboardText) {
            action = [&env, weak, sessionId, peerId] {
                auto f = weak.lock();
                if (!f) return;
                ConsentContinuation type = [&env, sessionId] {
                    return [](ToolbarEnv& e, std::string sid) -> QCoro::Task<std::optional<std::string>> {
                        auto text = e.clipboardText();
                        if (!text) co_return std::nullopt;
                        auto sent = co_await e.core.sessionInputString(sid, *text);
                        if (!sent) co_return sent.error();
                        co_return std::nullopt;
                    }(env, sessionId);
                };
                const auto& info = *f->ffiModel->pi;
                const bool allowed =
                    option2bool("allow-wayland-keyboard", env.core.mainGetPeerOptionSync(peerId, "allow-wayland-keyboard"));
                if (shouldShowWaylandKeyboardPrompt(allowed, sessionId, info.platform == "Linux" && info.isWayland())) {
                    if (f->inputModel) f->inputModel->keyboardInputEnabled = false;
                    showWaylandKeyboardInputWarningDialog(env, sessionId, f, peerId, type);
                } else {
                    ui_engine::spawn([](ConsentContinuation run) -> QCoro::Task<> { (void)co_await run(); }(type));
                }
            };
        }
        entry(tr("Send clipboard keystrokes"), action, std::string("send_clipboard_keystrokes"));
    }
    if (desktop && linuxWayland && (allowWayland || isWaylandKeyboardPromptSuppressedForConnection(sessionId))) {
        entry(tr("wayland-keyboard-input-reset-choice-tip"), [&env, weak, sessionId, peerId] {
            ui_engine::spawn([](ToolbarEnv& e, std::weak_ptr<FFI> w, std::string sid, std::string peer) -> QCoro::Task<> {
                auto cleared = co_await e.core.mainSetPeerOption(peer, "allow-wayland-keyboard",
                                                                 bool2option("allow-wayland-keyboard", false, false));
                if (!cleared) e.log("Failed to clear persisted Wayland keyboard permission: " + cleared.error());
                clearWaylandKeyboardPromptSuppressedForConnection(sid);
                auto f = w.lock();
                if (!f) co_return;
                if (f->inputModel) f->inputModel->keyboardInputEnabled = false;
                f->sessionDialogs().showToast(e.translate(cleared ? "Successful" : "Failed"));
            }(env, weak, sessionId, peerId));
        });
    }
    if (desktop) {
        auto open = [&env, peerId, sessionId](const char* kind) -> std::function<void()> {
            if (!env.connect) return {};
            return [&env, peerId, sessionId, kind] {
                const std::string login = env.core.sessionGetCommonSync(sessionId, "login_method").value_or("");
                env.connect(kind, peerId, env.core.sessionGetConnToken(sessionId), login);
            };
        };
        entry(tr("Transfer file"), open("file"));
        entry(tr("View camera"), open("camera"));
        entry(tr("Terminal") + QString::fromStdString(" (beta)"), open("terminal"));
        entry(tr("TCP tunneling"), open("tunnel"));
        if (!env.core.isDisableAccount()) {
            std::function<void()> note;
            if (env.auditNote) note = [&env, weak] { ui_engine::spawn(writeAuditNote(env, weak)); };
            entry(tr("Note"), note);
        }
        TTextMenu divider;
        divider.divider = true;
        divider.onPressed = [] {};
        list.push_back(std::move(divider));
    }
    if (desktop && !viewOnly && keyboard && (pi.platform == "Linux" || pi.sasEnabled)) {
        entry(tr("Insert Ctrl + Alt + Del"), [&env, sessionId] { ui_engine::spawn(env.core.sessionCtrlAltDel(sessionId)); },
              std::string("send_ctrl_alt_del"));
    }
    if (desktop && granted(*ffi, "restart") &&
        (pi.platform == "Linux" || pi.platform == "Windows" || pi.platform == "Mac OS")) {
        entry(tr("Restart remote device"), withSession(env.confirmRestart), std::string("restart_remote"));
    }
    if (desktop && !viewOnly && keyboard) {
        entry(tr("Insert Lock"), [&env, sessionId] { ui_engine::spawn(env.core.sessionLockScreen(sessionId)); },
              std::string("insert_lock"));
    }
    if (desktop && keyboard && granted(*ffi, "block_input") && pi.platform == "Windows") {
        auto holder = shared_state::blockInput(env.registry, peerId);
        const bool blocked = holder && holder->get();
        entry(tr(blocked ? "Unblock user input" : "Block user input"),
              [&env, sessionId, holder] {
                  const bool now = holder && holder->get();
                  ui_engine::spawn(env.core.sessionToggleOption(sessionId, now ? "unblock-input" : "block-input"));
                  if (holder) holder->set(!now);
              },
              std::string("toggle_block_input"));
    }
    if (desktop && keyboard && pi.platform != "Android" && compareVersions(pi.version, "1.2.0") >= 0 &&
        env.core.peerGetSessionsCount(peerId, static_cast<int>(ffi->connType)) == 1) {
        entry(tr("Switch Sides"), withSession(env.confirmSwitchSides), std::string("switch_sides"));
    }
    if (!pi.version.empty()) {
        entry(tr("Refresh"), [sessionId, weak] {
            if (auto f = weak.lock()) ui_engine::spawn(refreshVideo(f, sessionId));
        }, std::string("refresh"));
    }
    if ((desktop || ffi->connType == ConnType::viewCamera) &&
        env.core.sessionGetCommonSync(sessionId, "is_screenshot_supported").value_or("") == "true") {
        const bool pending = ffi->ffiModel->screenshotTimer.has_value();
        if (pending) {
            entry(tr("Taking screenshot") + QString::fromStdString(" ..."), {}, std::string("screenshot"));
        } else {
            entry(tr("Take screenshot"), [&env, sessionId, weak] {
                auto f = weak.lock();
                if (!f || f->ffiModel->screenshotTimer) return;
                const int display = f->ffiModel->pi->currentDisplay;
                if (display == -1) {
                    f->sessionDialogs().msgBox(sessionId, "custom-nook-nocancel-hasclose-info", "Take screenshot",
                                               "screenshot-merged-screen-not-supported-tip", "");
                    return;
                }
                ui_engine::spawn(env.core.sessionTakeScreenshot(sessionId, display));
                f->ffiModel->screenshotTimer = env.scheduler.call_after(std::chrono::seconds(30), [weak] {
                    if (auto s = weak.lock()) s->ffiModel->screenshotTimer.reset();
                });
            }, std::string("screenshot"));
        }
    }
    return registerTextMenuShortcuts(*ffi, std::move(list), controlActionIds());
}

std::vector<TToggleMenu> toolbarKeyboardToggles(ToolbarEnv& env, std::shared_ptr<FFI> ffi) {
    std::vector<TToggleMenu> list;
    const auto& pi = *ffi->ffiModel->pi;
    const std::string sessionId = ffi->sessionId();
    const bool keyboard = granted(*ffi, "keyboard");
    const bool viewOnly = ffi->ffiModel->viewOnly;
    auto toggle = [&env, sessionId, viewOnly](const char* option) -> std::function<void(std::optional<bool>)> {
        if (viewOnly) return {};
        return [&env, sessionId, option](std::optional<bool> value) {
            if (value) ui_engine::spawn(env.core.sessionToggleOption(sessionId, option));
        };
    };
    if (keyboard && pi.platform != "Mac OS") {
        list.push_back(TToggleMenu{QString::fromStdString(env.translate("Swap control-command key")),
                                   env.core.sessionGetToggleOptionSync(sessionId, "allow_swap_key"), toggle("allow_swap_key"),
                                   std::string("toggle_swap_ctrl_cmd")});
    }
    if (ffi->connType == ConnType::defaultConn && keyboard && !viewOnly && ffi->inputModel &&
        ffi->inputModel->isRelativeMouseModeSupported()) {
        auto relative = ffi->inputModel->relativeMouseMode;
        std::weak_ptr<FFI> weak = ffi;
        list.push_back(TToggleMenu{QString::fromStdString(env.translate("Relative mouse mode")), relative->get(),
                                   [weak, relative](std::optional<bool> value) {
                                       auto f = weak.lock();
                                       if (!value || !f || !f->inputModel) return;
                                       const bool before = relative->get();
                                       if (!f->inputModel->setRelativeMouseMode(*value)) relative->set(before);
                                   },
                                   std::nullopt});
    }
    if (keyboard) {
        std::string reverse = env.core.sessionGetReverseMouseWheelSync(sessionId).value_or("");
        if (reverse.empty()) reverse = env.core.mainGetUserDefaultOption("reverse_mouse_wheel");
        std::function<void(std::optional<bool>)> handler;
        if (!viewOnly) {
            handler = [&env, sessionId](std::optional<bool> value) {
                if (value) ui_engine::spawn(env.core.sessionSetReverseMouseWheel(sessionId, *value ? "Y" : "N"));
            };
        }
        list.push_back(TToggleMenu{QString::fromStdString(env.translate("Reverse mouse wheel")), reverse == "Y", handler, std::nullopt});
    }
    if (keyboard) {
        list.push_back(TToggleMenu{QString::fromStdString(env.translate("swap-left-right-mouse")),
                                   env.core.sessionGetToggleOptionSync(sessionId, "swap-left-right-mouse"),
                                   toggle("swap-left-right-mouse"), std::string("toggle_swap_left_right_mouse")});
    }
    return registerToggleMenuShortcuts(*ffi, std::move(list), keyboardToggleIds());
}

void registerToolbarShortcuts(ToolbarEnv& env, const std::string& peerId, const std::shared_ptr<FFI>& ffi,
                              std::function<bool()> mounted) {
    if (!ffi->shortcutModel) return;
    std::weak_ptr<FFI> weak = ffi;
    // The rebuilds take the toolbar's values as parameters: a coroutine keeps
    // no captures of its own.
    using Rebuild = QCoro::Task<> (*)(ToolbarEnv&, const std::string&, std::shared_ptr<FFI>);
    auto refresher = [&env, peerId, weak, mounted](Rebuild rebuild) -> ShortcutModel::Handler {
        return [&env, peerId, weak, mounted, rebuild] {
            return [](ToolbarEnv& e, std::string peer, std::weak_ptr<FFI> w, std::function<bool()> isMounted,
                      Rebuild build) -> QCoro::Task<> {
                auto f = w.lock();
                if (!f) co_return;
                if ((isMounted && !isMounted()) || f->closed) {
                    f->shortcutModel->clear();
                    co_return;
                }
                co_await build(e, peer, f);
            }(env, peerId, weak, mounted, rebuild);
        };
    };
    auto& model = *ffi->shortcutModel;
    model.registerRefresher(controlActionIds(),
                            refresher([](ToolbarEnv& e, const std::string& peer, std::shared_ptr<FFI> f) -> QCoro::Task<> {
                                (void)toolbarControls(e, peer, f);
                                co_return;
                            }));
    model.registerRefresher(keyboardToggleIds(),
                            refresher([](ToolbarEnv& e, const std::string&, std::shared_ptr<FFI> f) -> QCoro::Task<> {
                                (void)toolbarKeyboardToggles(e, f);
                                co_return;
                            }));
    model.registerRefresher(cursorToggleIds(),
                            refresher([](ToolbarEnv& e, const std::string& peer, std::shared_ptr<FFI> f) -> QCoro::Task<> {
                                (void)co_await toolbarCursor(e, peer, f);
                            }));
    model.registerRefresher(displayToggleIds(),
                            refresher([](ToolbarEnv& e, const std::string& peer, std::shared_ptr<FFI> f) -> QCoro::Task<> {
                                (void)co_await toolbarDisplayToggle(e, peer, f);
                            }));
    model.registerRefresher(viewStyleIds(),
                            refresher([](ToolbarEnv& e, const std::string&, std::shared_ptr<FFI> f) -> QCoro::Task<> {
                                (void)co_await toolbarViewStyle(e, f);
                            }));
    model.registerRefresher(imageQualityIds(),
                            refresher([](ToolbarEnv& e, const std::string& peer, std::shared_ptr<FFI> f) -> QCoro::Task<> {
                                (void)co_await toolbarImageQuality(e, peer, f);
                            }));
    model.registerRefresher(codecIds(),
                            refresher([](ToolbarEnv& e, const std::string&, std::shared_ptr<FFI> f) -> QCoro::Task<> {
                                (void)co_await toolbarCodec(e, f);
                            }));
    (void)toolbarKeyboardToggles(env, ffi);
    ui_engine::spawn([](ToolbarEnv& e, std::string peer, std::shared_ptr<FFI> f) -> QCoro::Task<> {
        // Each list reads the core; a session that closed meanwhile builds no more.
        (void)co_await toolbarCursor(e, peer, f);
        if (f->closed) co_return;
        (void)co_await toolbarDisplayToggle(e, peer, f);
        if (f->closed) co_return;
        (void)co_await toolbarViewStyle(e, f);
        if (f->closed) co_return;
        (void)co_await toolbarImageQuality(e, peer, f);
        if (f->closed) co_return;
        (void)co_await toolbarCodec(e, f);
        if (f->closed) co_return;
        (void)toolbarPrivacyMode(e, f);
    }(env, peerId, ffi));
}

// The window's forms, as the pages call them.
std::vector<TTextMenu> toolbarControls(EngineContext& context, const std::string& peerId, const std::shared_ptr<FFI>& ffi) {
    ToolbarEnv* env = toolbarEnvOf(context);
    if (!env) return {};
    return toolbarControls(*env, peerId, ffi);
}

void registerToolbarShortcuts(EngineContext& context, const std::string& peerId, const std::shared_ptr<FFI>& ffi) {
    if (ToolbarEnv* env = toolbarEnvOf(context)) registerToolbarShortcuts(*env, peerId, ffi);
}

}  // namespace toolbar

WaylandKeyboardConsent::WaylandKeyboardConsent(ToolbarEnv& env, std::weak_ptr<FFI> ffi, std::string sessionId,
                                               std::string peerId, toolbar::ConsentContinuation continuation)
    : env_(env), ffi_(std::move(ffi)), sessionId_(std::move(sessionId)), peerId_(std::move(peerId)),
      continuation_(std::move(continuation)) {}

void WaylandKeyboardConsent::close() {
    if (closed_) return;
    closed_ = true;
    if (closeDialog) closeDialog();
}

QCoro::Task<> WaylandKeyboardConsent::ok() {
    if (busy_ || closed_) co_return;
    busy_ = true;
    if (redraw) redraw();
    auto failed = co_await continuation_();
    if (failed) {
        env_.log("Failed to enable Wayland keyboard input consent: " + *failed);
        busy_ = false;
        if (!closed_ && redraw) redraw();
        co_return;
    }
    if (auto f = ffi_.lock(); f && f->inputModel) f->inputModel->keyboardInputEnabled = true;
    bool storeFailed = false;
    if (remember) {
        auto stored = co_await env_.core.mainSetPeerOption(peerId_, "allow-wayland-keyboard",
                                                           bool2option("allow-wayland-keyboard", true, false));
        if (!stored) {
            env_.log("Failed to persist Wayland keyboard input consent: " + stored.error());
            storeFailed = true;
        }
    }
    toolbar::setWaylandKeyboardPromptSuppressedForConnection(sessionId_);
    busy_ = false;
    close();
    if (storeFailed) {
        if (auto f = ffi_.lock()) f->sessionDialogs().showToast(env_.translate("Failed"));
    }
}

}  // namespace app
