/*
 * Drives the file model with a fake core, fake dialogs and a scheduler whose time moves only when
 * a test advances it. Events go in as the JSON the core would send, and the tests read back the
 * calls, logged lines and dialogs that result. Questions about existing files are queued first and
 * shown once time moves on, so a test can queue several, set the answers and then advance.
 */
#include <gtest/gtest.h>

#include "fake_file_core.h"
#include "fake_file_dialogs.h"
#include "models/file_model.h"
#include "models/session_services.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The model borrows the scheduler, core, ids, logs and dialogs. They are declared before it, so
// they are destroyed after it.
struct FileModelTest : ::testing::Test {
    ui_engine::ManualScheduler scheduler;
    FakeFileCore core;
    JobID ids{core};
    std::vector<std::string> logs;
    LoggingSessionDialogs sessionDialogs{[](const std::string&) {}};
    FakeFileDialogs dialogs;
    std::shared_ptr<FileModel> model = FileModel::create(FileModel::Deps{
        scheduler, core, ids, [] { return std::string("sid"); },
        FileSessionLink{[] { return std::optional<FileSessionLink::Peer>({"Linux", "1.3.3"}); },
                        [this] { return &sessionDialogs; }, {}},
        {}, [this](const std::string& l) { logs.push_back(l); }});

    void SetUp() override {
        model->setDialogs(&dialogs);
        model->evtLoop.onReady();
    }
    // Compares the beginning only, since many lines end in event data.
    bool logged(const std::string& prefix) const {
        return std::any_of(logs.begin(), logs.end(), [&](const auto& l) { return l.starts_with(prefix); });
    }
    // Sends n made-up files to the other side in one batch and returns the new jobs' ids. The
    // table size is noted first, so rows from an earlier send are left out.
    std::vector<std::int64_t> send(int n) {
        std::vector<EntryPtr> entries;
        for (int i = 0; i < n; ++i) {
            auto e = std::make_shared<Entry>();
            e->name = "f" + std::to_string(i);
            e->path = "/here/" + e->name;
            entries.push_back(e);
        }
        SelectedItems items(true);
        items.selectAll(entries);
        const auto first = model->jobController.jobTable.size();
        ui_engine::spawn(model->localController.sendFiles(items, model->remoteController.directoryData()));
        std::vector<std::int64_t> out;
        for (auto i = first; i < model->jobController.jobTable.size(); ++i) out.push_back(model->jobController.jobTable[i]->id);
        return out;
    }
    // The numbers and flags are strings here, as the model expects them in an event.
    json conflict(std::int64_t id, const std::string& identical = "false") {
        return {{"id", std::to_string(id)}, {"file_num", "0"},     {"read_path", "/peer/f"},
                {"is_upload", "true"},      {"is_identical", identical}};
    }
};

TEST_F(FileModelTest, ListingsOfThisComputerNeverTouchThePeersSide) {
    // "value" is itself a JSON text inside the event, and "is_local" decides which side it belongs
    // to.
    model->receiveFileDir({{"value", R"({"id":0,"path":"/home/me","entries":[]})"}, {"is_local", "true"}});
    EXPECT_EQ(model->remoteController.homePath(), "");
    model->receiveFileDir({{"value", R"({"id":0,"path":"/home/peer","entries":[]})"}, {"is_local", "false"}});
    EXPECT_EQ(model->remoteController.homePath(), "/home/peer");
}

TEST_F(FileModelTest, AJobErrorWithoutAJobFailsTheLoneListing) {
    auto read = ui_engine::spawn(model->remoteController.openDirectory("/locked"));
    // Id 0 belongs to no job, so the error goes to the one listing still waiting, which then
    // finishes with a failure.
    model->handleJobError({{"id", "0"}, {"err", "Permission denied"}});
    ASSERT_TRUE(*read);
    EXPECT_FALSE(**read);
    EXPECT_TRUE(logged("Failed to openDirectory /locked: Permission denied"));
    model->handleJobError({{"id", "7"}});  // no "err": still logged by the jobs
    EXPECT_TRUE(logged("jobError "));
}

TEST_F(FileModelTest, OneSkipWithTheBoxAnswersTheWholeBatch) {
    auto batch = send(2);
    // Both questions are queued before time moves; neither is shown yet.
    model->postOverrideFileConfirm(conflict(batch[0]));
    model->postOverrideFileConfirm(conflict(batch[1]));
    // Skip with the box ticked. The second job is then answered with the same skip and no second
    // dialog.
    dialogs.answers = {{std::nullopt, true}};
    scheduler.advance(100ms);
    EXPECT_EQ(dialogs.shown, (std::vector<std::string>{"Overwrite|/peer/f|box"}));
    auto answers = [&] {
        std::vector<std::string> out;
        for (const auto& c : core.calls)
            if (c.starts_with("confirm")) out.push_back(c);
        return out;
    }();
    EXPECT_EQ(answers, (std::vector<std::string>{"confirm " + std::to_string(batch[0]) + " #0 skip remember upload",
                                                 "confirm " + std::to_string(batch[1]) + " #0 skip remember upload"}));
}

TEST_F(FileModelTest, CancelEndsTheBatchAndDropsItsQueuedQuestions) {
    auto batch = send(3);
    for (auto id : batch) model->postOverrideFileConfirm(conflict(id, id == batch[0] ? "true" : "false"));
    // One Cancel for three queued questions: the three rows end in "cancel", the core gets three
    // cancel calls, and the two waiting questions are dropped with a log line.
    dialogs.answers = {{false}};
    scheduler.advance(100ms);
    EXPECT_EQ(dialogs.shown, (std::vector<std::string>{"Overwrite|/peer/f|box|identical"}));
    for (const auto& row : model->jobController.jobTable.items()) EXPECT_EQ(row->err, "cancel");
    EXPECT_EQ(std::count_if(core.calls.begin(), core.calls.end(), [](auto& c) { return c.starts_with("cancel"); }), 3);
    EXPECT_TRUE(logged("Ignore override confirm for inactive job: "));

    // A question that arrives after its job was cancelled is logged as stale and not queued.
    model->postOverrideFileConfirm(conflict(batch[0]));
    EXPECT_TRUE(logged("Ignore stale override confirm event: "));
}

TEST_F(FileModelTest, CloseStopsQuestionsAndStoresBothSides) {
    auto batch = send(1);
    model->postOverrideFileConfirm(conflict(batch[0]));
    ui_engine::spawn(model->close());
    // Ten times the 100 ms within which the tests above see their question, so a queued one would
    // have shown by now.
    scheduler.advance(1s);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(core.peerOptions.count("local_dir"), 1u);
    EXPECT_EQ(core.peerOptions.count("remote_show_hidden"), 1u);
}

}  // namespace
}  // namespace app
