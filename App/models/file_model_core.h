#pragma once

// The native-core calls of a file-transfer session. Failure contract as
// FrameCore: a bridge failure comes back as its error text. The "Sync" reads
// of this computer return JSON text; the reads of the peer only send the
// request and the answer arrives later as a session event.

#include <cstdint>
#include <string>

#include <qcoro/qcorotask.h>

#include "common/frame_core.h"

namespace app {

class EngineContext;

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
};

// The engine's file calls: the one registered in the engine's registry
// (tests put a fake there), else calls over the engine's bridge object.
FileCore& fileCore(EngineContext& context);

}  // namespace app
