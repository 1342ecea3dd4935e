#include <gtest/gtest.h>

#include "models/ffi_model.h"
#include "models/terminal_connection_manager.h"
#include "terminal_fakes.h"

namespace app::testing {
namespace {

std::string screen(TerminalModel& m) {
    std::string out;
    auto& b = m.terminal().buffer();
    for (int i = 0; i < b.lineCount(); ++i) {
        auto t = b.lineText(i);
        if (!t.empty()) out += t + "|";
    }
    return out;
}

struct TerminalModelTest : ::testing::Test, TerminalHarness {
    std::shared_ptr<TerminalModel> m = model(3);
    void layOut() {
        m->terminal().resize(100, 30, 8, 16);
        frame();
    }
    nlohmann::json opened(nlohmann::json extra = nlohmann::json::object()) {
        nlohmann::json e = {{"type", "opened"}, {"success", true}};
        e.update(extra);
        return e;
    }
};

TEST_F(TerminalModelTest, TheSessionKeepsItsTerminalsInRegistrationOrderAndDisposesThemAll) {
    model(9);
    model(2);
    model(3);  // registered again: keeps its first place
    std::vector<int> order;
    for (const auto& [id, terminal] : ffi->terminalModels) order.push_back(id);
    EXPECT_EQ(order, (std::vector<int>{3, 9, 2}));
    ffi->unregisterTerminalModel(9);
    model(9);
    order.clear();
    for (const auto& [id, terminal] : ffi->terminalModels) order.push_back(id);
    EXPECT_EQ(order, (std::vector<int>{3, 2, 9}));
    auto closing = ffi->terminalModels;
    auto closed = ui_engine::spawn(ffi->close());
    settle();
    EXPECT_TRUE(*closed);
    EXPECT_TRUE(ffi->terminalModels.empty());
    for (const auto& [id, terminal] : closing) EXPECT_TRUE(terminal->disposed()) << id;
}

TEST_F(TerminalModelTest, ValueReadersFollowTheirFallbacks) {
    struct Row { nlohmann::json evt; int id; bool success; std::string line; };
    const std::vector<Row> rows = {
        {{{"terminal_id", 5}, {"success", "TRUE"}}, 5, true, ""},
        {{{"terminal_id", "12"}, {"success", true}}, 12, true, ""},
        {{{"terminal_id", "x1"}, {"success", 1}}, 0, false, "Failed to parse terminal_id as integer: x1. Expected a numeric string."},
        {{{"terminal_id", 1.5}, {"success", "no"}}, 0, false, "Unexpected terminal_id type: double, value: 1.5. Expected int or String."},
        {{{"success", false}}, 0, false, "Event does not contain terminal_id"},
    };
    for (const auto& r : rows) {
        std::vector<std::string> lines;
        auto say = [&](const std::string& l) { lines.push_back(l); };
        EXPECT_EQ(TerminalModel::getTerminalIdFromEvt(r.evt, say), r.id) << r.evt.dump();
        EXPECT_EQ(TerminalModel::getSuccessFromEvt(r.evt, say), r.success) << r.evt.dump();
        if (!r.line.empty()) {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.front(), "[TerminalModel] " + r.line);
        }
    }
    EXPECT_EQ(TerminalModel::getExitCodeFromEvt({{"exit_code", "3"}}), 3);
    EXPECT_EQ(TerminalModel::getExitCodeFromEvt(nlohmann::json::object()), 0);
}

TEST_F(TerminalModelTest, DataEventsDecodeByTheirEncodingAndCarrySplitCharacters) {
    layOut();
    event(opened());
    struct Row { nlohmann::json evt; std::string shown; };
    const std::vector<Row> rows = {
        {{{"type", "data"}, {"data", "aGk="}}, "hi"},
        {{{"type", "data"}, {"data", "hi!"}}, "hi!"},
        {{{"type", "data"}, {"data", {104, 105}}}, "hi"},
        // The stated encoding holds: plain "done" stays "done".
        {{{"type", "data"}, {"data", "done"}, {"data_encoding", "utf8"}}, "done"},
        {{{"type", "data"}, {"data", "ZG9uZQ=="}, {"data_encoding", "base64"}}, "done"},
        // Not canonical (unpadded, stray bits, padding inside, another
        // alphabet): the text itself.
        {{{"type", "data"}, {"data", "aGk"}}, "aGk"},
        {{{"type", "data"}, {"data", "aGl="}}, "aGl="},
        {{{"type", "data"}, {"data", "aR=="}}, "aR=="},
        {{{"type", "data"}, {"data", "aG==aGk="}}, "aG==aGk="},
        {{{"type", "data"}, {"data", "aGk_"}}, "aGk_"},
        {{{"type", "data"}, {"data", "aA=="}}, "h"},
        {{{"type", "data"}, {"data", "aGVsbG8gd29ybGQh"}}, "hello world!"},
    };
    for (const auto& r : rows) {
        m->terminal().write("\x1b[2J\x1b[H");
        event(r.evt);
        EXPECT_EQ(screen(*m), r.shown + "|") << r.evt.dump();
    }
    // "é" split over two events, and "€" in three.
    m->terminal().write("\x1b[2J\x1b[H");
    for (auto bytes : {std::vector<int>{0xC3}, {0xA9, 0xE2}, {0x82}, {0xAC}}) event({{"type", "data"}, {"data", bytes}});
    EXPECT_EQ(screen(*m), "\xc3\xa9\xe2\x82\xac|");
    // A type that is not text is logged, never a crash.
    event({{"type", 5}});
    EXPECT_TRUE(logged("type is not a text"));
    event({{"type", "data"}, {"data", {{"a", 1}}}});
    EXPECT_TRUE(logged("[TerminalModel] Unknown data type: Map"));
}

TEST_F(TerminalModelTest, OpenCloseAndErrorsWriteTheirLines) {
    layOut();
    event({{"type", "opened"}, {"success", false}, {"message", "no shell"}});
    EXPECT_EQ(screen(*m), "Failed to open terminal: no shell|");
    EXPECT_FALSE(m->terminalOpened());
    event({{"type", "error"}});
    EXPECT_NE(screen(*m).find("Terminal error: Unknown error|"), std::string::npos);
    event({{"type", "opened"}, {"success", "TRUE"}});
    EXPECT_TRUE(m->terminalOpened());
    bool closedCalled = false;
    m->onTerminalClosed = [&] { closedCalled = true; };
    event({{"type", "closed"}, {"exit_code", 3}});
    EXPECT_NE(screen(*m).find("Terminal closed with exit code: 3|"), std::string::npos);
    EXPECT_FALSE(m->terminalOpened());
    EXPECT_TRUE(closedCalled);
    // Not mine.
    event({{"type", "opened"}, {"success", true}, {"terminal_id", 7}});
    EXPECT_FALSE(m->terminalOpened());
}

TEST_F(TerminalModelTest, OpenTimesOutAfterFiveSecondsAndResizeWaitsForItsAnswer) {
    terminalCore.hang = {"open", "resize"};
    terminalCore.errors["resize"] = "peer busy";
    ui_engine::spawn(m->openTerminal());
    settle();
    EXPECT_EQ(terminalCore.calls, (std::vector<std::string>{"open 3 24x80"}));
    scheduler.advance(std::chrono::milliseconds(5000));
    settle();
    EXPECT_TRUE(logged("[TerminalModel] Error calling sessionOpenTerminal: sessionOpenTerminal timed out after 5 seconds"));
    layOut();
    EXPECT_EQ(screen(*m), "Failed to open terminal: Connection timeout|");
    event(opened());
    m->terminal().resize(90, 20, 8, 16);
    // A resize has no time limit: its failure is the core's own, when it comes.
    scheduler.advance(std::chrono::milliseconds(5000));
    settle();
    EXPECT_FALSE(logged("[TerminalModel] Error resizing terminal: "));
    scheduler.advance(std::chrono::minutes(1));
    settle();
    EXPECT_TRUE(logged("[TerminalModel] Error resizing terminal: peer busy"));
    // Invalid sizes are refused before any call.
    const auto before = terminalCore.calls.size();
    m->terminal().onResize(0, 20, 8, 16);
    m->terminal().onResize(80, 20, 8, 0);
    EXPECT_EQ(terminalCore.calls.size(), before);
    EXPECT_TRUE(logged("[TerminalModel] Invalid terminal dimensions: 80x20 (pixel: 8x0)"));
}

TEST_F(TerminalModelTest, OutputBeforeTheViewIsHeldToTheLast8192Units) {
    event({{"type", "data"}, {"data", std::string(10000, 'a')}, {"data_encoding", "utf8"}});
    EXPECT_EQ(m->bufferedOutputLength(), 8192u);
    for (int i = 0; i < 3; ++i) event({{"type", "data"}, {"data", std::string(4000, 'b')}, {"data_encoding", "utf8"}});
    EXPECT_EQ(m->bufferedOutputLength(), 8000u);
    layOut();
    EXPECT_TRUE(m->viewReady());
    EXPECT_TRUE(logged("[TerminalModel] Flushing 8000 buffered chars (2 chunks)"));
    EXPECT_EQ(m->bufferedOutputLength(), 0u);
}

TEST_F(TerminalModelTest, InputWaitsForOpenInOrderAndIsBounded) {
    m->terminal().textInput("a");
    m->terminal().textInput("b");
    EXPECT_TRUE(terminalCore.calls.empty());
    layOut();
    event(opened());
    m->terminal().textInput("c");
    settle();
    EXPECT_EQ(terminalCore.calls, (std::vector<std::string>{"input 3 a", "input 3 b", "input 3 c"}));
    // Replies the emulator makes while replaying output never reach the peer.
    terminalCore.calls.clear();
    event(opened({{"message", "Reconnected to existing terminal with pending output"}}));
    event({{"type", "data"}, {"data", "\x1b[6n"}, {"data_encoding", "utf8"}});
    EXPECT_TRUE(terminalCore.calls.empty());
    event({{"type", "data"}, {"data", "\x1b[6n"}, {"data_encoding", "utf8"}});
    ASSERT_EQ(terminalCore.calls.size(), 1u);
    EXPECT_EQ(terminalCore.calls[0].rfind("input 3 \x1b[", 0), 0u);
    // A closed terminal buffers up to 1 MiB, then drops with a notice.
    event({{"type", "closed"}, {"exit_code", 0}});
    const std::string mib(512 * 1024, 'x');
    m->terminal().textInput(mib);
    m->terminal().textInput(mib);
    m->terminal().textInput("y");
    EXPECT_EQ(m->bufferedInputBytes(), 1024u * 1024u);
    EXPECT_NE(screen(*m).find("[Input dropped"), std::string::npos);
}

TEST_F(TerminalModelTest, PasteFramesForBracketedModeAndModifiersApplyOnce) {
    layOut();
    event(opened());
    event({{"type", "data"}, {"data", "\x1b[?2004h"}, {"data_encoding", "utf8"}});
    ui_engine::spawn(m->pasteText("ls\x1b[201~x"));
    settle();
    EXPECT_EQ(terminalCore.calls.back(), "input 3 \x1b[200~lsx\x1b[201~");
    bool armed = true;
    int applied = 0;
    m->isCtrlModifierActive = [&] { return armed; };
    m->onCtrlModifierApplied = [&] { ++applied, armed = false; };
    m->terminal().textInput("c");
    m->terminal().textInput("c");
    settle();
    EXPECT_EQ(terminalCore.calls.back(), "input 3 c");
    EXPECT_EQ(terminalCore.calls[terminalCore.calls.size() - 2], "input 3 \x03");
    EXPECT_EQ(applied, 1);
}

TEST_F(TerminalModelTest, KeptTerminalsAreRestoredBoundedAndOnlyWithoutTabs) {
    layOut();
    auto other = model(4);
    nlohmann::json kept = {4, 9, "10", 0, -2, 2147483647LL, 2147483646LL};
    for (int i = 100; i < 140; ++i) kept.push_back(i);
    event(opened({{"persistent_sessions", kept}}));
    ASSERT_EQ(windowCalls.size(), 1u);
    std::vector<int> ids = {9, 2147483646};
    for (int i = 100; i < 130; ++i) ids.push_back(i);
    nlohmann::ordered_json arg = {{"peer_id", "123456789"}, {"persistent_sessions", ids}};
    EXPECT_EQ(windowCalls[0], "7 restore_terminal_sessions " + arg.dump());
}

TEST_F(TerminalModelTest, CloseOnlyWhenOpenAndReadyReopensWithForce) {
    int notified = 0;
    m->addListener([&] { ++notified; });
    ui_engine::spawn(m->closeTerminal());
    settle();
    EXPECT_TRUE(terminalCore.calls.empty());
    EXPECT_EQ(notified, 0);
    layOut();
    event(opened());
    notified = 0;
    terminalCore.hang = {"close"};
    ui_engine::spawn(m->closeTerminal());
    scheduler.advance(std::chrono::milliseconds(3000));
    settle();
    EXPECT_TRUE(logged("sessionCloseTerminal timed out after 3 seconds"));
    EXPECT_FALSE(m->terminalOpened());
    EXPECT_EQ(notified, 1);
    // The session's peer information reopens every registered terminal.
    terminalCore.calls.clear();
    m->onReady();
    settle();
    EXPECT_EQ(terminalCore.calls, (std::vector<std::string>{"open 3 30x100"}));
}

TEST_F(TerminalModelTest, ClipboardWritesAskThePermissionOfTheSession) {
    layOut();
    event(opened());
    std::vector<std::string> blocked;
    m->onClipboardWriteBlocked = [&](const std::string& t) { blocked.push_back(t); };
    event({{"type", "data"}, {"data", "\x1b]52;c;aGk=\x07"}, {"data_encoding", "utf8"}});
    EXPECT_EQ(blocked, (std::vector<std::string>{"hi"}));
    core.answers["main_get_local_option allow-terminal-clipboard-write"] = "Y";
    event({{"type", "data"}, {"data", "\x1b]52;c;aGk=\x07"}, {"data_encoding", "utf8"}});
    settle();
    EXPECT_EQ(clipboard.value, "hi");
    (*ffi->ffiModel->permissions)["clipboard"] = false;
    clipboard.value.clear();
    event({{"type", "data"}, {"data", "\x1b]52;c;aGk=\x07"}, {"data_encoding", "utf8"}});
    settle();
    EXPECT_EQ(clipboard.value, "");
}

TEST(TerminalConnectionManager, SharesOneSessionPerPeerWithACount) {
    TerminalHarness h;
    TerminalConnectionManager manager(h.services);
    auto a = manager.getConnection("111", {});
    auto b = manager.getConnection("111", {});
    EXPECT_EQ(a, b);
    EXPECT_EQ(manager.getTerminalCount("111"), 2);
    EXPECT_EQ(a->connType, ConnType::terminal);
    EXPECT_EQ(h.registry.find<FFI>("terminal_111"), a);
    manager.releaseConnection("111");
    EXPECT_TRUE(manager.hasConnection("111"));
    EXPECT_EQ(manager.getTerminalCount("111"), 1);
    manager.releaseConnection("111");
    h.settle();
    EXPECT_FALSE(manager.hasConnection("111"));
    EXPECT_EQ(manager.getTerminalCount("111"), 0);
    EXPECT_EQ(h.registry.find<FFI>("terminal_111"), nullptr);
    EXPECT_TRUE(h.core.called("session_close"));
    // A session closed elsewhere is replaced, with a fresh count.
    auto c = manager.getConnection("222", {});
    manager.getConnection("222", {});
    c->closed = true;
    EXPECT_FALSE(manager.hasConnection("222"));
    auto d = manager.getConnection("222", {});
    EXPECT_NE(c, d);
    EXPECT_EQ(manager.getTerminalCount("222"), 1);
}

}  // namespace
}  // namespace app::testing
