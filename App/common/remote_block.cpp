#include "common/remote_block.h"

#include "common/option_helpers.h"
#include "generated_bridge/kestrova_impl.h"

namespace app::common {
namespace {

constexpr std::chrono::milliseconds kMouseWindow{120};

class BridgeRemoteBlockCore final : public RemoteBlockCore {
public:
    explicit BridgeRemoteBlockCore(std::function<bridge::KestrovaImpl*()> impl) : impl_(std::move(impl)) {}

    QCoro::Task<std::expected<std::string, std::string>> mainGetCommon(std::string key) override {
        auto* impl = impl_();
        if (!impl) co_return std::unexpected(std::string("The native core is not bound."));
        auto r = co_await impl->mainGetCommon(key);
        if (!r) co_return std::unexpected(r.error().message);
        co_return *r;
    }
    QCoro::Task<std::expected<std::string, std::string>> mainGetOption(std::string key) override {
        auto* impl = impl_();
        if (!impl) co_return std::unexpected(std::string("The native core is not bound."));
        auto r = co_await impl->mainGetOption(key);
        if (!r) co_return std::unexpected(r.error().message);
        co_return *r;
    }
    QCoro::Task<std::expected<void, std::string>> mainCheckMouseTime() override {
        auto* impl = impl_();
        if (!impl) co_return std::unexpected(std::string("The native core is not bound."));
        auto r = co_await impl->mainCheckMouseTime();
        if (!r) co_return std::unexpected(r.error().message);
        co_return std::expected<void, std::string>{};
    }
    QCoro::Task<std::expected<double, std::string>> mainGetMouseTime() override {
        auto* impl = impl_();
        if (!impl) co_return std::unexpected(std::string("The native core is not bound."));
        auto r = co_await impl->mainGetMouseTime();
        if (!r) co_return std::unexpected(r.error().message);
        co_return *r;
    }

private:
    std::function<bridge::KestrovaImpl*()> impl_;
};

double wallClockMs() {
    using namespace std::chrono;
    return static_cast<double>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace

std::unique_ptr<RemoteBlockCore> makeBridgeRemoteBlockCore(std::function<bridge::KestrovaImpl*()> impl) {
    return std::make_unique<BridgeRemoteBlockCore>(std::move(impl));
}

QCoro::Task<std::expected<bool, std::string>> canBeBlocked(RemoteBlockCore& core) {
    auto byPermissions = co_await core.mainGetCommon("is-remote-modify-enabled-by-control-permissions");
    if (!byPermissions) co_return std::unexpected(byPermissions.error());
    if (*byPermissions == "true") co_return false;
    if (*byPermissions == "false") co_return true;
    auto mode = co_await core.mainGetOption("access-mode");
    if (!mode) co_return std::unexpected(mode.error());
    if (*mode == "view") co_return true;
    if (*mode == "full") co_return false;
    auto allow = co_await core.mainGetOption("allow-remote-config-modification");
    if (!allow) co_return std::unexpected(allow.error());
    co_return !option2bool("allow-remote-config-modification", *allow);
}

QCoro::Task<std::expected<void, std::string>> shouldBeBlocked(RemoteBlockCore& core, ui_engine::Scheduler& scheduler,
                                                               ui_engine::Observable<bool>& block, BlockChecker checker,
                                                               std::function<double()> nowMs) {
    if (checker) {
        auto allowed = co_await checker();
        if (!allowed) co_return std::unexpected(allowed.error());
        if (!*allowed) {
            block.set(false);
            co_return std::expected<void, std::string>{};
        }
    }
    double noted = nowMs ? nowMs() : wallClockMs();
    auto checked = co_await core.mainCheckMouseTime();
    if (!checked) co_return std::unexpected(checked.error());
    co_await ui_engine::sleep_for(scheduler, kMouseWindow);
    auto last = co_await core.mainGetMouseTime();
    if (!last) co_return std::unexpected(last.error());
    block.set(noted - *last < static_cast<double>(kMouseWindow.count()));
    co_return std::expected<void, std::string>{};
}

}  // namespace app::common
