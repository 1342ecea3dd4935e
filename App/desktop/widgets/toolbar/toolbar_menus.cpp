#include "desktop/widgets/toolbar/toolbar_menus.h"

#include <nlohmann/json.hpp>

#include "desktop/widgets/toolbar/toolbar_core.h"
#include "models/canvas_model.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "models/peer_info.h"
#include "models/quality_monitor.h"
#include "models/shared_state.h"
#include "models/session_services.h"
#include "models/shortcut_model.h"
#include "ui_engine/task_result.h"

namespace app::toolbar {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

bool granted(const FFI& ffi, const std::string& key) { return ffi.ffiModel->permission(key); }
bool isDesktop(const FFI& ffi) { return ffi.connType == ConnType::defaultConn; }
bool atLeast(const PeerInfo& pi, const char* version) { return compareVersions(pi.version, version) >= 0; }

std::string textOf(const CoreResult<std::optional<std::string>>& r) { return r && *r ? **r : std::string(); }

// A builder whose core read fails builds nothing (its group shows nothing and
// its shortcuts stay bound as they were); the error goes to the debug log.
bool readFailed(ToolbarEnv& env, const CoreResult<std::optional<std::string>>& r) {
    if (r) return false;
    env.log(r.error());
    return true;
}

std::string privacyKey(ToolbarEnv& env, const FFI& ffi) {
    auto holder = shared_state::privacyMode(env.registry, ffi.id);
    return holder ? holder->get() : std::string();
}

// Toggles an option, then reads it back (the holders follow the core's state).
QCoro::Task<bool> toggleAndRead(ToolbarEnv& env, std::string sessionId, std::string option) {
    (void)co_await env.core.sessionToggleOption(sessionId, option);
    co_return env.core.sessionGetToggleOptionSync(sessionId, option);
}

std::optional<std::string> codecFormat(const FFI& ffi) {
    if (!ffi.qualityMonitorModel) return std::nullopt;
    return ffi.qualityMonitorModel->data.codecFormat;
}

// Unbinds every id of a builder, then binds each entry that has a handler;
// action gives an entry's shortcut action, empty when it is disabled.
template <typename Entry, typename Action>
std::vector<Entry> registerShortcuts(FFI& ffi, std::vector<Entry> list, const std::vector<std::string>& ids, Action action) {
    if (!ffi.shortcutModel) return list;
    auto& model = *ffi.shortcutModel;
    for (const auto& id : ids) model.unregister(id);
    for (const auto& entry : list) {
        if (!entry.actionId) continue;
        std::function<void()> run = action(entry);
        if (!run) {
            model.unregister(*entry.actionId);
            continue;
        }
        model.registerAction(*entry.actionId, [run] {
            return [](std::function<void()> act) -> QCoro::Task<> {
                act();
                co_return;
            }(run);
        });
    }
    return list;
}

}  // namespace

const std::vector<std::string>& controlActionIds() {
    static const std::vector<std::string> ids{"send_ctrl_alt_del", "restart_remote", "insert_lock",
                                              "toggle_block_input", "switch_sides", "refresh",
                                              "screenshot", "reset_canvas", "send_clipboard_keystrokes"};
    return ids;
}
const std::vector<std::string>& keyboardToggleIds() {
    static const std::vector<std::string> ids{"toggle_swap_ctrl_cmd", "toggle_swap_left_right_mouse"};
    return ids;
}
const std::vector<std::string>& cursorToggleIds() {
    static const std::vector<std::string> ids{"toggle_show_remote_cursor", "toggle_follow_remote_cursor",
                                              "toggle_follow_remote_window", "toggle_zoom_cursor"};
    return ids;
}
const std::vector<std::string>& displayToggleIds() {
    static const std::vector<std::string> ids{"toggle_quality_monitor", "toggle_mute", "toggle_enable_file_copy_paste",
                                              "toggle_disable_clipboard", "toggle_lock_after_session_end",
                                              "toggle_true_color"};
    return ids;
}
const std::vector<std::string>& viewStyleIds() {
    static const std::vector<std::string> ids{"view_mode_original", "view_mode_adaptive", "view_mode_custom"};
    return ids;
}
const std::vector<std::string>& imageQualityIds() {
    static const std::vector<std::string> ids{"image_quality_best", "image_quality_balanced", "image_quality_low"};
    return ids;
}
const std::vector<std::string>& codecIds() {
    static const std::vector<std::string> ids{"codec_auto", "codec_vp8", "codec_vp9", "codec_av1", "codec_h264", "codec_h265"};
    return ids;
}

std::vector<TToggleMenu> registerToggleMenuShortcuts(FFI& ffi, std::vector<TToggleMenu> list,
                                                     const std::vector<std::string>& ids) {
    // A toggle's shortcut flips the value the entry was built with.
    return registerShortcuts(ffi, std::move(list), ids, [](const TToggleMenu& e) -> std::function<void()> {
        if (!e.onChanged) return {};
        return [handler = e.onChanged, value = !e.value] { handler(value); };
    });
}

std::vector<TRadioMenu> registerRadioMenuShortcuts(FFI& ffi, std::vector<TRadioMenu> list,
                                                   const std::vector<std::string>& ids) {
    return registerShortcuts(ffi, std::move(list), ids, [](const TRadioMenu& e) -> std::function<void()> {
        if (!e.onChanged) return {};
        return [handler = e.onChanged, value = e.value] { handler(value); };
    });
}

std::vector<TTextMenu> registerTextMenuShortcuts(FFI& ffi, std::vector<TTextMenu> list,
                                                 const std::vector<std::string>& ids) {
    return registerShortcuts(ffi, std::move(list), ids, [](const TTextMenu& e) { return e.onPressed; });
}

// ---- view style, image quality, codec

QCoro::Task<bool> applyCustomScale(ToolbarEnv& env, std::string sessionId, std::weak_ptr<FFI> ffi, int percent) {
    auto failed = [&env](const std::string& error) {
        env.log("[CustomScale] Apply failed: " + error);
        return false;
    };
    auto stored = co_await env.core.sessionSetUiOption(sessionId, "custom_scale_percent", std::to_string(percent));
    if (!stored) co_return failed(stored.error());
    auto current = co_await env.core.sessionGetViewStyle(sessionId);
    if (!current) co_return failed("reading the view style: " + current.error());
    if (!(*current && **current == "custom")) {
        auto set = co_await env.core.sessionSetViewStyle(sessionId, "custom");
        if (!set) co_return failed("setting the view style: " + set.error());
    }
    if (auto f = ffi.lock(); f && f->canvasModel) co_await f->canvasModel->updateViewStyle();
    co_return true;
}

QCoro::Task<std::vector<TRadioMenu>> toolbarViewStyle(ToolbarEnv& env, std::shared_ptr<FFI> ffi) {
    const std::string sessionId = ffi->sessionId();
    const auto read = co_await env.core.sessionGetViewStyle(sessionId);
    // The session may have closed (and its engine with it) while the core answered.
    if (ffi->closed || readFailed(env, read)) co_return {};
    const std::string group = textOf(read);
    std::weak_ptr<FFI> weak = ffi;
    auto handler = [&env, weak, sessionId](std::optional<std::string> value) {
        if (!value) return;
        ui_engine::spawn([](ToolbarEnv& e, std::weak_ptr<FFI> w, std::string sid, std::string chosen) -> QCoro::Task<> {
            (void)co_await e.core.sessionSetViewStyle(sid, chosen);
            if (auto f = w.lock(); f && f->canvasModel) co_await f->canvasModel->updateViewStyle();
        }(env, weak, sessionId, *value));
    };
    std::vector<TRadioMenu> list;
    for (const auto& [label, value, id] : {std::tuple{"Scale original", "original", "view_mode_original"},
                                           std::tuple{"Scale adaptive", "adaptive", "view_mode_adaptive"},
                                           std::tuple{"Scale custom", "custom", "view_mode_custom"}}) {
        list.push_back(TRadioMenu{q(env.translate(label)), value, group, handler, std::string(id)});
    }
    co_return registerRadioMenuShortcuts(*ffi, std::move(list), viewStyleIds());
}

QCoro::Task<std::vector<TRadioMenu>> toolbarImageQuality(ToolbarEnv& env, std::string peerId, std::shared_ptr<FFI> ffi) {
    (void)peerId;
    const std::string sessionId = ffi->sessionId();
    const auto read = co_await env.core.sessionGetImageQuality(sessionId);
    // The session may have closed (and its engine with it) while the core answered.
    if (ffi->closed || readFailed(env, read)) co_return {};
    const std::string group = textOf(read);
    auto handler = [&env, sessionId](std::optional<std::string> value) {
        if (value) ui_engine::spawn(env.core.sessionSetImageQuality(sessionId, *value));
    };
    std::vector<TRadioMenu> list;
    for (const auto& [label, value, id] : {std::tuple{"Good image quality", "best", "image_quality_best"},
                                           std::tuple{"Balanced", "balanced", "image_quality_balanced"},
                                           std::tuple{"Optimize reaction time", "low", "image_quality_low"}}) {
        list.push_back(TRadioMenu{q(env.translate(label)), value, group, handler, std::string(id)});
    }
    std::function<void(std::optional<std::string>)> custom;
    if (env.customImageQuality) {
        std::weak_ptr<FFI> weak = ffi;
        custom = [&env, handler, weak](std::optional<std::string> value) {
            if (!value) return;
            handler(value);
            if (auto f = weak.lock()) env.customImageQuality(f);
        };
    }
    list.push_back(TRadioMenu{q(env.translate("Custom")), "custom", group, custom, std::nullopt});
    co_return registerRadioMenuShortcuts(*ffi, std::move(list), imageQualityIds());
}

std::optional<CodecFlags> parseAlternativeCodecs(const std::string& json, std::string* error) {
    try {
        const auto object = nlohmann::json::parse(json);
        if (!object.is_object()) throw std::runtime_error("not an object");
        CodecFlags flags;
        auto flag = [&object](const char* key) {
            auto it = object.find(key);
            if (it == object.end()) return false;
            if (!it->is_boolean()) throw std::runtime_error(std::string(key) + " is not a flag");
            return it->get<bool>();
        };
        flags.vp8 = flag("vp8");
        flags.av1 = flag("av1");
        flags.h264 = flag("h264");
        flags.h265 = flag("h265");
        return flags;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return std::nullopt;
    }
}

QCoro::Task<std::vector<TRadioMenu>> toolbarCodec(ToolbarEnv& env, std::shared_ptr<FFI> ffi) {
    const std::string sessionId = ffi->sessionId();
    auto alternative = co_await env.core.sessionAlternativeCodecs(sessionId);
    const auto read = co_await env.core.sessionGetOption(sessionId, "codec-preference");
    // The session may have closed (and its engine with it) while the core answered.
    if (ffi->closed || readFailed(env, read)) co_return {};
    const std::string group = textOf(read);
    std::vector<TRadioMenu> list;
    std::string error;
    auto flags = alternative ? parseAlternativeCodecs(*alternative, &error) : std::nullopt;
    if (!alternative) error = alternative.error();
    if (!flags) {
        env.log("Show Codec Preference err=" + error);
    } else if (flags->vp8 || flags->av1 || flags->h264 || flags->h265) {
        auto handler = [&env, sessionId](std::optional<std::string> value) {
            if (!value) return;
            ui_engine::spawn([](ToolbarEnv& e, std::string sid, std::string chosen) -> QCoro::Task<> {
                (void)co_await e.core.sessionPeerOption(sid, "codec-preference", chosen);
                (void)co_await e.core.sessionChangePreferCodec(sid);
            }(env, sessionId, *value));
        };
        std::string autoLabel = env.translate("Auto");
        if (group == "auto") {
            if (auto format = codecFormat(*ffi); format && !format->empty()) autoLabel += " (" + *format + ")";
        }
        list.push_back(TRadioMenu{q(autoLabel), "auto", group, handler, std::string("codec_auto")});
        auto add = [&](bool shown, const char* label, const char* value, const char* id) {
            if (shown) list.push_back(TRadioMenu{label, value, group, handler, std::string(id)});
        };
        add(flags->vp8, "VP8", "vp8", "codec_vp8");
        add(true, "VP9", "vp9", "codec_vp9");
        add(flags->av1, "AV1", "av1", "codec_av1");
        add(flags->h264, "H264", "h264", "codec_h264");
        add(flags->h265, "H265", "h265", "codec_h265");
    }
    co_return registerRadioMenuShortcuts(*ffi, std::move(list), codecIds());
}

// ---- cursor and display toggles

QCoro::Task<std::vector<TToggleMenu>> toolbarCursor(ToolbarEnv& env, std::string peerId, std::shared_ptr<FFI> ffi) {
    std::vector<TToggleMenu> list;
    const auto& pi = *ffi->ffiModel->pi;
    const std::string sessionId = ffi->sessionId();
    const bool android = pi.platform == "Android";
    const bool cursorGate = !android && !pi.cursorEmbedded() && !pi.isWayland();
    const bool multiUi = env.core.sessionIsMultiUiSession(sessionId);
    const bool followGate = cursorGate && atLeast(pi, "1.2.4") && pi.displaysCount.get() > 1 && pi.currentDisplay != -1 && !multiUi;
    auto show = shared_state::showRemoteCursor(env.registry, peerId);
    auto lock = shared_state::showRemoteCursorLock(env.registry, peerId);
    if (cursorGate && show && lock) {
        if (pi.currentDisplay == -1 || multiUi) lock->set(false);
        std::function<void(std::optional<bool>)> handler;
        if (!ffi->ffiModel->viewOnly && !lock->get()) {
            handler = [&env, sessionId, show](std::optional<bool> value) {
                if (!value) return;
                ui_engine::spawn([](ToolbarEnv& e, std::string sid, std::shared_ptr<shared_state::BoolState> holder) -> QCoro::Task<> {
                    holder->set(co_await toggleAndRead(e, sid, "show-remote-cursor"));
                }(env, sessionId, show));
            };
        }
        list.push_back(TToggleMenu{q(env.translate("Show remote cursor")), show->get(), handler,
                                   std::string("toggle_show_remote_cursor")});
    }
    if (followGate && show && lock) {
        const bool follow = env.core.sessionGetToggleOptionSync(sessionId, "follow-remote-cursor");
        const bool shown = env.core.sessionGetToggleOptionSync(sessionId, "show-remote-cursor");
        lock->set(follow);
        if (follow && !shown) show->set(co_await toggleAndRead(env, sessionId, "show-remote-cursor"));
        if (ffi->closed) co_return {};
        list.push_back(TToggleMenu{
            q(env.translate("Follow remote cursor")), follow,
            [&env, sessionId, show, lock, shown](std::optional<bool> value) {
                if (!value) return;
                ui_engine::spawn([](ToolbarEnv& e, std::string sid, std::shared_ptr<shared_state::BoolState> showHolder,
                                    std::shared_ptr<shared_state::BoolState> lockHolder, bool wasShown) -> QCoro::Task<> {
                    lockHolder->set(co_await toggleAndRead(e, sid, "follow-remote-cursor"));
                    if (!wasShown) showHolder->set(co_await toggleAndRead(e, sid, "show-remote-cursor"));
                }(env, sessionId, show, lock, shown));
            },
            std::string("toggle_follow_remote_cursor")});
        list.push_back(TToggleMenu{
            q(env.translate("Follow remote window focus")), env.core.sessionGetToggleOptionSync(sessionId, "follow-remote-window"),
            [&env, sessionId](std::optional<bool> value) {
                if (value) ui_engine::spawn(toggleAndRead(env, sessionId, "follow-remote-window"));
            },
            std::string("toggle_follow_remote_window")});
    }
    if (!android) {
        const auto read = co_await env.core.sessionGetViewStyle(sessionId);
        if (ffi->closed || readFailed(env, read)) co_return {};
        const std::string style = textOf(read);
        auto zoom = shared_state::zoomCursor(env.registry, peerId);
        if (style != "original" && zoom) {
            list.push_back(TToggleMenu{q(env.translate("Zoom cursor")), zoom->get(),
                                       [&env, sessionId, zoom](std::optional<bool> value) {
                                           if (!value) return;
                                           ui_engine::spawn([](ToolbarEnv& e, std::string sid,
                                                               std::shared_ptr<shared_state::BoolState> holder) -> QCoro::Task<> {
                                               holder->set(co_await toggleAndRead(e, sid, "zoom-cursor"));
                                           }(env, sessionId, zoom));
                                       },
                                       std::string("toggle_zoom_cursor")});
        }
    }
    co_return registerToggleMenuShortcuts(*ffi, std::move(list), cursorToggleIds());
}

QCoro::Task<std::vector<TToggleMenu>> toolbarDisplayToggle(ToolbarEnv& env, std::string peerId, std::shared_ptr<FFI> ffi) {
    (void)peerId;
    std::vector<TToggleMenu> list;
    const auto& pi = *ffi->ffiModel->pi;
    const std::string sessionId = ffi->sessionId();
    const bool desktop = isDesktop(*ffi);
    const bool viewOnly = ffi->ffiModel->viewOnly;
    using Handler = std::function<void(std::optional<bool>)>;
    auto toggle = [&env, sessionId](const char* option, std::function<QCoro::Task<>()> after = {}) -> Handler {
        return [&env, sessionId, option, after](std::optional<bool> value) {
            if (!value) return;
            ui_engine::spawn([](ToolbarEnv& e, std::string sid, std::string name,
                                std::function<QCoro::Task<>()> then) -> QCoro::Task<> {
                (void)co_await e.core.sessionToggleOption(sid, name);
                if (then) co_await then();
            }(env, sessionId, option, after));
        };
    };
    auto value = [&env, sessionId](const char* option) { return env.core.sessionGetToggleOptionSync(sessionId, option); };
    std::weak_ptr<FFI> weak = ffi;
    list.push_back(TToggleMenu{q(env.translate("Show quality monitor")), value("show-quality-monitor"),
                               toggle("show-quality-monitor",
                                      [weak, sessionId] {
                                          return [](std::weak_ptr<FFI> w, std::string sid) -> QCoro::Task<> {
                                              if (auto f = w.lock(); f && f->qualityMonitorModel)
                                                  co_await f->qualityMonitorModel->checkShowQualityMonitor(sid);
                                          }(weak, sessionId);
                                      }),
                               std::string("toggle_quality_monitor")});
    if (desktop && granted(*ffi, "audio")) {
        list.push_back(TToggleMenu{q(env.translate("Mute")), value("disable-audio"), toggle("disable-audio"), std::string("toggle_mute")});
    }
    if (desktop && granted(*ffi, "keyboard") && granted(*ffi, "file") && atLeast(pi, "1.2.4") && env.core.mainHasFileClipboard() &&
        pi.platformAdditions.contains("has_file_clipboard")) {
        list.push_back(TToggleMenu{q(env.translate("Enable file copy and paste")), value("enable-file-copy-paste"),
                                   viewOnly ? Handler() : toggle("enable-file-copy-paste"),
                                   std::string("toggle_enable_file_copy_paste")});
    }
    if (desktop && granted(*ffi, "keyboard") && granted(*ffi, "clipboard")) {
        list.push_back(TToggleMenu{q(env.translate("Disable clipboard")), viewOnly || value("disable-clipboard"),
                                   viewOnly ? Handler() : toggle("disable-clipboard"), std::string("toggle_disable_clipboard")});
    }
    if (desktop && granted(*ffi, "keyboard") && pi.platform != "Android") {
        list.push_back(TToggleMenu{q(env.translate("Lock after session end")), value("lock-after-session-end"),
                                   viewOnly ? Handler() : toggle("lock-after-session-end"),
                                   std::string("toggle_lock_after_session_end")});
    }
    if (pi.isSupportMultiUiSession && monitorSwitchAllowed(env, *ffi) && pi.displays.size() > 1 &&
        env.core.mainGetUserDefaultOption("show_monitors_toolbar") == "Y") {
        list.push_back(TToggleMenu{q(env.translate("Show displays as individual windows")),
                                   env.core.sessionGetDisplaysAsIndividualWindows(sessionId).value_or("") == "Y",
                                   [&env, sessionId](std::optional<bool> v) {
                                       if (v) ui_engine::spawn(env.core.sessionSetDisplaysAsIndividualWindows(sessionId, *v ? "Y" : "N"));
                                   },
                                   std::nullopt});
    }
    if (pi.isSupportMultiUiSession && env.screenCount && env.screenCount() > 1) {
        list.push_back(TToggleMenu{q(env.translate("Use all my displays for the remote session")),
                                   env.core.sessionGetUseAllMyDisplaysForTheRemoteSession(sessionId).value_or("") == "Y",
                                   [&env, sessionId](std::optional<bool> v) {
                                       if (v)
                                           ui_engine::spawn(env.core.sessionSetUseAllMyDisplaysForTheRemoteSession(sessionId, *v ? "Y" : "N"));
                                   },
                                   std::nullopt});
    }
    const auto format = codecFormat(*ffi);
    if (atLeast(pi, "1.2.4") && format && (*format == "AV1" || *format == "VP9")) {
        list.push_back(TToggleMenu{q(env.translate("True color (4:4:4)")), value("i444"),
                                   toggle("i444", [&env, sessionId] {
                                       return [](ToolbarEnv& e, std::string sid) -> QCoro::Task<> {
                                           (void)co_await e.core.sessionChangePreferCodec(sid);
                                       }(env, sessionId);
                                   }),
                                   std::string("toggle_true_color")});
    }
    co_return registerToggleMenuShortcuts(*ffi, std::move(list), displayToggleIds());
}

// ---- privacy mode

bool isWindowsMode1PrivacyImpl(const std::string& implKey) {
    return implKey == "privacy_mode_impl_mag" || implKey == "privacy_mode_impl_exclude_from_capture";
}

bool allowDisplaySwitchInPrivacyMode(const PeerInfo& pi, const std::string& implKey) {
    if (pi.platform == "Mac OS") return true;
    if (pi.platform == "Windows") return isWindowsMode1PrivacyImpl(implKey) && atLeast(pi, "1.4.8");
    return false;
}

namespace {
struct PrivacyToggleTime {
    std::optional<std::chrono::steady_clock::time_point> last;
};
PrivacyToggleTime& toggleTime(ui_engine::InstanceRegistry& registry) {
    auto found = registry.find<PrivacyToggleTime>();
    if (!found) {
        found = std::make_shared<PrivacyToggleTime>();
        registry.put<PrivacyToggleTime>(found, {}, /*permanent=*/true);
    }
    return *found;
}
PrivacyToggleTime& toggleTime(ToolbarEnv& env) { return toggleTime(env.registry); }
}  // namespace

std::chrono::steady_clock::time_point togglePrivacyModeTime(ui_engine::InstanceRegistry& registry,
                                                            ui_engine::Scheduler& scheduler) {
    auto& t = toggleTime(registry);
    if (!t.last) t.last = scheduler.now() - std::chrono::seconds(3600);
    return *t.last;
}

std::chrono::steady_clock::time_point togglePrivacyModeTime(ToolbarEnv& env) {
    return togglePrivacyModeTime(env.registry, env.scheduler);
}

void setTogglePrivacyModeTime(ToolbarEnv& env) { toggleTime(env).last = env.scheduler.now(); }

std::vector<TToggleMenu> toolbarPrivacyMode(ToolbarEnv& env, const std::shared_ptr<FFI>& ffi) {
    std::vector<TToggleMenu> list;
    const std::string active = privacyKey(env, *ffi);
    const bool on = !active.empty();
    const bool permission = granted(*ffi, "privacy_mode");
    if (!permission && !on) return list;
    const bool viewOnly = ffi->ffiModel->viewOnly;
    const std::string sessionId = ffi->sessionId();
    std::weak_ptr<FFI> weak = ffi;
    // Turning on with another display than the first shown is refused where the peer cannot keep it private.
    auto displayAllowed = [weak, &env, sessionId](const std::string& key, bool wanted) {
        auto f = weak.lock();
        if (!f) return false;
        if (!wanted) return true;
        const auto& pi = *f->ffiModel->pi;
        if (allowDisplaySwitchInPrivacyMode(pi, key)) return true;
        if (pi.currentDisplay == 0 && !env.core.sessionIsMultiUiSession(sessionId)) return true;
        f->sessionDialogs().msgBox(sessionId, "custom-nook-nocancel-hasclose", "info", "Please switch to Display 1 first", "");
        return false;
    };
    auto single = [&](const std::string& key, std::function<void()> toggleAction) {
        std::function<void(std::optional<bool>)> handler;
        if (!viewOnly && (permission || on)) {
            handler = [displayAllowed, key, toggleAction](std::optional<bool> value) {
                if (value && displayAllowed(key, *value)) toggleAction();
            };
        }
        list.push_back(TToggleMenu{q(env.translate("Privacy mode")), on, handler, std::nullopt});
    };
    const auto& additions = ffi->ffiModel->pi->platformAdditions;
    auto impls = additions.find("supported_privacy_mode_impl");
    if (impls == additions.end() || !impls->is_array()) {
        single("privacy_mode_impl_mag", [&env, sessionId] {
            ui_engine::spawn(env.core.sessionToggleOption(sessionId, "privacy-mode"));
            setTogglePrivacyModeTime(env);
        });
        return list;
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& pair : *impls) {
        if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
            pairs.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
    if (pairs.empty()) return list;
    if (pairs.size() == 1) {
        const std::string key = pairs.front().first;
        single(key, [&env, sessionId, key, on] {
            ui_engine::spawn(env.core.sessionTogglePrivacyMode(sessionId, key, !on));
            setTogglePrivacyModeTime(env);
        });
        return list;
    }
    for (const auto& [key, label] : pairs) {
        if (!permission && key != active) continue;
        std::function<void(std::optional<bool>)> handler;
        if (!viewOnly && (permission || key == active)) {
            handler = [&env, sessionId, key, permission, displayAllowed](std::optional<bool> value) {
                if (!value || (*value && !permission) || !displayAllowed(key, *value)) return;
                setTogglePrivacyModeTime(env);
                ui_engine::spawn(env.core.sessionTogglePrivacyMode(sessionId, key, *value));
            };
        }
        list.push_back(TToggleMenu{q(env.translate(label)), key == active, handler, std::nullopt});
    }
    return list;
}

// ---- virtual displays

bool showVirtualDisplayMenu(const FFI& ffi) {
    const auto& pi = *ffi.ffiModel->pi;
    return pi.platform == "Windows" && pi.isInstalled() && (pi.isKestrovaIdd() || pi.isAmyuniIdd());
}

VirtualDisplayMenu getVirtualDisplayMenuChildren(ToolbarEnv& env, const std::shared_ptr<FFI>& ffi) {
    VirtualDisplayMenu menu;
    if (!showVirtualDisplayMenu(*ffi)) return menu;
    const auto& pi = *ffi->ffiModel->pi;
    const bool privacyOff = privacyKey(env, *ffi).empty();
    const std::string sessionId = ffi->sessionId();
    auto toggle = [&env, sessionId](int index, bool on) {
        return [&env, sessionId, index, on] { ui_engine::spawn(env.core.sessionToggleVirtualDisplay(sessionId, index, on)); };
    };
    menu.plugOutAllLabel = q(env.translate("Plug out all"));
    menu.privacyOff = privacyOff;
    if (pi.isKestrovaIdd()) {
        menu.kind = VirtualDisplayMenu::Kind::own;
        const auto plugged = pi.KestrovaVirtualDisplays();
        for (int n = 1; n <= 4; ++n) {
            const bool on = std::find(plugged.begin(), plugged.end(), n) != plugged.end();
            std::function<void(std::optional<bool>)> handler = [&env, sessionId, n](std::optional<bool> value) {
                if (value) ui_engine::spawn(env.core.sessionToggleVirtualDisplay(sessionId, n, *value));
            };
            menu.displays.push_back(TToggleMenu{q(env.translate("Virtual display") + " " + std::to_string(n)), on, handler, std::nullopt});
        }
        menu.plugOutAll = toggle(-1, false);
        return menu;
    }
    menu.kind = VirtualDisplayMenu::Kind::other;
    menu.count = pi.amyuniVirtualDisplayCount();
    if (menu.count != 0) menu.onMinus = toggle(0, false);
    if (menu.count != 4) menu.onPlus = toggle(0, true);
    if (menu.count != 0) menu.plugOutAll = toggle(-1, false);
    return menu;
}

bool monitorSwitchAllowed(ToolbarEnv& env, const FFI& ffi) {
    const std::string key = privacyKey(env, ffi);
    return key.empty() || allowDisplaySwitchInPrivacyMode(*ffi.ffiModel->pi, key);
}

}  // namespace app::toolbar
