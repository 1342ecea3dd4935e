#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/frame_core.h"
#include "consts/window_roles.h"
#include "ui_engine/host_channel.h"
#include "ui_engine/instance_registry.h"
#include "ui_engine/multi_window.h"
#include "ui_engine/platform_facilities.h"
#include "ui_engine/scheduler.h"
#include "ui_engine/system_appearance.h"
#include "ui_engine/window_manager.h"

class QWidget;

namespace app {

class PlatformFFI;
class StateGlobal;
class WakelockManager;
class OptionHelpers;
class RefreshWrapper;
class EngineContext;

using LogSink = std::function<void(const std::string&)>;

// What the host process gives every window engine. These are the host's
// facilities (the shell's side of the channels, the machine's clipboard and
// screens), not state of App: two engines reach the same facility, never
// each other's state.
struct ProcessFacilities {
    ui_engine::Scheduler& scheduler;
    ui_engine::MultiWindowEngine& windows;
    ui_engine::HostChannel& host;
    ui_engine::WakeLock& wakeLock;
    ui_engine::ScreenList& screens;
    ui_engine::Clipboard& clipboard;
    ui_engine::UrlLauncher& urlLauncher;
    ui_engine::UriLinkSource& uriLinks;
    ui_engine::PlatformInfo& platform;
    SymbolLookup symbols;
    FrameCoreFactory coreFactory;
    std::function<std::unique_ptr<ui_engine::WindowManager>()> makeWindowManager;
    LogSink log;
    // The operating system's locale name (such as "en_US").
    std::function<std::string()> systemLocale;
    // Whether the platform is in dark mode (for the system theme mode).
    std::function<bool()> systemIsDark;
    // Ends one engine (its window, handler and state) on a later turn. The
    // process ends, with this status, once no engine is left.
    std::function<void(EngineContext&, int exitCode)> endEngine;
    // The platform's appearance and its changes (the main window follows them
    // while the theme choice is system); none where the host has no such facility.
    ui_engine::SystemAppearance* appearance = nullptr;
    // The system's bars around the windows; none: nothing is asked.
    ui_engine::SystemUiOverlays* systemUi = nullptr;
};

// The values an engine's entry point sets before anything else runs; they
// never change afterwards.
struct EngineValues {
    std::vector<std::string> kBootArgs;
    std::optional<int> windowId;               // session windows only
    std::optional<WindowType> windowType;      // session windows only
    std::optional<DesktopType> desktopType;    // absent in the install page and in a window that starts nothing
    bool cmReady = false;                      // the connection-manager window was shown or hidden at start-up
};

// One window engine: everything that is per window lives here and is reached
// through it. Nothing in App outside an engine context holds mutable state.
class EngineContext {
public:
    explicit EngineContext(ProcessFacilities& facilities);
    ~EngineContext();
    EngineContext(const EngineContext&) = delete;
    EngineContext& operator=(const EngineContext&) = delete;

    ProcessFacilities& facilities() { return facilities_; }
    EngineValues& values() { return values_; }
    const EngineValues& values() const { return values_; }

    PlatformFFI& platformFFI() { return *ffi_; }
    StateGlobal& stateGlobal() { return *state_; }
    WakelockManager& wakelock() { return *wakelock_; }
    OptionHelpers& options() { return *options_; }
    ui_engine::InstanceRegistry& registry() { return registry_; }
    ui_engine::WindowManager& windowManager() { return *window_manager_; }
    ui_engine::Scheduler& scheduler() { return facilities_.scheduler; }
    ui_engine::HostChannel& host() { return facilities_.host; }

    // The bridge of this engine, or null before init (or when it failed).
    FrameCore* core();

    // The id the multi-window engine knows this window by: 0 for the main window.
    int engineWindowId() const { return values_.windowId.value_or(ui_engine::MultiWindowEngine::kMainWindowId); }

    void log(const std::string& line) const;

    // Runs `end` when the engine ends, before its instances close.
    void atEnd(std::function<void()> end);

    // Work the engine's end waits for, such as a closed page storing its
    // folders and ending its session with the core: the end comes once every
    // hold is released (or after the end's time limit).
    using EndHold = std::shared_ptr<void>;
    EndHold holdEnd();
    bool endHeld() const;
    // Runs `then` once no hold is left: at once when none is, otherwise from
    // the release of the last one.
    void whenUnheld(std::function<void()> then);

    // False from the first step of the engine's end: work that outlives the
    // engine (a session's close waiting for the core) checks it before it
    // touches the engine again.
    std::shared_ptr<const bool> aliveToken() const { return alive_; }
    bool ending() const { return !*alive_; }

    // Per-engine caches of values the core gives once.
    std::optional<bool> customClientCache;
    std::string appNameCache;
    std::optional<std::string> localeNameCache;

    // The top-level widget of this engine's window, once it exists; in every
    // window it is the refresh wrapper, also kept here by its own type (a
    // reload finds the wrapper from rootWidget, not from this field).
    QWidget* rootWidget = nullptr;
    RefreshWrapper* refreshWrapper = nullptr;

private:
    ProcessFacilities& facilities_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    EngineValues values_;
    ui_engine::InstanceRegistry registry_;
    std::unique_ptr<ui_engine::WindowManager> window_manager_;
    std::unique_ptr<PlatformFFI> ffi_;
    std::unique_ptr<StateGlobal> state_;
    std::unique_ptr<OptionHelpers> options_;
    std::unique_ptr<WakelockManager> wakelock_;
    std::vector<std::function<void()>> atEnd_;
    struct EndHolds {
        int count = 0;
        std::vector<std::function<void()>> waiters;
    };
    std::shared_ptr<EndHolds> holds_ = std::make_shared<EndHolds>();
};

}  // namespace app
