// The stand-in core steered by a scenario and recording to a call-log file,
// seen through the real bridge as App sees it: answers that take turns and run
// out, errors, environment answers, events after a call or a delay, masked
// call-log lines, and the environment seam that only a sandbox honours.

#include <fstream>
#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "generated_bridge/kestrova_impl.h"
#include "native_core/native_core.h"
#include "native_core/scenario.h"
#include "core_fixture.h"
#include "test_support.h"
#include "testkit/sandbox.h"

namespace {

using namespace app::bridge;
using namespace std::chrono_literals;
using bridge_test::await;
using bridge_test::run_until;
using native_core::NativeCore;

class ScenarioCore : public bridge_test::CoreThroughBridge {
protected:
    void apply(const std::string& text) {
        auto s = native_core::parse_scenario(text);
        ASSERT_TRUE(s) << s.error();
        native_core::apply_scenario(core(), *s);
    }
    std::string option() {
        auto r = impl_->mainGetOptionSync("k");
        return r ? *r : "error: " + r.error().message;
    }
    std::vector<nlohmann::json> log_lines(const std::filesystem::path& file) {
        std::vector<nlohmann::json> out;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            auto j = nlohmann::json::parse(line, nullptr, false);
            EXPECT_FALSE(j.is_discarded()) << line;
            out.push_back(j);
        }
        return out;
    }
};

TEST_F(ScenarioCore, ScriptedAnswersTakeTurnsRunOutAndGiveWayToTheHandler) {
    apply(R"({"answers": [
        {"call": "main_get_option_sync", "value": "first", "times": 2},
        {"call": "main_get_option_sync", "error": {"code": "BROKEN", "message": "scripted failure"}, "times": 1},
        {"call": "main_get_option_sync", "value": "later", "times": 1},
        {"call": "main_get_option", "value": "async answer", "delay_ms": 30}
    ]})");
    EXPECT_EQ(option(), "first");
    EXPECT_EQ(option(), "first");
    EXPECT_EQ(option(), "error: scripted failure");
    EXPECT_EQ(option(), "later");
    EXPECT_EQ(option(), "") << "the scripts ran out: the store answers again";

    auto async = await(impl_->mainGetOption("k"));
    ASSERT_TRUE(async && *async) << "no answer";
    EXPECT_EQ(**async, "async answer");
}

TEST_F(ScenarioCore, ThePeerMemberSetsTheDisplaysAndIsReadStrictly) {
    apply(R"({"peer": {"displays": [[320, 200]], "frame_interval_ms": 0}})");
    auto id = QUuid::createUuid();
    ASSERT_TRUE(impl_->sessionAddSync(id, "31", false, false, false, false, false, "", false, "", false, std::nullopt, ""));
    std::string info;
    auto items = impl_->sessionStart(id, "31");
    items.listen([&](EventToUI&& item) {
        if (auto* e = item.get<EventToUI::Event>(); e != nullptr && e->field0.find("\"peer_info\"") != std::string::npos) info = e->field0;
    });
    ASSERT_TRUE(run_until([&] { return !info.empty(); }));
    EXPECT_NE(info.find(R"(\"width\":320)"), std::string::npos) << info;
    for (const char* bad : {R"({"peer": []})", R"({"peer": {"displays": []}})", R"({"peer": {"displays": [[0, 10]]}})",
                            R"({"peer": {"displays": [[10]]}})", R"({"peer": {"frame_interval_ms": -1}})",
                            R"({"peer": {"faults": {"short_frames": "yes"}}})", R"({"peer": {"faults": {"slow": true}}})",
                            R"({"peer": {"colour": 1}})"}) {
        EXPECT_FALSE(native_core::parse_scenario(bad)) << bad;
    }
    ASSERT_TRUE(await(impl_->sessionClose(id)));
}

TEST_F(ScenarioCore, EnvironmentAnswersComeFromTheProcessUnlessAScenarioSetsThem) {
    {
        testkit::ScopedEnv off("DISABLE_KESTROVA_RESTORE_WINDOW_POSITION", std::nullopt);
        EXPECT_EQ(*impl_->mainGetEnv(), "");
    }
    {
        testkit::ScopedEnv on("DISABLE_KESTROVA_RESTORE_WINDOW_POSITION", "1");
        EXPECT_EQ(*impl_->mainGetEnv(), "1");
    }
    // The setter reaches the process environment, where App clears the flag again.
    {
        testkit::ScopedEnv admin("IS_TERMINAL_ADMIN", std::nullopt);
        ASSERT_TRUE(impl_->mainSetEnv());
        ASSERT_NE(std::getenv("IS_TERMINAL_ADMIN"), nullptr);
        EXPECT_STREQ(std::getenv("IS_TERMINAL_ADMIN"), "Y");
    }
    // An override answers for its key only, whatever the process has.
    testkit::ScopedEnv unset("DISABLE_KESTROVA_RESTORE_WINDOW_POSITION", std::nullopt);
    apply(R"({"env": {"DISABLE_KESTROVA_RESTORE_WINDOW_POSITION": "yes", "IS_TERMINAL_ADMIN": ""}})");
    EXPECT_EQ(*impl_->mainGetEnv(), "yes");
    testkit::ScopedEnv admin("IS_TERMINAL_ADMIN", std::nullopt);
    ASSERT_TRUE(impl_->mainSetEnv());
    EXPECT_EQ(std::getenv("IS_TERMINAL_ADMIN"), nullptr) << "an overridden key stays out of the process environment";
    core().reset();
    EXPECT_EQ(*impl_->mainGetEnv(), "") << "a reset drops the overrides";
}

TEST_F(ScenarioCore, EventsArriveAfterTheirCallOrDelay) {
    apply(R"({"events": [
        {"stream": "global", "role": "main", "event": {"name": "theme", "dark": "dark"}, "after_call": "start_global_event_stream"},
        {"stream": "global", "role": "cm", "event": {"name": "never"}},
        {"stream": "global", "event": "{\"name\":\"late\"}", "after_ms": 150},
        {"stream": "session", "peer": "555", "event": {"name": "msgbox", "type": "error"}, "after_call": "session_start"},
        {"stream": "session", "peer": "666", "event": {"name": "other peer"}, "after_call": "session_start"}
    ]})");
    std::vector<std::string> global;
    auto stream = impl_->startGlobalEventStream("main");
    stream.listen([&](std::string&& s) { global.push_back(nlohmann::json::parse(s)["name"]); });
    ASSERT_TRUE(run_until([&] { return global.size() == 2; }));
    EXPECT_EQ(global, (std::vector<std::string>{"theme", "late"}));

    auto id = QUuid::createUuid();
    ASSERT_TRUE(impl_->sessionAddSync(id, "555", false, false, false, false, false, "", false, "", false, std::nullopt, ""));
    std::vector<std::string> session;
    auto items = impl_->sessionStart(id, "555");
    items.listen([&](EventToUI&& item) {
        if (auto* e = item.get<EventToUI::Event>(); e != nullptr && e->field0 != "close") {
            session.push_back(nlohmann::json::parse(e->field0)["name"]);
        }
    });
    // The peer's opening events end with "cursor_id"; the injected box comes after them.
    ASSERT_TRUE(run_until([&] { return std::count(session.begin(), session.end(), "msgbox") >= 2; }));
    auto cursorId = std::find(session.begin(), session.end(), "cursor_id");
    ASSERT_NE(cursorId, session.end());
    EXPECT_NE(std::find(session.begin(), cursorId, "peer_info"), cursorId);
    EXPECT_NE(std::find(cursorId, session.end(), "msgbox"), session.end()) << "an event after the call follows the call's own first items";
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(std::count(session.begin(), session.end(), "other peer"), 0);
    EXPECT_EQ(std::count(global.begin(), global.end(), "never"), 0);
    ASSERT_TRUE(await(impl_->sessionClose(id)));
}

TEST_F(ScenarioCore, TheOnlineSetDecidesWhichAskedPeersAreOnline) {
    std::vector<nlohmann::json> answers;
    auto stream = impl_->startGlobalEventStream("main");
    stream.listen([&](std::string&& s) {
        auto e = nlohmann::json::parse(s);
        if (e["name"] == "callback_query_onlines") answers.push_back(e);
    });
    const std::vector<std::string> asked{"111", "222", "333"};
    ASSERT_TRUE(await(impl_->queryOnlines(asked)));
    ASSERT_TRUE(run_until([&] { return answers.size() == 1; }));
    EXPECT_EQ(answers[0]["onlines"], "111,222,333") << "without a set every peer is online";
    EXPECT_EQ(answers[0]["offlines"], "");
    apply(R"({"onlines": ["222"]})");
    ASSERT_TRUE(await(impl_->queryOnlines(asked)));
    ASSERT_TRUE(run_until([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers[1]["onlines"], "222");
    EXPECT_EQ(answers[1]["offlines"], "111,333");
    for (const char* bad : {R"({"onlines": "222"})", R"({"onlines": [222]})"}) EXPECT_FALSE(native_core::parse_scenario(bad)) << bad;
}

TEST_F(ScenarioCore, ADiscoveryPassAddsTheFoundPeersAfterItsSearch) {
    apply(R"({"peer_lists": {"lan": [{"id": "100"}]},
        "discover": {"after_ms": 100, "peers": [{"id": "200", "alias": "lab", "platform": "Windows"}, {"id": "100", "platform": "Linux"}]},
        "builtin_options": {"hide-username-on-card": "Y"}})");
    std::vector<nlohmann::json> loads;
    auto stream = impl_->startGlobalEventStream("main");
    stream.listen([&](std::string&& s) {
        auto e = nlohmann::json::parse(s);
        if (e["name"] == "load_lan_peers") loads.push_back(e);
    });
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(await(impl_->mainDiscover()));
    ASSERT_TRUE(run_until([&] { return loads.size() == 1; }));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms) << "the search takes its time";
    EXPECT_EQ(loads[0]["ids"], "200,100") << "found peers come first, each once";
    auto peers = nlohmann::json::parse(loads[0]["peers"].get<std::string>());
    ASSERT_EQ(peers.size(), 2u);
    EXPECT_EQ(peers[0]["alias"], "lab");
    EXPECT_EQ(peers[0]["platform"], "Windows");
    EXPECT_EQ(peers[1]["platform"], "Linux");
    EXPECT_EQ(impl_->mainGetBuildinOption("hide-username-on-card").value_or(""), "Y");
}

TEST_F(ScenarioCore, TheCachesAreFilesOfTheUsersOwn) {
    const auto file = home() / "Library/Preferences/com.pellwin.Kestrova/group_cache.json";
    auto loaded = await(impl_->mainLoadGroup());
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ(**loaded, "") << "nothing cached yet";
    ASSERT_TRUE(await(impl_->mainSaveGroup(R"({"peers":[]})")));
    std::filesystem::perms mode = std::filesystem::status(file).permissions();
    EXPECT_EQ(mode, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    loaded = await(impl_->mainLoadGroup());
    EXPECT_EQ(**loaded, R"({"peers":[]})");
    ASSERT_TRUE(await(impl_->mainClearGroup()));
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(ScenarioCore, TheCallLogFileHasOneMaskedLinePerCallWhileTheProcessRuns) {
    testkit::TempDir dir;
    auto file = dir.path() / "calls.jsonl";
    ASSERT_TRUE(core().set_call_log_file(file.string()));
    ASSERT_TRUE(impl_->mainGetOptionSync("theme"));
    // Read before anything is closed: every line is already in the file.
    auto lines = log_lines(file);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], nlohmann::json::parse(R"({"call":"main_get_option_sync","kind":"sync","args":{"key":"theme"}})"));

    ASSERT_TRUE(await(impl_->sendUrlScheme("kestrova://connection/new/1?password=pw-secret&relay")));
    auto id = QUuid::createUuid();
    ASSERT_TRUE(impl_->sessionAddSync(id, "77", false, false, false, false, false, "", false, "pw-secret", false,
                                      std::string("tok-secret"), ""));
    ASSERT_TRUE(await(impl_->mainSetOption("note", R"({"type":1,"password":"pw-secret","token":"tok-secret"})")));
    ASSERT_TRUE(await(impl_->mainSetPermanentPasswordWithResult("pw-secret")));
    ASSERT_TRUE(await(impl_->sessionClose(id)));
    lines = log_lines(file);
    ASSERT_EQ(lines.size(), 6u);
    std::ifstream in(file);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all.find("pw-secret"), std::string::npos) << all;
    EXPECT_EQ(all.find("tok-secret"), std::string::npos) << all;
    EXPECT_EQ(lines[1]["args"]["url"], "kestrova://connection/new/1?password=***&relay");
    EXPECT_EQ(lines[2]["call"], "session_add_sync");
    EXPECT_EQ(lines[2]["args"]["id"], "77");
    EXPECT_EQ(lines[2]["args"]["password"], "***");
    EXPECT_EQ(lines[2]["args"]["connToken"], "***");
    EXPECT_EQ(lines[3]["args"]["value"], R"({"type":1,"password":"***","token":"***"})");
    EXPECT_EQ(lines[4]["args"]["password"], "***");

    ASSERT_TRUE(core().set_call_log_file(""));
    ASSERT_TRUE(impl_->mainGetOptionSync("theme"));
    EXPECT_EQ(log_lines(file).size(), 6u) << "stopped";
    EXPECT_FALSE(core().set_call_log_file((dir.path() / "no" / "such" / "dir").string()));
}

TEST_F(ScenarioCore, TheCallLogMasksTheValueOfEverySecretOptionAndSecretCall) {
    testkit::TempDir dir;
    auto file = dir.path() / "calls.jsonl";
    ASSERT_TRUE(core().set_call_log_file(file.string()));
    auto id = QUuid::createUuid();
    ASSERT_TRUE(impl_->sessionAddSync(id, "77", false, false, false, false, false, "", false, "", false, std::nullopt, ""));
    auto answered = [](auto task) { EXPECT_TRUE(await(std::move(task))) << "no answer in time"; };
    struct Row {
        std::function<void()> call;
        std::string logged;  // the value as the log shows it
    };
    const std::vector<Row> rows = {
        {[&] { answered(impl_->mainSetLocalOption("access_token", "s3cret")); }, "***"},
        {[&] { answered(impl_->mainSetOption("os-password", "s3cret")); }, "***"},
        {[&] { answered(impl_->mainSetUserDefaultOption("unlock-pin", "s3cret")); }, "***"},
        {[&] { answered(impl_->setLocalUiOption("proxy_password", "s3cret")); }, "***"},
        {[&] { answered(impl_->mainSetPeerOption("77", "os-password", "s3cret")); }, "***"},
        {[&] { answered(impl_->sessionPeerOption(id, "os-password", "s3cret")); }, "***"},
        {[&] { answered(impl_->mainSetCommon("bot", "s3cret")); }, "***"},
        {[&] { answered(impl_->sessionInputOsPassword(id, "s3cret")); }, "***"},
        {[&] { answered(impl_->mainHandleWaylandScreencastRestoreToken("s3cret")); }, "***"},
        {[&] { answered(impl_->mainSetLocalOption("access_token", "")); }, ""},
        // Whole words only: a codec is no code, a theme no secret.
        {[&] { answered(impl_->mainSetOption("enable-hwcodec", "Y")); }, "Y"},
        {[&] { answered(impl_->mainSetLocalOption("theme", "dark")); }, "dark"},
    };
    for (const auto& row : rows) row.call();
    auto lines = log_lines(file);
    ASSERT_EQ(lines.size(), rows.size() + 1);
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& args = lines[i + 1]["args"];
        EXPECT_EQ(args.value("value", args.value("v", std::string("(none)"))), rows[i].logged) << lines[i + 1].dump();
    }
    ASSERT_TRUE(core().set_call_log_file(""));
}

TEST_F(ScenarioCore, TheEnvironmentSeamIsHonouredOnlyInASandboxAndABadFileChangesNothing) {
    testkit::TempDir dir;
    auto good = dir.path() / "good.json";
    auto bad = dir.path() / "bad.json";
    auto calls = dir.path() / "calls.jsonl";
    std::ofstream(good) << R"({"answers": [{"call": "main_get_option_sync", "value": "from the file"}]})";
    std::ofstream(bad) << R"({"answers": [{"call": "main_get_option_sync", "value": "half"}, {"call": "nope", "value": 1}]})";
    testkit::ScopedEnv log_env(native_core::kCallLogVariable, calls.string());

    {
        testkit::ScopedEnv no_root("KESTROVA_ROOT", std::nullopt);
        testkit::ScopedEnv scenario(native_core::kScenarioVariable, good.string());
        testing::internal::CaptureStderr();
        native_core::use_environment_seams(core());
        auto said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("KESTROVA_STANDIN_SCENARIO is ignored: it is honoured only with KESTROVA_ROOT set"), std::string::npos) << said;
        EXPECT_NE(said.find("KESTROVA_STANDIN_CALL_LOG is ignored"), std::string::npos) << said;
        EXPECT_EQ(option(), "");
        EXPECT_FALSE(std::filesystem::exists(calls));
    }
    {
        testkit::ScopedEnv scenario(native_core::kScenarioVariable, bad.string());
        testing::internal::CaptureStderr();
        native_core::use_environment_seams(core());
        auto said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("scenario not used, the core keeps its defaults: " + bad.string() + ": answers[1].call"), std::string::npos) << said;
        EXPECT_EQ(option(), "") << "nothing of a bad file is used";
    }
    core().reset();
    std::filesystem::remove(calls);
    {
        testkit::ScopedEnv scenario(native_core::kScenarioVariable, good.string());
        testing::internal::CaptureStderr();
        native_core::use_environment_seams(core());
        auto said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("[stand-in core] WARN answering from the scenario " + good.string()), std::string::npos) << said;
        EXPECT_NE(said.find("[stand-in core] WARN writing every call to " + calls.string()), std::string::npos) << said;
        EXPECT_EQ(option(), "from the file");
        ASSERT_EQ(log_lines(calls).size(), 1u);
    }
}

}  // namespace
