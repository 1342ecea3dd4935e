#include "zuns_http/sync.h"

#include "log/log.h"

namespace kestrova::zuns_http::sync {

common::Task<void> register_switch_grant(std::string /*code*/) {
    ZLOG_WARN("libkestrova::zuns_http::sync", "register_switch_grant: switch-grant registration is not built yet");
    co_return;
}

}  // namespace kestrova::zuns_http::sync
