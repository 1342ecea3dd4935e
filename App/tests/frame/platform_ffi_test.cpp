#include "common/platform_ffi.h"

#include <gtest/gtest.h>

#include "common/log_redaction.h"

#include "common/common.h"
#include "fake_frame_core.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using testing::TestEngine;

EventHandler recorder(std::vector<std::string>& log, std::string tag) {
    return [&log, tag](GlobalEvent event) {
        log.push_back(tag + ":" + event.value("name", ""));
        return []() -> QCoro::Task<HandlerError> { co_return HandlerError{}; }();
    };
}

struct BoundEngine : TestEngine {
    explicit BoundEngine(std::string role = "main") {
        auto done = ui_engine::spawn(context->platformFFI().init(std::move(role)));
        run();
    }
    PlatformFFI& ffi() { return context->platformFFI(); }
    void deliver(const std::string& text) {
        core().streams.at(0)(text);
        run();
    }
};

TEST(PlatformFFIInit, ConnectionManagerInitialisesTheCmSideFirst) {
    TestEngine e;
    e.context->values().desktopType = DesktopType::cm;
    auto done = ui_engine::spawn(e.context->platformFFI().init("cm"));
    e.run();
    EXPECT_EQ(e.core().log, (std::vector<std::string>{"start_global_event_stream cm", "cm_init",
                                                      "main_device_id 00000000-0000-4000-8000-000000000001",
                                                      "main_device_name test-mac", "main_set_home_dir",
                                                      "main_init /home/user/Documents"}));
    EXPECT_FALSE(e.context->platformFFI().isMain());
}

TEST(PlatformFFIInit, AMissingFrameReaderStopsInitButNotTheWindow) {
    TestEngine e;
    e.process->frameReaderPresent = false;
    auto done = ui_engine::spawn(e.context->platformFFI().init("main"));
    e.run();
    EXPECT_TRUE(*done);
    EXPECT_TRUE(e.process->cores.empty());
    EXPECT_EQ(e.context->core(), nullptr);
    EXPECT_TRUE(e.logHas("initialize failed: Failed to lookup symbol 'session_get_rgba'"));
    EXPECT_FALSE(e.context->platformFFI().getRgba("id", 0, 16).has_value());
}

TEST(PlatformFFIInit, FailuresOfLaterStepsAreLoggedAndStopTheRest) {
    TestEngine e;
    e.process->platform.documents = std::unexpected(std::string("no home"));
    auto done = ui_engine::spawn(e.context->platformFFI().init("file transfer"));
    e.run();
    EXPECT_TRUE(e.logHas("Failed to get documents directory: no home"));
    EXPECT_EQ(e.core().log.back(), "main_init");  // empty application directory, still initialised

    TestEngine f;
    f.process->presetAnswers.clear();
    f.process->bridgeFails = true;
    auto done2 = ui_engine::spawn(f.context->platformFFI().init("main"));
    f.run();
    EXPECT_TRUE(f.logHas("initialize failed: the core has no register_post_message"));

    TestEngine g;
    g.process->presetErrors["main_device_name test-mac"] = "core busy";
    auto done3 = ui_engine::spawn(g.context->platformFFI().init("main"));
    g.run();
    EXPECT_TRUE(g.logHas("initialize failed: core busy"));
    auto& log = g.core().log;
    EXPECT_EQ(std::find(log.begin(), log.end(), "main_set_home_dir"), log.end());
}

TEST(PlatformFFIHandlers, RegisterReplaceAndOrder) {
    BoundEngine e;
    std::vector<std::string> log;
    EXPECT_TRUE(e.ffi().registerEventHandler("peers", "a", recorder(log, "a")));
    EXPECT_TRUE(e.ffi().registerEventHandler("peers", "b", recorder(log, "b")));
    EXPECT_FALSE(e.ffi().registerEventHandler("peers", "a", recorder(log, "a2")));  // kept the first
    e.deliver(R"({"name":"peers"})");
    EXPECT_EQ(log, (std::vector<std::string>{"a:peers", "b:peers"}));
    log.clear();
    EXPECT_TRUE(e.ffi().registerEventHandler("peers", "a", recorder(log, "a2"), /*replace=*/true));
    e.deliver(R"({"name":"peers"})");
    EXPECT_EQ(log, (std::vector<std::string>{"a2:peers", "b:peers"}));  // a keeps its place
    EXPECT_TRUE(e.logHas("registerEventHandler peers a"));
}

TEST(PlatformFFIHandlers, UnclaimedEventsGoToTheFallback) {
    BoundEngine e;
    std::vector<std::string> log;
    e.deliver(R"({"name":"nobody"})");  // no fallback yet: dropped silently
    e.ffi().setEventCallback(recorder(log, "fallback"));
    e.ffi().registerEventHandler("gone", "x", recorder(log, "x"));
    e.ffi().unregisterEventHandler("gone", "x");
    e.deliver(R"({"name":"gone"})");
    e.deliver(R"({"other":1})");
    e.ffi().setEventCallback(recorder(log, "second"));  // replaces
    e.deliver(R"({"name":"nobody"})");
    EXPECT_EQ(log, (std::vector<std::string>{"fallback:gone", "fallback:", "second:nobody"}));
}

TEST(PlatformFFIHandlers, AHandlerMayUnregisterItselfWhileItsEventIsHandled) {
    BoundEngine e;
    std::vector<std::string> log;
    e.ffi().registerEventHandler("once", "self", [&](GlobalEvent) {
        log.push_back("self");
        e.ffi().unregisterEventHandler("once", "self");
        e.ffi().unregisterEventHandler("once", "next");  // the next one still runs for this event
        return []() -> QCoro::Task<HandlerError> { co_return HandlerError{}; }();
    });
    e.ffi().registerEventHandler("once", "next", recorder(log, "next"));
    e.deliver(R"({"name":"once"})");
    e.deliver(R"({"name":"once"})");
    EXPECT_EQ(log, (std::vector<std::string>{"self", "next:once"}));
}

TEST(PlatformFFIHandlers, FailuresAreLoggedAndTheStreamGoesOn) {
    BoundEngine e;
    std::vector<std::string> log;
    e.ffi().registerEventHandler("bad", "fails", [](GlobalEvent) -> QCoro::Task<HandlerError> {
        co_return HandlerError{"handler broke"};
    });
    e.ffi().registerEventHandler("bad", "after", recorder(log, "after"));
    e.ffi().setEventCallback(recorder(log, "fallback"));
    e.deliver(R"({"name":"bad"})");
    e.deliver("not json");
    e.deliver("[1,2]");
    e.deliver(R"({"name":"fine"})");
    EXPECT_TRUE(e.logHas("json.decode fail(): handler broke"));
    EXPECT_EQ(std::count_if(e.process->log.begin(), e.process->log.end(),
                            [](const std::string& l) { return l.starts_with("json.decode fail(): "); }),
              3);
    EXPECT_EQ(log, std::vector<std::string>{"fallback:fine"});  // neither "after" nor the fallback for "bad"
}

TEST(PlatformFFIHandlers, EventsAreHandledWithoutWaitingForEachOther) {
    BoundEngine e;
    std::vector<std::string> log;
    e.ffi().registerEventHandler("slow", "s", [&](GlobalEvent) {
        return [](BoundEngine& e, std::vector<std::string>& log) -> QCoro::Task<HandlerError> {
            co_await ui_engine::sleep_for(e.process->scheduler, 500ms);
            log.push_back("slow done");
            co_return HandlerError{};
        }(e, log);
    });
    e.ffi().registerEventHandler("fast", "f", recorder(log, "fast"));
    e.core().streams[0](R"({"name":"slow"})");
    e.core().streams[0](R"({"name":"fast"})");
    e.run();
    EXPECT_EQ(log, std::vector<std::string>{"fast:fast"});
    e.process->scheduler.advance(500ms);
    EXPECT_EQ(log, (std::vector<std::string>{"fast:fast", "slow done"}));
}

TEST(PlatformFFIFrames, ReaderAnswersAbsentForANullFrame) {
    BoundEngine e;  // the fake reader has a frame for display 0 only
    EXPECT_TRUE(e.ffi().hasFrameReader());
    EXPECT_FALSE(e.ffi().getRgba("6f1a2f2e-0000-4000-8000-000000000000", 1, 1024).has_value());
    auto frame = e.ffi().getRgba("6f1a2f2e-0000-4000-8000-000000000000", 0, 4);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->size(), 4u);
    EXPECT_EQ((*frame)[3], 4);
    EXPECT_TRUE(e.ffi().nextRgba("6f1a2f2e-0000-4000-8000-000000000000", 1).has_value());
    EXPECT_EQ(e.core().log.back(), "session_next_rgba 6f1a2f2e-0000-4000-8000-000000000000 1");
}

TEST(StreamRole, RemoteCarriesTheWindowId) {
    EXPECT_EQ(PlatformFFI::streamRole("remote", 3), "remote,3");
    EXPECT_EQ(PlatformFFI::streamRole("file transfer", 3), "file transfer");
    EXPECT_EQ(PlatformFFI::streamRole("main", std::nullopt), "main");
}

TEST(Translate, FailedToTextsArePiecewise) {
    BoundEngine e;
    auto& core = e.core();
    core.answers["translate Failed to connect"] = "Verbindung fehlgeschlagen";
    core.answers["translate timeout"] = "Zeitüberschreitung";
    struct Case {
        std::string in, out;
    };
    for (const auto& c : std::vector<Case>{
             {"Failed to connect: timeout", "Verbindung fehlgeschlagen: Zeitüberschreitung"},
             {"Failed to connect", "Verbindung fehlgeschlagen"},
             {"Failed to connect: timeout: again", "Verbindung fehlgeschlagen: Zeitüberschreitung: <again>"},
             {"Note: this", "<Note: this>"},  // not a failure text: one key
             {"relay_hint_tip", "<relay_hint_tip>"},
         }) {
        EXPECT_EQ(common::translate(*e.context, c.in), c.out) << c.in;
    }
    // The locale is read once per engine and passed with every key.
    EXPECT_NE(std::find(core.log.begin(), core.log.end(), "translate timeout|de_DE"), core.log.end());
}

TEST(Translate, SupportedLocalesAndAppName) {
    EXPECT_EQ(kSupportedLocales.size(), 43u);
    EXPECT_EQ(kSupportedLocales.front(), "en_US");
    EXPECT_EQ(kSupportedLocales[20], "es");
    EXPECT_EQ(kSupportedLocales.back(), "hr");

    BoundEngine e;
    EXPECT_EQ(common::appName(*e.context), "");  // empty answers are not kept
    e.core().answers["main_get_app_name_sync"] = "Kestrova";
    EXPECT_EQ(common::appName(*e.context), "Kestrova");
    e.core().answers["main_get_app_name_sync"] = "Other";
    EXPECT_EQ(common::appName(*e.context), "Kestrova");
    EXPECT_EQ(std::count(e.core().log.begin(), e.core().log.end(), "main_get_app_name_sync"), 2);
}

TEST(Redaction, SecretsNeverReachALogLine) {
    nlohmann::ordered_json args = {{"id", "123"}, {"password", "pw1"}, {"connToken", "tok"},
                                   {"nested", {{"password", "pw2"}, {"keep", 1}}}};
    EXPECT_EQ(common::redactJsonForLog(args).dump(),
              R"({"id":"123","password":"***","connToken":"***","nested":{"password":"***","keep":1}})");
}

}  // namespace
}  // namespace app
