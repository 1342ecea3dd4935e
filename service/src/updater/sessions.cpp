#include "updater/sessions.h"

#include "common/runtime.h"
#include "ipc/active_connections.h"
#include "log/log.h"

namespace kestrova::updater {
namespace {
std::function<bool()>& session_seam() {
    static std::function<bool()> seam;
    return seam;
}
}  // namespace

namespace testing {
void set_no_active_sessions(std::function<bool()> answer) { session_seam() = std::move(answer); }
}  // namespace testing

bool no_active_sessions() {
    if (session_seam()) return session_seam()();
    std::expected<bool, std::string> outcome;
    {
        auto runtime = common::Runtime::build();
        if (!runtime) {
            outcome = std::unexpected("failed to create IPC runtime: " + runtime.error());
        } else {
            outcome = (*runtime)->block_on(ipc::query_active_connections());
        }
    }
    if (outcome) return *outcome;
    ZLOG_WARN(kTarget, "[root-update] Unable to determine active connection state; deferring update: {}", outcome.error());
    return false;
}

}  // namespace kestrova::updater
