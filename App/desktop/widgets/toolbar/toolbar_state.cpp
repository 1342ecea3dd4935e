#include "desktop/widgets/toolbar/toolbar_state.h"

#include "models/session_core.h"

namespace app {

// Provisional: the toolbar builds the stored state.
ToolbarState::ToolbarState(SessionCore& core) : core_(core) {}

QCoro::Task<> ToolbarState::init(std::string sessionId) {
    (void)sessionId;
    (void)initializing_;
    initialized.set(true);
    co_return;
}

QCoro::Task<> ToolbarState::switchPin() {
    pin_.set(!pin_.get());
    co_return;
}

void ToolbarState::switchCollapse(const std::string&) { collapse.set(!collapse.get()); }

void ToolbarState::switchHide(const std::string&) { hide.set(!hide.get()); }

}  // namespace app
