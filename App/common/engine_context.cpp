#include "common/engine_context.h"

#include "common/option_helpers.h"
#include "common/platform_ffi.h"
#include "common/state_global.h"

#include <utility>

#include <QWidget>

namespace app {

EngineContext::EngineContext(ProcessFacilities& facilities)
    : facilities_(facilities),
      window_manager_(facilities.makeWindowManager ? facilities.makeWindowManager()
                                                   : std::make_unique<ui_engine::FakeWindowManager>()),
      ffi_(std::make_unique<PlatformFFI>(*this)),
      state_(std::make_unique<StateGlobal>(*this)),
      options_(std::make_unique<OptionHelpers>(*this)),
      wakelock_(std::make_unique<WakelockManager>(*this)) {}

EngineContext::~EngineContext() {
    *alive_ = false;
    // Release what this engine holds of the machine-wide wake lock.
    for (const auto& key : std::set<std::string>(wakelock_->enabledKeys())) wakelock_->disable(key);
    // Calls still waiting for the core fail first: their continuations run
    // while every instance they may reach is still there.
    ffi_->endPendingCalls();
    // What must go before the instances it holds on to goes first.
    for (auto& end : std::exchange(atEnd_, {})) end();
    // Sessions and the other instances close while the window still exists
    // and the core still answers synchronous calls.
    registry_.clear();
    // The window goes with its engine.
    window_manager_->attach(nullptr);
    delete rootWidget;
}

void EngineContext::atEnd(std::function<void()> end) { atEnd_.push_back(std::move(end)); }

EngineContext::EndHold EngineContext::holdEnd() {
    ++holds_->count;
    // The hold may outlive the engine (a frame unwound at the end): it only
    // reaches the count while the engine keeps it.
    std::weak_ptr<EndHolds> weak = holds_;
    return EndHold(static_cast<void*>(holds_.get()), [weak](void*) {
        auto holds = weak.lock();
        if (!holds || --holds->count > 0) return;
        for (auto& then : std::exchange(holds->waiters, {})) then();
    });
}

bool EngineContext::endHeld() const { return holds_->count > 0; }

void EngineContext::whenUnheld(std::function<void()> then) {
    if (holds_->count == 0) {
        then();
        return;
    }
    holds_->waiters.push_back(std::move(then));
}

FrameCore* EngineContext::core() { return ffi_->bind(); }

void EngineContext::log(const std::string& line) const {
    if (facilities_.log) facilities_.log(line);
}

}  // namespace app
