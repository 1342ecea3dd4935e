#include "updater/scheduler.h"

#include "log/log.h"

namespace kestrova::updater {

void run_scheduler() {
    ZLOG_WARN("libkestrova::updater", "run_scheduler: the automatic update is not built yet");
}

}  // namespace kestrova::updater
