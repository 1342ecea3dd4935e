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
#include "ui_engine/observable.h"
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
    // The login dialog of the signed-out user: true after a login.
    std::function<QCoro::Task<bool>()> loginDialog;
    // Asks the main window to refresh the signed-in user.
    std::function<void()> refreshCurrentUser;
    // The end-of-session note before a close: true when the close was cancelled.
    std::function<QCoro::Task<bool>(std::shared_ptr<FFI>)> connEndNoteCloseCanceled;
    // The OS-password dialog: login types the password once set; afterClose runs when it closes.
    std::function<void(const std::shared_ptr<FFI>&, bool login, std::function<void()> afterClose)> osPassword;
    // The number of local screens.
    std::function<int()> screenCount;
    // The window's keyboard input source, and choosing another for a session.
    std::function<std::string()> inputSource;
    std::function<QCoro::Task<>(std::string sessionId, std::string key)> setInputSource;
    SessionAction trackpadSpeed;
    // The local keyboard layout type and its chooser (for the local platform named).
    std::function<std::string()> kbLayoutType;
    std::function<void(const std::shared_ptr<FFI>&, const std::string& localPlatform)> showKBLayoutTypeChooser;
    // Shows the Wayland keyboard consent prompt bound to the given consent.
    std::function<void(const std::shared_ptr<FFI>&, std::shared_ptr<class WaylandKeyboardConsent>)> waylandConsentDialog;
    // Expires with the environment: work that waits looks at it before it goes on.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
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
// Stores a custom scale percent, makes "custom" the view style and lets the
// canvas follow. Answers false after a failed step, which is logged
// ("[CustomScale] Apply failed: ") and ends the apply there.
QCoro::Task<bool> applyCustomScale(ToolbarEnv& env, std::string sessionId, std::weak_ptr<FFI> ffi, int percent);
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
    std::function<void()> onMinus, onPlus;  // other driver; absent when the count rules it out
    std::function<void()> plugOutAll;       // absent when the count rules it out
    QString plugOutAllLabel;
    // Every entry is enabled only while privacy mode is off; the menu follows
    // the peer's privacy-mode holder while it is open, this is its value when built.
    bool privacyOff = true;
};
bool showVirtualDisplayMenu(const FFI& ffi);
VirtualDisplayMenu getVirtualDisplayMenuChildren(ToolbarEnv& env, const std::shared_ptr<FFI>& ffi);

// ---- monitors

// The display cycle of the monitor switch buttons.
struct MonitorCycle {
    int total = 0;
    int current = 0;
    bool inRange() const { return current >= 0 && current < total; }
    std::string label() const { return inRange() ? std::to_string(current + 1) : "*"; }
    std::string tooltip(const std::function<std::string(const std::string&)>& translate) const;
    // The display the cycle moves to; none with one display or fewer.
    std::optional<int> next() const;
};
MonitorCycle monitorCycleOf(const PeerInfo& pi);

// The miniature of the peer's display layout, 32 high.
struct MonitorMapBox {
    double x = 0, y = 0, width = 0, height = 0;
    int index = 0;
    bool current = false;
    double fontSize = 0;
};
struct MonitorMap {
    std::vector<MonitorMapBox> boxes;
    double width = 0, height = 0;
};
// None while the overall display rectangle is unknown.
std::optional<MonitorMap> monitorMap(const PeerInfo& pi);

// Displays open in windows of their own: the peer supports several UI
// sessions and the session's option says "Y".
bool displaysAsIndividualWindows(ToolbarEnv& env, const FFI& ffi);
// A monitor button or the cycle chose a display: nothing when it is shown
// already; else a window of its own or this tab switches to it.
void chooseMonitor(ToolbarEnv& env, const std::shared_ptr<FFI>& ffi, int index, bool menuMode);
void monitorCycleNext(ToolbarEnv& env, const std::shared_ptr<FFI>& ffi);
// The monitor buttons: one per display, then all monitors (-1) where the peer can show them.
std::vector<int> monitorButtonIndexes(const PeerInfo& pi);
// The collapsed toolbar's monitor switch.
bool showMinimizedMonitorSwitch(ToolbarEnv& env, const FFI& ffi);
// "Show displays as individual windows" of the monitor menu; none unless the peer supports it.
std::optional<TToggleMenu> monitorIndividualWindowsEntry(ToolbarEnv& env, const std::shared_ptr<FFI>& ffi);

// ---- keyboard menu

// The keyboard modes offered, in order, as (value, label key).
std::vector<std::pair<std::string, std::string>> keyboardModeCandidates(const std::string& inputSource,
                                                                        const std::function<bool(const std::string&)>& supported,
                                                                        bool peerIsWayland);
struct KeyboardMenu {
    std::vector<TRadioMenu> modes;
    std::optional<TTextMenu> layoutType;
    std::vector<TRadioMenu> inputSources;
    TToggleMenu viewMode;
    std::optional<TToggleMenu> showMyCursor;
    std::vector<TToggleMenu> toggles;
    std::optional<TTextMenu> trackpadSpeed;
    std::vector<TTextMenu> androidKeys;
};
QCoro::Task<KeyboardMenu> toolbarKeyboardMenu(ToolbarEnv& env, std::string peerId, std::shared_ptr<FFI> ffi);

// ---- scroll style

// A flag that takes derive(source's value) whenever the source changes, for
// as long as the flag lives; a source that goes first leaves it as it was.
template <typename T, typename Derive>
std::shared_ptr<ui_engine::Observable<bool>> followingFlag(ui_engine::Observable<T>& source, Derive derive) {
    struct Following {
        ui_engine::Observable<bool> flag;
        ui_engine::Subscription subscription;
    };
    auto following = std::make_shared<Following>();
    following->flag.set(derive(source.get()));
    ui_engine::Observable<bool>* flag = &following->flag;
    following->subscription = source.subscribe([flag, &source, derive] { flag->set(derive(source.get())); });
    return std::shared_ptr<ui_engine::Observable<bool>>(following, &following->flag);
}

struct ScrollStyleGroup {
    bool visible = false;
    std::vector<TRadioMenu> styles;            // enabled only while `overflow` is true
    // Follows the canvas's image-overflow flag while the group's entries live.
    std::shared_ptr<ui_engine::Observable<bool>> overflow;
    std::vector<bool> closesMenu;              // per style
    std::optional<int> edgeThickness;          // shown while the style is "scrolledge"
    std::function<void(double)> onThickness;
};
QCoro::Task<ScrollStyleGroup> toolbarScrollStyle(ToolbarEnv& env, std::shared_ptr<FFI> ffi, std::function<void()> rebuildMenu);

// Whether the monitor items stand in the bar: privacy mode allows a switch
// and the peer has enough displays.
bool monitorSwitchAllowed(ToolbarEnv& env, const FFI& ffi);

}  // namespace toolbar
}  // namespace app
