#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "desktop/widgets/toolbar/toolbar_controls.h"
#include "ui_engine/instance_registry.h"
#include "ui_engine/scheduler.h"

namespace app {

class EngineContext;
class FFI;
class PeerInfo;
class ToolbarCore;

// A checkbox entry of a toolbar list; without a handler it is shown disabled.
struct TToggleMenu {
    QString child;
    bool value = false;
    std::function<void(std::optional<bool>)> onChanged;
    std::optional<std::string> actionId;
};

// A radio entry of a group of text values.
struct TRadioMenu {
    QString child;
    std::string value;
    std::string groupValue;
    std::function<void(std::optional<std::string>)> onChanged;
    std::optional<std::string> actionId;
};

// What the toolbar's lists need of their window. The real window's comes
// from toolbarEnvOf; tests build their own over fakes.
struct ToolbarEnv {
    ToolbarEnv(ToolbarCore& c, ui_engine::Scheduler& s, ui_engine::InstanceRegistry& r) : core(c), scheduler(s), registry(r) {}
    ToolbarCore& core;
    ui_engine::Scheduler& scheduler;
    ui_engine::InstanceRegistry& registry;
    std::function<std::string(const std::string&)> translate;
    std::function<void(const std::string&)> log;
    // Opens another connection to the peer: kind is "file", "camera", "terminal" or "tunnel".
    std::function<void(const std::string& kind, const std::string& peerId, std::optional<std::string> connToken,
                       const std::string& loginMethod)>
        connect;
    // The local clipboard's plain text.
    std::function<std::optional<std::string>()> clipboardText;
    // The session dialogs the entries open; an absent one leaves its entry disabled.
    using SessionAction = std::function<void(const std::shared_ptr<FFI>&)>;
    SessionAction requestElevation, confirmRestart, confirmSwitchSides, auditNote, customImageQuality;
    // The OS-password dialog: login types the password once set; afterClose runs when it closes.
    std::function<void(const std::shared_ptr<FFI>&, bool login, std::function<void()> afterClose)> osPassword;
    // The number of local screens.
    std::function<int()> screenCount;
};

// The engine's environment, made at first use; null without a bridge.
ToolbarEnv* toolbarEnvOf(EngineContext& context);

namespace toolbar {

// The ids each builder may bind, in the order they are cleared.
const std::vector<std::string>& controlActionIds();
const std::vector<std::string>& keyboardToggleIds();
const std::vector<std::string>& cursorToggleIds();
const std::vector<std::string>& displayToggleIds();
const std::vector<std::string>& viewStyleIds();
const std::vector<std::string>& imageQualityIds();
const std::vector<std::string>& codecIds();

// Unbinds every id of the builder, then binds each entry that has a handler.
std::vector<TToggleMenu> registerToggleMenuShortcuts(FFI& ffi, std::vector<TToggleMenu> list,
                                                     const std::vector<std::string>& ids);
std::vector<TRadioMenu> registerRadioMenuShortcuts(FFI& ffi, std::vector<TRadioMenu> list,
                                                   const std::vector<std::string>& ids);
std::vector<TTextMenu> registerTextMenuShortcuts(FFI& ffi, std::vector<TTextMenu> list,
                                                 const std::vector<std::string>& ids);

QCoro::Task<std::vector<TRadioMenu>> toolbarViewStyle(ToolbarEnv& env, std::shared_ptr<FFI> ffi);
QCoro::Task<std::vector<TRadioMenu>> toolbarImageQuality(ToolbarEnv& env, std::string peerId, std::shared_ptr<FFI> ffi);
QCoro::Task<std::vector<TRadioMenu>> toolbarCodec(ToolbarEnv& env, std::shared_ptr<FFI> ffi);
QCoro::Task<std::vector<TToggleMenu>> toolbarCursor(ToolbarEnv& env, std::string peerId, std::shared_ptr<FFI> ffi);
QCoro::Task<std::vector<TToggleMenu>> toolbarDisplayToggle(ToolbarEnv& env, std::string peerId, std::shared_ptr<FFI> ffi);
std::vector<TToggleMenu> toolbarKeyboardToggles(ToolbarEnv& env, std::shared_ptr<FFI> ffi);
std::vector<TTextMenu> toolbarControls(ToolbarEnv& env, const std::string& peerId, const std::shared_ptr<FFI>& ffi);
void registerToolbarShortcuts(ToolbarEnv& env, const std::string& peerId, const std::shared_ptr<FFI>& ffi,
                              std::function<bool()> mounted = {});

// The codec entries of the peer's alternative codecs (a JSON text), with the
// preference as group value; an error text when the JSON is not usable.
struct CodecFlags {
    bool vp8 = false, av1 = false, h264 = false, h265 = false;
};
std::optional<CodecFlags> parseAlternativeCodecs(const std::string& json, std::string* error = nullptr);

// Privacy mode.
bool isWindowsMode1PrivacyImpl(const std::string& implKey);
bool allowDisplaySwitchInPrivacyMode(const PeerInfo& pi, const std::string& implKey);
std::vector<TToggleMenu> toolbarPrivacyMode(ToolbarEnv& env, const std::shared_ptr<FFI>& ffi);
// The time of the last privacy-mode toggle of this engine; an hour ago before the first.
std::chrono::steady_clock::time_point togglePrivacyModeTime(ToolbarEnv& env);
// The same for the window's engine (the remote page's 3 s rule reads it).
std::chrono::steady_clock::time_point togglePrivacyModeTime(ui_engine::InstanceRegistry& registry,
                                                            ui_engine::Scheduler& scheduler);
void setTogglePrivacyModeTime(ToolbarEnv& env);

// Virtual displays of a Windows peer with a virtual display driver.
struct VirtualDisplayMenu {
    enum class Kind { none, own, other };
    Kind kind = Kind::none;
    std::vector<TToggleMenu> displays;  // own driver: one per display 1..4
    int count = 0;                      // other driver: displays plugged in
    std::function<void()> onMinus, onPlus;  // other driver; absent when disabled
    std::function<void()> plugOutAll;       // absent when disabled
    QString plugOutAllLabel;
};
bool showVirtualDisplayMenu(const FFI& ffi);
VirtualDisplayMenu getVirtualDisplayMenuChildren(ToolbarEnv& env, const std::shared_ptr<FFI>& ffi);

// Whether the monitor items stand in the bar: privacy mode allows a switch
// and the peer has enough displays.
bool monitorSwitchAllowed(ToolbarEnv& env, const FFI& ffi);

}  // namespace toolbar
}  // namespace app
