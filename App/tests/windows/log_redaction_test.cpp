// One table of texts that carry secrets, fed to every line that shows a link
// or arguments: the launch arguments, the initial link, a link that arrives
// later, the arguments of an inter-window method in the main window (the
// forwarded "connect") and in a session window (window arguments). Each line
// must show the text as the one redaction function gives it, and no secret.

#include <gtest/gtest.h>

#include "common/log_redaction.h"
#include "utils/uri_link.h"
#include "main/launch_args.h"
#include "utils/main_window_methods.h"
#include "utils/multi_window_manager.h"
#include "utils/session_window_methods.h"
#include "window_fakes.h"

namespace {

using app::common::redactForLog;
using windows_test::FakeEngine;
using windows_test::json;

struct Row {
    std::string text;
    std::string shown;
};

const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {"kestrova://connection/new/123456789?password=pw-secret&relay",
         "kestrova://connection/new/123456789?password=***&relay"},
        {"kestrova://connect/5?PassWord=pw-secret", "kestrova://connect/5?PassWord=***"},
        {"kestrova://connect/5?connToken=tok-secret&TOKEN=tok-secret&access_token=tok-secret&os-password=pw-secret&key=k",
         "kestrova://connect/5?connToken=***&TOKEN=***&access_token=***&os-password=***&key=k"},
        {"kestrova://5?pass%77ord=pw-secret&x=password", "kestrova://5?pass%77ord=***&x=password"},
        {"kestrova://5?relay#password=pw-secret", "kestrova://5?relay#password=***"},
        {"kestrova://5?password=&relay", "kestrova://5?password=&relay"},
        {"kestrova://connection/new/5", "kestrova://connection/new/5"},
        {R"({"type":1,"id":"1","password":"pw-secret","connToken":"tok-secret","forceRelay":null})",
         R"({"type":1,"id":"1","password":"***","connToken":"***","forceRelay":null})"},
        {R"({"id":"1","password":"","nested":[{"Os-Password":"pw-secret"},{"access_token":"tok-secret"}]})",
         R"({"id":"1","password":"","nested":[{"Os-Password":"***"},{"access_token":"***"}]})"},
        // A window argument carried as text inside another argument, and a link inside JSON.
        {R"({"args":"{\"password\":\"pw-secret\"}","url":"kestrova://1?token=tok-secret"})",
         R"({"args":"{\"password\":\"***\"}","url":"kestrova://1?token=***"})"},
        {"plain text", "plain text"},
    };
    return table;
}

void expectNoSecret(const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("pw-secret"), std::string::npos) << line;
        EXPECT_EQ(line.find("tok-secret"), std::string::npos) << line;
    }
}

bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(LogRedaction, TheOneFunctionMasksSecretsAndKeepsTheRest) {
    for (const auto& r : rows()) EXPECT_EQ(redactForLog(r.text), r.shown) << r.text;
    // Nesting too deep to look into is not shown.
    std::string deep = std::string(40, '[') + R"("pw-secret")" + std::string(40, ']');
    EXPECT_EQ(redactForLog(deep).find("pw-secret"), std::string::npos);
    EXPECT_TRUE(app::common::isSecretName("CONNTOKEN"));
    EXPECT_FALSE(app::common::isSecretName("passwords"));
}

TEST(LogRedaction, LaunchArguments) {
    for (const auto& r : rows()) {
        EXPECT_EQ(app::describe_launch_args_for_log({r.text}), json::array({r.shown}).dump()) << r.text;
        EXPECT_EQ(app::describe_launch_args_for_log({"--connect", "5", "--password", "pw-secret", r.text}),
                  json::array({"--connect", "5", "--password", "***", r.shown}).dump());
    }
}

class LogLines : public ::testing::Test {
protected:
    FakeEngine engine;
    app::common::WindowPositions positions{engine.services};
    app::KestrovaMultiWindowManager manager{engine.services, positions};
    app::common::TerminalAdminFlag admin{engine.core};
    app::common::UriLinks links{engine.services, manager, admin};

    windows_test::FakeUriLinkSource source;

    void SetUp() override {
        engine.transport.handlers[0] = [](const std::string&, const json&) { return json(nullptr); };
        engine.transport.onCreate = [this](int id, const std::string&) {
            engine.transport.handlers[id] = [](const std::string&, const json&) { return json(false); };
        };
    }
    void TearDown() override { engine.settle(); }
};

TEST_F(LogLines, InitialLinkAndLinksThatArriveLater) {
    auto subscription = links.listenUriLinks(source, /*handleByUi=*/false);
    for (const auto& r : rows()) {
        source.initial = r.text;
        links.initUriLinks(source);
        engine.settle();
        EXPECT_TRUE(hasLine(engine.log, "initialLink: " + r.shown)) << r.text;
        source.sink(r.text);
        EXPECT_TRUE(hasLine(engine.log, "A uri was received: " + r.shown + ", handleByUi: false")) << r.text;
    }
    expectNoSecret(engine.log);
}

TEST_F(LogLines, MethodArgumentsInTheMainWindowAndInASessionWindow) {
    app::MainWindowMethods mainMethods(engine.services, manager, &admin);
    for (const auto& r : rows()) {
        engine.run(mainMethods.handle("connect", json(r.text), 3));
        EXPECT_TRUE(hasLine(engine.log, "[Main] call connect with args " + r.shown + " from window 3")) << r.text;
    }
    // The forwarded connect request as a map, the form session windows send.
    engine.run(mainMethods.handle("connect", json{{"id", "5"}, {"password", "pw-secret"}, {"connToken", "tok-secret"}}, 2));
    EXPECT_TRUE(hasLine(engine.log, R"([Main] call connect with args {"id":"5","password":"***","connToken":"***"} from window 2)"));

    FakeEngine sessionEngine;
    sessionEngine.services.ownWindowId = 4;
    sessionEngine.services.isMainWindow = false;
    sessionEngine.services.ownWindowType = app::WindowType::RemoteDesktop;
    sessionEngine.transport.handlers[0] = [](const std::string&, const json&) { return json(nullptr); };
    app::common::WindowPositions sessionPositions{sessionEngine.services};
    app::KestrovaMultiWindowManager sessionManager{sessionEngine.services, sessionPositions};
    app::DesktopTabController tabs{app::DesktopTabType::remoteScreen, sessionEngine.scheduler};
    app::SessionWindowMethods::Hooks hooks;
    hooks.makeTab = [](const json& a) {
        app::TabInfo t;
        t.key = a.value("id", "");
        return t;
    };
    app::SessionWindowMethods sessionMethods(sessionEngine.services, sessionPositions, sessionManager, tabs,
                                             app::WindowType::RemoteDesktop, hooks);
    for (const auto& r : rows()) {
        sessionEngine.run(sessionMethods.handle("new_remote_desktop", json(r.text), 0));
        bool found = false;
        for (const auto& line : sessionEngine.log) found |= line.ends_with("new_remote_desktop with args " + r.shown + " from window 0");
        EXPECT_TRUE(found) << r.text;
    }
    sessionEngine.settle();
    expectNoSecret(engine.log);
    expectNoSecret(sessionEngine.log);
}

}  // namespace

namespace {

// The file-transfer window's calls: its log lines show the arguments redacted,
// and a second call for a peer with a tab selects that tab instead of adding one.
TEST(LogRedaction, FileTransferWindowCalls) {
    FakeEngine engine;
    engine.services.ownWindowId = 2;
    engine.services.isMainWindow = false;
    engine.services.ownWindowType = app::WindowType::FileTransfer;
    engine.transport.handlers[0] = [](const std::string&, const json&) { return json(nullptr); };
    app::common::WindowPositions positions{engine.services};
    app::KestrovaMultiWindowManager manager{engine.services, positions};
    app::DesktopTabController tabs{app::DesktopTabType::fileTransfer, engine.scheduler};
    int made = 0;
    app::SessionWindowMethods::Hooks hooks;
    hooks.makeTab = [&made](const json& a) {
        ++made;
        app::TabInfo t;
        t.key = a.value("id", "");
        return t;
    };
    app::SessionWindowMethods methods(engine.services, positions, manager, tabs, app::WindowType::FileTransfer, hooks);
    const std::string first = R"({"id":"7","password":"pw-secret","connToken":"tok-secret","forceRelay":true})";
    engine.run(methods.handle("new_file_transfer", json(first), 0));
    engine.run(methods.handle("new_file_transfer", json(R"({"id":"8"})"), 0));
    engine.run(methods.handle("new_file_transfer", json(R"({"id":"7","password":"pw-secret"})"), 0));
    engine.settle();
    // The file-transfer window's line ends with its own id as the receiver.
    EXPECT_TRUE(hasLine(engine.log, R"([FileTransfer] call new_file_transfer with args {"id":"7","password":"***","connToken":"***","forceRelay":true} from window 0 to 2)"))
        << ::testing::PrintToString(engine.log);
    expectNoSecret(engine.log);
    ASSERT_EQ(tabs.length(), 2);
    EXPECT_EQ(tabs.state().selected, 0);
    EXPECT_EQ(made, 3);  // the tab maker sees each call; the window keeps the first tab of a peer
}

}  // namespace
