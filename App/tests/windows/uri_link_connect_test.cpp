#include <gtest/gtest.h>

#include "utils/connect.h"
#include "common/format_id.h"
#include "common/log_redaction.h"
#include "utils/uri_link.h"
#include "common/desktop_tab_controller.h"
#include "utils/multi_window_manager.h"
#include "window_fakes.h"

namespace {

using namespace app::common;
using app::WindowType;
using windows_test::FakeEngine;
using windows_test::json;
using Args = std::vector<std::string>;

app::TabInfo tabOf(std::string key) {
    app::TabInfo tab;
    tab.key = key;
    tab.label = std::move(key);
    return tab;
}

std::optional<Args> linkArgs(const std::string& link) {
    auto uri = parseUri(link);
    if (!uri) return std::nullopt;
    return urlLinkToCmdArgs(*uri);
}

TEST(UriLinkTable, LinksToArguments) {
    struct Case {
        const char* link;
        std::optional<Args> args;
    } cases[] = {
        {"kestrova://", Args{}},
        {"kestrova:///", Args{}},
        {"kestrova://connection/new/123456789?password=pw&relay", Args{"--connect", "123456789", "--password", "pw", "--relay"}},
        {"kestrova://connection/old/1", std::nullopt},
        {"kestrova://config/abc", std::nullopt},
        {"kestrova://password/abc", std::nullopt},
        {"kestrova://123456789/r", Args{"--connect", "123456789/r"}},
        {"kestrova://123456789", Args{"--connect", "123456789"}},
        {"kestrova://123456789/r@server", Args{"--connect", "123456789/r@server"}},
        {"kestrova://123456789/xy", std::nullopt},
        {"kestrova://12/", std::nullopt},
        {"kestrova://rdp/987?Request-Approval=true&password=pw", Args{"--rdp", "987", "--request-approval"}},
        {"kestrova://file-transfer/", std::nullopt},
        {"kestrova://file-transfer/42?key=abc", Args{"--file-transfer", "42?key=abc"}},
        {"kestrova://terminal-admin/7", Args{"--terminal-admin", "7"}},
        {"kestrova://play/5?switch_uuid=u-1&relay=0&password=a%20b",
         Args{"--play", "5", "--password", "a b", "--switch_uuid", "u-1", "--relay"}},
        {"not a link", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(linkArgs(c.link), c.args) << c.link;
}

TEST(UriLinkTable, PasswordsAreLeftOutOfLogLines) {
    EXPECT_EQ(redactForLog("kestrova://connection/new/1?password=hunter2&relay"),
              "kestrova://connection/new/1?password=***&relay");
    EXPECT_EQ(redactForLog("kestrova://1?PASSWORD=x"), "kestrova://1?PASSWORD=***");
    EXPECT_EQ(redactForLog("kestrova://1"), "kestrova://1");
}

TEST(LinkArguments, LastKindWinsAndValuesAtTheEndCountAsAbsent) {
    auto r = parseLinkArguments({"--connect", "1", "--file-transfer", "2", "--relay"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, UriLinkType::fileTransfer);
    EXPECT_EQ(r->id, "2");
    EXPECT_EQ(r->forceRelay, true);
    r = parseLinkArguments({"--connect", "1", "--password", "pw", "--request-approval"});
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->password);
    EXPECT_EQ(r->loginMethod, "request-approval");
    EXPECT_FALSE(r->forceRelay);
    r = parseLinkArguments({"--connect", "1", "--password"});
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->password);
    EXPECT_FALSE(parseLinkArguments({"--connect"}));
    EXPECT_FALSE(parseLinkArguments({"--password", "x"}));
    EXPECT_FALSE(parseLinkArguments({}));
}

class Links : public ::testing::Test {
protected:
    FakeEngine engine;
    WindowPositions positions{engine.services};
    app::KestrovaMultiWindowManager manager{engine.services, positions};
    TerminalAdminFlag admin{engine.core};
    UriLinks links{engine.services, manager, admin};
    bool failCreate = false;

    void SetUp() override {
        engine.transport.handlers[0] = [](const std::string&, const json&) { return json(nullptr); };
        engine.transport.onCreate = [this](int id, const std::string&) {
            engine.transport.handlers[id] = [](const std::string& m, const json&) {
                return m == "active_session" ? json(false) : json(nullptr);
            };
        };
    }
};

TEST_F(Links, ALinkOpensItsSessionOnTheNextTurn) {
    EXPECT_TRUE(links.handleUriLink(std::nullopt, std::nullopt,
                                    std::string("kestrova://connection/new/123?password=pw")));
    EXPECT_TRUE(engine.transport.created.empty());
    engine.settle();
    ASSERT_EQ(engine.transport.created.size(), 1u);
    EXPECT_EQ(engine.transport.created[0], R"({"type":1,"id":"123","password":"pw","forceRelay":null})");
}

TEST_F(Links, ArgumentsAndBareLinks) {
    EXPECT_TRUE(links.handleUriLink(Args{"--view-camera", "9", "--relay"}));
    engine.settle();
    ASSERT_EQ(engine.transport.created.size(), 1u);
    EXPECT_EQ(engine.transport.created[0], R"({"type":3,"id":"9","password":null,"forceRelay":true})");
    // A first argument of the program's scheme is read as a link.
    EXPECT_TRUE(links.handleUriLink(Args{"kestrova://rdp/44"}));
    engine.settle();
    EXPECT_EQ(engine.transport.created.back(), R"({"type":4,"id":"44","password":null,"forceRelay":null,"isRDP":true})");
    EXPECT_FALSE(links.handleUriLink(Args{"--something"}));
    EXPECT_FALSE(links.handleUriLink());
    // A bare link brings the main window up.
    engine.windows.at(0).minimized = true;
    EXPECT_TRUE(links.handleUriLink(std::nullopt, parseUri("kestrova://")));
    engine.settle();
    EXPECT_EQ(engine.windows.callsOf(0), (std::vector<std::string>{"restore", "show", "focus"}));
    EXPECT_TRUE(manager.isActive(0));
}

TEST_F(Links, ALinkNeverMakesAnAdministratorTerminal) {
    EXPECT_TRUE(links.handleUriLink(std::nullopt, parseUri("kestrova://terminal-admin/7")));
    engine.settle();
    EXPECT_EQ(engine.core.setEnvCalls, 0);
    EXPECT_FALSE(engine.core.terminalAdmin);
    ASSERT_EQ(engine.transport.created.size(), 1u);
    EXPECT_EQ(engine.transport.created[0].rfind(R"({"type":5,"id":"7")", 0), 0u);
}

TEST_F(Links, LocalAdministratorArgumentHoldsForOneTerminalOnly) {
    EXPECT_TRUE(links.handleUriLink(Args{"--terminal-admin", "7"}));
    EXPECT_TRUE(engine.core.terminalAdmin);
    engine.settle();
    EXPECT_TRUE(engine.core.terminalAdmin);  // kept for this request
    ASSERT_EQ(engine.transport.created.size(), 1u);
    // The next ordinary terminal clears it before it connects.
    EXPECT_TRUE(links.handleUriLink(Args{"--terminal", "8"}));
    engine.settle();
    EXPECT_FALSE(engine.core.terminalAdmin);
    // An administrator argument overridden by another kind is dropped at once.
    EXPECT_TRUE(links.handleUriLink(Args{"--terminal-admin", "7", "--connect", "9"}));
    engine.settle();
    EXPECT_FALSE(engine.core.terminalAdmin);
    EXPECT_FALSE(admin.armed());
}

TEST_F(Links, FailedRequestOfAHandledLinkShowsTheMainWindow) {
    // The only file-transfer window is gone: the request reaches nothing.
    manager.windowList(WindowType::FileTransfer).push_back(5);
    EXPECT_TRUE(links.handleUriLink(Args{"--file-transfer", "1"}));
    engine.settle();
    EXPECT_TRUE(engine.logged("The link opened no window; showing the main window."));
    EXPECT_EQ(engine.windows.callsOf(0), (std::vector<std::string>{"show", "focus"}));
    EXPECT_TRUE(manager.isActive(0));

    // A request that opens a window leaves the main window hidden.
    engine.windows.calls.clear();
    engine.run(manager.unregisterActiveWindow(0));
    EXPECT_TRUE(links.handleUriLink(Args{"--connect", "2"}));
    engine.settle();
    EXPECT_TRUE(engine.windows.callsOf(0).empty());
}

TEST_F(Links, InitialAndLaterLinks) {
    windows_test::FakeUriLinkSource source;
    EXPECT_FALSE(links.initUriLinks(source));
    source.initial = "kestrova://connection/new/5?password=topsecret";
    EXPECT_TRUE(links.initUriLinks(source));
    EXPECT_TRUE(engine.logged("initialLink: kestrova://connection/new/5?password="));

    auto subscription = links.listenUriLinks(source, /*handleByUi=*/false);
    source.sink(std::string("kestrova://6?password=topsecret"));
    EXPECT_EQ(engine.core.sentUrls, (std::vector<std::string>{"kestrova://6?password=topsecret"}));
    source.sink(std::nullopt);
    auto byUi = links.listenUriLinks(source, true);
    source.sink(std::string("kestrova://view-camera/77"));
    engine.settle();
    EXPECT_EQ(engine.transport.created.back(), R"({"type":3,"id":"77","password":null,"forceRelay":null})");
    for (const auto& line : engine.log) EXPECT_EQ(line.find("topsecret"), std::string::npos) << line;
}

class Connect : public ::testing::Test {
protected:
    FakeEngine engine;
    WindowPositions positions{engine.services};
    app::KestrovaMultiWindowManager manager{engine.services, positions};
    TerminalAdminFlag admin{engine.core};
    ui_engine::InstanceRegistry registry;
    ConnectContext context{engine.services, &manager, &registry, &admin, {}};
};

TEST_F(Connect, SessionWindowForwardsTheRequestWithoutBlanks) {
    engine.services.isMainWindow = false;
    engine.services.ownWindowId = 3;
    engine.core.relayId = [](const std::string& id) -> std::expected<std::string, std::string> {
        return id.substr(0, id.size() - 2);  // the core strips the relay marker
    };
    engine.transport.handlers[0] = [](const std::string&, const json&) { return json(nullptr); };
    ConnectOptions options;
    options.isTerminal = true;
    options.password = "pw";
    auto result = engine.run(connect(context, "123 456 789/r", options));
    EXPECT_TRUE(result.has_value());
    ASSERT_EQ(engine.transport.calls.size(), 1u);
    EXPECT_EQ(engine.transport.calls[0].method, "connect");
    EXPECT_EQ(engine.transport.calls[0].args.dump(),
              R"({"id":"123456789","isFileTransfer":false,"isViewCamera":false,"isTerminal":true,"isTcpTunneling":false,"isRDP":false,"password":"pw","isSharedPassword":null,"forceRelay":true,"connToken":null,"loginMethod":""})");

    engine.transport.calls.clear();
    engine.core.relayId = nullptr;
    engine.run(connect(context, "1 2 3"));
    EXPECT_EQ(engine.transport.calls[0].args["forceRelay"], json(false));
    EXPECT_EQ(engine.transport.calls[0].args["id"], json("123"));
}

TEST_F(Connect, MainWindowOpensTheKindAndFormatsTheField) {
    auto field = std::make_shared<IDTextEditingController>();
    registry.put(field);
    engine.transport.handlers[0] = [](const std::string&, const json&) { return json(nullptr); };
    ConnectOptions options;
    options.isRDP = true;
    engine.run(connect(context, "123456789", options));
    EXPECT_EQ(field->text(), "123 456 789");
    ASSERT_EQ(engine.transport.created.size(), 1u);
    EXPECT_EQ(engine.transport.created[0], R"({"type":4,"id":"123456789","password":null,"forceRelay":false,"isRDP":true})");
    EXPECT_TRUE(engine.run(connect(context, "")).has_value());
    EXPECT_EQ(engine.transport.created.size(), 1u);
}

TEST_F(Connect, CoreFailureOpensNothing) {
    engine.core.relayId = [](const std::string&) -> std::expected<std::string, std::string> {
        return std::unexpected("bridge failed");
    };
    auto result = engine.run(connect(context, "123"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "bridge failed");
    EXPECT_TRUE(engine.transport.created.empty());
}

TEST_F(Connect, CloseConnectionByWindowKind) {
    auto tabs = std::make_shared<app::DesktopTabController>(app::DesktopTabType::remoteScreen, engine.scheduler);
    tabs->add(tabOf("A"));
    tabs->add(tabOf("B"));
    registry.put(tabs);
    closeConnection(registry, std::string("A"));
    EXPECT_EQ(tabs->length(), 1);
    closeConnection(registry);
    EXPECT_EQ(tabs->length(), 0);

    auto terminal = std::make_shared<app::DesktopTabController>(app::DesktopTabType::terminal, engine.scheduler);
    terminal->add(tabOf("T_1"));
    bool windowClosed = false;
    terminal->closeWindowCallback = [&] { windowClosed = true; };
    registry.put(terminal);
    closeConnection(registry, std::string("T_1"));
    EXPECT_TRUE(windowClosed);
    EXPECT_EQ(terminal->length(), 1);
}

}  // namespace
