#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <qcoro/qcorotask.h>

#include "ui_engine/observable.h"
#include "ui_engine/scheduler.h"

namespace app {

class SessionCore;

// The toolbar state of one session tab: the pin is shared by every session
// (a local UI option), collapse and hide are per peer (session toggle
// options). The tab page creates it and keeps it, so it outlives rebuilds
// of the toolbar.
class ToolbarState {
public:
    using Log = std::function<void(const std::string&)>;
    // The machine-wide pin and the per-peer options, and how long init waits for them.
    static constexpr const char* kPinOption = "remoteMenubarState";
    static constexpr const char* kCollapseOption = "collapse_toolbar";
    static constexpr const char* kHideOption = "hide-toolbar";
    static constexpr std::chrono::milliseconds kInitLimit{5000};

    explicit ToolbarState(SessionCore& core);
    ToolbarState(SessionCore& core, Log log);

    bool pin() const { return pin_.get(); }
    ui_engine::Observable<bool>& pinValue() { return pin_; }

    ui_engine::Observable<bool> collapse{false};
    ui_engine::Observable<bool> hide{false};
    // True once init has finished, also when it failed.
    ui_engine::Observable<bool> initialized{false};

    // Reads both toggle options of the session once.
    QCoro::Task<> init(std::string sessionId);
    // The same, each read given at most kInitLimit on the scheduler: a core
    // that does not answer counts as a failed read, so the toolbar still shows.
    QCoro::Task<> init(std::string sessionId, ui_engine::Scheduler& scheduler);
    QCoro::Task<> switchPin();
    void switchCollapse(const std::string& sessionId);
    void switchHide(const std::string& sessionId);

private:
    QCoro::Task<> initWith(std::string sessionId, ui_engine::Scheduler* scheduler);

    SessionCore& core_;
    Log log_;
    ui_engine::Observable<bool> pin_{false};
    bool initializing_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

public:
    ~ToolbarState() { *alive_ = false; }
};

}  // namespace app
