#include <gtest/gtest.h>

#include <Qt>

#include "desktop/pages/terminal_tab_page.h"
#include "ui_engine/scheduler.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

using json = nlohmann::ordered_json;

struct FakePage : TabPage {
    TerminalTabArgs args;
    std::function<void(const std::string&)> blocked;
    std::function<void(const std::string&)> succeeded;
};

// The window around the tab logic: records what the logic asks of it.
struct FakeHost : TerminalWindowHost {
    std::vector<std::string> logs, calls;
    std::map<std::string, std::string> aliases, options;
    std::map<std::string, bool> persistent;  // peers with a session, by their "terminal-persistent"
    std::map<std::string, bool> clipboardAllowed;
    std::set<std::pair<std::string, int>> openTerminals;
    bool auditCancels = false, confirmAnswer = true, canConfigure = true, writeFails = false;
    std::optional<std::string> optionError;
    int noticesShown = 0, noticesClosed = 0;
    std::optional<TerminalNoticeRequest> shown;
    std::vector<std::string> clipboard;
    std::function<void()> onNoticeClosed;

    void log(const std::string& line) override { logs.push_back(line); }
    void windowOnTop() override { calls.push_back("onTop"); }
    void closeWindow() override { calls.push_back("closeWindow"); }
    void setTitleFor(const std::string& key) override { calls.push_back("title " + key); }
    void reloadWindow() override { calls.push_back("reload"); }
    std::string peerAlias(const std::string& peer) override { return aliases[peer]; }
    std::shared_ptr<TabPage> makePage(const TerminalTabArgs& args, int, const std::string&,
                                      std::function<void(const std::string&)> blocked,
                                      std::function<void(const std::string&)> succeeded) override {
        auto page = std::make_shared<FakePage>();
        page->args = args;
        page->blocked = std::move(blocked);
        page->succeeded = std::move(succeeded);
        return page;
    }
    std::optional<TerminalTabArgs> pageArgs(const TabPage& page) override {
        return static_cast<const FakePage&>(page).args;
    }
    QCoro::Task<bool> auditCloseCancelled(std::string key) override {
        calls.push_back("audit " + key);
        co_return auditCancels;
    }
    QCoro::Task<bool> confirmCloseTabs() override {
        calls.push_back("confirm");
        co_return confirmAnswer;
    }
    std::string localOption(const std::string& key) override { return options[key]; }
    QCoro::Task<std::optional<std::string>> setLocalOption(std::string key, std::string value) override {
        if (optionError) {
            std::optional<std::string> error = *optionError;  // co_return moves what it names
            co_return error;
        }
        options[key] = value;
        co_return std::nullopt;
    }
    bool hasSession(const std::string& peer) override { return persistent.contains(peer); }
    bool sessionToggle(const std::string& peer, const std::string&) override { return persistent[peer]; }
    void toggleSessionOption(const std::string& peer, const std::string&) override { persistent[peer] = !persistent[peer]; }
    bool sessionHasTerminal(const std::string& peer, int id) override { return openTerminals.contains({peer, id}); }
    bool sessionAllowsClipboard(const std::string& peer) override {
        auto it = clipboardAllowed.find(peer);
        return it == clipboardAllowed.end() || it->second;
    }
    QCoro::Task<> closeTerminal(std::string peer, int id) override {
        calls.push_back("closeTerminal " + peer + "_" + std::to_string(id));
        openTerminals.erase({peer, id});
        co_return;
    }
    bool canConfigureClipboardPermission() override { return canConfigure; }
    std::function<void()> showNotice(const TerminalNoticeRequest& request) override {
        ++noticesShown;
        shown = request;
        return [this] {
            ++noticesClosed;
            if (onNoticeClosed) onNoticeClosed();
        };
    }
    QCoro::Task<bool> completeClipboardWrite(bool canWrite, std::string text,
                                             std::function<QCoro::Task<>()> onWritten) override {
        if (!canWrite || writeFails) co_return false;
        clipboard.push_back(text);
        if (onWritten) co_await onWritten();
        co_return true;
    }
};

struct TabsFixture : ::testing::Test {
    ui_engine::ManualScheduler scheduler;
    FakeHost host;
    std::shared_ptr<DesktopTabController> tabs = std::make_shared<DesktopTabController>(DesktopTabType::terminal, scheduler);
    std::unique_ptr<TerminalTabPage> page;

    void open(json argument = json{{"id", "A"}, {"password", "secret"}}) {
        page = std::make_unique<TerminalTabPage>(host, scheduler, tabs, argument);
        host.onNoticeClosed = [this] { page->noticeClosed(); };
    }
    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        for (const auto& t : tabs->state().tabs) out.push_back(t.key);
        return out;
    }
    json call(const std::string& method, json argument = nullptr) {
        auto reply = ui_engine::spawn(page->handleMethod(method, std::move(argument), 2));
        settle();
        return reply->value_or(json("pending"));
    }
    void settle() { scheduler.run_ready(); }
    FakePage& pageOf(const std::string& key) { return static_cast<FakePage&>(*tabs->pageOf(key)); }
    bool logged(const std::string& part) const {
        for (const auto& l : host.logs)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

TEST(TerminalTabKeyTest, OnlyTheLastSeparatorCounts) {
    struct Case {
        std::string key;
        std::optional<std::pair<std::string, int>> parsed;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"ab_cd_3", std::make_pair(std::string("ab_cd"), 3), ""},
        {"123456789_12", std::make_pair(std::string("123456789"), 12), ""},
        {"_3", std::nullopt, "Invalid tabKey format: _3"},
        {"abc", std::nullopt, "Invalid tabKey format: abc"},
        {"abc_", std::nullopt, "Invalid terminalId in tabKey: abc_"},
        {"abc_x1", std::nullopt, "Invalid terminalId in tabKey: abc_x1"},
        {"abc_1x", std::nullopt, "Invalid terminalId in tabKey: abc_1x"},
    };
    for (const auto& c : cases) {
        std::string line;
        EXPECT_EQ(parseTerminalTabKey(c.key, [&](const std::string& l) { line = l; }), c.parsed) << c.key;
        EXPECT_NE(line.find(c.logged), std::string::npos) << c.key << ": " << line;
        if (c.logged.empty()) {
            EXPECT_TRUE(line.empty()) << c.key;
        }
    }
    EXPECT_EQ(peerOfTerminalTabKey("ab_cd_x"), "ab_cd");
    EXPECT_EQ(peerOfTerminalTabKey("_1"), std::nullopt);
}

TEST_F(TabsFixture, IdsGrowAndKeptTerminalsAreRestoredInOrder) {
    host.aliases["A"] = "office";
    open();
    EXPECT_EQ(keys(), (std::vector<std::string>{"A_1"}));
    EXPECT_EQ(tabs->state().tabs[0].label, "office #1");
    page->addNewTerminalForCurrentPeer();
    page->addNewTerminalForCurrentPeer();
    EXPECT_EQ(keys(), (std::vector<std::string>{"A_1", "A_2", "A_3"}));
    EXPECT_EQ(pageOf("A_3").args.password, "secret");  // the first tab's login

    call("restore_terminal_sessions", json(R"({"peer_id":"A","persistent_sessions":[5,2,"x",4]})").get<std::string>());
    EXPECT_EQ(keys(), (std::vector<std::string>{"A_1", "A_2", "A_3", "A_4"}));
    scheduler.advance(std::chrono::milliseconds(299));
    EXPECT_EQ(tabs->length(), 4);
    scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(keys(), (std::vector<std::string>{"A_1", "A_2", "A_3", "A_4", "A_5"}));
    page->addNewTerminalForCurrentPeer();
    EXPECT_EQ(keys().back(), "A_6");
}

TEST_F(TabsFixture, RestoreNeedsASeedTabAndValidJson) {
    open(json{{"id", "A"}, {"terminalId", 7}});
    EXPECT_EQ(keys(), (std::vector<std::string>{"A_7"}));
    EXPECT_EQ(page->nextTerminalId(), 1);  // an id given by the window argument does not move the counter
    call("restore_terminal_sessions", std::string(R"({"peer_id":"B","persistent_sessions":[1]})"));
    EXPECT_TRUE(logged("[TerminalTabPage] Skip restore: no seed tab for peer B"));
    call("restore_terminal_sessions", std::string("{not json"));
    EXPECT_TRUE(logged("Error parsing JSON arguments in _restoreSessions: "));
    // Without "peer_id" the selected tab's peer is meant.
    call("restore_terminal_sessions", std::string(R"({"persistent_sessions":[7,9]})"));
    EXPECT_EQ(keys(), (std::vector<std::string>{"A_7", "A_9"}));
    EXPECT_EQ(page->nextTerminalId(), 10);
}

TEST_F(TabsFixture, NewTerminalAndActiveSessionFollowTheSelectedTab) {
    open();
    EXPECT_EQ(call("new_terminal", std::string(R"({"id":"B","password":"pw","connToken":"tok"})")), json(nullptr));
    EXPECT_EQ(keys(), (std::vector<std::string>{"A_1", "B_2"}));
    EXPECT_EQ(call("active_session", std::string("A")), json(false));
    EXPECT_EQ(call("active_session", std::string("B")), json(true));
    // A "new_terminal" for an existing key selects it instead of adding.
    EXPECT_EQ(call("new_terminal", std::string(R"({"id":"A","terminalId":1})")), json(nullptr));
    EXPECT_EQ(tabs->length(), 2);
    EXPECT_EQ(tabs->state().selected, 0);
    EXPECT_EQ(call("active_session", std::string("A")), json(true));
    // Secrets of method arguments stay out of the log.
    for (const auto& l : host.logs) {
        EXPECT_EQ(l.find("pw\\\""), std::string::npos) << l;
        EXPECT_EQ(l.find("tok"), std::string::npos) << l;
    }
    EXPECT_TRUE(logged("[Remote Terminal] call new_terminal with args "));
}

TEST_F(TabsFixture, ClosingTabsKeepsOrClosesTerminalsByThePersistenceRules) {
    struct Case {
        bool persistent;
        std::vector<std::string> closedAfterFirst, closedAfterSecond;
    };
    const std::vector<Case> cases = {
        {false, {"closeTerminal A_1"}, {"closeTerminal A_1", "closeTerminal A_2"}},
        {true, {"closeTerminal A_1"}, {"closeTerminal A_1"}},
    };
    for (const auto& c : cases) {
        host = FakeHost();
        tabs = std::make_shared<DesktopTabController>(DesktopTabType::terminal, scheduler);
        host.persistent["A"] = c.persistent;
        host.openTerminals = {{"A", 1}, {"A", 2}};
        open();
        page->addNewTerminalForCurrentPeer();
        auto closes = [&] {
            std::vector<std::string> out;
            for (const auto& l : host.calls)
                if (l.starts_with("closeTerminal")) out.push_back(l);
            return out;
        };
        ui_engine::spawn(page->closeTab("A_1"));
        settle();
        EXPECT_EQ(closes(), c.closedAfterFirst) << c.persistent;
        EXPECT_EQ(keys(), (std::vector<std::string>{"A_2"}));
        ui_engine::spawn(page->closeTab("A_2"));
        settle();
        EXPECT_EQ(closes(), c.closedAfterSecond) << c.persistent;
        EXPECT_EQ(tabs->length(), 0);
        EXPECT_EQ(host.calls.back(), "closeWindow");
    }
}

TEST_F(TabsFixture, AuditCancelAndWindowCloseKeepTheirRules) {
    host.persistent["A"] = true;
    host.openTerminals = {{"A", 1}, {"A", 2}, {"A", 3}};
    open();
    page->addNewTerminalForCurrentPeer();
    page->addNewTerminalForCurrentPeer();
    host.auditCancels = true;
    ui_engine::spawn(page->closeTab("A_2"));
    settle();
    EXPECT_EQ(tabs->length(), 3);
    host.auditCancels = false;

    // The confirmation is asked unless the option is "N".
    host.confirmAnswer = false;
    auto answer = ui_engine::spawn(page->handleWindowCloseButton());
    settle();
    EXPECT_EQ(*answer, false);
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "confirm"), 1);
    EXPECT_EQ(tabs->length(), 3);
    host.options["enable-confirm-closing-tabs"] = "N";
    answer = ui_engine::spawn(page->handleWindowCloseButton());
    settle();
    EXPECT_EQ(*answer, true);
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "confirm"), 1);
    EXPECT_EQ(tabs->length(), 0);
    // A whole-window close keeps every terminal of a persistent session.
    EXPECT_EQ(host.openTerminals.size(), 3u);
    EXPECT_TRUE(page->closingWindow());
}

TEST_F(TabsFixture, BatchCloseWaitsAtMostFourSeconds) {
    struct SlowHost : FakeHost {
        ui_engine::Scheduler* s = nullptr;
        QCoro::Task<> closeTerminal(std::string, int) override { co_await ui_engine::sleep_for(*s, std::chrono::seconds(60)); }
    };
    SlowHost slow;
    slow.s = &scheduler;
    slow.persistent["A"] = false;
    slow.openTerminals = {{"A", 1}};
    page = std::make_unique<TerminalTabPage>(slow, scheduler, tabs, json{{"id", "A"}});
    auto done = ui_engine::spawn(page->closeAllTabs());
    scheduler.advance(std::chrono::milliseconds(3990));
    EXPECT_FALSE(*done);
    scheduler.advance(std::chrono::milliseconds(20));
    EXPECT_TRUE(*done);
    EXPECT_NE(std::find(slow.logs.begin(), slow.logs.end(), "[TerminalTabPage] Session cleanup timed out for batch close"),
              slow.logs.end());
    scheduler.advance(std::chrono::minutes(2));
}

TEST_F(TabsFixture, WindowKeysFollowTheTable) {
    open();
    page->addNewTerminalForCurrentPeer();  // A_2, selected
    struct Case {
        TerminalWindowKey key;
        bool consumed;
        int tabsAfter;
        int selectedAfter;
    };
    auto k = [](int key, bool command, bool alt = false, bool shift = false) {
        TerminalWindowKey e;
        e.key = key;
        e.command = command;
        e.alt = alt;
        e.shift = shift;
        return e;
    };
    TerminalWindowKey up = k(Qt::Key_T, true);
    up.down = false;
    const std::vector<Case> cases = {
        {k(Qt::Key_1, true), true, 2, 0},
        {k(Qt::Key_Left, false, true), true, 2, 0},  // on the first tab: consumed, nothing changes
        {k(Qt::Key_Right, false, true), true, 2, 1},
        {k(Qt::Key_Right, false, true), true, 2, 1},
        {k(Qt::Key_3, true), false, 2, 1},            // no third tab: passes on
        {k(Qt::Key_T, true, false, true), false, 2, 1},  // Shift+Command+T is not the key
        {up, false, 2, 1},
        {k(Qt::Key_T, true, true), true, 3, 2},  // Alt+Command+T still opens a tab
        {k(Qt::Key_X, true), false, 3, 2},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(page->handleKeyEvent(cases[i].key), cases[i].consumed) << i;
        settle();
        EXPECT_EQ(tabs->length(), cases[i].tabsAfter) << i;
        EXPECT_EQ(tabs->state().selected, cases[i].selectedAfter) << i;
    }
    EXPECT_TRUE(page->handleKeyEvent(k(Qt::Key_W, true)));
    settle();
    EXPECT_EQ(tabs->length(), 2);
    EXPECT_TRUE(page->handleKeyEvent(k(Qt::Key_W, true)));
    settle();
    EXPECT_EQ(tabs->length(), 1);
    EXPECT_FALSE(page->handleKeyEvent(k(Qt::Key_W, true)));  // the last tab stays
    settle();
    EXPECT_EQ(tabs->length(), 1);
}

TEST_F(TabsFixture, KeepSessionsSwitchFlipsThePeersOption) {
    host.persistent["A"] = false;
    open();
    EXPECT_FALSE(page->keepSessionsSwitch("A_1"));
    page->toggleKeepSessions("A_1");
    EXPECT_TRUE(page->keepSessionsSwitch("A_1"));
    EXPECT_FALSE(page->keepSessionsSwitch("bad"));
}

struct NoticeFixture : TabsFixture {
    void SetUp() override {
        host.persistent["A"] = false;
        host.openTerminals = {{"A", 1}, {"A", 2}};
        open();
        page->addNewTerminalForCurrentPeer();
    }
    void write(const std::string& key, const std::string& text) {
        auto& p = pageOf(key);
        ASSERT_TRUE(p.blocked) << key;
        p.blocked(text);
    }
    void press(bool positive) {
        ui_engine::spawn(positive ? page->positiveAction() : page->negativeAction());
        settle();
    }
};

TEST_F(NoticeFixture, TheOptionDecidesTheNoticesButtons) {
    struct Case {
        std::string option;
        int shown;
        bool asks;
    };
    for (const Case& c : std::vector<Case>{{"", 1, true}, {"Y", 1, false}, {"N", 0, false}}) {
        host.options["allow-terminal-clipboard-write"] = c.option;
        host.noticesShown = 0;
        page->notice().clear();
        write("A_1", "hi");
        EXPECT_EQ(host.noticesShown, c.shown) << c.option;
        if (c.shown) {
            EXPECT_EQ(host.shown->asksPermission, c.asks) << c.option;
        }
    }
}

TEST_F(NoticeFixture, EnableCopiesTheNewestWriteStoresYesAndCloses) {
    write("A_1", "first");
    write("A_2", "second");
    EXPECT_EQ(host.noticesShown, 1);
    press(true);
    EXPECT_EQ(host.clipboard, (std::vector<std::string>{"second"}));
    EXPECT_EQ(host.options["allow-terminal-clipboard-write"], "Y");
    EXPECT_EQ(host.noticesClosed, 1);
    EXPECT_FALSE(page->notice().isVisible());
}

// The tab menu's "New tab" adds a terminal for that tab's peer, then clears
// the toast layer: an open clipboard notice goes with it.
TEST_F(NoticeFixture, NewTabFromTheTabMenuClosesAnOpenNotice) {
    write("A_1", "hi");
    ASSERT_EQ(host.noticesShown, 1);
    const int tabs = page->tabs().length();
    page->newTabFromMenu("A_2");
    settle();
    EXPECT_EQ(page->tabs().length(), tabs + 1);
    EXPECT_EQ(host.noticesClosed, 1);
    EXPECT_FALSE(page->notice().isVisible());
    page->newTabFromMenu("bad");  // no peer: nothing
    EXPECT_EQ(page->tabs().length(), tabs + 1);
}

TEST_F(NoticeFixture, FailuresKeepTheNoticeOpen) {
    write("A_1", "x");
    host.optionError = "disk full";
    press(true);  // the text got through, the option did not
    EXPECT_TRUE(logged("[TerminalTabPage] Failed to complete terminal clipboard write: disk full"));
    EXPECT_TRUE(page->notice().actionsEnabled());
    press(false);
    EXPECT_TRUE(logged("[TerminalTabPage] Failed to save terminal clipboard permission: disk full")) << ::testing::PrintToString(host.logs);
    EXPECT_TRUE(page->notice().actionsEnabled());
    // The session's clipboard permission goes off while the notice is open.
    host.optionError.reset();
    host.clipboard.clear();
    host.clipboardAllowed["A"] = false;
    press(true);
    EXPECT_TRUE(host.clipboard.empty());
    EXPECT_NE(host.options["allow-terminal-clipboard-write"], "Y");
    EXPECT_TRUE(page->notice().isVisible());
    press(false);  // "Decline" stores "N"
    EXPECT_EQ(host.options["allow-terminal-clipboard-write"], "N");
    EXPECT_FALSE(page->notice().isVisible());
}

TEST_F(NoticeFixture, TabRemovalAndPermissionsDecideTheNotice) {
    write("A_2", "x");
    ui_engine::spawn(page->closeTab("A_1"));
    settle();
    EXPECT_TRUE(page->notice().isVisible());
    ui_engine::spawn(page->closeTab("A_2"));
    settle();
    EXPECT_FALSE(page->notice().isVisible());
    EXPECT_EQ(host.noticesClosed, 1);

    host.clipboardAllowed["A"] = false;
    open();
    page->notice().clear();
    host.noticesShown = 0;
    host.openTerminals = {{"A", 1}};
    write("A_1", "x");
    EXPECT_EQ(host.noticesShown, 0);
}

TEST_F(NoticeFixture, WithoutAWayToAskTabsGetNoBlockedCallback) {
    host.canConfigure = false;
    page->addNewTerminalForCurrentPeer();
    EXPECT_FALSE(pageOf("A_3").blocked);
    host.options["allow-terminal-clipboard-write"] = "Y";
    page->addNewTerminalForCurrentPeer();
    EXPECT_TRUE(pageOf("A_4").blocked);
}

TEST(TerminalNoticeCoordinatorTest, BusyDropsWritesAndClaimsOnce) {
    TerminalClipboardNoticeCoordinator<int> c;
    auto yes = [](const int&) { return true; };
    EXPECT_TRUE(c.recordBlocked(yes, "", 1, "a"));
    auto claimed = c.claimCurrentAction();
    ASSERT_TRUE(claimed);
    EXPECT_FALSE(c.claimCurrentAction());
    EXPECT_FALSE(c.recordBlocked(yes, "", 2, "b"));
    EXPECT_EQ(c.current()->text, "a");
    c.releaseAction();
    EXPECT_FALSE(c.recordBlocked(yes, "Y", 2, "b"));  // the open notice keeps asking for the permission
    EXPECT_TRUE(c.current()->asksPermission);
    EXPECT_TRUE(c.currentForSource(2));
    EXPECT_FALSE(c.currentForSource(1));
    EXPECT_TRUE(c.beginClose());
    c.clear();
    EXPECT_FALSE(c.beginClose());
}

}  // namespace
}  // namespace app
