#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include <qcoro/qcorotask.h>

#include "ui_engine/observable.h"
#include "ui_engine/scheduler.h"

namespace app::bridge {
class KestrovaImpl;
}

// Keeps a remote controller from changing local settings while the settings
// page is shown to them: while the mouse is being moved remotely, the page
// blocks pointer and keyboard input.
namespace app::common {

// The core calls the block needs. Failures come back as their error text.
class RemoteBlockCore {
public:
    virtual ~RemoteBlockCore() = default;
    virtual QCoro::Task<std::expected<std::string, std::string>> mainGetCommon(std::string key) = 0;
    virtual QCoro::Task<std::expected<std::string, std::string>> mainGetOption(std::string key) = 0;
    virtual QCoro::Task<std::expected<void, std::string>> mainCheckMouseTime() = 0;
    // Milliseconds since the epoch of the latest mouse input, on the caller's wall clock.
    virtual QCoro::Task<std::expected<double, std::string>> mainGetMouseTime() = 0;
};

// The calls over an engine's bridge object (looked up at each call).
std::unique_ptr<RemoteBlockCore> makeBridgeRemoteBlockCore(std::function<bridge::KestrovaImpl*()> impl);

// Whether the settings may be blocked at all: by the control permissions when
// the core knows them, else by the access mode.
QCoro::Task<std::expected<bool, std::string>> canBeBlocked(RemoteBlockCore& core);

using BlockChecker = std::function<QCoro::Task<std::expected<bool, std::string>>()>;

// Sets `block` to whether the mouse moved remotely within the last 120 ms.
// A checker that answers false clears the block without asking the core.
QCoro::Task<std::expected<void, std::string>> shouldBeBlocked(RemoteBlockCore& core, ui_engine::Scheduler& scheduler,
                                                               ui_engine::Observable<bool>& block,
                                                               BlockChecker checker = {},
                                                               std::function<double()> nowMs = {});

}  // namespace app::common
