#include "platform/macos/update_script.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "testkit/sandbox.h"

namespace kestrova::platform::macos {
namespace {

namespace fs = std::filesystem;

ScriptParameters stock_parameters() {
    const std::string work = "/tmp/.kestrovaupdate-root-Ab12Cd";
    return {.agent_plist = "/Library/LaunchAgents/com.pellwin.Kestrova_server.plist",
            .gui_uids = "0 501",
            .agent_label = "com.pellwin.Kestrova_server",
            .app = "Kestrova",
            .daemon_label = "com.pellwin.Kestrova_service",
            .daemon_plist = "/Library/LaunchDaemons/com.pellwin.Kestrova_service.plist",
            .work = work,
            .app_path = "/Applications/Kestrova.app",
            .daemon_backup = work + "/daemon_plist.bak",
            .agent_backup = work + "/agent_plist.bak",
            .staged_source = work + "/Kestrova.app"};
}

TEST(UpdateScript, StockTextMatchesTheGoldenFileAndParses) {
    const auto text = render_update_script(stock_parameters(), "");
    ASSERT_TRUE(text.has_value()) << text.error().message;
    EXPECT_EQ(*text, testkit::read_text(KESTROVA_SCRIPT_GOLDEN));
    EXPECT_TRUE(text->starts_with("#!/bin/sh\n"));
    EXPECT_EQ(text->find('@'), std::string::npos);

    const std::string golden = KESTROVA_SCRIPT_GOLDEN;
    for (const std::string check : {"bash -n", "dash -n", "shellcheck -s sh"}) {
        EXPECT_EQ(std::system((check + " '" + golden + "'").c_str()), 0) << check;
    }
}

TEST(UpdateScript, ASandboxRootMovesEveryFixedPath) {
    const auto text = render_update_script(stock_parameters(), "/tmp/kestrova-sandbox-7/root");
    ASSERT_TRUE(text.has_value());
    for (const char* fixed : {"PATH='/tmp/kestrova-sandbox-7/root/usr/bin:/tmp/kestrova-sandbox-7/root/bin:",
                              "FAILURE_MARKER='/tmp/kestrova-sandbox-7/root/var/root/.kestrovaupdate_failed'",
                              "SEQ='/tmp/kestrova-sandbox-7/root/usr/bin/seq'",
                              "SOCKET_ROOT='/tmp/kestrova-sandbox-7/root/tmp'"}) {
        EXPECT_NE(text->find(fixed), std::string::npos) << fixed;
    }
}

TEST(UpdateScript, AnyValueAShellWouldReadIsRefused) {
    const struct {
        std::string ScriptParameters::*field;
        const char* name;
    } fields[] = {
        {&ScriptParameters::agent_plist, "AGENT_PLIST"},   {&ScriptParameters::gui_uids, "GUI_UIDS"},
        {&ScriptParameters::app, "APP"},                   {&ScriptParameters::work, "WORK"},
        {&ScriptParameters::staged_source, "STAGED_SOURCE"},
    };
    for (const char* bad : {"'", "$(id)", "`id`", ";", "\n", "a\"b", "a\\b", "*", "~", "\xC3\xA9"}) {
        for (const auto& f : fields) {
            auto p = stock_parameters();
            p.*(f.field) += bad;
            const auto text = render_update_script(p, "");
            ASSERT_FALSE(text.has_value()) << f.name << " " << bad;
            EXPECT_EQ(text.error().message, std::string("[root-update] unsafe value for the update script: ") + f.name);
        }
        EXPECT_FALSE(render_update_script(stock_parameters(), std::string("/tmp/r") + bad).has_value());
    }
    EXPECT_FALSE(render_update_script(stock_parameters(), "/tmp/a root").has_value());
    auto p = stock_parameters();
    p.work = "/tmp/.kestrovaupdate-root-a_b-C.9 x";
    EXPECT_TRUE(render_update_script(p, "").has_value());
}

}  // namespace
}  // namespace kestrova::platform::macos
