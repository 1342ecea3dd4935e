#pragma once

// Entry points of the network services that the IPC handler starts: the
// NAT-type test and the rendezvous-server latency test.

#include "common/runtime.h"

namespace kestrova::common {

// Starts the NAT-type test and the public IPv6 detection, each on a detached
// thread of its own, when the direct state (no proxy, no WebSocket) changed
// from `was_applicable`; returns at once.
void test_nat_type(bool was_applicable);

// Measures every configured rendezvous server through the server connection
// entry and keeps the fastest.
Task<void> test_rendezvous_servers();

}  // namespace kestrova::common
