// The stand-in core's permissions, update road and printer check, steered by
// a scenario and seen through the real bridge as App sees it.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core_fixture.h"
#include "generated_bridge/kestrova_impl.h"
#include "native_core/native_core.h"
#include "native_core/scenario.h"
#include "native_core/store.h"
#include "test_support.h"

namespace {

using namespace app::bridge;
using namespace std::chrono_literals;
using bridge_test::await;
using bridge_test::run_until;

class UpdateRoadCore : public bridge_test::CoreThroughBridge {
protected:
    void apply(const std::string& text) {
        auto s = native_core::parse_scenario(text);
        ASSERT_TRUE(s) << s.error();
        native_core::apply_scenario(core(), *s);
    }
    void road(const std::function<void(native_core::RoadState&)>& change) {
        std::lock_guard lock(core().mutex());
        change(core().store().road);
    }
    std::string common(const std::string& key) { return impl_->mainGetCommonSync(key).value_or("call failed"); }
};

TEST_F(UpdateRoadCore, PermissionsAreGrantedUnlessRefusedAndAPromptGrantsThemLater) {
    EXPECT_TRUE(*impl_->mainIsCanScreenRecording(false));
    core().set_work_duration(40ms);
    apply(R"({"permissions": {"screen_recording": false, "daemon": false, "accessibility": true}})");
    EXPECT_FALSE(*impl_->mainIsCanScreenRecording(false));
    EXPECT_TRUE(*impl_->mainIsProcessTrusted(false));
    EXPECT_FALSE(*impl_->mainIsInstalledDaemon(false));
    EXPECT_FALSE(*impl_->mainIsCanScreenRecording(true)) << "asking prompts; the grant comes later";
    ASSERT_TRUE(run_until([&] { return *impl_->mainIsCanScreenRecording(false); }));
    EXPECT_FALSE(*impl_->mainIsInstalledDaemon(false)) << "only the asked permission was granted";
    for (const char* bad : {R"({"permissions": {"camera": false}})", R"({"permissions": {"daemon": "no"}})",
                            R"({"update": {}})", R"({"update": {"version": "1.5.0", "fail": "everything"}})",
                            R"({"update": {"version": "1.5.0", "download_ms": -1}})", R"({"printer_check": {"answer": true}})"}) {
        EXPECT_FALSE(native_core::parse_scenario(bad)) << bad;
    }
}

TEST_F(UpdateRoadCore, WithoutANewerReleaseEveryStepIsAnErrorAsBefore) {
    std::vector<nlohmann::json> events;
    auto stream = impl_->startGlobalEventStream("main");
    stream.listen([&](std::string&& s) { events.push_back(nlohmann::json::parse(s)); });
    ASSERT_TRUE(await(impl_->mainGetSoftwareUpdateUrl()));
    ASSERT_TRUE(run_until([&] { return !events.empty(); }));
    EXPECT_EQ(events[0]["url"], "");
    EXPECT_EQ(*impl_->mainGetNewVersion(), "");
    EXPECT_TRUE(common("verified-download-url-x").starts_with("error:"));
}

TEST_F(UpdateRoadCore, AScenarioVersionGoesFromTheCheckThroughTheDownloadToFinished) {
    apply(R"({"update": {"version": "1.5.0", "total_size": 1000, "download_ms": 200}})");
    std::vector<nlohmann::json> events;
    auto stream = impl_->startGlobalEventStream("main");
    stream.listen([&](std::string&& s) { events.push_back(nlohmann::json::parse(s)); });
    ASSERT_TRUE(await(impl_->mainGetSoftwareUpdateUrl()));
    ASSERT_TRUE(run_until([&] { return events.size() == 1; }));
    const std::string url = events[0]["url"];
    EXPECT_EQ(url, "https://kestrova.example/releases/1.5.0");
    EXPECT_EQ(*impl_->mainGetNewVersion(), "1.5.0");
    auto verified = await(impl_->mainGetCommon("verified-download-url-" + url));
    ASSERT_TRUE(verified && *verified);
    const std::string link = **verified;
    EXPECT_TRUE(link.starts_with("https://")) << link;

    ASSERT_TRUE(await(impl_->mainSetCommon("download-new-version", link)));
    ASSERT_TRUE(run_until([&] { return events.size() == 2; }));
    ASSERT_TRUE(events[1].contains("id")) << events[1].dump();
    const std::string id = events[1]["id"];
    auto first = nlohmann::json::parse(common("download-data-" + id));
    EXPECT_EQ(first["total_size"], 1000);
    EXPECT_FALSE(first["finished"].get<bool>());
    ASSERT_TRUE(run_until([&] { return nlohmann::json::parse(common("download-data-" + id))["finished"].get<bool>(); }));
    EXPECT_EQ(nlohmann::json::parse(common("download-data-" + id))["downloaded_size"], 1000);
    ASSERT_TRUE(await(impl_->mainSetCommon("remove-downloader", id)));
    EXPECT_EQ(common("download-data-" + id), "error:Downloader not found");
    // A core that runs in no shell has no program to install (the installation: install_road_core_test).
    ASSERT_TRUE(await(impl_->mainSetCommon("update-me", link)));
    ASSERT_TRUE(run_until([&] { return events.size() == 3; }));
    EXPECT_EQ(events[2]["name"], "update-me");
    EXPECT_EQ(events[2]["error"], "Failed to install: this core runs in no application bundle");
}

TEST_F(UpdateRoadCore, EachStepCanBeScriptedToFail) {
    std::vector<nlohmann::json> events;
    auto stream = impl_->startGlobalEventStream("main");
    stream.listen([&](std::string&& s) { events.push_back(nlohmann::json::parse(s)); });
    apply(R"({"update": {"version": "2.0.0", "fail": "verify"}})");
    EXPECT_TRUE(common("verified-download-url-u").starts_with("error:"));
    road([](auto& r) { r.fail = "start"; });
    ASSERT_TRUE(await(impl_->mainSetCommon("download-new-version", "l")));
    ASSERT_TRUE(run_until([&] { return events.size() == 1; }));
    EXPECT_TRUE(events[0].contains("error"));
    road([](auto& r) {
        r.fail = "download";
        r.downloadDuration = 0ms;
    });
    ASSERT_TRUE(await(impl_->mainSetCommon("download-new-version", "l")));
    ASSERT_TRUE(run_until([&] { return events.size() == 2; }));
    EXPECT_TRUE(common("download-data-" + events[1]["id"].get<std::string>()).starts_with("error:"));
    road([](auto& r) { r.fail = "install"; });
    ASSERT_TRUE(await(impl_->mainSetCommon("update-me", "l")));
    ASSERT_TRUE(run_until([&] { return events.size() == 3; }));
    EXPECT_EQ(events[2]["name"], "update-me");
    EXPECT_TRUE(events[2].contains("error"));
}

TEST_F(UpdateRoadCore, ThePrinterCheckAnswersAfterItsDelay) {
    apply(R"({"printer_check": {"answer": "true", "delay_ms": 150}})");
    const auto started = std::chrono::steady_clock::now();
    auto answer = await(impl_->mainGetCommon("is-printer-installed"));
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ(**answer, "true");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 140ms);
}

}  // namespace
