#include "ipc/close.h"

#include <gtest/gtest.h>

#include "common/runtime.h"
#include "config/app_paths.h"
#include "log/log.h"
#include "paths/paths.h"
#include "testkit/sandbox.h"

namespace kestrova::ipc {
namespace {

TEST(StartRole, ComesFromTheFirstArgument) {
    struct Case {
        std::vector<std::string> args;
        bool server;
        bool main;
    } cases[] = {
        {{"service"}, false, true},     {{"x", "--server"}, true, false}, {{"x", "--cm"}, false, false},
        {{"x", "-v"}, false, true},     {{"x", "-"}, false, true},        {{"x", ""}, false, true},
        {{"x", "--server", "y"}, true, false}, {{"x", "--Server"}, false, false}, {{"x", "run"}, false, true},
    };
    for (const auto& c : cases) {
        auto role = role_from_arguments(c.args);
        EXPECT_EQ(role.server, c.server) << (c.args.size() > 1 ? c.args[1] : "<none>");
        EXPECT_EQ(role.main, c.main) << (c.args.size() > 1 ? c.args[1] : "<none>");
    }
}

class CloseSequence : public testkit::SandboxTest {
protected:
    std::vector<std::string> run(StartRole role) {
        std::vector<std::string> steps;
        CloseActions a;
        a.release_keys = [&] { steps.push_back("release keys"); };
        a.privacy_off = [&] { steps.push_back("privacy off"); };
        a.remove_file = [&](const std::string& path) { steps.push_back("remove " + path); };
        a.wait = [&steps](std::chrono::milliseconds d) {
            return [](std::vector<std::string>& steps, std::chrono::milliseconds d) -> common::Task<void> {
                steps.push_back("wait " + std::to_string(d.count()));
                co_return;
            }(steps, d);
        };
        a.start_program = [&](const std::string& program, const std::vector<std::string>& args) {
            std::string line = "start " + program;
            for (const auto& arg : args) line += " " + arg;
            steps.push_back(line);
        };
        a.terminate_app = [&] { steps.push_back("terminate app"); };
        a.exit = [&](int status) { steps.push_back("exit " + std::to_string(status)); };
        auto runtime = common::Runtime::build();
        (*runtime)->block_on(run_close_sequence(role, a));
        return steps;
    }
};

TEST_F(CloseSequence, ServerProcessTurnsPrivacyOffAndEnds) {
    zun_common::log::Capture capture;
    EXPECT_EQ(run({true, false}), (std::vector<std::string>{"release keys", "privacy off", "exit -1"}));
    EXPECT_TRUE(capture.contains("Receive close message"));
}

TEST_F(CloseSequence, MainProcessFreesItsEndpointAndStartsAFreshInstance) {
    const std::string socket = zun_common::config::ipc_path("");
    const std::string open = zun_common::paths::system_path("/usr/bin/open").string();
    const std::string bundle = zun_common::paths::system_path("/Applications/Kestrova.app").string();
    EXPECT_EQ(run({false, true}),
              (std::vector<std::string>{"release keys", "remove " + socket, "wait 1500", "start " + open + " -n " + bundle,
                                        "wait 300", "terminate app", "exit -1"}));
}

TEST_F(CloseSequence, OtherProcessesEndAtOnce) {
    EXPECT_EQ(run({false, false}), (std::vector<std::string>{"release keys", "exit -1"}));
}

}  // namespace
}  // namespace kestrova::ipc
