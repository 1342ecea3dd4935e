// Serves the protected endpoint "_service" the way the daemon does, with the
// handler that is in force before the configuration handler is installed.
#include "ipc/server.h"
#include "log/log.h"

int main() {
    auto log = zun_common::log::init_log("service", false);
    auto result = kestrova::ipc::run_server_blocking("_service");
    if (!result) {
        ZLOG_ERROR("libkestrova::service", "Failed to start ipc_service: {}", result.error().to_string());
    }
    return 0;
}
