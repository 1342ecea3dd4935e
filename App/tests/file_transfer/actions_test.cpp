#include <gtest/gtest.h>

#include "fake_file_core.h"
#include "fake_file_dialogs.h"
#include "models/file_model_controller.h"
#include "models/file_model_fetcher.h"
#include "models/file_model_jobs.h"
#include "models/peer_info.h"
#include "models/session_services.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

EntryPtr entry(const std::string& dir, const std::string& name, std::int64_t type = 4) {
    auto e = std::make_shared<Entry>();
    e->name = name;
    e->entryType = type;
    e->path = dir + "/" + name;
    e->size = 1;
    return e;
}

std::string listing2(const std::string& path, const std::vector<std::string>& files, std::int64_t id) {
    json entries = json::array();
    for (const auto& f : files) entries.push_back({{"entry_type", 4}, {"modified_time", 0}, {"name", f}, {"size", 1}});
    return json{{"id", id}, {"path", path}, {"entries", entries}}.dump();
}

struct ActionsTest : ::testing::Test {
    ui_engine::ManualScheduler scheduler;
    FakeFileCore core;
    std::vector<std::string> logs;
    LoggingSessionDialogs sessionDialogs{[](const std::string&) {}};
    FakeFileDialogs dialogs;
    FileFetcher fetcher{scheduler, core, [] { return std::string("sid"); }};
    JobID ids{core};
    JobController jobs{scheduler, core, ids, [] { return std::string("sid"); }, [this] { return &sessionDialogs; }};
    std::string peerVersion = "1.3.3";
    FileSessionLink link{[this] { return std::optional<FileSessionLink::Peer>({"Linux", peerVersion}); },
                         [this] { return &sessionDialogs; },
                         [](const std::string& a, const std::string& b) -> std::int64_t { return compareVersions(a, b); }};
    FileController local{scheduler, core, true, [] { return std::string("sid"); }, fetcher, jobs, link,
                         [] { return std::nullopt; }, [this](const std::string& l) { logs.push_back(l); }};
    FileController remote{scheduler, core, false, [] { return std::string("sid"); }, fetcher, jobs, link,
                          [] { return std::nullopt; }, [this](const std::string& l) { logs.push_back(l); }};
    FileDirectory here{{}, 0, "/here"};
    FileDirectory there{{}, 0, "/peer/in"};
    DirectoryOptions options;

    void SetUp() override {
        local.actionDialogs = &dialogs;
        remote.actionDialogs = &dialogs;
        local.directory.update([&](FileDirectory& d) { d = here; });
        remote.directory.update([&](FileDirectory& d) { d = there; });
    }
    SelectedItems select(bool isLocal, std::vector<EntryPtr> entries) {
        SelectedItems items(isLocal);
        items.selectAll(entries);
        return items;
    }
    std::vector<std::string> callsStarting(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& c : core.calls)
            if (c.starts_with(prefix)) out.push_back(c);
        return out;
    }
    std::int64_t lastJob() const { return jobs.jobTable.items().back()->id; }
};

TEST_F(ActionsTest, ThreeFilesMakeThreeRowsAndOneBatch) {
    ui_engine::spawn(local.sendFiles(select(true, {entry("/here", "a"), entry("/here", "b"), entry("/here", "c")}),
                                     {there, options}));
    ASSERT_EQ(jobs.jobTable.size(), 3u);
    for (const auto& row : jobs.jobTable.items()) {
        EXPECT_EQ(row->state, JobState::inProgress);
        EXPECT_EQ(jobs.transferConflictBatchId(row->id), 1);
    }
    EXPECT_EQ(callsStarting("send"), (std::vector<std::string>{"send 1 /here/a>/peer/in/a local",
                                                               "send 2 /here/b>/peer/in/b local",
                                                               "send 3 /here/c>/peer/in/c local"}));
    ui_engine::spawn(remote.sendFiles(select(true, {entry("/here", "a")}), {here, options}));
    EXPECT_EQ(jobs.jobTable.size(), 3u);  // another side's selection sends nothing
}

TEST_F(ActionsTest, DownloadNamesAreCheckedForThisComputer) {
    ui_engine::spawn(remote.sendFiles(select(false, {entry("/peer", "a:b"), entry("/peer", "x/y")}), {here, options}));
    EXPECT_EQ(callsStarting("send"), (std::vector<std::string>{"send 1 /peer/a:b>/here/a:b remote"}));
    EXPECT_EQ(jobs.job(2)->state, JobState::error);
    EXPECT_EQ(jobs.job(2)->err, "Invalid file name: x/y");
    EXPECT_FALSE(jobs.hasTransferConflictJob(2));
}

TEST_F(ActionsTest, EmptyFoldersOfADownloadDependOnThePeerVersionAndStayInside) {
    auto emptyDirs = [](const std::string& root, std::vector<std::string> dirs) {
        json list = json::array();
        for (const auto& d : dirs) list.push_back({{"id", 0}, {"path", d}, {"entries", json::array()}});
        return json{{"path", root}, {"empty_dirs", list}}.dump();
    };
    peerVersion = "1.3.2";
    ui_engine::spawn(remote.sendFiles(select(false, {entry("/peer", "d", 0)}), {here, options}));
    EXPECT_TRUE(core.emptyDirReads.empty());

    peerVersion = "1.3.3";
    ui_engine::spawn(remote.sendFiles(select(false, {entry("/peer", "d", 0)}), {here, options}));
    ASSERT_EQ(core.emptyDirReads, (std::vector<std::string>{"/peer/d"}));
    fetcher.tryCompleteEmptyDirsTask(emptyDirs("/peer/d", {"/peer/d/e1", "/peer/d/x/e2"}), "false");
    EXPECT_EQ(callsStarting("mkdir"), (std::vector<std::string>{"mkdir 3 /here/d/e1 local", "mkdir 4 /here/d/x/e2 local"}));

    // A hostile listing: nothing is created, the job is cancelled and fails.
    ui_engine::spawn(remote.sendFiles(select(false, {entry("/peer", "h", 0)}), {here, options}));
    fetcher.tryCompleteEmptyDirsTask(emptyDirs("/peer/h", {"/peer/h/ok", "/peer/h/../../etc"}), "false");
    EXPECT_EQ(callsStarting("mkdir").size(), 2u);
    EXPECT_EQ(callsStarting("cancel"), (std::vector<std::string>{"cancel 5"}));
    EXPECT_TRUE(jobs.job(5)->err.starts_with("Invalid download directory: ")) << jobs.job(5)->err;

    // A read that never comes back is told on its job; its files still arrive.
    ui_engine::spawn(remote.sendFiles(select(false, {entry("/peer", "slow", 0)}), {here, options}));
    scheduler.advance(FileFetcher::kTreeReadTimeout);
    EXPECT_EQ(jobs.job(6)->err, "Failed to read empty directories: Failed to read empty dirs, timeout");
}

TEST_F(ActionsTest, RemovingAFolderAsksPerFileAndTheBoxAnswersTheRest) {
    dialogs.answers = {{true, true}};
    auto done = ui_engine::spawn(remote.removeAction(select(false, {entry("/peer", "d", 0)})));
    ASSERT_EQ(core.removalReads, (std::vector<std::string>{"1:/peer/d"}));
    EXPECT_EQ(sessionDialogs.shown().size(), 1u);  // "Waiting"
    fetcher.tryCompleteTask(json{{"id", 1}, {"path", ""}, {"entries", {{{"entry_type", 4}, {"modified_time", 0}, {"name", "f1"}, {"size", 1}},
                                                                       {{"entry_type", 4}, {"modified_time", 0}, {"name", "f2"}, {"size", 1}},
                                                                       {{"entry_type", 4}, {"modified_time", 0}, {"name", "f3"}, {"size", 1}}}}}
                                .dump(),
                            "false");
    EXPECT_TRUE(sessionDialogs.shown().empty());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0],
              "Not an empty directory (1/3)|Are you sure you want to delete the file of this directory?\n\n\n/peer/d/f1|box");
    const auto job = lastJob();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(core.calls.back(), "remove " + std::to_string(job) + " /peer/d/f" + std::to_string(i + 1) + " #" +
                                         std::to_string(i) + " remote");
        jobs.jobDone({{"id", std::to_string(job)}, {"file_num", std::to_string(i)}});
    }
    EXPECT_EQ(core.calls.back(), "rmdirs 2 /peer/d remote");
    EXPECT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(jobs.job(job)->state, JobState::done);
    EXPECT_TRUE(*done);
}

TEST_F(ActionsTest, ACancelledFileFailsTheJobAndTheNextIsStillAsked) {
    dialogs.answers = {{false}, {std::nullopt}};
    ui_engine::spawn(local.removeAction(select(true, {entry("/here", "d", 0)})));
    fetcher.tryCompleteTask(listing2("/here/d", {"a", "b"}, 1), "true");
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_TRUE(dialogs.shown[0].starts_with("Not an empty directory (1/2)|"));
    EXPECT_TRUE(dialogs.shown[1].starts_with("Not an empty directory (2/2)|"));
    EXPECT_EQ(jobs.job(2)->state, JobState::error);
    EXPECT_EQ(jobs.job(2)->err, "cancel");
    EXPECT_TRUE(callsStarting("remove").empty());
}

TEST_F(ActionsTest, AnEmptyFolderIsAskedOnceAndLeavesOnlyItsOwnHistory) {
    for (auto p : {"/a/b", "/a/b/c", "/x/a/b", "/a/bc"}) remote.history.push_back(p);
    dialogs.answers = {{true}};
    ui_engine::spawn(remote.removeAction(select(false, {entry("/a", "b", 0)})));
    fetcher.tryCompleteTask(json{{"id", 1}, {"path", "/a/b"}, {"entries", json::array()}}.dump(), "false");
    EXPECT_EQ(dialogs.shown, (std::vector<std::string>{"Are you sure you want to delete this empty directory?|b"}));
    EXPECT_EQ(core.calls.back(), "rmdirs 2 /a/b remote");
    EXPECT_EQ(remote.history.items(), (std::vector<std::string>{"/x/a/b", "/a/bc"}));
}

TEST_F(ActionsTest, RenameChecksTheNewName) {
    remote.directory.update([&](FileDirectory& d) { d.entries = {entry("/peer/in", "taken"), entry("/peer/in", "old")}; });
    remote.renameAction(remote.directory.get().entries[1], false);
    ASSERT_EQ(dialogs.shown, (std::vector<std::string>{"Rename old|old"}));
    struct Case {
        std::string name, error;
        bool called;
    };
    for (const auto& c : {Case{"old", "", false}, Case{"", "", false}, Case{"taken", "Already exists", false},
                          Case{"a/b", "Invalid file name", false}, Case{"new", "", true}}) {
        const auto before = core.calls.size();
        auto error = ui_engine::spawn(dialogs.renameSubmit(c.name));
        ASSERT_TRUE(*error);
        EXPECT_EQ(**error, c.error) << c.name;
        EXPECT_EQ(core.calls.size(), before + (c.called ? 1 : 0)) << c.name;
    }
    EXPECT_EQ(core.calls.back(), "rename 1 /peer/in/old>new remote");
}

TEST_F(ActionsTest, TheOtherSidesSelectionIsRefused) {
    ui_engine::spawn(local.removeAction(select(false, {entry("/peer", "x")})));
    EXPECT_EQ(logs.back(), "Failed to removeFile, wrong files");
    EXPECT_TRUE(dialogs.shown.empty());
}

}  // namespace
}  // namespace app
