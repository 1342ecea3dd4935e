/*
 * Checks how client records are read from JSON and how ServerModel keeps its client list, tabs,
 * password text and window in step with the core. Events are fed to the model directly, while
 * polling and timers move only when a test runs the manual scheduler. Results are read from the
 * model's public fields and from the call logs of the fake core and host. Both logs are shared by
 * all models of one test, so tests clear them before the step they want to measure.
 */
#include "models/server_model.h"

#include <gtest/gtest.h>

#include "fake_cm.h"
#include "ui_engine/task_result.h"
#include "models/chat_model.h"

namespace app::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// Builds an event in which each value is a string, ids and flags too: "id" is "1", "close" is
// "false", and "client" holds a whole record as JSON text inside the JSON.
json evt(std::initializer_list<std::pair<const std::string, std::string>> fields) {
    json j = json::object();
    for (const auto& [k, v] : fields) j[k] = v;
    return j;
}

// clientJson writes the full set of keys, which lets the loops below drop or spoil one at a time:
// three keys may be absent, the other 18 must be there with the right type.
TEST(Client, DecodesDefaultsAndRejectsMissingOrMistypedKeys) {
    auto full = json::parse(clientJson(7, "111", true));
    auto ok = Client::fromJson(full);
    ASSERT_TRUE(ok);
    // The reverse conversion writes the 21 keys in the table's order.
    auto back = (*ok)->toJson();
    std::vector<std::string> keys;
    for (auto it = back.begin(); it != back.end(); ++it) keys.push_back(it.key());
    std::vector<std::string> want;
    for (auto it = full.begin(); it != full.end(); ++it) want.push_back(it.key());
    std::sort(want.begin(), want.end());
    // A copy is sorted, since the checks on the first and last key below need the order in which
    // toJson wrote them.
    auto sortedKeys = keys;
    std::sort(sortedKeys.begin(), sortedKeys.end());
    EXPECT_EQ(keys.size(), 21u);
    EXPECT_EQ(sortedKeys, want);
    EXPECT_EQ(keys.front(), "id");
    EXPECT_EQ(keys.back(), "incoming_voice_call");

    // The full record already holds false, "" and false for these keys, so all three checks apply
    // whichever key was dropped.
    for (const char* optionalKey : {"is_terminal", "avatar", "privacy_mode"}) {
        json j = full;
        j.erase(optionalKey);
        auto c = Client::fromJson(j);
        ASSERT_TRUE(c) << optionalKey;
        EXPECT_FALSE((*c)->isTerminal);
        EXPECT_EQ((*c)->avatar, "");
        EXPECT_FALSE((*c)->privacyMode);
    }
    for (auto it = full.begin(); it != full.end(); ++it) {
        const std::string key = it.key();
        if (key == "is_terminal" || key == "avatar" || key == "privacy_mode") continue;
        json missing = full;
        missing.erase(key);
        EXPECT_FALSE(Client::fromJson(missing)) << "without " << key;
        json wrong = full;
        // The record holds numbers, booleans and strings, so an array is the wrong type for each
        // key.
        wrong[key] = json::array();
        EXPECT_FALSE(Client::fromJson(wrong)) << "mistyped " << key;
    }
}

// Most rows set two neighbouring flags, and the earlier one wins: file transfer before camera,
// camera before terminal, terminal before port forward. With none of them set the client is a
// remote one.
TEST(Client, KindFollowsTheFlagsInOrder) {
    struct Case {
        const char* extra;
        ClientType type;
    } cases[] = {
        {R"({})", ClientType::remote},
        {R"({"is_file_transfer":true,"is_view_camera":true})", ClientType::file},
        {R"({"is_view_camera":true,"is_terminal":true})", ClientType::camera},
        {R"({"is_terminal":true,"port_forward":"22"})", ClientType::terminal},
        {R"({"port_forward":"localhost:22"})", ClientType::portForward},
    };
    for (const auto& c : cases) {
        auto client = Client::fromJsonText(clientJson(1, "p", true, c.extra));
        ASSERT_TRUE(client) << c.extra;
        EXPECT_EQ(toString((*client)->type()), toString(c.type)) << c.extra;
    }
    EXPECT_EQ(getLoginDialogTag(42), "LOGIN42");
}

// CmFixture is a base class, so its services exist before the models built on them and outlive
// them at teardown.
class ServerModelTest : public ::testing::Test, public CmFixture {
protected:
    std::unique_ptr<ServerModel> model = std::make_unique<ServerModel>(services);
    ChatModel chat{services, "sid"};
    std::vector<std::string> dismissed;
    void SetUp() override {
        // The two models reach each other through functions that hand out a pointer and pass no
        // ownership. dismissDialog just notes the tag, which shows which login dialog the model
        // wanted closed.
        model->chatModel = [this] { return &chat; };
        model->dismissDialog = [this](const std::string& tag) { dismissed.push_back(tag); };
        chat.serverModel = [this] { return model.get(); };
    }
    void add(int id, const std::string& peer, bool authorized, const std::string& extra = "") {
        model->addConnection(evt({{"name", "add_connection"}, {"client", clientJson(id, peer, authorized, extra)}}));
    }
};

TEST_F(ServerModelTest, EmptyTicksCloseTheWindowOnceOnTheThirteenth) {
    // The first tick runs at once on the next turn, then one every 500 ms.
    scheduler.advance(500ms * 11);
    // Ticks fall at 0, 500, ... 5500 ms, which makes 12, and each hides the window; the one at
    // 6000 ms is the thirteenth.
    EXPECT_EQ(host.count("hide"), 12u);
    EXPECT_EQ(host.count("close"), 0u);
    scheduler.advance(500ms);
    EXPECT_EQ(host.count("close"), 1u);
    scheduler.advance(500ms * 10);
    EXPECT_EQ(host.count("close"), 1u);  // later empty ticks do not close again

    // A client in between resets the count.
    ServerModel fresh(services);
    // The fixture's own model still ticks on this host, but it has closed once and won't again, so
    // a close counted from here on comes from `fresh`.
    host.calls.clear();
    // Eleven empty ticks, two short of closing.
    scheduler.advance(500ms * 10);
    fresh.clients.push_back(*Client::fromJsonText(clientJson(1, "p", true)));
    scheduler.advance(500ms);
    EXPECT_EQ(fresh.emptyTicks, 0);
    fresh.clients.clear();
    // Twelve empty ticks after the reset still don't close. Had the eleven earlier ones counted
    // on, the second of these would have.
    scheduler.advance(500ms * 12);
    EXPECT_EQ(host.count("close"), 0u);
    scheduler.advance(500ms);
    EXPECT_EQ(host.count("close"), 1u);
}

TEST_F(ServerModelTest, TimerStopsWhenClosedAndSlowTicksDoNotOverlap) {
    core.scheduler = &scheduler;
    core.statusDelay = 2000ms;
    // Ticks fall due nine times from 0 to 4000 ms. As a new poll waits for the running one, they
    // can start only near 0, 2000 and 4000 ms.
    scheduler.advance(500ms * 8);  // 4 s: each status answer takes 2 s
    const auto polls = std::count(core.calls.begin(), core.calls.end(), "main_get_connect_status");
    EXPECT_LE(polls, 3);  // at most one running at a time (the start tick and the periodic ones)
    model->close();
    core.calls.clear();
    // Also long enough for an answer still pending at the close to arrive; it must not start
    // another poll.
    scheduler.advance(10s);
    EXPECT_EQ(std::count(core.calls.begin(), core.calls.end(), "main_get_connect_status"), 0);
}

// The password is shown when the service isn't stopped, the method allows a temporary one and
// approval isn't by click alone; otherwise a dash stands in its place. An empty method counts as
// "use-both-passwords".
TEST_F(ServerModelTest, PasswordShowsDashAndLengthChangesRenew) {
    struct Case {
        const char* stop;
        const char* method;
        const char* approve;
        const char* shown;
    } cases[] = {
        {"", "use-both-passwords", "", "123456"},
        {"Y", "use-both-passwords", "", "-"},
        {"", "use-permanent-password", "", "-"},
        {"", "use-temporary-password", "click", "-"},
        {"", "", "password", "123456"},
    };
    EXPECT_EQ(model->verificationMethod(), "use-both-passwords");
    EXPECT_EQ(model->temporaryPasswordLength(), "6");
    for (const auto& c : cases) {
        // A new model for each row, so that no text or option read for the row before carries
        // over.
        ServerModel m(services);
        core.options = {{"stop-service", c.stop}, {"verification-method", c.method}, {"approve-mode", c.approve}};
        // The fake core answers without suspending, so the update is complete when spawn returns
        // and no scheduler turn is needed.
        ui_engine::spawn(m.updatePasswordModel());
        EXPECT_EQ(m.passwordText, c.shown) << "[" << c.stop << "/" << c.method << "/" << c.approve << "] approve=" << m.approveMode << " method=" << m.storedVerificationMethod;
        m.close();
    }
    core.options = {{"temporary-password-length", "8"}, {"verification-method", "odd"}};
    core.calls.clear();
    ui_engine::spawn(model->updatePasswordModel());
    EXPECT_EQ(model->temporaryPasswordLength(), "8");
    EXPECT_EQ(model->verificationMethod(), "use-both-passwords");
    EXPECT_EQ(std::count(core.calls.begin(), core.calls.end(), "main_update_temporary_password"), 0);  // first read
    // Now 8 is known from the read before, so 10 is a change and asks the core for a new password,
    // once.
    core.options["temporary-password-length"] = "10";
    ui_engine::spawn(model->updatePasswordModel());
    EXPECT_EQ(std::count(core.calls.begin(), core.calls.end(), "main_update_temporary_password"), 1);
    // An empty password keeps "Generating ..." until one exists.
    ServerModel waiting(services);
    // Default options allow a temporary password, so the empty answer gives the waiting text and
    // not the dash.
    core.password.clear();
    core.options.clear();
    ui_engine::spawn(waiting.updatePasswordModel());
    EXPECT_EQ(waiting.passwordText, "Generating ...");
    waiting.close();
}

TEST_F(ServerModelTest, AddConnectionCases) {
    add(1, "111", false);
    ASSERT_EQ(model->clients.size(), 1u);
    EXPECT_EQ(model->tabController.length(), 1);
    // The waiting record is authorised in place: same tab, minimise timer, login dialog closed.
    add(1, "111", true, R"({"privacy_mode":true})");
    EXPECT_EQ(model->clients.size(), 1u);
    EXPECT_EQ(model->tabController.length(), 1);
    EXPECT_TRUE(model->clients[0]->authorized);
    EXPECT_TRUE(model->clients[0]->privacyMode);
    EXPECT_EQ(dismissed, std::vector<std::string>{"LOGIN1"});
    ASSERT_TRUE(model->cmHiddenTimer);
    // The timer has to fire within these three seconds, and one time only.
    scheduler.advance(3s);
    EXPECT_EQ(host.count("minimize"), 1u);
    // A listed authorised id only takes privacy mode.
    add(1, "111", true, R"({"privacy_mode":false,"name":"other"})");
    EXPECT_FALSE(model->clients[0]->privacyMode);
    EXPECT_EQ(model->clients[0]->name, "User 111");
    // A later record that says unauthorised doesn't take the authorisation back.
    add(1, "111", false, R"({"privacy_mode":true})");
    EXPECT_TRUE(model->clients[0]->authorized);
    EXPECT_EQ(model->tabController.length(), 1);

    // A new connection of a peer replaces its ended one, after its tab was added.
    model->onClientRemove(evt({{"id", "1"}, {"close", "false"}}));
    EXPECT_TRUE(model->clients[0]->disconnected);
    EXPECT_EQ(model->tabController.length(), 1);
    // Same peer, new id: the list stays at one entry, and the tab key, which is the id as text,
    // goes from "1" to "2".
    add(2, "111", false);
    ASSERT_EQ(model->clients.size(), 1u);
    EXPECT_EQ(model->clients[0]->id, 2);
    EXPECT_EQ(model->tabController.state().tabs[0].key, "2");

    // Bad JSON changes nothing.
    model->addConnection(evt({{"client", "{"}}));
    EXPECT_EQ(model->clients.size(), 1u);
}

// "close" decides what an ended connection leaves behind: with "false" the record stays, marked
// disconnected; with "true" it goes together with its tab, also when it was marked before.
TEST_F(ServerModelTest, OnClientRemoveCases) {
    add(1, "111", true);
    add(2, "222", true);
    int notified = 0;
    model->listeners.add([&] { ++notified; });
    model->onClientRemove(evt({{"id", "9"}, {"close", "true"}}));
    EXPECT_EQ(notified, 1);  // an unknown id still notifies
    EXPECT_EQ(model->clients.size(), 2u);
    model->onClientRemove(evt({{"id", "1"}, {"close", "false"}}));
    EXPECT_TRUE(model->clientById(1)->disconnected);
    model->onClientRemove(evt({{"id", "1"}, {"close", "true"}}));
    ASSERT_EQ(model->clients.size(), 1u);
    EXPECT_EQ(model->tabController.state().tabs[0].key, "2");
    host.calls.clear();
    // The scheduler isn't run in this test, so the hide comes from removing the last client and
    // not from an empty tick.
    model->onClientRemove(evt({{"id", "2"}, {"close", "true"}}));
    EXPECT_EQ(host.count("hide"), 1u);
}

TEST_F(ServerModelTest, AnIncomingVoiceCallBringsEvenAHiddenManagerForward) {
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "hide_cm" : "shown");
        model->hideCm = hidden;
        // On the second pass id 1 is already listed with its call flag set; the manager must still
        // come forward again.
        add(1, "111", true);
        // Lets work queued by the add finish first, so that the cleared log can't pick up its
        // calls.
        scheduler.run_ready();
        host.calls.clear();
        model->updateVoiceCallState(evt({{"client", clientJson(1, "111", true, R"({"incoming_voice_call":true})")}}));
        EXPECT_EQ(host.count("on_top"), 0u) << "brought forward before the next turn";
        scheduler.run_ready();
        EXPECT_TRUE(model->clients[0]->incomingVoiceCall);
        EXPECT_EQ(host.count("on_top"), 1u);
    }
}

TEST_F(ServerModelTest, SendLoginResponseAndCloseAll) {
    add(1, "111", false);
    add(2, "222", false);
    model->sendLoginResponse(model->clients[0]);
    EXPECT_TRUE(model->clients[0]->authorized);
    // Ends unauthorised connections as well, in list order, and empties list and tabs without
    // waiting for a removal event.
    ui_engine::spawn(model->closeAll());
    EXPECT_TRUE(model->clients.empty());
    EXPECT_EQ(model->tabController.length(), 0);
    std::vector<std::string> want = {"cm_login_res 1 true", "cm_close_connection 1", "cm_close_connection 2"};
    std::vector<std::string> got;
    // rfind at position 0 tests for a prefix, which leaves out lines such as "main_set_option
    // ...". No polling line gets in either, as the scheduler isn't run.
    for (const auto& c : core.calls)
        if (c.rfind("cm_", 0) == 0) got.push_back(c);
    EXPECT_EQ(got, want);
}

// The switch writes the opposite of the stored value. On is "Y" in both builds; off is "" in the
// standard one and "N" in a custom client.
TEST_F(ServerModelTest, NumericPasswordSwitchWritesTheBuildsOffText) {
    struct Case {
        bool custom;
        bool stored;
        const char* written;
    } cases[] = {
        {false, false, "Y"},
        {false, true, ""},
        {true, false, "Y"},
        {true, true, "N"},
    };
    for (const auto& c : cases) {
        core.customClient = c.custom;
        model->allowNumericOneTimePassword = c.stored;
        core.calls.clear();
        ui_engine::spawn(model->switchAllowNumericOneTimePassword());
        // The whole log is compared, so the switch must make exactly one recorded call.
        EXPECT_EQ(core.calls, (std::vector<std::string>{std::string("main_set_option allow-numeric-one-time-password=") +
                                                        c.written}))
            << "custom " << c.custom << " stored " << c.stored;
    }
}

}  // namespace
}  // namespace app::testing
