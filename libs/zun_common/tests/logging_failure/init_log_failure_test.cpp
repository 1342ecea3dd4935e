#include <fstream>

#include <gtest/gtest.h>

#include "log/log.h"
#include "testkit/sandbox.h"

namespace {

class InitLogFailureTest : public testkit::SandboxTest {};

TEST_F(InitLogFailureTest, UnwritableFolderInstallsNothingAndIsNotRetried) {
    std::filesystem::create_directories(home() / "Library/Logs");
    std::ofstream(home() / "Library/Logs/Kestrova") << "a file where the log folder should be";
    EXPECT_FALSE(zun_common::log::init_log("service", false).has_value());
    EXPECT_FALSE(zun_common::log::enabled(zun_common::log::Level::error, "libkestrova::ipc"));
    ZLOG_ERROR("libkestrova::ipc", "goes nowhere");  // and does not crash

    std::filesystem::remove(home() / "Library/Logs/Kestrova");
    EXPECT_FALSE(zun_common::log::init_log("service", false).has_value());
    EXPECT_FALSE(std::filesystem::exists(home() / "Library/Logs/Kestrova"));
}

}  // namespace
