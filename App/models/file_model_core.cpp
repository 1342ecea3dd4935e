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
    explicit BridgeFileCore(std::function<bridge::KestrovaImpl*()> lookup) : lookup_(std::move(lookup)) {}

    QCoro::Task<CoreResult<bool>> sessionReadRemoteDir(std::string sessionId, std::string path,
                                                       bool includeHidden) override {
        auto* impl = lookup_();
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->sessionReadRemoteDir(uuidOf(sessionId), path, includeHidden));
    }
    QCoro::Task<CoreResult<std::string>> sessionReadLocalDirSync(std::string sessionId, std::string path,
                                                                 bool showHidden) override {
        auto* impl = lookup_();
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->sessionReadLocalDirSync(uuidOf(sessionId), path, showHidden));
    }
    QCoro::Task<CoreResult<bool>> sessionReadRemoteEmptyDirsRecursiveSync(std::string sessionId, std::string path,
                                                                          bool includeHidden) override {
        auto* impl = lookup_();
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(
            co_await impl->sessionReadRemoteEmptyDirsRecursiveSync(uuidOf(sessionId), path, includeHidden));
    }
    QCoro::Task<CoreResult<std::string>> sessionReadLocalEmptyDirsRecursiveSync(std::string sessionId,
                                                                               std::string path,
                                                                               bool includeHidden) override {
        auto* impl = lookup_();
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(
            co_await impl->sessionReadLocalEmptyDirsRecursiveSync(uuidOf(sessionId), path, includeHidden));
    }
    QCoro::Task<CoreResult<bool>> sessionReadDirToRemoveRecursive(std::string sessionId, std::int32_t actId,
                                                                  std::string path, bool isRemote) override {
        auto* impl = lookup_();
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->sessionReadDirToRemoveRecursive(uuidOf(sessionId), actId, path, isRemote));
    }
    CoreResult<std::string> mainGetCommonSync(const std::string& key) override {
        auto* impl = lookup_();
        if (!impl) return std::unexpected(kNotBound);
        return toCoreResult(impl->mainGetCommonSync(key));
    }
    QCoro::Task<CoreResult<bool>> sessionAddJob(std::string sessionId, std::int32_t actId, std::string path,
                                                std::string to, std::int32_t fileNum, bool includeHidden,
                                                bool isRemote) override {
        auto* impl = lookup_();
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(
            co_await impl->sessionAddJob(uuidOf(sessionId), actId, path, to, fileNum, includeHidden, isRemote));
    }
    QCoro::Task<CoreResult<bool>> sessionResumeJob(std::string sessionId, std::int32_t actId, bool isRemote) override {
        auto* impl = lookup_();
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->sessionResumeJob(uuidOf(sessionId), actId, isRemote));
    }
    QCoro::Task<CoreResult<bool>> sessionCancelJob(std::string sessionId, std::int32_t actId) override {
        auto* impl = lookup_();
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->sessionCancelJob(uuidOf(sessionId), actId));
    }
    QCoro::Task<CoreResult<bool>> sessionSetConfirmOverrideFile(std::string sessionId, std::int32_t actId,
                                                                std::int32_t fileNum, bool needOverride, bool remember,
                                                                bool isUpload) override {
        auto* impl = lookup_();
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->sessionSetConfirmOverrideFile(uuidOf(sessionId), actId, fileNum,
                                                                            needOverride, remember, isUpload));
    }
    QCoro::Task<CoreResult<bool>> sessionSendFiles(std::string sessionId, std::int32_t actId, std::string path,
                                                   std::string to, bool includeHidden, bool isRemote,
                                                   bool isDir) override {
        auto* impl = lookup_();
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->sessionSendFiles(uuidOf(sessionId), actId, path, to, includeHidden,
                                                               isRemote, isDir));
    }
    QCoro::Task<CoreResult<bool>> sessionRemoveFile(std::string sessionId, std::int32_t actId, std::string path,
                                                    std::int32_t fileNum, bool isRemote) override {
        auto* impl = lookup_();
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->sessionRemoveFile(uuidOf(sessionId), actId, path, fileNum, isRemote));
    }
    QCoro::Task<CoreResult<bool>> sessionRemoveAllEmptyDirs(std::string sessionId, std::int32_t actId,
                                                            std::string path, bool isRemote) override {
        auto* impl = lookup_();
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->sessionRemoveAllEmptyDirs(uuidOf(sessionId), actId, path, isRemote));
    }
    QCoro::Task<CoreResult<bool>> sessionCreateDir(std::string sessionId, std::int32_t actId, std::string path,
                                                   bool isRemote) override {
        auto* impl = lookup_();
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->sessionCreateDir(uuidOf(sessionId), actId, path, isRemote));
    }
    QCoro::Task<CoreResult<bool>> sessionRenameFile(std::string sessionId, std::int32_t actId, std::string path,
                                                    std::string newName, bool isRemote) override {
        auto* impl = lookup_();
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(
            co_await impl->sessionRenameFile(uuidOf(sessionId), actId, path, newName, isRemote));
    }
    QCoro::Task<CoreResult<std::string>> mainGetHomeDir() override {
        auto* impl = lookup_();
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->mainGetHomeDir());
    }
    QCoro::Task<CoreResult<std::string>> sessionGetPeerOption(std::string sessionId, std::string name) override {
        auto* impl = lookup_();
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->sessionGetPeerOption(uuidOf(sessionId), name));
    }
    QCoro::Task<CoreResult<bool>> sessionPeerOption(std::string sessionId, std::string name,
                                                    std::string value) override {
        auto* impl = lookup_();
        if (!impl) co_return std::unexpected(kNotBound);
        co_return toCoreResult(co_await impl->sessionPeerOption(uuidOf(sessionId), name, value));
    }

private:
    std::function<bridge::KestrovaImpl*()> lookup_;
};

}  // namespace

std::unique_ptr<FileCore> bridgeFileCore(std::function<bridge::KestrovaImpl*()> lookup) {
    return std::make_unique<BridgeFileCore>(std::move(lookup));
}

FileCore& fileCore(EngineContext& context) {
    if (auto found = context.registry().find<FileCore>()) return *found;
    auto made = std::make_shared<BridgeFileCore>([&context] { return bridgeOf(context.core()); });
    context.registry().put<FileCore>(made, /*tag=*/{}, /*permanent=*/true);
    return *made;
}

}  // namespace app
