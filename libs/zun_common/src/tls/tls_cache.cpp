#include "tls/tls_cache.h"

#include "log/log.h"

namespace zun_common::tls {

void reset_tls_cache() {
    // Nothing holds TLS choices until the secure transport exists.
    ZLOG_WARN("zun_common::tls", "reset_tls_cache: the TLS choice cache is not built yet");
}

}  // namespace zun_common::tls
