#include "server/input_service.h"

#include <mutex>

#include "log/log.h"

namespace kestrova::server::input_service {

void fix_key_down_timeout_at_exit() {
    static std::once_flag once;
    std::call_once(once, [] {
        ZLOG_INFO("libkestrova::server::input_service", "fix_key_down_timeout_at_exit");
        // No key can be held down yet: input injection does not exist.
        ZLOG_WARN("libkestrova::server::input_service",
                  "fix_key_down_timeout_at_exit: held-key release is not built yet");
    });
}

}  // namespace kestrova::server::input_service
