#include "models/file_model_core.h"

#include <QUuid>

#include "common/bridge_frame_core.h"
#include "common/engine_context.h"
#include "generated_bridge/kestrova_impl.h"

namespace app {
namespace {

using bridge::KestrovaImpl;

QUuid uuidOf(const std::string& text) { return QUuid::fromString(QString::fromStdString(text)); }

// Looks the bridge object up at every call: models are built before the
// environment set-up binds the core.
class BridgeFileCore final : public FileCore {
public:
    explicit BridgeFileCore(std::function<bridge::KestrovaImpl*()> lookup) : lookup_(std::move(lookup)) {}

    QCoro::Task<CoreResult<bool>> sessionReadRemoteDir(std::string sessionId, std::string path,
                                                       bool includeHidden) override {
        return bridgeCall<&KestrovaImpl::sessionReadRemoteDir>(lookup_(), uuidOf(sessionId), path, includeHidden);
    }
    QCoro::Task<CoreResult<std::string>> sessionReadLocalDirSync(std::string sessionId, std::string path,
                                                                 bool showHidden) override {
        return bridgeCall<&KestrovaImpl::sessionReadLocalDirSync>(lookup_(), uuidOf(sessionId), path, showHidden);
    }
    QCoro::Task<CoreResult<bool>> sessionReadRemoteEmptyDirsRecursiveSync(std::string sessionId, std::string path,
                                                                          bool includeHidden) override {
        return bridgeCall<&KestrovaImpl::sessionReadRemoteEmptyDirsRecursiveSync>(lookup_(), uuidOf(sessionId), path,
            includeHidden);
    }
    QCoro::Task<CoreResult<std::string>> sessionReadLocalEmptyDirsRecursiveSync(std::string sessionId,
                                                                               std::string path,
                                                                               bool includeHidden) override {
        return bridgeCall<&KestrovaImpl::sessionReadLocalEmptyDirsRecursiveSync>(lookup_(), uuidOf(sessionId), path,
            includeHidden);
    }
    QCoro::Task<CoreResult<bool>> sessionReadDirToRemoveRecursive(std::string sessionId, std::int32_t actId,
                                                                  std::string path, bool isRemote) override {
        return bridgeCall<&KestrovaImpl::sessionReadDirToRemoveRecursive>(lookup_(), uuidOf(sessionId), actId, path,
            isRemote);
    }
    CoreResult<std::string> mainGetCommonSync(const std::string& key) override {
        return bridgeCall<&KestrovaImpl::mainGetCommonSync>(lookup_(), key);
    }
    QCoro::Task<CoreResult<bool>> sessionAddJob(std::string sessionId, std::int32_t actId, std::string path,
                                                std::string to, std::int32_t fileNum, bool includeHidden,
                                                bool isRemote) override {
        return bridgeCall<&KestrovaImpl::sessionAddJob>(lookup_(), uuidOf(sessionId), actId, path, to, fileNum,
            includeHidden, isRemote);
    }
    QCoro::Task<CoreResult<bool>> sessionResumeJob(std::string sessionId, std::int32_t actId, bool isRemote) override {
        return bridgeCall<&KestrovaImpl::sessionResumeJob>(lookup_(), uuidOf(sessionId), actId, isRemote);
    }
    QCoro::Task<CoreResult<bool>> sessionCancelJob(std::string sessionId, std::int32_t actId) override {
        return bridgeCall<&KestrovaImpl::sessionCancelJob>(lookup_(), uuidOf(sessionId), actId);
    }
    QCoro::Task<CoreResult<bool>> sessionSetConfirmOverrideFile(std::string sessionId, std::int32_t actId,
                                                                std::int32_t fileNum, bool needOverride, bool remember,
                                                                bool isUpload) override {
        return bridgeCall<&KestrovaImpl::sessionSetConfirmOverrideFile>(lookup_(), uuidOf(sessionId), actId, fileNum,
                                                                         needOverride, remember, isUpload);
    }
    QCoro::Task<CoreResult<bool>> sessionSendFiles(std::string sessionId, std::int32_t actId, std::string path,
                                                   std::string to, bool includeHidden, bool isRemote,
                                                   bool isDir) override {
        return bridgeCall<&KestrovaImpl::sessionSendFiles>(lookup_(), uuidOf(sessionId), actId, path, to, includeHidden,
                                                            isRemote, isDir);
    }
    QCoro::Task<CoreResult<bool>> sessionRemoveFile(std::string sessionId, std::int32_t actId, std::string path,
                                                    std::int32_t fileNum, bool isRemote) override {
        return bridgeCall<&KestrovaImpl::sessionRemoveFile>(lookup_(), uuidOf(sessionId), actId, path, fileNum,
            isRemote);
    }
    QCoro::Task<CoreResult<bool>> sessionRemoveAllEmptyDirs(std::string sessionId, std::int32_t actId,
                                                            std::string path, bool isRemote) override {
        return bridgeCall<&KestrovaImpl::sessionRemoveAllEmptyDirs>(lookup_(), uuidOf(sessionId), actId, path,
            isRemote);
    }
    QCoro::Task<CoreResult<bool>> sessionCreateDir(std::string sessionId, std::int32_t actId, std::string path,
                                                   bool isRemote) override {
        return bridgeCall<&KestrovaImpl::sessionCreateDir>(lookup_(), uuidOf(sessionId), actId, path, isRemote);
    }
    QCoro::Task<CoreResult<bool>> sessionRenameFile(std::string sessionId, std::int32_t actId, std::string path,
                                                    std::string newName, bool isRemote) override {
        return bridgeCall<&KestrovaImpl::sessionRenameFile>(lookup_(), uuidOf(sessionId), actId, path, newName,
            isRemote);
    }
    QCoro::Task<CoreResult<std::string>> mainGetHomeDir() override {
        return bridgeCall<&KestrovaImpl::mainGetHomeDir>(lookup_());
    }
    QCoro::Task<CoreResult<std::string>> sessionGetPeerOption(std::string sessionId, std::string name) override {
        return bridgeCall<&KestrovaImpl::sessionGetPeerOption>(lookup_(), uuidOf(sessionId), name);
    }
    QCoro::Task<CoreResult<bool>> sessionPeerOption(std::string sessionId, std::string name,
                                                    std::string value) override {
        return bridgeCall<&KestrovaImpl::sessionPeerOption>(lookup_(), uuidOf(sessionId), name, value);
    }

private:
    std::function<bridge::KestrovaImpl*()> lookup_;
};

}  // namespace

std::unique_ptr<FileCore> bridgeFileCore(std::function<bridge::KestrovaImpl*()> lookup) {
    return std::make_unique<BridgeFileCore>(std::move(lookup));
}

FileCore& fileCore(EngineContext& context) {
    return engineAdapter<FileCore, BridgeFileCore>(context, [&context] { return bridgeOf(context.core()); });
}

}  // namespace app
