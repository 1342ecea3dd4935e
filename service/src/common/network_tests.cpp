#include "common/network_tests.h"

#include "log/log.h"

namespace kestrova::common {

void test_nat_type(bool /*was_applicable*/) {
    ZLOG_WARN("libkestrova::common", "test_nat_type: the NAT-type test is not built yet");
}

Task<void> test_rendezvous_servers() {
    ZLOG_WARN("libkestrova::common", "test_rendezvous_servers: the rendezvous latency test is not built yet");
    co_return;
}

}  // namespace kestrova::common
