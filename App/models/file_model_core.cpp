#include "models/file_model_core.h"

#include <QUuid>

#include "common/bridge_frame_core.h"
#include "common/engine_context.h"
#include "generated_bridge/kestrova_impl.h"

namespace app {
namespace {

const std::string kNotBound = "The native core is not bound.";

QUuid uuidOf(const std::string& text) { return QUuid::fromString(QString::fromStdString(text)); }

// Looks the bridge object up at every call: models are built before the
// environment set-up binds the core.
class BridgeFileCore final : public FileCore {
public:
    explicit BridgeFileCore(EngineContext& context) : context_(context) {}

    QCoro::Task<CoreResult<bool>> sessionReadRemoteDir(std::string sessionId, std::string path,
                                                       bool includeHidden) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->sessionReadRemoteDir(uuidOf(sessionId), path, includeHidden));
    }
    QCoro::Task<CoreResult<std::string>> sessionReadLocalDirSync(std::string sessionId, std::string path,
                                                                 bool showHidden) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->sessionReadLocalDirSync(uuidOf(sessionId), path, showHidden));
    }
    QCoro::Task<CoreResult<bool>> sessionReadRemoteEmptyDirsRecursiveSync(std::string sessionId, std::string path,
                                                                          bool includeHidden) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(
            co_await impl->sessionReadRemoteEmptyDirsRecursiveSync(uuidOf(sessionId), path, includeHidden));
    }
    QCoro::Task<CoreResult<std::string>> sessionReadLocalEmptyDirsRecursiveSync(std::string sessionId,
                                                                               std::string path,
                                                                               bool includeHidden) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(
            co_await impl->sessionReadLocalEmptyDirsRecursiveSync(uuidOf(sessionId), path, includeHidden));
    }
    QCoro::Task<CoreResult<bool>> sessionReadDirToRemoveRecursive(std::string sessionId, std::int32_t actId,
                                                                  std::string path, bool isRemote) override {
        auto* impl = bridgeOf(context_.core());
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->sessionReadDirToRemoveRecursive(uuidOf(sessionId), actId, path, isRemote));
    }

private:
    EngineContext& context_;
};

}  // namespace

FileCore& fileCore(EngineContext& context) {
    if (auto found = context.registry().find<FileCore>()) return *found;
    auto made = std::make_shared<BridgeFileCore>(context);
    context.registry().put<FileCore>(made, /*tag=*/{}, /*permanent=*/true);
    return *made;
}

}  // namespace app
