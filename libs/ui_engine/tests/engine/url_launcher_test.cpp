// The URL launcher as a recorder: in a sandboxed run with KESTROVA_URL_LOG the
// links go to that file (one a line, readable by the user alone), never to a
// browser; a link that would break the line is refused. The link source keeps
// early links for its first listener.

#include "ui_engine/platform_facilities.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit/sandbox.h"

namespace ui_engine {
namespace {

TEST(QtUrlLauncher, RecordsLinksInASandboxedRunWithAUrlLog) {
    testkit::TempDir dir;
    const auto log = dir.path() / "urls.log";
    testkit::ScopedEnv root("KESTROVA_ROOT", dir.path().string());
    testkit::ScopedEnv urls("KESTROVA_URL_LOG", log.string());
    QtUrlLauncher launcher;
    EXPECT_TRUE(launcher.open("https://idp.example/auth?code=1"));
    EXPECT_TRUE(launcher.open("http://127.0.0.1:8080/visit"));
    EXPECT_FALSE(launcher.open("not a link"));
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "https://idp.example/auth?code=1\nhttp://127.0.0.1:8080/visit\n");
    EXPECT_EQ(std::filesystem::status(log).permissions(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// A link handed to an application that is still starting waits for its
// first listener; later links reach every listener at once.
TEST(LocalUriLinkSource, LinksBeforeTheFirstListenerWaitForIt) {
    LocalUriLinkSource source;
    source.deliver("kestrova://connect/111");
    source.deliver("kestrova://connect/222");
    std::vector<std::string> first, second;
    source.listen([&](const std::string& l) { first.push_back(l); });
    EXPECT_EQ(first, (std::vector<std::string>{"kestrova://connect/111", "kestrova://connect/222"}));
    source.listen([&](const std::string& l) { second.push_back(l); });
    EXPECT_TRUE(second.empty());
    source.deliver("kestrova://connect/333");
    EXPECT_EQ(first.back(), "kestrova://connect/333");
    EXPECT_EQ(second, std::vector<std::string>{"kestrova://connect/333"});
}

}  // namespace
}  // namespace ui_engine
