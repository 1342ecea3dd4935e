// The host itself: it serves the daemon's handler on its private endpoint and
// runs its set-up steps before serving.

#include <gtest/gtest.h>

#include "host_fixture.h"
#include "ipc/message.h"

namespace {

using e2e::HandlerHost;

TEST_F(HandlerHost, ServesTheDaemonHandlerAfterItsSetUpSteps) {
    start({"--setup", "option=e2e-mark=set-before-serving"});
    auto answer = ask(kestrova::ipc::options_query());
    ASSERT_TRUE(answer.has_value()) << host().output();
    auto options = kestrova::ipc::options_answer(*answer);
    ASSERT_TRUE(options.has_value());
    EXPECT_EQ(options->at("e2e-mark"), "set-before-serving");
}

TEST_F(HandlerHost, AFailedSetUpStepServesNothing) {
    e2e::Child bad(HANDLER_HOST_BINARY, {"--setup", "no-such-step=1"}, {});
    EXPECT_EQ(bad.wait_exit(std::chrono::seconds(10)), 2);
    EXPECT_NE(bad.output().find("no set-up step \"no-such-step\""), std::string::npos) << bad.output();
}

}  // namespace
