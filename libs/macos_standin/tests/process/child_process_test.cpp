#include "process/child_process.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "process/exit_status.h"

namespace {

namespace process = macos_standin::process;
const std::filesystem::path kFixtures = KESTROVA_FIXTURE_TOOLS;
using namespace std::chrono_literals;

// Polls without blocking until the child ends (at most 5 s).
std::optional<int> poll_until_ended(process::ChildProcess& child) {
    for (int i = 0; i < 500; ++i) {
        auto status = child.try_wait();
        if (!status) return std::nullopt;
        if (*status) return **status;
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

TEST(ChildLauncher, StartsAndReapsARealChild) {
    auto child = process::system_child_launcher().spawn(kFixtures / "print-arguments", {"x"});
    ASSERT_TRUE(child.has_value()) << child.error();
    const auto status = poll_until_ended(**child);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(process::exit_status_text(*status), "exit status: 3");
    // Reaped once: later looks keep the status and a signal is refused.
    EXPECT_EQ((*child)->try_wait().value(), std::optional<int>(*status));
    EXPECT_EQ((*child)->wait().value(), *status);
    EXPECT_FALSE((*child)->kill(SIGKILL).has_value());
}

TEST(ChildLauncher, KillThenWait) {
    auto child = process::system_child_launcher().spawn(kFixtures / "never-ends", {});
    ASSERT_TRUE(child.has_value());
    EXPECT_EQ((*child)->try_wait().value(), std::optional<int>());
    ASSERT_TRUE((*child)->kill(SIGKILL).has_value());
    auto status = (*child)->wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(process::exit_status_text(*status), "signal: 9 (SIGKILL)");
}

TEST(ChildLauncher, OnlyTheStandardStreamsGoAlong) {
    const int mine = ::open("/dev/null", O_RDONLY);  // without close-on-exec, as a run time may leave one
    ASSERT_GE(mine, 0);
    ASSERT_EQ(::dup2(mine, 40), 40);
    ::close(mine);
    auto child = process::system_child_launcher().spawn(kFixtures / "descriptor-closed", {"40"});
    ASSERT_TRUE(child.has_value());
    auto status = (*child)->wait();
    ::close(40);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(process::exit_status_text(*status), "exit status: 0");
}

TEST(ChildLauncher, AProgramThatIsNotThereIsAnError) {
    auto child = process::system_child_launcher().spawn("/nonexistent/program", {});
    ASSERT_FALSE(child.has_value());
    EXPECT_EQ(child.error(), "No such file or directory");
}

}  // namespace
