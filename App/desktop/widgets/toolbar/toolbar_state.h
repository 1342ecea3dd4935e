#pragma once

#include <memory>
#include <string>

#include <qcoro/qcorotask.h>

#include "ui_engine/observable.h"

namespace app {

class SessionCore;

// The toolbar state of one session tab: the pin is shared by every session
// (a local UI option), collapse and hide are per peer (session toggle
// options). The tab page creates it and keeps it, so it outlives rebuilds
// of the toolbar.
class ToolbarState {
public:
    explicit ToolbarState(SessionCore& core);

    bool pin() const { return pin_.get(); }
    ui_engine::Observable<bool>& pinValue() { return pin_; }

    ui_engine::Observable<bool> collapse{false};
    ui_engine::Observable<bool> hide{false};
    // True once init has finished, also when it failed.
    ui_engine::Observable<bool> initialized{false};

    // Reads both toggle options of the session once.
    QCoro::Task<> init(std::string sessionId);
    QCoro::Task<> switchPin();
    void switchCollapse(const std::string& sessionId);
    void switchHide(const std::string& sessionId);

private:
    SessionCore& core_;
    ui_engine::Observable<bool> pin_{false};
    bool initializing_ = false;
};

}  // namespace app
