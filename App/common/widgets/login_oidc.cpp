// The third-party sign-in's controller: one core operation at a time (start
// cancels what runs, then starts), a cancel that answers whether it was still
// the current one, and a close that leaves nothing running in the core.

#include "common/widgets/login.h"

#include "common/engine_context.h"
#include "models/account_core.h"

namespace app {

void AsyncTurns::release() {
    const auto next = ui_engine::take_first_open(waiters_);
    if (next == 0) {
        busy_ = false;
        return;
    }
    context_.scheduler().post([next] { ui_engine::Waits::resume(next); });
}

OidcAuthController::OidcAuthController(EngineContext& context, CurrentOperation currentOperation)
    : context_(context), current_(std::move(currentOperation)), turns_(context) {}

bool OidcAuthController::isCurrent(std::uint64_t generation, const std::string& provider) const {
    return !closed_ && generation == generation_ && current_->get() == provider;
}

QCoro::Task<std::expected<bool, std::string>> OidcAuthController::start(std::string provider) {
    if (!canStart()) co_return false;
    std::uint64_t mine = ++generation_;
    current_->set(provider);
    co_await turns_.take();
    std::expected<bool, std::string> out = false;
    auto& core = accountCore(context_);
    if (isCurrent(mine, provider)) {
        auto cancelled = co_await core.mainAccountAuthCancel();
        if (!cancelled) {
            out = std::unexpected(cancelled.error());
        } else if (isCurrent(mine, provider)) {
            auto started = co_await core.mainAccountAuth(provider);
            if (!started) {
                out = std::unexpected(started.error());
            } else {
                out = isCurrent(mine, provider);
            }
        }
    }
    turns_.release();
    co_return out;
}

QCoro::Task<std::expected<bool, std::string>> OidcAuthController::cancelCurrent(std::string provider) {
    if (!canStart() || current_->get() != provider) co_return false;
    std::uint64_t mine = ++generation_;
    cancelling.set(true);
    co_await turns_.take();
    auto cancelled = co_await accountCore(context_).mainAccountAuthCancel();
    std::expected<bool, std::string> out = cancelled ? std::expected<bool, std::string>(isCurrent(mine, provider))
                                                     : std::expected<bool, std::string>(std::unexpected(cancelled.error()));
    turns_.release();
    cancelling.set(false);
    co_return out;
}

QCoro::Task<> OidcAuthController::close() {
    if (closed_) co_return;
    const std::string running = current_->get();
    const bool external = !running.empty() && running != kPasswordOperation;
    closed_ = true;
    ++generation_;
    current_->set("");
    auto& core = accountCore(context_);
    if (external) {
        auto r = co_await core.mainAccountAuthCancel();
        if (!r) context_.log("Failed to cancel account authentication " + r.error());
    }
    co_await turns_.take();
    turns_.release();
    if (external) {
        auto r = co_await core.mainAccountAuthCancel();
        if (!r) context_.log("Failed to cancel account authentication " + r.error());
    }
}

}  // namespace app
