// `Close` in a per-user server process turns privacy mode off: every display
// gets its own tables back, then the colour-sync settings, and the process
// ends with the close sequence's status.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "config/app_paths.h"
#include "host_fixture.h"
#include "ipc/data.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class PrivacyClose : public e2e::HandlerHost {
protected:
    std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool wait_for_text(const fs::path& path, const std::string& needle, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (read(path).find(needle) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
};

TEST_F(PrivacyClose, CloseRestoresEveryDisplayAndEndsTheServerProcess) {
    // Standard error goes to a file of its own, so the test sees which stream
    // each line took.
    const fs::path errors = root() / "host-stderr.txt";
    e2e::Child host("/bin/sh",
                    {"-c", "exec \"$0\" \"$@\" 2>\"$KESTROVA_E2E_STDERR\"", HANDLER_HOST_BINARY, "--server", "--setup",
                     "privacy=7", "--postfix", kPostfix},
                    {"KESTROVA_E2E_STDERR=" + errors.string()});
    const fs::path pid_file = zun_common::config::ipc_path(kPostfix) + ".pid";
    for (int i = 0; i < 500 && !fs::exists(pid_file); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::exists(pid_file)) << host.output() << read(errors);

    // The monitor runs on the served main queue and blacks display 2 out again.
    ASSERT_TRUE(wait_for_text(errors, "Gamma was restored by system, reapplying blackout", 10s)) << read(errors);
    ASSERT_TRUE(host.wait_for_output("privacy-report: display 2 loaded zero tables", 5s)) << host.output();

    tell(kestrova::ipc::Data(kestrova::ipc::data::Close{}));
    EXPECT_EQ(host.wait_exit(10s), 255) << host.output();

    const std::string out = host.output();
    const auto closed = out.rfind("privacy-report: display 1 loaded saved tables");
    ASSERT_NE(closed, std::string::npos) << out;
    EXPECT_EQ(out.substr(closed), "privacy-report: display 1 loaded saved tables\n"
                                  "privacy-report: display 2 loaded saved tables\n"
                                  "privacy-report: colour sync restored\n");

    // System-log lines, in the platform's form, on standard error only.
    const std::string err = read(errors);
    for (const char* line : {"Display 2 mode changed during privacy mode, reapplying blackout",
                             "Starting blackout monitor: after display mode change",
                             "Gamma was restored by system, reapplying blackout"}) {
        const std::regex shape(std::string(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} handler_host\[\d+:\d+\] )") + line);
        EXPECT_TRUE(std::regex_search(err, shape)) << line << "\n" << err;
        EXPECT_EQ(out.find(line), std::string::npos) << line;
    }
}

}  // namespace
