// `Close` in a per-user server process lets go of every key that injected
// input still holds, before the process ends: each key-up carries the
// injected-input marker, so privacy mode, still on at that moment, lets it by.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "config/app_paths.h"
#include "host_fixture.h"
#include "ipc/data.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class HeldKeysClose : public e2e::HandlerHost {};

TEST_F(HeldKeysClose, EveryHeldKeyIsReleasedBeforeTheServerProcessEnds) {
    // Shift (control key 29) and 'a' (9999 + 0x61).
    // Standard output only: the system log's lines go to standard error.
    e2e::Child host("/bin/sh",
                    {"-c", "exec \"$0\" \"$@\" 2>/dev/null", HANDLER_HOST_BINARY, "--server", "--setup", "privacy=7",
                     "--setup", "keys=29,10096", "--postfix", kPostfix},
                    {});
    const fs::path pid_file = zun_common::config::ipc_path(kPostfix) + ".pid";
    for (int i = 0; i < 500 && !fs::exists(pid_file); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::exists(pid_file)) << host.output();
    EXPECT_EQ(host.output().find("key-report:"), std::string::npos) << host.output();

    tell(kestrova::ipc::Data(kestrova::ipc::data::Close{}));
    EXPECT_EQ(host.wait_exit(10s), 255) << host.output();

    const std::string out = host.output();
    const auto first = out.find("key-report:");
    ASSERT_NE(first, std::string::npos) << out;
    const auto released = out.substr(first, out.find("privacy-report:", first) - first);
    EXPECT_EQ(released, "key-report: up code 56 marker yes passed\n"
                        "key-report: up code 0 marker yes passed\n")
        << out;
    // Released before privacy mode went off, which comes after them in the close sequence.
    EXPECT_NE(out.find("privacy-report: colour sync restored", first), std::string::npos) << out;
    EXPECT_TRUE(wait_for_log("fix_key_down_timeout_at_exit")) << log_text();
}

}  // namespace
