#include "models/shortcut_model.h"

#include <exception>
#include <stdexcept>

#include "common/widgets/audit_dialogs.h"
#include "common/widgets/keyboard_shortcuts/shortcut_utils.h"
#include "common/desktop_tab_controller.h"
#include "desktop/widgets/toolbar/toolbar_menus.h"
#include "desktop/widgets/toolbar/toolbar_state.h"
#include "models/chat_model.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/peer_info.h"
#include "models/session_state.h"
#include "models/shared_state.h"
#include "models/input_core.h"
#include "models/model.h"
#include "models/session_core.h"
#include "models/session_services.h"
#include "ui_engine/task_result.h"

namespace app {

ShortcutConfig ShortcutConfig::parse(const std::string& text) {
    ShortcutConfig c;
    if (text.empty()) return c;
    auto j = nlohmann::ordered_json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return c;
    auto flag = [&](const char* key) {
        auto it = j.find(key);
        return it != j.end() && it->is_boolean() && it->get<bool>();
    };
    c.enabled = flag("enabled");
    c.passThrough = flag("pass_through");
    if (auto it = j.find("bindings"); it != j.end()) c.bindings = shortcut_utils::shortcutBindingMapsFrom(*it);
    return c;
}

ShortcutConfig ShortcutConfig::forPlatform(const shortcut_actions::ShortcutPlatformCapabilities& capabilities) const {
    std::set<std::string> allowed;
    for (const auto& e : shortcut_actions::allActionEntries(shortcut_actions::filterKeyboardShortcutActionGroupsForPlatform(capabilities))) {
        allowed.insert(e.actionId);
    }
    std::set<std::string> excluded;
    for (const auto& e : shortcut_actions::allActionEntries(shortcut_actions::kKeyboardShortcutActionGroups())) {
        if (!allowed.contains(e.actionId)) excluded.insert(e.actionId);
    }
    ShortcutConfig out{enabled, passThrough, nlohmann::ordered_json::array()};
    for (const auto& b : bindings) {
        if (!excluded.contains(b["action"].get<std::string>())) out.bindings.push_back(b);
    }
    return out;
}

ShortcutModel::ShortcutModel(std::weak_ptr<FFI> parent) : parent_(std::move(parent)) {}

bool ShortcutModel::usable() const {
    auto ffi = parent_.lock();
    return ffi && !ffi->closed;
}

void ShortcutModel::log(const std::string& line) const {
    if (auto ffi = parent_.lock(); ffi && ffi->hasServices()) ffi->services().print(line);
}

void ShortcutModel::registerAction(const std::string& action, Handler handler) {
    if (!usable()) return;
    handlers_[action] = std::make_shared<Handler>(std::move(handler));
}

void ShortcutModel::registerRefresher(const std::vector<std::string>& actions, Handler refresher) {
    if (!usable()) return;
    auto shared = std::make_shared<Handler>(std::move(refresher));
    for (const auto& a : actions) refreshers_[a] = shared;
}

void ShortcutModel::onTriggered(const std::string& action) {
    if (!usable()) return;
    ui_engine::spawn(run(action));
}

QCoro::Task<> ShortcutModel::run(std::string action) {
    auto ffi = parent_.lock();
    try {
        if (auto it = refreshers_.find(action); it != refreshers_.end()) {
            auto refresher = it->second;
            co_await (*refresher)();
            auto now = refreshers_.find(action);
            if (now == refreshers_.end() || now->second != refresher) co_return;
        }
        if (!usable()) co_return;
        auto it = handlers_.find(action);
        if (it == handlers_.end()) {
            log("shortcut_triggered: no handler for " + action);
            co_return;
        }
        auto handler = it->second;
        co_await (*handler)();
    } catch (const std::exception& e) {
        log("shortcut_triggered: handler failed for " + action + ": " + e.what() + "\n");
    }
}

void ShortcutModel::clear() {
    handlers_.clear();
    refreshers_.clear();
}

ShortcutConfig ShortcutModel::config(SessionCore& core, ShortcutConfigCache& cache, bool active) {
    const std::string raw = core.mainGetLocalOption("keyboard-shortcuts");
    if (!cache.cachedRaw || *cache.cachedRaw != raw) {
        cache.config = ShortcutConfig::parse(raw);
        cache.activeConfig = cache.config.forPlatform(currentPlatformCapabilities());
        cache.cachedRaw = raw;
    }
    return active ? cache.activeConfig : cache.config;
}

ShortcutConfig ShortcutModel::config(FFI& ffi, bool active) {
    auto& registry = ffi.services().registry;
    auto cache = registry.find<ShortcutConfigCache>();
    if (!cache) {
        cache = std::make_shared<ShortcutConfigCache>();
        registry.put<ShortcutConfigCache>(cache, {}, /*permanent=*/true);
    }
    return config(ffi.services().core, *cache, active);
}

namespace {
nlohmann::ordered_json storedObject(const std::string& raw) {
    if (!raw.empty()) {
        auto j = nlohmann::ordered_json::parse(raw, nullptr, false);
        if (!j.is_discarded() && j.is_object()) return j;
    }
    return nlohmann::ordered_json::object();
}
QCoro::Task<> writeBack(InputCore& input, const nlohmann::ordered_json& j) {
    co_await input.mainSetLocalOption("keyboard-shortcuts", j.dump());
    input.mainReloadKeyboardShortcuts();
}
std::function<std::string()> readerOf(SessionCore& core) {
    return [&core] { return core.mainGetLocalOption("keyboard-shortcuts"); };
}
}  // namespace

QCoro::Task<> ShortcutModel::setPassThrough(SessionCore& core, InputCore& input, bool value) {
    return setPassThrough(readerOf(core), input, value);
}

QCoro::Task<> ShortcutModel::setEnabled(SessionCore& core, InputCore& input, bool value) {
    return setEnabled(readerOf(core), input, value);
}

QCoro::Task<> ShortcutModel::setPassThrough(std::function<std::string()> read, InputCore& input, bool value) {
    auto j = storedObject(read());
    j["pass_through"] = value;
    co_await writeBack(input, j);
}

QCoro::Task<> ShortcutModel::setEnabled(std::function<std::string()> read, InputCore& input, bool value) {
    auto j = storedObject(read());
    j["enabled"] = value;
    if (value && shortcut_utils::shouldSeedDefaultShortcutBindings(j)) {
        auto defaults = nlohmann::ordered_json::parse(input.mainGetDefaultKeyboardShortcuts(), nullptr, false);
        // Unreadable defaults store nothing: an empty list written now would
        // keep the defaults from ever being seeded.
        if (defaults.is_discarded() || !defaults.is_array()) co_return;
        j["bindings"] = shortcut_utils::filterDefaultBindingsForPlatform(defaults, currentPlatformCapabilities());
    } else if (j.contains("bindings")) {
        j["bindings"] = shortcut_utils::shortcutBindingMapsFrom(j["bindings"]);
    }
    co_await writeBack(input, j);
}

namespace shortcut_model {

namespace {

using Session = std::shared_ptr<FFI>;
using Weak = std::weak_ptr<FFI>;

std::string privacyImplOf(FFI& s) {
    auto state = shared_state::privacyMode(s.services().registry, s.id);
    return state ? state->get() : std::string();
}

bool allowedToType(FFI& s) { return s.ffiModel->keyboard() && !s.ffiModel->viewOnly; }

bool displaySwitchBlockedByPrivacy(FFI& s) {
    const std::string impl = privacyImplOf(s);
    return !impl.empty() && !toolbar::allowDisplaySwitchInPrivacyMode(*s.ffiModel->pi, impl);
}

// Toggles a session option, then reads it back (no answer: false).
QCoro::Task<bool> toggleAndRead(FFI& s, std::string name) {
    auto& core = s.services().core;
    const std::string sid = s.sessionId();
    auto done = co_await core.sessionToggleOption(sid, name);
    if (!done) throw std::runtime_error(done.error());
    auto value = co_await core.sessionGetToggleOption(sid, name);
    co_return value && value->value_or(false);
}

QCoro::Task<bool> readToggle(FFI& s, std::string name) {
    auto value = co_await s.services().core.sessionGetToggleOption(s.sessionId(), name);
    co_return value && value->value_or(false);
}

QCoro::Task<> expectDone(QCoro::Task<SessionCore::Done> call) {
    auto done = co_await std::move(call);
    if (!done) throw std::runtime_error(done.error());
}

}  // namespace

void openDisplay(FFI& session, int display, bool updateCursorPos) {
    const auto& pi = *session.ffiModel->pi;
    if (pi.isSupportMultiUiSession &&
        session.services().core.sessionGetDisplaysAsIndividualWindows(session.sessionId()).value_or("") == "Y") {
        session.services().window.openMonitorInNewTabOrWindow(display, session.id, static_cast<int>(pi.displays.size()), std::nullopt);
        return;
    }
    common::openMonitorInTheSameTab(display, session, /*recordSelection=*/true, updateCursorPos);
}

void switchDisplayBy(FFI& session, int delta) {
    if (displaySwitchBlockedByPrivacy(session)) return;
    const auto& pi = *session.ffiModel->pi;
    const int n = static_cast<int>(pi.displays.size());
    if (n <= 1) return;
    int target;
    if (pi.currentDisplay == -1) {
        target = delta > 0 ? 0 : n - 1;
    } else {
        target = ((pi.currentDisplay + delta) % n + n) % n;
    }
    openDisplay(session, target, /*updateCursorPos=*/false);
}

void switchTabBy(FFI& session, DesktopTabController& tabs, int delta) {
    const int n = tabs.length();
    if (n < 2) return;
    const int i = tabs.indexOfKey(session.id);
    if (i < 0) return;
    tabs.jumpTo(((i + delta) % n + n) % n);
}

std::optional<std::string> findPrivacyImpl(const FFI& session, const std::string& tipKey) {
    const auto& additions = session.ffiModel->pi->platformAdditions;
    auto it = additions.find("supported_privacy_mode_impl");
    if (it == additions.end() || it->is_null()) return std::nullopt;
    if (!it->is_array()) throw std::runtime_error("supported_privacy_mode_impl is not a list");
    for (const auto& pair : *it) {
        if (pair.is_array() && pair.size() >= 2 && pair[1].is_string() && pair[1].get<std::string>() == tipKey &&
            pair[0].is_string()) {
            return pair[0].get<std::string>();
        }
    }
    return std::nullopt;
}

bool checkPrivacyModeAllowed(FFI& session, const std::string& implKey) {
    auto& model = *session.ffiModel;
    if (session.connType != ConnType::defaultConn || model.viewOnly) return false;
    const std::string current = privacyImplOf(session);
    if (current.empty() && !(model.pi->privacyModeFeature && model.keyboard())) return false;
    if (current == implKey) return true;
    if (auto it = model.permissions->find("privacy_mode"); it != model.permissions->end() && !it->second) return false;
    if (toolbar::allowDisplaySwitchInPrivacyMode(*model.pi, implKey)) return true;
    if (model.pi->currentDisplay == 0 && !session.services().core.sessionIsMultiUiSession(session.sessionId())) return true;
    session.sessionDialogs().msgBox(session.sessionId(), "custom-nook-nocancel-hasclose", "info", "Please switch to Display 1 first",
                                    "");
    return false;
}

namespace {
QCoro::Task<> setKeyboardMode(Weak weak, std::string mode) {
    auto s = weak.lock();
    if (!s || !allowedToType(*s)) co_return;
    auto& core = s->services().core;
    const std::string sid = s->sessionId();
    if (!core.sessionIsKeyboardModeSupported(sid, mode)) co_return;
    if (s->ffiModel->pi->isWayland() && mode != "map") co_return;
    if (s->services().window.isInputSourceUi()) {
        const std::string only = core.sessionIsKeyboardModeSupported(sid, "map") ? "map" : "legacy";
        if (mode != only) co_return;
    }
    co_await expectDone(core.sessionSetKeyboardMode(sid, mode));
    if (auto again = weak.lock(); again && again->inputModel) co_await again->inputModel->updateKeyboardMode();
}
}  // namespace

void registerKeyboardMode(const Session& session, const std::string& mode) {
    Weak weak = session;
    session->shortcutModel->registerAction("keyboard_mode_" + mode, [weak, mode]() { return setKeyboardMode(weak, mode); });
}

void registerSessionShortcutActions(const std::shared_ptr<FFI>& session, DesktopTabController* tabController,
                                    const std::shared_ptr<ToolbarState>& toolbarState, SessionShortcutHooks hooks) {
    if (!session || !session->shortcutModel) return;
    auto& model = *session->shortcutModel;
    Weak weak = session;
    // Each handler holds the session weakly (the session's model owns the
    // handlers) and strongly while it runs.
    auto on = [&model, weak](const std::string& id, std::function<QCoro::Task<>(FFI&)> body) {
        model.registerAction(id, [weak, body] {
            return [](Weak w, std::function<QCoro::Task<>(FFI&)> run) -> QCoro::Task<> {
                auto s = w.lock();
                if (!s) co_return;
                co_await run(*s);
            }(weak, body);
        });
    };
    auto plain = [&on](const std::string& id, std::function<void(FFI&)> body) {
        on(id, [body](FFI& s) {
            return [](std::function<void(FFI&)> run, FFI& session) -> QCoro::Task<> {
                run(session);
                co_return;
            }(body, s);
        });
    };

    plain("toggle_fullscreen", [](FFI& s) { s.services().window.setFullscreen(!s.services().window.fullscreen()); });
    on("toggle_recording", [](FFI& s) { return s.recordingModel->toggle(); });
    plain("switch_display_next", [](FFI& s) { switchDisplayBy(s, +1); });
    plain("switch_display_prev", [](FFI& s) { switchDisplayBy(s, -1); });
    plain("switch_display_all", [](FFI& s) {
        if (displaySwitchBlockedByPrivacy(s)) return;
        const auto& pi = *s.ffiModel->pi;
        if (pi.isSupportMultiUiSession && pi.displays.size() > 1 && pi.currentDisplay != -1) openDisplay(s, -1);
    });
    if (tabController) {
        plain("switch_tab_next", [tabController](FFI& s) { switchTabBy(s, *tabController, +1); });
        plain("switch_tab_prev", [tabController](FFI& s) { switchTabBy(s, *tabController, -1); });
        auto cancelled = hooks.tabCloseCancelled;
        on("close_tab", [weak, tabController, cancelled](FFI& s) {
            return [](Weak w, DesktopTabController* tabs, decltype(cancelled) closeCancelled, FFI& session) -> QCoro::Task<> {
                const std::string peer = session.id;
                bool stop = false;
                if (tabs->indexOfKey(peer) >= 0) {
                    if (closeCancelled) {
                        stop = co_await closeCancelled(w.lock());
                    } else {
                        stop = co_await dialog::showConnEndAuditDialogCloseCanceled(w.lock());
                    }
                }
                if (!stop) tabs->closeBy(peer);
            }(weak, tabController, cancelled, s);
        });
    }
    if (toolbarState) {
        plain("toggle_toolbar", [toolbarState](FFI& s) { toolbarState->switchHide(s.sessionId()); });
        on("pin_toolbar", [toolbarState](FFI&) { return toolbarState->switchPin(); });
    }
    plain("toggle_chat", [](FFI& s) {
        if (!s.chatModel) return;
        s.chatModel->changeCurrentKey(MessageKey{s.id, ChatModel::clientModeID});
        s.chatModel->toggleChatOverlay();
    });
    on("toggle_voice_call", [](FFI& s) -> QCoro::Task<> {
        const auto status = s.chatModel ? s.chatModel->voiceCallStatus.get() : VoiceCallStatus::notStarted;
        auto& core = s.services().core;
        if (status == VoiceCallStatus::connected || status == VoiceCallStatus::waitingForResponse) {
            co_await expectDone(core.sessionCloseVoiceCall(s.sessionId()));
        } else {
            co_await expectDone(core.sessionRequestVoiceCall(s.sessionId()));
        }
    });
    on("toggle_show_my_cursor", [](FFI& s) -> QCoro::Task<> {
        const bool show = co_await toggleAndRead(s, "show-my-cursor");
        s.ffiModel->setShowMyCursor(show);
        // Showing my cursor to the peer only makes sense while I do not control it.
        if (show && !s.ffiModel->viewOnly) s.ffiModel->setViewOnly(s.id, co_await toggleAndRead(s, "view-only"));
    });
    registerKeyboardMode(session, "map");
    registerKeyboardMode(session, "translate");
    registerKeyboardMode(session, "legacy");
    on("plug_out_all_virtual_displays", [](FFI& s) -> QCoro::Task<> {
        if (s.connType != ConnType::defaultConn || !toolbar::showVirtualDisplayMenu(s) || !privacyImplOf(s).empty()) co_return;
        const auto& pi = *s.ffiModel->pi;
        if (pi.isAmyuniIdd() && pi.amyuniVirtualDisplayCount() == 0) co_return;
        co_await expectDone(s.services().core.sessionToggleVirtualDisplay(s.sessionId(), -1, false));
    });
    auto privacy = [&on](const std::string& id, const std::string& tipKey, bool fallbackToOption) {
        on(id, [tipKey, fallbackToOption](FFI& s) {
            return [](std::string tip, bool fallback, FFI& session) -> QCoro::Task<> {
                auto& core = session.services().core;
                const auto& additions = session.ffiModel->pi->platformAdditions;
                auto it = additions.find("supported_privacy_mode_impl");
                if (fallback && (it == additions.end() || it->is_null())) {
                    if (checkPrivacyModeAllowed(session, "privacy_mode_impl_mag"))
                        co_await expectDone(core.sessionToggleOption(session.sessionId(), "privacy-mode"));
                    co_return;
                }
                auto impl = findPrivacyImpl(session, tip);
                if (!impl || !checkPrivacyModeAllowed(session, *impl)) co_return;
                co_await expectDone(core.sessionTogglePrivacyMode(session.sessionId(), *impl, privacyImplOf(session) != *impl));
            }(tipKey, fallbackToOption, s);
        });
    };
    privacy("privacy_mode_1", "privacy_mode_impl_mag_tip", true);
    privacy("privacy_mode_2", "privacy_mode_impl_virtual_display_tip", false);
    on("toggle_view_only", [](FFI& s) -> QCoro::Task<> {
        s.ffiModel->setViewOnly(s.id, co_await toggleAndRead(s, "view-only"));
        s.ffiModel->setShowMyCursor(co_await readToggle(s, "show-my-cursor"));
    });
    on("toggle_reverse_mouse_wheel", [](FFI& s) -> QCoro::Task<> {
        if (!allowedToType(s)) co_return;
        auto& core = s.services().core;
        std::string current = core.sessionGetReverseMouseWheelSync(s.sessionId()).value_or("");
        if (current.empty()) current = core.mainGetUserDefaultOption("reverse_mouse_wheel");
        co_await expectDone(core.sessionSetReverseMouseWheel(s.sessionId(), current == "Y" ? "N" : "Y"));
    });
    plain("toggle_relative_mouse_mode", [](FFI& s) {
        if (s.inputModel) s.inputModel->toggleRelativeMouseMode();
    });
}

void registerSessionShortcutActions(const std::shared_ptr<FFI>& session, DesktopTabController* tabController,
                                    const std::shared_ptr<ToolbarState>& toolbarState) {
    registerSessionShortcutActions(session, tabController, toolbarState, {});
}

}  // namespace shortcut_model

}  // namespace app
