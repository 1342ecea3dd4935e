#include "paths/paths.h"

#include <gtest/gtest.h>

#include "testkit/sandbox.h"

namespace zun_common::paths {
namespace {

TEST(SystemPath, UnchangedWithoutPrefix) {
    testkit::ScopedEnv env(std::string(kRootPrefixVariable), std::nullopt);
    EXPECT_EQ(system_path("/tmp/Kestrova-service"), "/tmp/Kestrova-service");
    EXPECT_TRUE(root_prefix().empty());
}

TEST(SystemPath, EmptyPrefixCountsAsNone) {
    testkit::ScopedEnv env(std::string(kRootPrefixVariable), "");
    EXPECT_EQ(system_path("/var/root/Library"), "/var/root/Library");
}

TEST(SystemPath, ReRootsAbsolutePathsUnderPrefix) {
    testkit::ScopedEnv env(std::string(kRootPrefixVariable), "/sandbox/r");
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"/tmp/Kestrova-service", "/sandbox/r/tmp/Kestrova-service"},
        {"/var/run/kestrova-update.lock", "/sandbox/r/var/run/kestrova-update.lock"},
        {"/Library/LaunchDaemons/x.plist", "/sandbox/r/Library/LaunchDaemons/x.plist"},
        {"relative/path", "relative/path"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(system_path(c.in), c.out) << c.in;
    }
}

class SandboxFixture : public testkit::SandboxTest {};

TEST_F(SandboxFixture, GivesPrivateHomeAndRoot) {
    EXPECT_EQ(std::getenv("HOME"), home().string());
    EXPECT_EQ(root_prefix(), root());
    EXPECT_TRUE(std::filesystem::is_directory(home()));
    EXPECT_EQ(system_path("/tmp/x"), root() / "tmp/x");
}

}  // namespace
}  // namespace zun_common::paths
