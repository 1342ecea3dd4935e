#include <unistd.h>

#include "config/app_paths.h"
#include "config_sandbox.h"

namespace {

using namespace zun_common::config;
using config_test::ConfigSandbox;

class PathsTest : public ConfigSandbox {};

TEST_F(PathsTest, StockNamePutsFilesUnderPreferencesOfHome) {
    EXPECT_EQ(config_file_path(""), home() / "Library/Preferences/com.pellwin.Kestrova/Kestrova.toml");
    EXPECT_EQ(config_file_path("2"), home() / "Library/Preferences/com.pellwin.Kestrova/Kestrova2.toml");
    EXPECT_EQ(config_file_path("_local"), home() / "Library/Preferences/com.pellwin.Kestrova/Kestrova_local.toml");
    EXPECT_EQ(config_file_path("_hwcodec"), home() / "Library/Preferences/com.pellwin.Kestrova/Kestrova_hwcodec.toml");
    EXPECT_EQ(config_path("").string(), (home() / "Library/Preferences/com.pellwin.Kestrova/").string());
    EXPECT_EQ(config_path("/abs/name"), "/abs/name");
    EXPECT_EQ(log_path(), home() / "Library/Logs/Kestrova");
    EXPECT_EQ(org(), "com.pellwin");
}

TEST_F(PathsTest, NameWithBlankAndNameWithDot) {
    set_app_name("My App");
    EXPECT_EQ(config_file_path(""), home() / "Library/Preferences/com.pellwin.My-App/My App.toml");
    EXPECT_EQ(log_path(), home() / "Library/Logs/My App");
    EXPECT_EQ(ipc_dir(501, ""), (root() / "tmp/My App-501").string());

    set_app_name("A.B");
    EXPECT_EQ(config_file_path("").filename(), "A.B.toml");
    EXPECT_EQ(config_file_path("2").filename(), "A.B2.toml");
    EXPECT_EQ(config_file_path("_local").filename(), "A.B_local.toml");
}

TEST_F(PathsTest, EmptyHomeFallsBackToUserDatabaseInsideSandbox) {
    testkit::ScopedEnv no_home("HOME", "");
    auto path = config_file_path("");
    ASSERT_FALSE(path.empty());
    // The user database's home is a fixed system path, so it lands under the root prefix.
    EXPECT_TRUE(path.string().starts_with(root().string())) << path;
    EXPECT_TRUE(path.string().ends_with("/Library/Preferences/com.pellwin.Kestrova/Kestrova.toml")) << path;
}

TEST_F(PathsTest, IpcEndpoints) {
    struct Case {
        std::string postfix;
        bool is_protected;
    };
    for (const auto& c : std::vector<Case>{{"_service", true},
                                           {"_uinput_", true},
                                           {"_uinput_1", true},
                                           {"_service2", false},
                                           {"_uinput", false},
                                           {"", false}}) {
        EXPECT_EQ(is_protected_ipc_postfix(c.postfix), c.is_protected) << c.postfix;
        auto expected = c.is_protected ? root() / "tmp/Kestrova-service" : root() / "tmp/Kestrova-501";
        EXPECT_EQ(ipc_dir(501, c.postfix), expected.string()) << c.postfix;
    }
    auto euid = std::to_string(::geteuid());
    EXPECT_EQ(ipc_path("_service"), (root() / "tmp/Kestrova-service/ipc_service").string());
    EXPECT_EQ(ipc_path(""), (root() / ("tmp/Kestrova-" + euid) / "ipc").string());
}

}  // namespace
