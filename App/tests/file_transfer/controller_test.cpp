#include <gtest/gtest.h>

#include "fake_file_core.h"
#include "models/file_model_controller.h"
#include "models/file_model_fetcher.h"
#include "models/file_model_jobs.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::string listing(const std::string& path, std::vector<std::pair<std::string, std::int64_t>> files = {},
                    std::int64_t id = 0) {
    json entries = json::array();
    for (const auto& [name, size] : files) {
        entries.push_back({{"entry_type", 4}, {"modified_time", 1}, {"name", name}, {"size", size}});
    }
    return json{{"id", id}, {"path", path}, {"entries", entries}}.dump();
}

struct ControllerTest : ::testing::Test {
    ui_engine::ManualScheduler scheduler;
    FakeFileCore core;
    std::vector<std::string> logs;
    FileFetcher fetcher{scheduler, core, [] { return std::string("sid"); }};
    JobID ids{core};
    JobController jobs{scheduler, core, ids, [] { return std::string("sid"); }, [] { return nullptr; }};
    std::string peerPlatform = "Linux";
    FileSessionLink link{[this] { return std::optional<FileSessionLink::Peer>({peerPlatform, "1.3.3"}); },
                         [] { return nullptr; }, {}};
    std::unique_ptr<FileController> remote = make(false);
    std::unique_ptr<FileController> local = make(true);

    std::unique_ptr<FileController> make(bool isLocal) {
        return std::make_unique<FileController>(
            scheduler, core, isLocal, [] { return std::string("sid"); }, fetcher, jobs, link,
            [] { return std::nullopt; }, [this](const std::string& l) { logs.push_back(l); });
    }
    void answerRemote(const std::string& text) { fetcher.tryCompleteTask(text, "false"); }
    std::string shown(const FileController& c) const { return c.directory.get().path; }
};

TEST_F(ControllerTest, WindowsPeerDrivesAndTheirRoots) {
    peerPlatform = "Windows";
    auto ready = ui_engine::spawn(remote->onReady());
    scheduler.advance(100ms);
    ASSERT_EQ(core.remoteReads, (std::vector<std::string>{"|-"}));  // the peer's home
    answerRemote(json{{"id", 0}, {"path", "/"}, {"entries", {{{"entry_type", 3}, {"modified_time", 0}, {"name", "C:"}, {"size", 0}}}}}.dump());

    ui_engine::spawn(remote->openDirectory("/C:"));
    EXPECT_EQ(core.remoteReads.back(), "C:\\|-");
    answerRemote(listing("C:\\", {{"a.txt", 1}}));
    EXPECT_EQ(remote->directory.get().entries[0]->path, "C:\\a.txt");
    remote->goToParentDirectory();
    EXPECT_EQ(core.remoteReads.back(), "/|-");
    scheduler.advance(1s);
    EXPECT_TRUE(*ready);
}

TEST_F(ControllerTest, SlowAThenFastBShowsB) {
    auto a = ui_engine::spawn(remote->openDirectory("/a"));
    auto b = ui_engine::spawn(remote->openDirectory("/b"));
    answerRemote(listing("/b"));
    answerRemote(listing("/a"));
    ASSERT_TRUE(*a && *b);
    EXPECT_TRUE(**a);  // dropped silently: a later open took over
    EXPECT_EQ(shown(*remote), "/b");

    auto c = ui_engine::spawn(remote->openDirectory("/c"));
    scheduler.advance(FileFetcher::kReadTimeout);
    ASSERT_TRUE(*c);
    EXPECT_FALSE(**c);
    EXPECT_EQ(shown(*remote), "/b");
    EXPECT_EQ(logs.back(), "Failed to openDirectory /c: Failed to read dir, timeout");
}

TEST_F(ControllerTest, HistoryGoesBackSkippingTheCurrentFolder) {
    for (auto p : {"/1", "/2", "/3"}) {
        ui_engine::spawn(remote->openDirectory(p));
        answerRemote(listing(p));
    }
    remote->pushHistory();  // history: "", /1, /2, /3
    EXPECT_EQ(remote->history.items(), (std::vector<std::string>{"", "/1", "/2", "/3"}));
    remote->goBack();
    EXPECT_EQ(core.remoteReads.back(), "/2|-");
    answerRemote(listing("/2"));
    remote->goBack();
    EXPECT_EQ(core.remoteReads.back(), "/1|-");
    answerRemote(listing("/1"));
    const auto reads = core.remoteReads.size();
    remote->goBack();  // only "" is left: nothing to open
    EXPECT_EQ(core.remoteReads.size(), reads);
    EXPECT_TRUE(remote->history.empty());
}

TEST_F(ControllerTest, OptionsOutliveTheSessionAndSortingSurvivesARefresh) {
    ui_engine::spawn(remote->openDirectory("/work"));
    answerRemote(listing("/work", {{"small", 1}, {"big", 9}, {"mid", 5}}));
    remote->changeSortStyle(SortBy::size, false);
    ui_engine::spawn(remote->refresh());
    answerRemote(listing("/work", {{"small", 1}, {"big", 9}, {"mid", 5}}));
    std::vector<std::string> names;
    for (const auto& e : remote->directory.get().entries) names.push_back(e->name);
    EXPECT_EQ(names, (std::vector<std::string>{"small", "mid", "big"}));  // the size order puts big first

    remote->toggleShowHidden();
    EXPECT_EQ(core.remoteReads.back(), "/work|h");
    answerRemote(listing("/work"));
    ui_engine::spawn(remote->close());
    EXPECT_EQ(core.peerOptions["remote_dir"], "/work");
    EXPECT_EQ(core.peerOptions["remote_show_hidden"], "Y");
    EXPECT_EQ(shown(*remote), "");

    auto next = make(false);
    ui_engine::spawn(next->onReady());
    scheduler.advance(100ms);
    EXPECT_TRUE(next->options.get().showHidden);
    EXPECT_EQ(core.remoteReads.back(), "/work|h");
}

TEST_F(ControllerTest, ReadyTriesEveryCandidateThenOnceMoreAfterASecond) {
    core.home = "/home/me";
    core.peerOptions["local_dir"] = "/gone";
    core.localAnswers = {std::unexpected(std::string("no such folder")), std::unexpected(std::string("denied")),
                         std::unexpected(std::string("no such folder")), listing("/home/me", {{"f", 1}})};
    auto ready = ui_engine::spawn(local->onReady());
    scheduler.advance(100ms);
    EXPECT_EQ(shown(*local), "");
    EXPECT_EQ(logs.size(), 2u);
    scheduler.advance(1s);
    EXPECT_TRUE(*ready);
    EXPECT_EQ(shown(*local), "/home/me");
}

TEST_F(ControllerTest, UnaskedPeerListingSetsTheHomeAndJobDetails) {
    remote->initDirAndHome({{"value", listing("/home/peer", {{"x", 1}})}, {"is_local", "false"}});
    EXPECT_EQ(remote->homePath(), "/home/peer");
    EXPECT_EQ(shown(*remote), "/home/peer");

    core.jobIds = {"12"};
    Entry dir;
    dir.path = "/home/peer/d";
    jobs.addTransferJob(dir, true);
    remote->initDirAndHome({{"value", listing("/home/peer/d", {{"a", 3}, {"b", 4}}, 12)}});
    EXPECT_EQ(jobs.job(12)->totalSize, 7);
    EXPECT_EQ(jobs.job(12)->numEntries, 2);
    remote->initDirAndHome({{"value", "{"}});
    EXPECT_TRUE(logs.back().starts_with("initDirAndHome err="));
}

TEST_F(ControllerTest, AnAndroidTreeRootHasNoParent) {
    ui_engine::spawn(remote->openDirectory("/@kestrova/tree/a/b"));
    answerRemote(listing("/@kestrova/tree/a/b"));
    const auto reads = core.remoteReads.size();
    remote->goToParentDirectory();
    EXPECT_EQ(core.remoteReads.size(), reads);
}

}  // namespace
}  // namespace app
