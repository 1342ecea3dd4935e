#pragma once

// The main dispatch queue of the service: jobs run on the io_context of the
// run time that serves on the process's main thread. So the privacy-mode
// monitor, deferred shutdown and tap jobs do run in the daemon, between IPC
// tasks, while the server runs.

#include <memory>

#include "common/runtime.h"

namespace kestrova::common {

// Binds the main queue to `runtime` while the returned guard lives, when the
// caller is the process's main thread (else binds nothing). The guard must
// be dropped before the run time.
class MainQueueBinding {
public:
    static std::unique_ptr<MainQueueBinding> bind_if_main_thread(Runtime& runtime);
    ~MainQueueBinding();
    MainQueueBinding(const MainQueueBinding&) = delete;
    MainQueueBinding& operator=(const MainQueueBinding&) = delete;

private:
    MainQueueBinding() = default;
};

}  // namespace kestrova::common
