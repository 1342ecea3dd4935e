#include "platform/macos/plists.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "config/app_paths.h"
#include "log/log.h"
#include "objc_runtime/objc_runtime.h"
#include "platform/macos/macos.h"
#include "testkit/sandbox.h"

namespace kestrova::platform::macos {
namespace {

namespace fs = std::filesystem;
namespace objc = macos_standin::objc_runtime;

unsigned mode_of(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The <key> names of the top-level dictionary and the value that follows each.
std::vector<std::pair<std::string, std::string>> entries(const std::string& plist) {
    std::vector<std::pair<std::string, std::string>> out;
    static const std::regex entry(R"(\n\t<key>([^<]*)</key>\n\t(<string>[^<]*</string>|<true/>|<false/>|<integer>[^<]*</integer>|<array>|<dict>))");
    for (auto it = std::sregex_iterator(plist.begin(), plist.end(), entry); it != std::sregex_iterator(); ++it) {
        out.emplace_back((*it)[1].str(), (*it)[2].str());
    }
    return out;
}

std::string value_of(const std::string& plist, const std::string& key) {
    for (const auto& [k, v] : entries(plist)) {
        if (k == key) return v;
    }
    return {};
}

class Plists : public testkit::SandboxTest {
protected:
    void SetUp() override {
        fs::create_directories(root() / "Library/LaunchDaemons");
        fs::create_directories(root() / "Library/LaunchAgents");
        objc::testing::reset();
    }
    void TearDown() override {
        objc::testing::reset();
        zun_common::config::set_app_name("Kestrova");
    }
    fs::path daemon_file(const std::string& name = "Kestrova") const {
        return root() / ("Library/LaunchDaemons/com.pellwin." + name + "_service.plist");
    }
    fs::path agent_file(const std::string& name = "Kestrova") const {
        return root() / ("Library/LaunchAgents/com.pellwin." + name + "_server.plist");
    }
};

TEST_F(Plists, StockBuildWritesTheTemplatesUnchanged) {
    objc::testing::set_main_bundle_identifier("com.pellwin.kestrova");
    ASSERT_TRUE(write_plists().has_value());
    EXPECT_EQ(testkit::read_text(daemon_file()), *embedded_resource("daemon.plist"));
    EXPECT_EQ(testkit::read_text(agent_file()), *embedded_resource("agent.plist"));
    EXPECT_EQ(mode_of(daemon_file()), 0644u);
    EXPECT_EQ(mode_of(agent_file()), 0644u);
}

TEST_F(Plists, TemplatesHoldTheKeysInOrder) {
    using Entries = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(entries(std::string(*embedded_resource("daemon.plist"))),
              (Entries{{"Label", "<string>com.pellwin.Kestrova_service</string>"},
                       {"AssociatedBundleIdentifiers", "<string>com.pellwin.kestrova</string>"},
                       {"KeepAlive", "<true/>"},
                       {"ThrottleInterval", "<integer>1</integer>"},
                       {"ProgramArguments", "<array>"},
                       {"RunAtLoad", "<true/>"},
                       {"WorkingDirectory", "<string>/Applications/Kestrova.app/Contents/MacOS/</string>"},
                       {"StandardErrorPath", "<string>/var/log/kestrova_service.err</string>"},
                       {"StandardOutPath", "<string>/var/log/kestrova_service.out</string>"}}));
    EXPECT_EQ(entries(std::string(*embedded_resource("agent.plist"))),
              (Entries{{"Label", "<string>com.pellwin.Kestrova_server</string>"},
                       {"AssociatedBundleIdentifiers", "<string>com.pellwin.kestrova</string>"},
                       {"LimitLoadToSessionType", "<array>"},
                       {"KeepAlive", "<dict>"},
                       {"ThrottleInterval", "<integer>1</integer>"},
                       {"RunAtLoad", "<true/>"},
                       {"ProgramArguments", "<array>"},
                       {"WorkingDirectory", "<string>/Applications/Kestrova.app/Contents/MacOS/</string>"},
                       {"ProcessType", "<string>Interactive</string>"}}));
    const std::string agent(*embedded_resource("agent.plist"));
    EXPECT_NE(agent.find("<string>/Applications/Kestrova.app/Contents/MacOS/Kestrova</string>\n\t\t<string>--server</string>"),
              std::string::npos);
    EXPECT_NE(agent.find("<string>LoginWindow</string>\n\t\t<string>Aqua</string>"), std::string::npos);
    EXPECT_NE(agent.find("<key>SuccessfulExit</key>\n\t\t<false/>\n\t\t<key>AfterInitialDemand</key>\n\t\t<false/>"),
              std::string::npos);
}

TEST_F(Plists, CustomClientNamesGoIntoPathsAndTexts) {
    zun_common::config::set_app_name("Blue Desk");
    objc::testing::set_main_bundle_identifier("org.bluedesk.app");
    ASSERT_TRUE(write_plists().has_value());
    const std::string daemon = testkit::read_text(daemon_file("Blue Desk"));
    EXPECT_EQ(value_of(daemon, "Label"), "<string>com.pellwin.Blue Desk_service</string>");
    EXPECT_EQ(value_of(daemon, "AssociatedBundleIdentifiers"), "<string>org.bluedesk.app</string>");
    EXPECT_EQ(value_of(daemon, "StandardErrorPath"), "<string>/var/log/blue desk_service.err</string>");
    EXPECT_EQ(value_of(daemon, "StandardOutPath"), "<string>/var/log/blue desk_service.out</string>");
    EXPECT_NE(daemon.find("<string>/Applications/Blue Desk.app/Contents/MacOS/service</string>"), std::string::npos);
    const std::string agent = testkit::read_text(agent_file("Blue Desk"));
    EXPECT_EQ(value_of(agent, "Label"), "<string>com.pellwin.Blue Desk_server</string>");
    EXPECT_NE(agent.find("<string>/Applications/Blue Desk.app/Contents/MacOS/Blue Desk</string>"), std::string::npos);
}

TEST_F(Plists, NameCorrectionRunsItsThreeStepsInOrder) {
    struct Case {
        std::optional<std::string> bundle;
        std::string app_name;
        std::string expected;
    } cases[] = {
        // No identifier: the stock one takes the lower-cased name.
        {std::nullopt, "Blue", "<string>com.pellwin.blue</string>"},
        // An identifier with the lower-case product word passes through step 2.
        {"net.kestrova.mine", "Blue", "<string>net.blue.mine</string>"},
        {"com.pellwin.kestrova", "Kestrova", "<string>com.pellwin.kestrova</string>"},
    };
    for (const auto& c : cases) {
        const std::string text = correct_app_name(*embedded_resource("daemon.plist"), c.bundle, c.app_name);
        EXPECT_EQ(value_of(text, "AssociatedBundleIdentifiers"), c.expected) << c.app_name;
    }
}

TEST_F(Plists, UnsafeNamesWriteNothing) {
    for (const std::string name : {"../../etc/x", "a/b", "<Desk>", "Desk&Co", "", ".."}) {
        zun_common::config::set_app_name(name);
        auto written = write_plists();
        ASSERT_FALSE(written.has_value()) << name;
        EXPECT_NE(written.error().find("Invalid application name"), std::string::npos);
    }
    zun_common::config::set_app_name("Kestrova");
    objc::testing::set_main_bundle_identifier("com.x\"/><key>Evil");
    auto written = write_plists();
    ASSERT_FALSE(written.has_value());
    EXPECT_NE(written.error().find("Invalid bundle identifier"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(root() / "Library/LaunchDaemons"));
    EXPECT_TRUE(fs::is_empty(root() / "Library/LaunchAgents"));
}

// The error is the system's text alone (the caller prints it after its own
// words); which file failed is told in the log line.
TEST_F(Plists, FailedDaemonWriteLeavesTheAgentAlone) {
    fs::remove_all(root() / "Library/LaunchDaemons");
    zun_common::log::Capture capture;
    auto written = write_plists();
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), "No such file or directory (os error 2)");
    EXPECT_TRUE(fs::is_empty(root() / "Library/LaunchAgents"));
    const std::string path = (root() / "Library/LaunchDaemons/com.pellwin.Kestrova_service.plist").string();
    EXPECT_EQ(capture.messages(zun_common::log::Level::error, "libkestrova::platform::macos"),
              std::vector<std::string>{"[write-plists] Failed to write " + path +
                                       ": No such file or directory (os error 2)"});
}

TEST_F(Plists, ResourcesAreFoundByPathComponents) {
    EXPECT_TRUE(embedded_resource("daemon.plist"));
    EXPECT_TRUE(embedded_resource("agent.plist/"));
    EXPECT_TRUE(embedded_resource("agent.plist//"));
    EXPECT_FALSE(embedded_resource("Agent.plist"));
    EXPECT_FALSE(embedded_resource("x/agent.plist"));
    EXPECT_FALSE(embedded_resource("update.scpt"));
}

class AtomicWrite : public testkit::SandboxTest {};

std::span<const std::uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST_F(AtomicWrite, ReplacesTheTargetWithMode0644) {
    const fs::path target = root() / "file";
    fs::create_directories(root());
    std::ofstream(target) << "old";
    fs::permissions(target, fs::perms(0600));
    ASSERT_TRUE(write_file_atomically(target.string(), bytes("new contents")).has_value());
    EXPECT_EQ(testkit::read_text(target), "new contents");
    EXPECT_EQ(mode_of(target), 0644u);
    EXPECT_EQ(std::distance(fs::directory_iterator(root()), fs::directory_iterator()), 1);
}

TEST_F(AtomicWrite, StaleTemporaryFailsOnceAndIsRemoved) {
    fs::create_directories(root());
    const fs::path target = root() / "file";
    const fs::path stale = root() / ("file.tmp." + std::to_string(::getpid()));
    std::ofstream(stale) << "left over";
    auto first = write_file_atomically(target.string(), bytes("x"));
    ASSERT_FALSE(first.has_value());
    EXPECT_EQ(first.error(), std::errc::file_exists);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(target));
    ASSERT_TRUE(write_file_atomically(target.string(), bytes("x")).has_value());
    EXPECT_EQ(testkit::read_text(target), "x");
}

TEST_F(AtomicWrite, MissingFolderLeavesNoTemporary) {
    const fs::path target = root() / "missing/file";
    auto written = write_file_atomically(target.string(), bytes("x"));
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), std::errc::no_such_file_or_directory);
    EXPECT_FALSE(fs::exists(root() / "missing"));
}

TEST_F(AtomicWrite, EmptyContentsMakeAnEmptyFile) {
    fs::create_directories(root());
    const fs::path target = root() / "empty";
    ASSERT_TRUE(write_file_atomically(target.string(), {}).has_value());
    EXPECT_EQ(fs::file_size(target), 0u);
}

}  // namespace
}  // namespace kestrova::platform::macos
