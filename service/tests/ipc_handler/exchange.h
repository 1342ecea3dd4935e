#pragma once

// Hands one message to the handler over a connected socket pair and gives
// what came back on the other end: the answers, in order, or none.

#include <string>
#include <vector>

#include "support.h"

namespace handler_test {

// Every answer the handler wrote for `message_text`, as compact JSON.
std::vector<std::string> exchange(const std::string& message_text);
// Hands the message over a connection whose peer has already gone.
void handle_with_peer_gone(const std::string& message_text);
// The single answer, or "<none>" when there was none.
std::string answer_to(const std::string& message_text);

// Probe children the handler asked for during the test (none is started:
// the probe launcher is replaced by a counter, and the check runs inline).
extern int probe_children;

// Each test starts with no hardware-codec record and a probe not yet run.
class HandlerTest : public td_test::TrustedDevicesTest {
protected:
    HandlerTest();
    ~HandlerTest() override;
};

}  // namespace handler_test
