#include "common/dialog_core.h"

#include <QUuid>

#include "common/bridge_frame_core.h"
#include "common/engine_context.h"
#include "generated_bridge/kestrova_impl.h"

namespace app {
namespace {

const std::string kNotBound = "The native core is not bound.";

// Looks the engine's bridge object up at every call: the dialogs may be
// built before the environment set-up has bound the core.
class BridgeDialogCore final : public DialogCore {
public:
    explicit BridgeDialogCore(EngineContext& context) : context_(context) {}

    QCoro::Task<CoreResult<bool>> sessionSetCommon(std::string sessionId, std::string value) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        QUuid id = QUuid::fromString(QString::fromStdString(sessionId));
        co_return toCoreResult(co_await impl->sessionSetCommon(id, value));
    }
    QCoro::Task<CoreResult<std::string>> mainTestIfValidServer(std::string server, bool testWithProxy) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainTestIfValidServer(server, testWithProxy));
    }
    QCoro::Task<CoreResult<std::string>> mainGetApiServer() override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainGetApiServer());
    }
    QCoro::Task<CoreResult<std::string>> mainGetOption(std::string key) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainGetOption(key));
    }
    QCoro::Task<CoreResult<bool>> mainSetOption(std::string key, std::string value) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainSetOption(key, value));
    }
    QCoro::Task<CoreResult<std::string>> mainGetOptions() override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainGetOptions());
    }
    CoreResult<std::string> mainGetCommonSync(const std::string& key) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) return std::unexpected(kNotBound);
        return toCoreResult(impl->mainGetCommonSync(key));
    }
    CoreResult<std::string> getLocalUiOption(const std::string& key) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) return std::unexpected(kNotBound);
        return toCoreResult(impl->getLocalUiOption(key));
    }
    QCoro::Task<CoreResult<bool>> setLocalUiOption(std::string key, std::string value) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->setLocalUiOption(key, value));
    }

private:
    EngineContext& context_;
};

}  // namespace

DialogCore& dialogCore(EngineContext& context) {
    if (auto found = context.registry().find<DialogCore>()) return *found;
    auto made = std::make_shared<BridgeDialogCore>(context);
    context.registry().put<DialogCore>(made, /*tag=*/{}, /*permanent=*/true);
    return *made;
}

}  // namespace app
