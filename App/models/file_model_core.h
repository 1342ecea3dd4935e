#pragma once

// The native-core calls of a file-transfer session. Failure contract as
// FrameCore: a bridge failure comes back as its error text. The "Sync" reads
// of this computer return JSON text; the reads of the peer only send the
// request and the answer arrives later as a session event.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <qcoro/qcorotask.h>

#include "common/frame_core.h"

namespace app {

class EngineContext;
namespace bridge {
class KestrovaImpl;
}

class FileCore {
public:
    virtual ~FileCore() = default;

    virtual QCoro::Task<CoreResult<bool>> sessionReadRemoteDir(std::string sessionId, std::string path,
                                                               bool includeHidden) = 0;
    virtual QCoro::Task<CoreResult<std::string>> sessionReadLocalDirSync(std::string sessionId, std::string path,
                                                                         bool showHidden) = 0;
    virtual QCoro::Task<CoreResult<bool>> sessionReadRemoteEmptyDirsRecursiveSync(std::string sessionId,
                                                                                  std::string path,
                                                                                  bool includeHidden) = 0;
    virtual QCoro::Task<CoreResult<std::string>> sessionReadLocalEmptyDirsRecursiveSync(std::string sessionId,
                                                                                       std::string path,
                                                                                       bool includeHidden) = 0;
    // Hidden files are always part of a read for removal.
    virtual QCoro::Task<CoreResult<bool>> sessionReadDirToRemoveRecursive(std::string sessionId, std::int32_t actId,
                                                                          std::string path, bool isRemote) = 0;

    // The next number of the core's process-wide counter with the key
    // "transfer-job-id"; other keys as the core knows them.
    virtual CoreResult<std::string> mainGetCommonSync(const std::string& key) = 0;
    // The jobs: each is numbered by the caller (actId) and reported under
    // that number with the session's job events.
    virtual QCoro::Task<CoreResult<bool>> sessionAddJob(std::string sessionId, std::int32_t actId, std::string path,
                                                        std::string to, std::int32_t fileNum, bool includeHidden,
                                                        bool isRemote) = 0;
    virtual QCoro::Task<CoreResult<bool>> sessionResumeJob(std::string sessionId, std::int32_t actId,
                                                           bool isRemote) = 0;
    virtual QCoro::Task<CoreResult<bool>> sessionCancelJob(std::string sessionId, std::int32_t actId) = 0;
    virtual QCoro::Task<CoreResult<bool>> sessionSetConfirmOverrideFile(std::string sessionId, std::int32_t actId,
                                                                        std::int32_t fileNum, bool needOverride,
                                                                        bool remember, bool isUpload) = 0;
    virtual QCoro::Task<CoreResult<bool>> sessionSendFiles(std::string sessionId, std::int32_t actId,
                                                           std::string path, std::string to, bool includeHidden,
                                                           bool isRemote, bool isDir) = 0;
    virtual QCoro::Task<CoreResult<bool>> sessionRemoveFile(std::string sessionId, std::int32_t actId,
                                                            std::string path, std::int32_t fileNum,
                                                            bool isRemote) = 0;
    virtual QCoro::Task<CoreResult<bool>> sessionRemoveAllEmptyDirs(std::string sessionId, std::int32_t actId,
                                                                    std::string path, bool isRemote) = 0;
    virtual QCoro::Task<CoreResult<bool>> sessionCreateDir(std::string sessionId, std::int32_t actId,
                                                           std::string path, bool isRemote) = 0;
    virtual QCoro::Task<CoreResult<bool>> sessionRenameFile(std::string sessionId, std::int32_t actId,
                                                            std::string path, std::string newName,
                                                            bool isRemote) = 0;

    // This computer's home folder and the per-peer options of the session.
    virtual QCoro::Task<CoreResult<std::string>> mainGetHomeDir() = 0;
    virtual QCoro::Task<CoreResult<std::string>> sessionGetPeerOption(std::string sessionId, std::string name) = 0;
    virtual QCoro::Task<CoreResult<bool>> sessionPeerOption(std::string sessionId, std::string name,
                                                            std::string value) = 0;
};

// The engine's file calls: the one registered in the engine's registry
// (tests put a fake there), else calls over the engine's bridge object.
FileCore& fileCore(EngineContext& context);
// The same calls over the bridge object that `lookup` gives at each call
// (none: "The native core is not bound.").
std::unique_ptr<FileCore> bridgeFileCore(std::function<bridge::KestrovaImpl*()> lookup);

}  // namespace app
