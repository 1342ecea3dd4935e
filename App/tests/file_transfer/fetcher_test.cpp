#include <gtest/gtest.h>

#include "fake_file_core.h"
#include "models/file_model_fetcher.h"

namespace app {
namespace {

using namespace std::chrono_literals;

template <typename T>
QCoro::Task<> into(QCoro::Task<FileResult<T>> task, std::optional<FileResult<T>>& out) {
    out = co_await std::move(task);
}

std::string listing(const std::string& path, std::int64_t id = 0, const std::string& name = "f") {
    return nlohmann::json{{"id", id},
                          {"path", path},
                          {"entries", {{{"entry_type", 4}, {"modified_time", 1}, {"name", name}, {"size", 2}}}}}
        .dump();
}

struct FetcherTest : ::testing::Test {
    ui_engine::ManualScheduler scheduler;
    FakeFileCore core;
    FileFetcher fetcher{scheduler, core, [] { return std::string("sid"); }};
    using Out = std::optional<FileResult<FileDirectory>>;
};

TEST_F(FetcherTest, SameRemotePathSharesOneRequest) {
    Out a, b;
    auto ta = into(fetcher.fetchDirectory("/home/peer", false, false), a);
    auto tb = into(fetcher.fetchDirectory("/home/peer", false, false), b);
    EXPECT_EQ(core.remoteReads, (std::vector<std::string>{"/home/peer|-"}));
    fetcher.tryCompleteTask(listing("/home/peer"), "false");
    ASSERT_TRUE(a && *a && b && *b);
    EXPECT_EQ((*a)->entries[0], (*b)->entries[0]);  // the very same listing
}

TEST_F(FetcherTest, OtherHiddenSettingWaitsThenSendsItsOwn) {
    Out a, b;
    auto ta = into(fetcher.fetchDirectory("/x", false, false), a);
    auto tb = into(fetcher.fetchDirectory("/x", false, true), b);
    EXPECT_EQ(core.remoteReads.size(), 1u);
    fetcher.tryCompleteTask(listing("/x"), "false");
    ASSERT_TRUE(a && *a);
    EXPECT_FALSE(b);
    EXPECT_EQ(core.remoteReads, (std::vector<std::string>{"/x|-", "/x|h"}));
    fetcher.tryCompleteTask(listing("/x", 0, "hidden"), "false");
    ASSERT_TRUE(b && *b);
    EXPECT_EQ((*b)->entries[0]->name, "hidden");
}

TEST_F(FetcherTest, HomeResponseAndEventsThatMatchNothing) {
    Out home;
    auto t = into(fetcher.fetchDirectory("", false, false), home);
    fetcher.tryCompleteTask(listing("/home/peer"), "true");  // this computer's listing
    fetcher.tryCompleteTask("not json", "false");
    fetcher.tryCompleteTask(std::nullopt, "false");
    EXPECT_FALSE(home);
    fetcher.tryCompleteTask(listing("/home/peer"), "false");
    ASSERT_TRUE(home && *home);
    EXPECT_EQ((*home)->path, "/home/peer");
    EXPECT_TRUE(fetcher.isLikelyRemoteHomeResponse("/anything"));
}

TEST_F(FetcherTest, ErrorMatchesOnlyALoneReadAndTimeoutEndsTheRest) {
    Out a, b;
    auto ta = into(fetcher.fetchDirectory("/a", false, false), a);
    auto tb = into(fetcher.fetchDirectory("/b", false, false), b);
    EXPECT_FALSE(fetcher.tryCompleteRemoteTaskWithError("denied"));
    EXPECT_FALSE(a || b);
    fetcher.tryCompleteTask(listing("/a"), "false");
    EXPECT_TRUE(fetcher.tryCompleteRemoteTaskWithError("denied"));
    ASSERT_TRUE(b && !*b);
    EXPECT_EQ(b->error(), "denied");

    Out c;
    auto tc = into(fetcher.fetchDirectory("/c", false, false), c);
    scheduler.advance(29999ms);
    EXPECT_FALSE(c);
    scheduler.advance(1ms);
    ASSERT_TRUE(c && !*c);
    EXPECT_EQ(c->error(), "Failed to read dir, timeout");
    EXPECT_FALSE(fetcher.hasPendingRemoteRead("/c"));
}

TEST_F(FetcherTest, SendFailureAndNewSessionEndReads) {
    core.sendError = "offline";
    Out a;
    auto ta = into(fetcher.fetchDirectory("/a", false, false), a);
    ASSERT_TRUE(a && !*a);
    EXPECT_EQ(a->error(), "offline");
    core.sendError.reset();

    Out listed, waiting, removal;
    auto t1 = into(fetcher.fetchDirectory("/b", false, false), listed);
    auto t2 = into(fetcher.fetchDirectory("/b", false, true), waiting);
    auto t3 = into(fetcher.fetchDirectoryRecursiveToRemove(9, "/b", false), removal);
    fetcher.beginRemoteSession();
    ASSERT_TRUE(listed && waiting);
    EXPECT_EQ(listed->error(), FileFetcher::kSessionChanged);
    EXPECT_EQ(waiting->error(), FileFetcher::kSessionChanged);
    EXPECT_FALSE(removal);  // a removal read outlives the session change
    fetcher.tryCompleteTask(listing("/b", 9), "false");
    ASSERT_TRUE(removal && *removal);
    EXPECT_EQ((*removal)->id, 9);
    EXPECT_EQ(core.removalReads, (std::vector<std::string>{"9:/b"}));
}

TEST_F(FetcherTest, TreeReadsWaitThirtySecondsAndLocalReadsDecode) {
    std::optional<FileResult<std::vector<FileDirectory>>> empty;
    Out removal;
    auto t1 = into(fetcher.readEmptyDirs("/big", false, false), empty);
    auto t2 = into(fetcher.fetchDirectoryRecursiveToRemove(4, "/big", true), removal);
    Out again;
    auto t3 = into(fetcher.fetchDirectoryRecursiveToRemove(4, "/big", true), again);
    ASSERT_TRUE(again && !*again);
    EXPECT_EQ(again->error(), "Failed to registerRemoveTask, already have same ReadRecursive job");
    scheduler.advance(2500ms);
    EXPECT_FALSE(empty || removal);
    scheduler.advance(27500ms);
    ASSERT_TRUE(empty && removal);
    EXPECT_EQ(empty->error(), "Failed to read empty dirs, timeout");
    EXPECT_EQ(removal->error(), "Failed to read dir, timeout");

    auto t4 = into(fetcher.readEmptyDirs("/t", false, false), empty);
    fetcher.tryCompleteEmptyDirsTask(
        nlohmann::json{{"path", "/t"}, {"empty_dirs", nlohmann::json::parse("[" + listing("/t/e") + "]")}}.dump(),
        "false");
    ASSERT_TRUE(empty && *empty);
    EXPECT_EQ((*empty)->at(0).path, "/t/e");

    core.localAnswers = {listing("/here"), std::string(R"({"id":"0","path":"/","entries":[]})")};
    Out local, bad;
    auto t5 = into(fetcher.fetchDirectory("/here", true, false), local);
    auto t6 = into(fetcher.fetchDirectory("/", true, false), bad);
    ASSERT_TRUE(local && *local && bad && !*bad);
}

// A fetcher that goes (its window closed) ends every read still waiting,
// failed, rather than leaving its readers suspended for good; the reader
// that waited for the other hidden setting sends nothing into it.
TEST(FetcherEnd, ReadsStillWaitingFailWhenTheFetcherGoes) {
    ui_engine::ManualScheduler scheduler;
    FakeFileCore core;
    auto fetcher = std::make_unique<FileFetcher>(scheduler, core, [] { return std::string("sid"); });
    std::optional<FileResult<FileDirectory>> listed, otherSetting, removal;
    std::optional<FileResult<std::vector<FileDirectory>>> empty;
    auto t1 = into(fetcher->fetchDirectory("/a", false, false), listed);
    auto t2 = into(fetcher->fetchDirectory("/a", false, true), otherSetting);
    auto t3 = into(fetcher->readEmptyDirs("/b", false, false), empty);
    auto t4 = into(fetcher->fetchDirectoryRecursiveToRemove(3, "/c", false), removal);
    ASSERT_FALSE(listed || otherSetting || empty || removal);
    fetcher.reset();
    ASSERT_TRUE(listed && otherSetting && empty && removal) << "a wait without an end";
    EXPECT_EQ(listed->error(), FileFetcher::kClosed);
    EXPECT_EQ(otherSetting->error(), FileFetcher::kClosed);
    EXPECT_EQ(empty->error(), FileFetcher::kClosed);
    EXPECT_EQ(removal->error(), FileFetcher::kClosed);
    EXPECT_EQ(core.remoteReads, (std::vector<std::string>{"/a|-"}));
    EXPECT_EQ(scheduler.pending(), 0u) << "a time-out outlives the fetcher";
}

TEST(JobResultListener, SecondStartFailsFirstCompletesAndTimeOut) {
    ui_engine::ManualScheduler scheduler;
    JobResultListener<int> listener(scheduler);
    std::optional<FileResult<int>> first, second, third;
    auto t1 = into(listener.start(), first);
    auto t2 = into(listener.start(), second);
    ASSERT_TRUE(second && !*second);
    EXPECT_EQ(second->error(), "Already start listen");
    listener.complete(5);
    ASSERT_TRUE(first && *first);
    EXPECT_EQ(**first, 5);
    auto t3 = into(listener.start(), third);
    scheduler.advance(5000ms);
    ASSERT_TRUE(third && !*third);
    EXPECT_EQ(third->error(), "Time out");
    EXPECT_FALSE(listener.isListening());
}

}  // namespace
}  // namespace app
