#include "common/dialog_core.h"

#include <QUuid>

#include "common/bridge_frame_core.h"
#include "common/engine_context.h"
#include "generated_bridge/kestrova_impl.h"

namespace app {
namespace {

using bridge::KestrovaImpl;

// Looks the engine's bridge object up at every call: the dialogs may be
// built before the environment set-up has bound the core.
class BridgeDialogCore final : public DialogCore {
public:
    explicit BridgeDialogCore(EngineContext& context) : context_(context) {}

    QCoro::Task<CoreResult<bool>> sessionSetCommon(std::string sessionId, std::string value) override {
        return bridgeCall<&KestrovaImpl::sessionSetCommon>(context_.core(),
            QUuid::fromString(QString::fromStdString(sessionId)),
                                                            value);
    }
    QCoro::Task<CoreResult<std::string>> mainTestIfValidServer(std::string server, bool testWithProxy) override {
        return bridgeCall<&KestrovaImpl::mainTestIfValidServer>(context_.core(), server, testWithProxy);
    }
    QCoro::Task<CoreResult<std::string>> mainGetApiServer() override {
        return bridgeCall<&KestrovaImpl::mainGetApiServer>(context_.core());
    }
    QCoro::Task<CoreResult<std::string>> mainGetOption(std::string key) override {
        return bridgeCall<&KestrovaImpl::mainGetOption>(context_.core(), key);
    }
    QCoro::Task<CoreResult<bool>> mainSetOption(std::string key, std::string value) override {
        return bridgeCall<&KestrovaImpl::mainSetOption>(context_.core(), key, value);
    }
    QCoro::Task<CoreResult<std::string>> mainGetOptions() override {
        return bridgeCall<&KestrovaImpl::mainGetOptions>(context_.core());
    }
    CoreResult<std::string> mainGetCommonSync(const std::string& key) override {
        return bridgeCall<&KestrovaImpl::mainGetCommonSync>(context_.core(), key);
    }
    CoreResult<std::string> getLocalUiOption(const std::string& key) override {
        return bridgeCall<&KestrovaImpl::getLocalUiOption>(context_.core(), key);
    }
    QCoro::Task<CoreResult<bool>> setLocalUiOption(std::string key, std::string value) override {
        return bridgeCall<&KestrovaImpl::setLocalUiOption>(context_.core(), key, value);
    }

private:
    EngineContext& context_;
};

}  // namespace

DialogCore& dialogCore(EngineContext& context) {
    return engineAdapter<DialogCore, BridgeDialogCore>(context, context);
}

}  // namespace app
