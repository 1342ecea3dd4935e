#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "config/app_paths.h"
#include "log/log.h"
#include "testkit/sandbox.h"

namespace {

class InitLogTest : public testkit::SandboxTest {};

// The only test of this program that installs the process logger.
TEST_F(InitLogTest, InstallsOnceWithTheEnvironmentFilter) {
    testkit::ScopedEnv filter(std::string(zun_common::log::kFilterVariable), "info");
    auto handle = zun_common::log::init_log("service", false);
    ASSERT_TRUE(handle.has_value());
    EXPECT_FALSE(zun_common::log::init_log("service", false).has_value());
    EXPECT_FALSE(zun_common::setup_logging("other").has_value());

    ZLOG_DEBUG("libkestrova::ipc", "not written at info");
    ZLOG_INFO("openssl", "written {}", 1);
    ZLOG_ERROR("libkestrova::ipc", "error line");
    auto folder = home() / "Library/Logs/Kestrova/service";
    std::filesystem::path current;
    for (const auto& e : std::filesystem::directory_iterator(folder)) current = e.path();
    ASSERT_FALSE(current.empty());
    EXPECT_EQ(current.filename(), "zun_common_logging_tests_rCURRENT.log");
    std::ifstream in(current);
    std::ostringstream text;
    text << in.rdbuf();
    auto content = text.str();
    EXPECT_EQ(content.find("not written"), std::string::npos);
    EXPECT_NE(content.find("] INFO [libs/zun_common/tests/logging/init_log_test.cpp:"), std::string::npos) << content;
    EXPECT_NE(content.find("] written 1\n"), std::string::npos);
    EXPECT_NE(content.find("] ERROR ["), std::string::npos);
}

}  // namespace
