/*
 * Feeds file log events to a CmFileModel and checks the rows of each connection's table, the
 * unread counters and the logged errors. An event is a JSON object in which one key names the kind
 * of record and holds the record itself as JSON text. The model reaches its surroundings through
 * three callbacks, which the fixture backs with plain members that the tests set and read. Time
 * moves only when a test advances the scheduler.
 */
#include <gtest/gtest.h>

#include <map>

#include "models/cm_file_model.h"

namespace app::testing {
namespace {

using nlohmann::json;

// The connection manager as the log sees it: clients with unread counters
// and the side page open on one connection (or none).
struct CmFileLogTest : ::testing::Test {
    ui_engine::ManualScheduler scheduler;
    std::map<int, ui_engine::Observable<int>> unread;
    // While it is empty, comparing it with an id gives false, so no connection counts as shown.
    std::optional<int> sidePageOn;
    std::vector<std::string> logs;
    // Declared last, so that the scheduler and the containers its callbacks use are constructed
    // before it and destroyed after it.
    CmFileModel model{scheduler, CmFileModel::Surface{
                                     [this](int id) -> ui_engine::Observable<int>* {
                                         // Uses find, because the subscript operator would create
                                         // a counter for an unknown connection instead of
                                         // reporting that there is none.
                                         auto it = unread.find(id);
                                         return it == unread.end() ? nullptr : &it->second;
                                     },
                                     [this](int id) { return sidePageOn == id; },
                                     [this](const std::string& l) { logs.push_back(l); }}};

    void SetUp() override {
        // The subscript alone inserts a counter, which makes 1 and 2 the connections that have a
        // client.
        unread[1];
        unread[2];
    }
    // The record is dumped to text inside the event, so the model has to parse it a second time.
    void report(const char* key, const json& record) {
        model.onFileTransferLog({{"name", "cm_file_transfer_log"}, {key, record.dump()}});
    }
    // Throws when the connection has no table, which fails the test instead of quietly creating an
    // empty one.
    const std::vector<CmFileLog>& rows(int conn) { return model.jobTables.at(conn)->items(); }
    int count(int conn) { return unread[conn].get(); }
};

TEST_F(CmFileLogTest, TransferRecordsSetSizesStatesAndErrors) {
    model.updateCurrentClientId(1);
    report("transfer", {{"connId", 1}, {"id", 7}, {"dataSource", "/x"}, {"totalSize", 100}, {"finishedSize", 150}});
    ASSERT_EQ(rows(1).size(), 1u);
    // The finished size is capped at the total, 150 to 100, and reaching the total makes the row
    // done although the record carries no done flag.
    EXPECT_EQ(rows(1)[0].finishedSize, 100);
    EXPECT_EQ(rows(1)[0].state, JobState::done);
    EXPECT_EQ(rows(1)[0].action, CmFileAction::localToRemote);

    // The cases fix which field wins: cancel beats an error, an error of "skipped" reads as done,
    // any other error gives the error state, and done drops the error text. Sizes decide only when
    // none of these is present.
    struct Case {
        json extra;
        JobState state;
        std::string err, display;
    } cases[] = {
        {{{"cancel", true}, {"error", "disk full"}}, JobState::done, "skipped", "Skipped"},
        {{{"error", "skipped"}}, JobState::done, "skipped", "Skipped"},
        {{{"error", "disk full"}}, JobState::error, "disk full", "Error"},
        {{{"done", true}, {"error", "disk full"}}, JobState::done, "", "Finished"},
        {{{"finishedSize", 5}, {"totalSize", 10}}, JobState::inProgress, "", "Transfer file"},
        {json::object(), JobState::none, "", "Waiting"},
    };
    int id = 100;
    for (const auto& c : cases) {
        // The id is sent as a string here and as a number above; both are read as the same kind of
        // id.
        json r = {{"connId", 1}, {"id", std::to_string(++id)}, {"isRemote", true}};
        r.update(c.extra);
        report("transfer", r);
        const CmFileLog& row = rows(1).back();
        EXPECT_EQ(row.id, id);
        EXPECT_EQ(row.action, CmFileAction::remoteToLocal);
        EXPECT_EQ(row.state, c.state) << c.extra.dump();
        EXPECT_EQ(row.err, c.err) << c.extra.dump();
        EXPECT_EQ(row.display(), c.display) << c.extra.dump();
    }
    // One row from the first report and one for each of the six cases.
    EXPECT_EQ(rows(1).size(), 7u);
    EXPECT_EQ(count(1), 7);
}

TEST_F(CmFileLogTest, SpeedIsTakenOncePerSecondAcrossEvents) {
    auto job = [](int id, int transferred) {
        return json{{"connId", 1}, {"id", id}, {"totalSize", 10000}, {"finishedSize", 1}, {"transferred", transferred}};
    };
    report("transfer", json::array({job(1, 100)}));  // starts the window: 0 ms since the last update
    EXPECT_EQ(rows(1)[0].speed, 0);
    scheduler.advance(std::chrono::milliseconds(400));
    report("transfer", json::array({job(1, 300)}));
    scheduler.advance(std::chrono::milliseconds(700));
    // 400 + 700 = 1100 ms have passed since the window began, so this event updates the speeds;
    // the one at 400 ms did not.
    report("transfer", json::array({job(1, 900), job(2, 50)}));
    // The speed is the difference in bytes, not scaled by the time passed: 900 after 1100 ms stays
    // 900 instead of becoming 818.
    EXPECT_EQ(rows(1)[0].speed, 900);  // never updated before: all its bytes
    EXPECT_EQ(rows(1)[1].speed, 50);
    scheduler.advance(std::chrono::milliseconds(1000));
    // A single record is accepted without an array around it. Exactly 1000 ms is enough for an
    // update: 1500 - 900 = 600.
    report("transfer", job(1, 1500));
    EXPECT_EQ(rows(1)[0].speed, 600);
}

TEST_F(CmFileLogTest, RemovingAFolderFoldsTheRowsInsideIt) {
    // Both reports carry id 1 and still make two rows. "/a/bc" begins with the text "/a/b" but
    // does not lie in that folder, so it must survive the folding below.
    for (const char* p : {"/a/b/x", "/a/bc"}) report("remove", {{"connId", 2}, {"id", 1}, {"path", p}});
    EXPECT_EQ(count(2), 2);
    report("remove", {{"connId", 2}, {"id", 2}, {"path", "/a/b"}, {"dir", true}});
    ASSERT_EQ(rows(2).size(), 2u);
    EXPECT_EQ(rows(2)[0].path, "/a/bc");
    EXPECT_EQ(rows(2)[1].path, "/a/b");
    EXPECT_EQ(rows(2)[1].state, JobState::done);
    EXPECT_EQ(count(2), 2);  // one folded away, one added
}

TEST_F(CmFileLogTest, RenameAndCreateRowsAndATransferNeverTakesARenameRow) {
    report("rename", {{"connId", 1}, {"path", "/a/old.txt"}, {"newName", "new.txt"}});
    report("create_dir", {{"connId", 1}, {"id", 4}, {"path", "/a/d"}});
    ASSERT_EQ(rows(1).size(), 2u);
    EXPECT_EQ(rows(1)[0].path, "/a/old.txt -> new.txt");
    EXPECT_EQ(rows(1)[0].id, 0);
    EXPECT_EQ(rows(1)[0].action, CmFileAction::rename);
    EXPECT_EQ(rows(1)[1].action, CmFileAction::createDir);
    // A non-numeric id reads as 0, the rename row's id: it must still be a row of its own.
    report("transfer", {{"connId", 1}, {"id", "abc"}, {"dataSource", "/f"}, {"totalSize", 5}, {"finishedSize", 5}});
    ASSERT_EQ(rows(1).size(), 3u);
    EXPECT_EQ(rows(1)[0].action, CmFileAction::rename);
    EXPECT_EQ(rows(1)[2].path, "/f");
    EXPECT_EQ(count(1), 3);
}

TEST_F(CmFileLogTest, ReportsBeforeATabIsShownAreKeptAndTheShownTabIsNotCounted) {
    report("create_dir", {{"connId", 2}, {"id", 1}, {"path", "/d"}});
    EXPECT_EQ(rows(2).size(), 1u);
    EXPECT_EQ(count(2), 1);
    sidePageOn = 1;
    report("create_dir", {{"connId", 1}, {"id", 1}, {"path", "/d"}});
    report("remove", {{"connId", 1}, {"id", 2}, {"path", "/d"}, {"dir", true}});
    report("create_dir", {{"connId", 2}, {"id", 2}, {"path", "/e"}});
    // Two reports arrived for connection 1 while its page was open, and neither was counted.
    EXPECT_EQ(count(1), 0);
    EXPECT_EQ(count(2), 2);
    // A report of a connection without a client is kept and counts nothing.
    report("rename", {{"connId", 9}, {"path", "/q"}, {"newName", "r"}});
    EXPECT_EQ(rows(9).size(), 1u);

    model.updateCurrentClientId(2);
    EXPECT_EQ(model.currentJobTable.get()->size(), 0u);  // switched on the next turn
    scheduler.run_ready();
    // The current table is the stored one itself, not a copy, so the next report shows up in it
    // without another switch.
    EXPECT_EQ(model.currentJobTable.get(), model.jobTables.at(2));
    report("create_dir", {{"connId", 2}, {"id", 3}, {"path", "/f"}});
    EXPECT_EQ(model.currentJobTable.get()->size(), 3u);
}

TEST_F(CmFileLogTest, BadRecordsAreLoggedAndKeepWhatWasApplied) {
    // The second record fails on a total size given as a string. The first was applied before that
    // and stays.
    report("transfer", json::array({{{"connId", 1}, {"id", 1}, {"totalSize", 4}, {"finishedSize", 2}},
                                    {{"connId", 1}, {"id", 2}, {"totalSize", "4"}}}));
    EXPECT_EQ(rows(1).size(), 1u);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].rfind("onFileTransferLog:", 0), 0u);
    model.onFileTransferLog({{"name", "cm_file_transfer_log"}, {"remove", "not json"}});
    report("rename", {{"connId", 1}, {"path", 5}});
    report("create_dir", {{"connId", 1}, {"dir", "yes"}});
    // One entry from the array and one for each of the three reports above: text that is not JSON,
    // a path that is a number, and a dir that is a string.
    EXPECT_EQ(logs.size(), 4u);
    EXPECT_EQ(rows(1).size(), 1u);
    // A key the model does not know is skipped without a log entry.
    model.onFileTransferLog({{"name", "cm_file_transfer_log"}, {"other", "{}"}});
    EXPECT_EQ(logs.size(), 4u);
}

}  // namespace
}  // namespace app::testing
