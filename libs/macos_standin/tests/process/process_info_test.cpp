#include "process/process_info.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "testkit/sandbox.h"

namespace {

using macos_standin::process::system_process_info;

TEST(ProcessInfo, PeerOfALocalSocket) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // The two ends of a pair were made by this process.
    EXPECT_EQ(system_process_info().peer_pid(fds[0]), ::getpid());
    EXPECT_EQ(system_process_info().peer_uid(fds[0]), ::geteuid());
    ::close(fds[0]);
    ::close(fds[1]);

    const int not_a_socket = ::open("/dev/null", O_RDONLY);
    EXPECT_FALSE(system_process_info().peer_pid(not_a_socket).has_value());
    EXPECT_FALSE(system_process_info().peer_uid(not_a_socket).has_value());
    ::close(not_a_socket);
}

TEST(ProcessInfo, ExecutableAndNameOfAProcess) {
    const auto own = system_process_info().executable_path(::getpid());
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(std::filesystem::path(*own), std::filesystem::read_symlink("/proc/self/exe"));
    auto current = system_process_info().current_executable_path();
    ASSERT_TRUE(current.has_value());
    EXPECT_EQ(*current, std::filesystem::path(*own));
    EXPECT_EQ(system_process_info().process_name(::getpid()),
              std::filesystem::path(*own).filename().string().substr(0, 15));
    EXPECT_FALSE(system_process_info().executable_path(0x3FFFFFF0).has_value());
    EXPECT_FALSE(system_process_info().process_name(0x3FFFFFF0).has_value());
}

TEST(ProcessInfo, ConsoleOwnerIsTheOwnerOfTheDevice) {
    testkit::TempDir dir;
    const auto console = dir.path() / "console";
    EXPECT_FALSE(system_process_info().console_owner(console).has_value());
    std::ofstream(console).put('\n');
    EXPECT_EQ(system_process_info().console_owner(console), ::geteuid());
}

}  // namespace
