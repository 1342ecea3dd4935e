/*
 * Runs a ChatModel and a ServerModel that reach each other through callbacks, on a fake core, a
 * fake host and a scheduler the tests turn by hand. A received text is a coroutine, so a test
 * spawns chat.receive() and usually runs the scheduler before it looks at the stored messages, the
 * selected tab or the unread counts. What the models send out is read back from the call lists of
 * the fakes, as strings in the order they were made.
 */
#include "models/chat_model.h"

#include <gtest/gtest.h>

#include "fake_cm.h"
#include "ui_engine/task_result.h"
#include "models/server_model.h"

namespace app::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// The id still matters in one respect: -1 stands apart from the others, so {"p", -1} and {"p", 3}
// differ while {"p", 3} and {"p", 9} match. That lets a peer that comes back under a new id find
// its conversation again.
TEST(MessageKey, EqualityAndHashIgnoreTheConnectionId) {
    MessageKeyHash h;
    struct Case {
        MessageKey a, b;
        bool equal;
    } cases[] = {
        {{"p", 3}, {"p", 9}, true},
        {{"p", -1}, {"p", -1}, true},
        {{"p", -1}, {"p", 3}, false},
        {{"p", 3}, {"q", 3}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.peerId << c.a.connId << c.b.peerId << c.b.connId;
        // Hashes are compared for equal keys only. Unequal keys may collide, so a different hash
        // cannot be demanded of them.
        if (c.equal) {
            EXPECT_EQ(h(c.a), h(c.b));
        }
    }
}

// The services come from the CmFixture base, which is constructed before the members, so both
// models can be built from them in their initializers.
class ChatTest : public ::testing::Test, public CmFixture {
protected:
    ServerModel server{services};
    ChatModel chat{services, "session-1"};
    // Wires the models to each other after both exist. The callbacks hand out raw pointers to
    // members of the fixture, so neither model may be used beyond the test.
    void SetUp() override {
        chat.serverModel = [this] { return &server; };
        chat.peerId = [] { return std::string("999"); };
        chat.peerUserName = [] { return std::string("peer user"); };
        server.chatModel = [this] { return &chat; };
    }
    // The third argument of clientJson marks the client as authorized.
    void add(int id, const std::string& peer) {
        server.addConnection(json{{"client", clientJson(id, peer, true)}});
    }
    // Gives 0 for a conversation that does not exist as well as for an empty one. Since keys
    // ignore which connection they name, {"111", 5} and {"111", 6} count the same messages.
    std::size_t count(const MessageKey& k) {
        const MessageBody* b = chat.body(k);
        return b ? b->chatMessages.size() : 0;
    }
};

TEST_F(ChatTest, ReconnectKeepsTheConversationUnderTheNewConnectionId) {
    chat.isConnManager = true;
    add(5, "111");
    ui_engine::spawn(chat.receive(5, "hello"));
    scheduler.run_ready();
    ASSERT_EQ(count({"111", 5}), 1u);
    // The id and the close flag travel as strings in this event. Removing the client must leave
    // its messages behind, or the next add would have nothing to re-key.
    server.onClientRemove(json{{"id", "5"}, {"close", "true"}});
    add(6, "111");  // the new tab re-keys the stored conversation
    ASSERT_EQ(chat.messages().size(), 1u);
    EXPECT_EQ(chat.messages()[0].first.connId, 6);
    EXPECT_EQ(chat.currentKey.connId, 6);
    // A text for a connection that is gone opens nothing and files nothing.
    ui_engine::spawn(chat.receive(5, "late"));
    EXPECT_EQ(count({"111", 6}), 1u);
    // Sending goes to the current connection.
    chat.send(ChatMessage{"  hi there \n", chat.me, {}, "none"});
    EXPECT_EQ(core.calls.back(), "cm_send_chat 6 hi there");
    // The newest message is at the front, so this is the sent text, stored as trimmed as it went
    // out, with "hello" behind it.
    EXPECT_EQ(chat.body({"111", 6})->chatMessages.front().text, "hi there");
}

TEST_F(ChatTest, UnreadRulesOfTheConnectionManager) {
    chat.isConnManager = true;
    add(1, "111");
    add(2, "222");  // tab of 2 selected
    scheduler.run_ready();
    // Typing in another client's chat: the count rises, the selection stays.
    chat.inputHasFocus = true;
    ui_engine::spawn(chat.receive(1, "a"));
    scheduler.run_ready();
    EXPECT_EQ(server.clientById(1)->unreadChatMessageCount.get(), 1);
    // The selection is an index into the tabs, not a connection id: client 1 is tab 0 and client 2
    // is tab 1.
    EXPECT_EQ(server.tabController.state().selected, 1);
    // Not typing: the manager switches to that client's tab.
    chat.inputHasFocus = false;
    ui_engine::spawn(chat.receive(1, "b"));
    scheduler.run_ready();
    EXPECT_EQ(server.tabController.state().selected, 0);
}

TEST_F(ChatTest, AHiddenManagerIsShownForATextAndOpensOnTheClientsTab) {
    chat.isConnManager = true;
    server.hideCm = true;
    add(1, "111");
    add(2, "222");  // tab of 2 selected
    scheduler.run_ready();
    // Drops whatever the set-up made the host do, so that the list compared below holds just the
    // calls caused by the text.
    host.calls.clear();
    ui_engine::spawn(chat.receive(1, "psst"));
    scheduler.run_ready();
    EXPECT_EQ(count({"111", 1}), 1u);
    // Shown first, then the chat beside the card, then brought to the front.
    const std::vector<std::string> want = {"show", "resize 700x490", "on_top"};
    EXPECT_EQ(host.calls, want);
    EXPECT_TRUE(chat.isShowCMSidePage());
    EXPECT_EQ(server.tabController.state().selected, 0);
    // The text lands in a chat that is now open on the selected tab, so it does not count as
    // unread.
    EXPECT_EQ(server.clientById(1)->unreadChatMessageCount.get(), 0);
    // A text for a connection that is gone still shows the window, and nothing else.
    host.calls.clear();
    ui_engine::spawn(chat.receive(5, "late"));
    scheduler.run_ready();
    EXPECT_EQ(host.calls, std::vector<std::string>{"show"});
}

TEST_F(ChatTest, InputKeysAndTrimming) {
    // With this key a text goes out as session_send_chat and without a connection id, unlike the
    // cm_send_chat of the manager.
    chat.currentKey = {"999", ChatModel::clientModeID};
    struct Case {
        std::string text;
        bool enter, shift, consumed;
        const char* sent;
    } cases[] = {
        {"", true, false, true, nullptr},          // Enter on an empty input does nothing
        {"line", true, true, false, nullptr},      // Shift+Enter reaches the field
        {"line", false, false, false, nullptr},    // other keys pass
        {"  spaced  ", true, false, true, "session_send_chat spaced"},
        {"   ", true, false, true, nullptr},       // blank after trimming: neither sent nor stored
    };
    for (const auto& c : cases) {
        // Cleared for each case, so a size of 1 means that this case sent exactly one command.
        core.calls.clear();
        chat.inputText = c.text;
        EXPECT_EQ(chat.handleInputKey(c.enter, c.shift), c.consumed) << c.text;
        if (c.sent) {
            ASSERT_EQ(core.calls.size(), 1u);
            EXPECT_EQ(core.calls[0], c.sent);
            EXPECT_TRUE(chat.inputText.empty());
        } else {
            EXPECT_TRUE(core.calls.empty()) << c.text;
        }
    }
    // Of the five cases only "  spaced  " is stored.
    EXPECT_EQ(count({"999", -1}), 1u);
}

TEST_F(ChatTest, SecondSidePageToggleWhileOneRunsIsRefused) {
    chat.isConnManager = true;
    // Records the call first and then sleeps for 50 ms, which holds a toggle open long enough for
    // another to arrive in the middle of it.
    struct SlowHost : FakeCmHost {
        ui_engine::Scheduler* s = nullptr;
        QCoro::Task<> showAndResizeTopRight(int w, int h) override {
            calls.push_back("resize " + std::to_string(w) + "x" + std::to_string(h));
            co_await ui_engine::sleep_for(*s, 50ms);
        }
    } slow;
    slow.s = &scheduler;
    auto svc = std::make_shared<CmServices>(CmServices{core, scheduler, slow});
    ChatModel cm(svc, "s");
    cm.isConnManager = true;
    auto first = ui_engine::spawn(cm.toggleCMSidePage());
    auto second = ui_engine::spawn(cm.toggleCMSidePage());
    // The refusal must be there before the clock moves: the second toggle does not wait for the
    // first. The outer dereference below opens the optional result, giving the bool.
    ASSERT_TRUE(second->has_value());
    EXPECT_FALSE(**second);
    scheduler.advance(50ms);
    EXPECT_TRUE(cm.isShowCMSidePage());
    EXPECT_EQ(slow.calls, std::vector<std::string>{"resize 700x490"});
    // The first toggle has finished, so this one is accepted and closes the page. The window goes
    // from 700, a card of 300 beside a page of 400, back to 300.
    ui_engine::spawn(cm.toggleCMSidePage());
    scheduler.advance(50ms);
    EXPECT_FALSE(cm.isShowCMSidePage());
    EXPECT_EQ(slow.calls.back(), "resize 300x490");
}

TEST_F(ChatTest, ConversationsKeepTheirNewestMessages) {
    MessageBody body;
    // Inserts ten more than are kept. New messages enter at the front and the surplus leaves at
    // the back, so "0" to "9" are gone and "10" is the oldest left.
    for (std::size_t i = 0; i < MessageBody::kKeptMessages + 10; ++i) body.insert(ChatMessage{std::to_string(i), {}, {}, "none"});
    ASSERT_EQ(body.chatMessages.size(), MessageBody::kKeptMessages);
    EXPECT_EQ(body.chatMessages.front().text, std::to_string(MessageBody::kKeptMessages + 9));
    EXPECT_EQ(body.chatMessages.back().text, "10");
}

TEST_F(ChatTest, VoiceCallIncomingOnlyInTheConnectionManager) {
    chat.onVoiceCallIncoming();
    EXPECT_EQ(chat.voiceCallStatus.get(), VoiceCallStatus::notStarted);
    chat.onVoiceCallWaiting();
    EXPECT_EQ(chat.voiceCallStatus.get(), VoiceCallStatus::waitingForResponse);
    // The same event that was ignored above now takes effect, and it replaces the waiting state.
    chat.isConnManager = true;
    chat.onVoiceCallIncoming();
    EXPECT_EQ(chat.voiceCallStatus.get(), VoiceCallStatus::incoming);
}

}  // namespace
}  // namespace app::testing
