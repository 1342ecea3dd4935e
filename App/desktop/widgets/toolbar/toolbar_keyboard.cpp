#include <cmath>

#include <nlohmann/json.hpp>

#include "desktop/widgets/kb_layout_type_chooser.h"
#include "desktop/widgets/toolbar/toolbar_core.h"
#include "desktop/widgets/toolbar/toolbar_menus.h"
#include "models/canvas_model.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/model.h"
#include "models/peer_info.h"
#include "ui_engine/task_result.h"

namespace app::toolbar {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }
std::string textOf(const CoreResult<std::optional<std::string>>& r) { return r && *r ? **r : std::string(); }

QCoro::Task<bool> toggleAndRead(ToolbarEnv& env, std::string sessionId, std::string option) {
    (void)co_await env.core.sessionToggleOption(sessionId, option);
    co_return env.core.sessionGetToggleOptionSync(sessionId, option);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> keyboardModeCandidates(const std::string& inputSource,
                                                                        const std::function<bool(const std::string&)>& supported,
                                                                        bool peerIsWayland) {
    std::optional<std::string> preferred;
    if (inputSource == "Input source 2") {
        if (supported("map")) preferred = "map";
        else if (supported("legacy")) preferred = "legacy";
    }
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [value, label] : {std::pair{"legacy", "Legacy mode"}, std::pair{"map", "Map mode"},
                                       std::pair{"translate", "Translate mode"}}) {
        if (preferred && *preferred != value) continue;
        if (!supported(value)) continue;
        if (peerIsWayland && std::string(value) != "map") continue;
        out.emplace_back(value, label);
    }
    return out;
}

QCoro::Task<KeyboardMenu> toolbarKeyboardMenu(ToolbarEnv& env, std::string peerId, std::shared_ptr<FFI> ffi) {
    KeyboardMenu menu;
    const std::string sessionId = ffi->sessionId();
    const std::string stored = textOf(co_await env.core.sessionGetKeyboardMode(sessionId));
    if (ffi->closed) co_return menu;
    const std::string current = stored.empty() ? "legacy" : stored;
    const auto& pi = *ffi->ffiModel->pi;
    const bool viewOnly = ffi->ffiModel->viewOnly;
    const bool keyboard = ffi->ffiModel->keyboard();
    std::weak_ptr<FFI> weak = ffi;
    auto tr = [&env](const std::string& key) { return q(env.translate(key)); };

    const std::string source = env.inputSource ? env.inputSource() : std::string();
    auto supported = [&env, sessionId](const std::string& mode) { return env.core.sessionIsKeyboardModeSupported(sessionId, mode); };
    for (const auto& [value, label] : keyboardModeCandidates(source, supported, pi.isWayland())) {
        std::function<void(std::optional<std::string>)> handler;
        if (!viewOnly) {
            handler = [&env, sessionId, weak](std::optional<std::string> chosen) {
                if (!chosen) return;
                ui_engine::spawn([](ToolbarEnv& e, std::string sid, std::weak_ptr<FFI> w, std::string mode) -> QCoro::Task<> {
                    (void)co_await e.core.sessionSetKeyboardMode(sid, mode);
                    if (auto f = w.lock(); f && f->inputModel) co_await f->inputModel->updateKeyboardMode();
                }(env, sessionId, weak, *chosen));
            };
        }
        QString text = tr(label);
        if (value == "translate") text += " beta";
        menu.modes.push_back(TRadioMenu{text, value, current, handler, std::nullopt});
    }

    if (const std::string local = getLocalPlatformForKBLayoutType(pi.platform); !local.empty()) {
        TTextMenu entry;
        entry.child = tr("Local keyboard type") + ": " + q(env.kbLayoutType ? env.kbLayoutType() : std::string());
        if (!viewOnly && env.showKBLayoutTypeChooser) {
            entry.onPressed = [&env, weak, local] {
                if (auto f = weak.lock()) env.showKBLayoutTypeChooser(f, local);
            };
        }
        menu.layoutType = std::move(entry);
    }

    const std::string sources = env.core.mainSupportedInputSource();
    try {
        const auto list = nlohmann::json::parse(sources);
        if (!list.is_array()) throw std::runtime_error("not a list");
        std::vector<TRadioMenu> radios;
        for (const auto& pair : list) {
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
                throw std::runtime_error("not a [key, label] pair");
            std::function<void(std::optional<std::string>)> handler;
            if (!viewOnly && env.setInputSource) {
                handler = [&env, sessionId, weak](std::optional<std::string> key) {
                    if (!key) return;
                    ui_engine::spawn([](ToolbarEnv& e, std::string sid, std::weak_ptr<FFI> w, std::string k) -> QCoro::Task<> {
                        co_await e.setInputSource(sid, k);
                        auto f = w.lock();
                        if (!f || !f->inputModel) co_return;
                        f->inputModel->enterOrLeave(false);
                        co_await f->ffiModel->checkDesktopKeyboardMode();
                        if (auto g = w.lock(); g && g->inputModel) co_await g->inputModel->updateKeyboardMode();
                    }(env, sessionId, weak, *key));
                };
            }
            radios.push_back(TRadioMenu{tr(pair[1].get<std::string>()), pair[0].get<std::string>(), source, handler, std::nullopt});
        }
        if (radios.size() > 1) menu.inputSources = std::move(radios);
    } catch (const std::exception& e) {
        env.log("Failed to decode " + sources + ", " + e.what());
    }

    // View mode: the peer takes no input while on.
    {
        std::function<void(std::optional<bool>)> handler;
        if ((compareVersions(pi.version, "1.2.0") >= 0) && keyboard) {
            handler = [&env, sessionId, weak, peerId](std::optional<bool> value) {
                if (!value) return;
                ui_engine::spawn([](ToolbarEnv& e, std::string sid, std::weak_ptr<FFI> w, std::string peer) -> QCoro::Task<> {
                    const bool on = co_await toggleAndRead(e, sid, "view-only");
                    auto f = w.lock();
                    if (!f) co_return;
                    f->ffiModel->setViewOnly(peer, on);
                    f->ffiModel->setShowMyCursor(e.core.sessionGetToggleOptionSync(sid, "show-my-cursor"));
                }(env, sessionId, weak, peerId));
            };
        }
        menu.viewMode = TToggleMenu{tr("View Mode"), viewOnly, handler, std::nullopt};
    }
    if (pi.platform == "Windows" || pi.platform == "Mac OS" || pi.platform == "Linux") {
        menu.showMyCursor = TToggleMenu{
            tr("Show my cursor"), ffi->ffiModel->showMyCursor,
            [&env, sessionId, weak, peerId](std::optional<bool> value) {
                if (!value) return;
                ui_engine::spawn([](ToolbarEnv& e, std::string sid, std::weak_ptr<FFI> w, std::string peer) -> QCoro::Task<> {
                    const bool on = co_await toggleAndRead(e, sid, "show-my-cursor");
                    auto f = w.lock();
                    if (!f) co_return;
                    f->ffiModel->setShowMyCursor(on);
                    // The own cursor is shown to a peer that cannot be controlled.
                    if (on && !f->ffiModel->viewOnly) {
                        const bool viewOnlyNow = co_await toggleAndRead(e, sid, "view-only");
                        if (auto g = w.lock()) g->ffiModel->setViewOnly(peer, viewOnlyNow);
                    }
                }(env, sessionId, weak, peerId));
            },
            std::nullopt};
    }
    menu.toggles = toolbarKeyboardToggles(env, ffi);
    if (keyboard) {
        TTextMenu entry;
        entry.child = tr("Trackpad speed");
        if (!viewOnly && env.trackpadSpeed) {
            entry.onPressed = [&env, weak] {
                if (auto f = weak.lock()) env.trackpadSpeed(f);
            };
        }
        menu.trackpadSpeed = std::move(entry);
    }
    if (pi.platform == "Android" && (compareVersions(pi.version, "1.2.7") >= 0)) {
        auto key = [&menu, &tr, weak](const char* label, std::function<void(InputModel&)> press) {
            TTextMenu entry;
            entry.child = tr(label);
            entry.onPressed = [weak, press] {
                if (auto f = weak.lock(); f && f->inputModel) press(*f->inputModel);
            };
            menu.androidKeys.push_back(std::move(entry));
        };
        key("Back", [](InputModel& m) { ui_engine::spawn(m.onMobileBack()); });
        key("Home", [](InputModel& m) { ui_engine::spawn(m.onMobileHome()); });
        key("Apps", [](InputModel& m) { m.onMobileApps(); });
        key("Volume up", [](InputModel& m) { m.onMobileVolumeUp(); });
        key("Volume down", [](InputModel& m) { m.onMobileVolumeDown(); });
        key("Power", [](InputModel& m) { m.onMobilePower(); });
    }
    co_return menu;
}

QCoro::Task<ScrollStyleGroup> toolbarScrollStyle(ToolbarEnv& env, std::shared_ptr<FFI> ffi, std::function<void()> rebuildMenu) {
    ScrollStyleGroup group;
    const std::string sessionId = ffi->sessionId();
    const std::string view = textOf(co_await env.core.sessionGetViewStyle(sessionId));
    const std::string scroll = textOf(co_await env.core.sessionGetScrollStyle(sessionId));
    auto thickness = co_await env.core.sessionGetEdgeScrollEdgeThickness(sessionId);
    if (ffi->closed || (view != "original" && view != "custom")) co_return group;
    // Without a thickness from the core the group shows nothing.
    if (!thickness || !*thickness) co_return group;
    group.visible = true;
    // The entries are enabled while the image overflows, also when that changes with the menu open.
    if (ffi->canvasModel) {
        group.overflow = followingFlag(ffi->canvasModel->imageOverflow, [](bool v) { return v; });
    } else {
        group.overflow = std::make_shared<ui_engine::Observable<bool>>(false);
    }
    std::weak_ptr<FFI> weak = ffi;
    std::function<void(std::optional<std::string>)> handler = [&env, sessionId, weak, rebuildMenu](std::optional<std::string> value) {
        if (!value) return;
        ui_engine::spawn([](ToolbarEnv& e, std::string sid, std::weak_ptr<FFI> w, std::string style,
                            std::function<void()> rebuild) -> QCoro::Task<> {
            (void)co_await e.core.sessionSetScrollStyle(sid, style);
            if (auto f = w.lock(); f && f->canvasModel) co_await f->canvasModel->updateScrollStyle();
            if (rebuild && !w.expired()) rebuild();
        }(env, sessionId, weak, *value, rebuildMenu));
    };
    const bool edge = scroll == "scrolledge";
    for (const auto& [label, value] : {std::pair{"ScrollAuto", "scrollauto"}, std::pair{"Scrollbar", "scrollbar"},
                                       std::pair{"ScrollEdge", "scrolledge"}}) {
        group.styles.push_back(TRadioMenu{q(env.translate(label)), value, scroll, handler, std::nullopt});
        group.closesMenu.push_back(std::string(value) != "scrolledge" && !edge);
    }
    if (edge) {
        group.edgeThickness = **thickness;
        group.onThickness = [&env, sessionId, weak, rebuildMenu](double raw) {
            const int value = static_cast<int>(std::lround(raw));
            ui_engine::spawn([](ToolbarEnv& e, std::string sid, std::weak_ptr<FFI> w, int v,
                                std::function<void()> rebuild) -> QCoro::Task<> {
                (void)co_await e.core.sessionSetEdgeScrollEdgeThickness(sid, v);
                if (auto f = w.lock(); f && f->canvasModel) f->canvasModel->updateEdgeScrollEdgeThickness(v);
                if (rebuild && !w.expired()) rebuild();
            }(env, sessionId, weak, value, rebuildMenu));
        };
    }
    co_return group;
}

}  // namespace app::toolbar
