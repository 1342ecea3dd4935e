#include "system_log/nslog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>

namespace {

namespace syslog = macos_standin::system_log;

TEST(SystemLog, LinesGoToStandardErrorWithStampAndProcess) {
    ::testing::internal::CaptureStderr();
    syslog::NSLog("Display %u (UUID: %s) error %d", 3u, "ABC", -5);
    const std::string out = ::testing::internal::GetCapturedStderr();
    const std::regex shape(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [^\[]+\[)" + std::to_string(::getpid()) +
                           R"(:\d+\] Display 3 \(UUID: ABC\) error -5\n)");
    EXPECT_TRUE(std::regex_match(out, shape)) << out;
}

TEST(SystemLog, CaptureKeepsMessagesInsteadOfWritingThem) {
    syslog::testing::start_capture();
    ::testing::internal::CaptureStderr();
    syslog::NSLog("first %s", "line");
    syslog::NSLog("second");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(syslog::testing::captured(), (std::vector<std::string>{"first line", "second"}));
    syslog::testing::stop_capture();
    EXPECT_TRUE(syslog::testing::captured().empty());
}

}  // namespace
