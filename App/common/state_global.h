#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include <qcoro/qcorotask.h>

#include "common/frame_core.h"
#include "consts/window_roles.h"
#include "ui_engine/observable.h"

namespace app {

class EngineContext;

// The window-wide state of one engine: many screens read it, a few write it.
class StateGlobal {
public:
    explicit StateGlobal(EngineContext& context);

    int windowId = -1;  // -1 in the main and connection-manager windows
    ui_engine::Observable<bool> fullscreen{false};
    bool isMinimized = false;
    ui_engine::Observable<bool> isMaximized{false};
    ui_engine::Observable<bool> showTabBar{true};
    ui_engine::Observable<double> resizeEdgeSize{kResizeEdgeSize};
    ui_engine::Observable<double> windowBorderWidth{kWindowBorderWidth};
    ui_engine::Observable<SvcStatus> svcStatus{SvcStatus::notReady};
    ui_engine::Observable<int> videoConnCount{0};
    ui_engine::Observable<bool> isFocused{false};
    ui_engine::Observable<bool> isPortrait{false};
    ui_engine::Observable<std::string> updateUrl{std::string()};
    ui_engine::Observable<std::map<std::string, bool>> relativeMouseMode;

    void setFullscreen(bool value, bool procWnd = true);
    void procFullscreenNative(bool procWnd);
    double refreshResizeEdgeSize();
    void setMaximized(bool value);
    double tabBarHeight() const { return fullscreen.get() ? 0.0 : kTabBarHeight; }

    // The cached input source; asks the core when forced or when the cache is empty.
    std::string getInputSource(bool force = false);
    QCoro::Task<CoreResult<bool>> setInputSource(std::string sessionId, std::string value);

    void resetLastResolutionGroupValues(const std::string& peerId);
    void setLastResolutionGroupValue(const std::string& peerId, int display, std::optional<std::string> value);
    std::optional<std::string> getLastResolutionGroupValue(const std::string& peerId, int display) const;

private:
    EngineContext& context_;
    std::string input_source_;
    std::map<std::string, std::map<int, std::optional<std::string>>> last_resolution_group_values_;
};

// Holds the machine awake while at least one session page that asked for it
// is open, and only when the user's option allows it.
class WakelockManager {
public:
    explicit WakelockManager(EngineContext& context);
    void enable(const std::string& key);
    void disable(const std::string& key);
    bool held() const { return held_; }
    const std::set<std::string>& enabledKeys() const { return enabled_keys_; }

private:
    EngineContext& context_;
    std::set<std::string> enabled_keys_;
    bool held_ = false;
};

}  // namespace app
