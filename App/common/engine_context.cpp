#include "common/engine_context.h"

#include "common/option_helpers.h"
#include "common/platform_ffi.h"
#include "common/state_global.h"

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
    // The window's widgets go first, directly: they hold on to the instances
    // below, and a page deleted later would reach them after the engine is gone.
    delete rootWidget;
    rootWidget = nullptr;
    // Sessions and the other instances close while the bridge and the window manager still exist.
    registry_.clear();
    window_manager_->attach(nullptr);
}

FrameCore* EngineContext::core() { return ffi_->bind(); }

void EngineContext::log(const std::string& line) const {
    if (facilities_.log) facilities_.log(line);
}

}  // namespace app
