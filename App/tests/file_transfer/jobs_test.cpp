/*
 * Drives the job controller against a fake file core and a hand-advanced scheduler, feeding it the
 * JSON events a real core would send and then reading back job rows, recorded core calls, log
 * lines and dialogs. Most tests follow one path: preload the ids the core hands out, add jobs,
 * send progress, error or done events, then check state and status text. Each test gets a fresh
 * fixture, so ids, logs and batch numbers start over. One table-driven test needs no controller
 * and checks the formatting of a progress row alone.
 */
#include <gtest/gtest.h>

#include "fake_file_core.h"
#include "models/file_model_jobs.h"
#include "models/session_services.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Declaration order matters here: members are built top to bottom and destroyed in reverse, so the
// scheduler, core, logs and ids exist before the controller that is handed them, and outlive it.
struct JobsTest : ::testing::Test {
    ui_engine::ManualScheduler scheduler;
    FakeFileCore core;
    std::vector<std::string> logs;
    LoggingSessionDialogs dialogs{[](const std::string&) {}};
    bool dialogsGone = false;
    // Writes to the same log vector as the controller, so a test can count messages from both in
    // one place.
    JobID ids{core, [this](const std::string& l) { logs.push_back(l); }};
    JobController jobs{scheduler,
                       core,
                       ids,
                       [] { return std::string("sid"); },
                       [this]() -> SessionDialogs* { return dialogsGone ? nullptr : &dialogs; },
                       [](const std::string& k) { return "<" + k + ">"; },
                       [this](const std::string& l) { logs.push_back(l); }};

    // Leaves entryType at its default, which the transfer tests count as a single file; a test
    // that wants a folder to transfer sets entryType itself.
    static Entry entry(const std::string& path, std::int64_t size) {
        Entry e;
        e.path = path;
        e.size = size;
        return e;
    }
    // Searching backwards from position 0 can only match at the very start, which makes rfind a
    // prefix test. Counts cover everything logged since the test began, so later checks in one
    // test must allow for earlier messages.
    std::size_t logsStarting(const std::string& prefix) const {
        return static_cast<std::size_t>(
            std::count_if(logs.begin(), logs.end(), [&](const auto& l) { return l.rfind(prefix, 0) == 0; }));
    }
};

TEST_F(JobsTest, NumbersComeFromTheCoreAndFallBackToOurOwnCounter) {
    // Two ids for three calls: the third finds the list empty. The fallback counter is separate
    // from the core's numbers, so after 41 it still starts at 1, and both fallbacks are logged.
    core.jobIds = {"41", "x7"};
    EXPECT_EQ(ids.next(), 41);
    EXPECT_EQ(ids.next(), 1);  // not a number
    EXPECT_EQ(ids.next(), 2);  // the core fails
    EXPECT_EQ(logsStarting("Failed to get transfer job id: "), 2u);
}

TEST(JobProgressTest, StatusLinesAndPercent) {
    // The angle brackets show which words went through translation and which, like "files", are
    // fixed text.
    const Translate tr = [](const std::string& k) { return "<" + k + ">"; };
    constexpr std::int64_t MiB = 1 << 20;
    struct Case {
        JobType type;
        JobState state;
        bool reported;
        std::int64_t fileNum, numEntries, finished, total;
        std::string err, status, percent;
    };
    // File numbers are zero-based, so a reported job shows one more: fileNum 1 of 3 reads 2/3,
    // while an unreported one shows the number as it stands, 4/9. A zero total drops the size and
    // gives 0%, even for a finished transfer that was cancelled. A skipped one reads 100% with
    // nothing moved. Directory removals put no comma after the state word, unlike transfers.
    const std::vector<Case> cases = {
        {JobType::transfer, JobState::inProgress, true, 1, 3, 10 * MiB, 30 * MiB, "",
         "2/3 files, 10.00 MB / 30.00 MB", "33%"},
        {JobType::transfer, JobState::done, true, 2, 3, 10 * MiB, 30 * MiB, "", "<Finished>, 3/3 files, 30.00 MB",
         "100%"},
        {JobType::transfer, JobState::none, false, 0, 3, 0, 0, "", "0/3 files", "0%"},
        {JobType::transfer, JobState::done, true, 0, 1, 0, 5, "skipped", "<Skipped>, 1/1 files, 5.00 B", "100%"},
        {JobType::transfer, JobState::done, true, 0, 1, 0, 0, "cancel", "<Cancel>, 1/1 files", "0%"},
        {JobType::transfer, JobState::error, true, 0, 2, 1, 4, "boom", "<Error>, 1/2 files, 4.00 B", "25%"},
        {JobType::transfer, JobState::paused, false, 4, 9, 0, 0, "", "4/9 files", "0%"},
        {JobType::deleteFile, JobState::error, true, 0, 0, 0, 7, "cancel", "<Cancel>", "0%"},
        {JobType::deleteFile, JobState::none, false, 0, 0, 0, 7, "", "<Waiting>", "0%"},
        {JobType::deleteDir, JobState::inProgress, true, 1, 5, 0, 0, "", "2/5 files", "0%"},
        {JobType::deleteDir, JobState::done, true, 4, 5, 0, 2048, "", "<Finished> 5/5 files, 2.00 KB", "100%"},
    };
    for (const auto& c : cases) {
        JobProgress job;
        job.type = c.type;
        job.state = c.state;
        job.reported = c.reported;
        job.fileNum = c.fileNum;
        job.numEntries = c.numEntries;
        job.finishedSize = c.finished;
        job.totalSize = c.total;
        job.err = c.err;
        // The expected status doubles as the failure message, to tell which row of the table
        // broke.
        EXPECT_EQ(job.getStatus(tr), c.status) << c.status;
        EXPECT_EQ(job.percentText(), c.percent) << c.status;
    }
}

TEST_F(JobsTest, SkippedCancelledAndFailedDownloadsKeepTheirState) {
    core.jobIds = {"1", "2", "3"};
    const auto skipped = jobs.addTransferJob(entry("/a", 10), false);
    const auto cancelled = jobs.addTransferJob(entry("/b", 10), false);
    const auto download = jobs.addTransferJob(entry("/c", 10), true);
    jobs.registerTransferConflictBatch({skipped, cancelled, download});

    // Ids and numbers travel as strings in these events. The error comes first and the done event
    // follows it, so the done handler must not wipe the reason already stored.
    jobs.jobError({{"id", "1"}, {"err", "skipped"}, {"file_num", "0"}});
    EXPECT_TRUE(jobs.jobDone({{"id", "1"}, {"file_num", "0"}, {"speed", "1.5"}}));
    EXPECT_EQ(jobs.job(skipped)->state, JobState::done);
    EXPECT_EQ(jobs.job(skipped)->display([](const std::string& k) { return k; }), "Skipped");
    // A skipped job is closed with its full size, 10 of 10, although no progress was ever
    // reported.
    EXPECT_EQ(jobs.job(skipped)->finishedSize, 10);
    EXPECT_FALSE(jobs.hasTransferConflictJob(skipped));

    // A real failure must survive the done event that follows: the state stays error instead of
    // turning into done.
    jobs.jobError({{"id", "3"}, {"err", "disk full"}});
    EXPECT_TRUE(jobs.jobDone({{"id", "3"}}));
    EXPECT_EQ(jobs.job(download)->state, JobState::error);

    // The task runs to its end inside spawn here, so the results can be checked at once without
    // advancing the scheduler.
    ui_engine::spawn(jobs.cancelTransferConflictBatch(cancelled));
    EXPECT_EQ(core.calls, (std::vector<std::string>{"cancel 2"}));  // the others had left the batch
    // The reason is set by the cancelling itself, before the core has sent any event about it.
    EXPECT_EQ(jobs.job(cancelled)->err, "cancel");
    const auto before = logs.size();
    // The core's answer to a cancel we asked for closes the job as done and is not logged as an
    // error.
    jobs.jobError({{"id", "2"}, {"err", "cancel"}});
    EXPECT_EQ(jobs.job(cancelled)->state, JobState::done);
    EXPECT_EQ(logs.size(), before);
}

TEST_F(JobsTest, CancellingABatchCancelsEveryJobAndOutlivesAFailedCall) {
    core.jobIds = {"5", "6", "7"};
    std::vector<std::int64_t> batch;
    for (auto p : {"/x", "/y", "/z"}) batch.push_back(jobs.addTransferJob(entry(p, 1), false));
    jobs.registerTransferConflictBatch(batch);
    // Finishing job 7 takes it out of the batch, so the cancel below must touch only 5 and 6.
    jobs.jobDone({{"id", "7"}, {"file_num", "0"}, {"speed", "0"}});
    // The choice is stored for the batch that job 5 belongs to, which is number 1, and is read
    // back by that batch number.
    jobs.rememberTransferConflictBatch(5, true);
    EXPECT_EQ(jobs.transferConflictRememberOverrideConfirm(1), true);
    // Job 5 is cancelled first and fails, which proves that the loop logs the failure and goes on
    // to 6. The fake records the call even when it fails.
    core.failingCancels = {5};
    ui_engine::spawn(jobs.cancelTransferConflictBatch(6));
    EXPECT_EQ(core.calls, (std::vector<std::string>{"cancel 5", "cancel 6"}));
    EXPECT_EQ(logsStarting("Failed to cancel transfer job 5 in conflict batch: gone"), 1u);
    // Marked as cancelled even though the core refused the call.
    EXPECT_EQ(jobs.job(5)->err, "cancel");
    EXPECT_EQ(jobs.job(7)->err, "");  // already done
    EXPECT_FALSE(jobs.rememberedBatchId());  // its last job left
    EXPECT_EQ(jobs.transferConflictRememberOverrideConfirm(1), std::nullopt);
}

TEST_F(JobsTest, BatchesAreNumberedInOrder) {
    // An empty batch uses up no number, so the next one, holding job 9, is still batch 1.
    jobs.registerTransferConflictBatch({});
    jobs.registerTransferConflictBatch({9});
    jobs.registerTransferConflictBatch({10, 11});
    EXPECT_EQ(jobs.transferConflictBatchId(9), 1);
    EXPECT_EQ(jobs.transferConflictBatchId(11), 2);
    // Removing one member leaves the rest of the batch registered.
    jobs.unregisterTransferConflictJob(10);
    EXPECT_FALSE(jobs.hasTransferConflictJob(10));
    EXPECT_TRUE(jobs.hasTransferConflictJob(11));
}

TEST_F(JobsTest, DeleteDirIgnoresStaleFileNumbers) {
    core.jobIds = {"3"};
    const auto id = jobs.addDeleteDirJob(entry("/d", 0), true, 5);
    // With five entries the last zero-based number is 4, so 3 means the removal is still under
    // way: no refresh is asked for and the state does not move.
    EXPECT_FALSE(jobs.jobDone({{"id", "3"}, {"file_num", "3"}}));
    EXPECT_EQ(jobs.job(id)->state, JobState::none);
    EXPECT_TRUE(jobs.jobDone({{"id", "3"}, {"file_num", "4"}}));
    EXPECT_EQ(jobs.job(id)->state, JobState::done);
    // A late event with a lower number still returns true but must not pull fileNum back from 4 to
    // 2.
    EXPECT_TRUE(jobs.jobDone({{"id", "3"}, {"file_num", "2"}}));
    EXPECT_EQ(jobs.job(id)->fileNum, 4);
}

TEST_F(JobsTest, ARemovalWaitingForItsResultRefreshesByItself) {
    core.jobIds = {"8"};
    jobs.addDeleteFileJob(entry("/f", 1), false);
    // The listener has to be waiting before the done event arrives; that is what makes jobDone
    // return false and leave the refresh to the waiter.
    auto result = ui_engine::spawn(jobs.jobResultListener.start());
    EXPECT_FALSE(jobs.jobDone({{"id", "8"}}));
    // ASSERT rather than EXPECT, because the next line dereferences both levels and would be
    // undefined if either were empty.
    ASSERT_TRUE(*result && **result);
    EXPECT_EQ((**result)->evt["id"], "8");
    EXPECT_EQ(jobs.job(8)->state, JobState::done);
    EXPECT_TRUE(jobs.jobDone({{"id", "99"}}));  // no row: refresh anyway
}

TEST_F(JobsTest, OneWayNoticeAtMostEveryThreeSeconds) {
    const json tip = {{"id", "0"}, {"err", JobController::kOneWayTip}};
    jobs.jobError(tip);  // within 3 s of the creation
    EXPECT_TRUE(dialogs.shown().empty());
    scheduler.advance(3500ms);
    jobs.jobError(tip);
    // Only one second after the notice just shown, so this one is swallowed.
    scheduler.advance(1000ms);
    jobs.jobError(tip);
    EXPECT_EQ(dialogs.shown().size(), 1u);
    scheduler.advance(2600ms);  // 3.6 s after the first notice
    jobs.jobError(tip);
    EXPECT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[0], "sid-custom-nocancel-Error-one-way-file-transfer-tip-");
    // All four tips are logged, including the two that opened no dialog: the time limit applies to
    // the dialog alone.
    EXPECT_EQ(logsStarting("jobError "), 4u);
    jobs.jobError({{"id", "x"}});
    EXPECT_EQ(logsStarting("Ignore job error with invalid id: "), 1u);
}

TEST_F(JobsTest, ProgressKeepsWhatWasReadBeforeABadNumber) {
    core.jobIds = {"4"};
    const auto id = jobs.addTransferJob(entry("/big", 100), false);
    int notified = 0;
    // Registered after the job was added, so the count covers updates only.
    jobs.jobTable.listen([&] { ++notified; });
    // Fields are stored one by one as they are parsed: file_num and speed are kept, then the bad
    // size stops the update before listeners are told.
    jobs.tryUpdateJobProgress({{"id", "4"}, {"file_num", "2"}, {"speed", "3.5"}, {"finished_size", "oops"}});
    EXPECT_EQ(jobs.job(id)->fileNum, 2);
    EXPECT_EQ(jobs.job(id)->speed, 3.5);
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(logsStarting("Failed to tryUpdateJobProgress, evt: "), 1u);
    jobs.tryUpdateJobProgress({{"id", "4"}, {"file_num", "2"}, {"speed", "3.5"}, {"finished_size", "60"}});
    EXPECT_EQ(jobs.job(id)->percentText(), "60%");
    EXPECT_EQ(notified, 1);

    // The info field is itself JSON text inside the event, and its total may be fractional:
    // 2048.75 is cut to 2048.
    jobs.updateFolderFiles({{"info", R"({"id":4,"num_entries":7,"total_size":2048.75})"}});
    EXPECT_EQ(jobs.job(id)->numEntries, 7);
    EXPECT_EQ(jobs.job(id)->totalSize, 2048);
    jobs.updateFolderFiles({{"info", "not json"}});
    EXPECT_EQ(logsStarting("update folder files: "), 1u);
}

// The core tells a folder's file count once it has walked it, and never a
// single file's: that one counts as one file from the start.
TEST_F(JobsTest, ASingleFileJobCountsOneFileAndAFolderWaitsForItsCount) {
    core.jobIds = {"30", "31"};
    const auto file = jobs.addTransferJob(entry("/here/a.txt", 5000), false);
    Entry dir = entry("/here/box", 0);
    // Marks the entry as a folder, whose file count stays at 0 until the core reports it.
    dir.entryType = 0;
    const auto folder = jobs.addTransferJob(dir, false);
    // An empty translator leaves the keys as they are, so "Finished" appears without brackets
    // later on.
    EXPECT_EQ(jobs.job(file)->getStatus({}), "0/1 files");
    EXPECT_EQ(jobs.job(folder)->getStatus({}), "0/0 files");
    // 2500 and 5000 bytes divided by 1024 give the 2.44 KB and 4.88 KB expected below.
    jobs.tryUpdateJobProgress({{"id", "30"}, {"file_num", "0"}, {"speed", "100"}, {"finished_size", "2500"}});
    EXPECT_EQ(jobs.job(file)->getStatus({}), "1/1 files, 2.44 KB / 4.88 KB");
    jobs.jobDone({{"id", "30"}, {"file_num", "0"}, {"speed", "0"}});
    EXPECT_EQ(jobs.job(file)->getStatus({}), "Finished, 1/1 files, 4.88 KB");
    jobs.updateFolderFiles({{"info", R"({"id":31,"num_entries":3,"total_size":30.0})"}});
    jobs.jobDone({{"id", "31"}, {"file_num", "2"}, {"speed", "0"}});
    EXPECT_EQ(jobs.job(folder)->getStatus({}), "Finished, 3/3 files, 30.00 B");

    // A job restored from an earlier session knows neither: its bytes make it
    // one file of the size moved; an empty folder stays at none.
    core.jobIds = {"32", "33"};
    // No id is saved in this value, so the job takes 32 from the core and its number is read back
    // from the last table row.
    ui_engine::spawn(jobs.loadLastJob({{"value", R"({"is_remote":true,"remote":"/p/f.bin","to":"/h/f.bin","show_hidden":false,"file_num":0,"auto_start":false})"}}));
    const auto restored = jobs.jobTable.items().back()->id;
    EXPECT_EQ(jobs.job(restored)->getStatus({}), "0/0 files");
    jobs.tryUpdateJobProgress({{"id", std::to_string(restored)}, {"file_num", "0"}, {"speed", "9"}, {"finished_size", "2048"}});
    // The total is still unknown, so no size is shown although 2048 bytes have arrived; finishing
    // turns those bytes into the total.
    EXPECT_EQ(jobs.job(restored)->getStatus({}), "1/1 files");
    jobs.jobDone({{"id", std::to_string(restored)}, {"file_num", "0"}, {"speed", "0"}});
    EXPECT_EQ(jobs.job(restored)->getStatus({}), "Finished, 1/1 files, 2.00 KB");
    Entry empty = entry("/here/empty", 0);
    empty.entryType = 0;
    const auto none = jobs.addTransferJob(empty, false);
    jobs.updateFolderFiles({{"info", R"({"id":33,"num_entries":0,"total_size":0.0})"}});
    // The done event names file 0, yet with no bytes moved and a reported count of zero the job
    // must not be turned into one file.
    jobs.jobDone({{"id", "33"}, {"file_num", "0"}, {"speed", "0"}});
    EXPECT_EQ(jobs.job(none)->getStatus({}), "Finished, 0/0 files");
}

TEST_F(JobsTest, LastJobIsRestoredPausedOrResumedWithItsOwnNumber) {
    core.jobIds = {"20", "21"};
    auto value = [](bool autoStart, std::optional<int> id) {
        json v = {{"is_remote", true},  {"remote", "/peer/dir"}, {"to", "/here/dir"},
                  {"show_hidden", false}, {"file_num", 3},         {"auto_start", autoStart}};
        if (id) v["id"] = *id;
        return json{{"value", v.dump()}};
    };
    // Three cases: without auto start the saved 77 is ignored and the core gives 20; auto start
    // without an id gets 21 and stays paused; auto start with 77 keeps that number, resumes at
    // once and adds no table row.
    ui_engine::spawn(jobs.loadLastJob(value(false, 77)));
    ui_engine::spawn(jobs.loadLastJob(value(true, std::nullopt)));
    ui_engine::spawn(jobs.loadLastJob(value(true, 77)));
    ASSERT_EQ(jobs.jobTable.size(), 2u);
    for (auto& row : jobs.jobTable.items()) {
        EXPECT_EQ(row->state, JobState::paused);
        EXPECT_EQ(row->jobName, "/peer/dir");
        EXPECT_EQ(row->fileNum, 3);
        EXPECT_TRUE(row->isRemote);
    }
    EXPECT_EQ(jobs.jobTable[0]->id, 20);
    EXPECT_EQ(jobs.jobTable[1]->id, 21);
    EXPECT_EQ(core.calls, (std::vector<std::string>{"add 20 /peer/dir>/here/dir #3 remote",
                                                    "add 21 /peer/dir>/here/dir #3 remote",
                                                    "add 77 /peer/dir>/here/dir #3 remote", "resume 77 remote"}));
    // Each restored job is put in a batch of its own, so the third one gets number 3.
    EXPECT_EQ(jobs.transferConflictBatchId(77), 3);

    // A wrongly typed field rejects the whole value before anything reaches the core, so the call
    // count stays at four.
    ui_engine::spawn(jobs.loadLastJob({{"value", R"({"is_remote":"yes"})"}}));
    EXPECT_EQ(core.calls.size(), 4u);

    jobs.resumeJob(20);
    // An unknown number is only logged; the last core call checked below is still the one for job
    // 20.
    jobs.resumeJob(404);
    EXPECT_EQ(core.calls.back(), "resume 20 remote");
    EXPECT_EQ(jobs.jobTable[0]->state, JobState::inProgress);
    EXPECT_EQ(logsStarting("jobId 404 is not exists"), 1u);
}

TEST_F(JobsTest, RemovalStatusUpdates) {
    core.jobIds = {"30"};
    const auto id = jobs.addDeleteDirJob(entry("/d", 0), false, 3);
    // Without an explicit state, stopping at entry 1 of 3 is recorded as an error with the reason
    // "cancel".
    jobs.updateJobStatus(id, 1);
    EXPECT_EQ(jobs.job(id)->state, JobState::error);
    EXPECT_EQ(jobs.job(id)->err, "cancel");
    // The later call overrides that outcome in the status text, and passing 3 for three entries
    // still reads 3/3, not 4/3.
    jobs.updateJobStatus(id, 3, JobState::done);
    EXPECT_EQ(jobs.job(id)->getStatus({}), "Finished 3/3 files");
}

}  // namespace
}  // namespace app
