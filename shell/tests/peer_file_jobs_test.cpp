/*
 * Writes job records with keep_job_record into a temporary folder and reads them back by peer with
 * read_job_record. All jobs come from one helper and share one peer, so they compete for the same
 * file. One test lets several threads write while the main thread reads, the other makes a write
 * stop short; both then check that one whole record is left and no other file beside it.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "native_core/peer_file_jobs.h"
#include "testkit/sandbox.h"

namespace native_core {
namespace {

std::unique_ptr<PeerFiles::Job> job(const std::filesystem::path& dir, std::int32_t id, std::string path) {
    auto j = std::make_unique<PeerFiles::Job>();
    j->jobsDir = dir;
    j->request.peer = "123 456";
    j->request.id = id;
    j->request.path = std::move(path);
    j->request.to = "/to";
    return j;
}

TEST(PeerFileJobsTest, JobsOfOnePeerWritingAtOnceLeaveOneWholeRecord) {
    const testkit::TempDir dir("kestrova-jobs");
    // A record exists before the writers start, so a failed read below cannot be a file that was
    // not there yet.
    ASSERT_TRUE(keep_job_record(*job(dir.path(), 0, "/first"), 0, false));
    constexpr int kWriters = 6;
    constexpr int kWrites = 50;
    std::atomic<int> running = kWriters;
    std::atomic<int> unreadable = 0;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        // Records of different lengths, so a mix of two shows.
        writers.emplace_back([&, w] {
            auto mine = job(dir.path(), w + 1, "/from/" + std::string(static_cast<std::size_t>(w) * 40, static_cast<char>('a' + w)));
            for (int i = 0; i < kWrites; ++i) keep_job_record(*mine, i, i % 2 == 0);
            --running;
        });
    }
    while (running > 0) {
        if (!read_job_record(dir.path(), "123 456")) ++unreadable;
    }
    for (auto& t : writers) t.join();
    EXPECT_EQ(unreadable, 0);
    auto record = read_job_record(dir.path(), "123 456");
    ASSERT_TRUE(record);
    const auto parsed = nlohmann::json::parse(*record);
    // The last write of all is some writer's last one, and each ends with i = 49, so the number is
    // known although the winner is not.
    EXPECT_EQ(parsed["file_num"], kWrites - 1);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"123_456.json"});
}

TEST(PeerFileJobsTest, ARecordThatCannotBeWrittenWholeFailsAndKeepsTheOldOne) {
    const testkit::TempDir dir("kestrova-jobs");
    ASSERT_TRUE(keep_job_record(*job(dir.path(), 1, "/kept"), 3, false));
    // Files may not grow past a few bytes: the write of the new record stops short.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // The default action of SIGXFSZ ends the process; ignored, the write fails with an error
    // instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    // Only the soft limit is lowered, so it can be raised again afterwards.
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked after the limit is restored, since test output written to a
    // file would be limited too.
    const bool kept = keep_job_record(*job(dir.path(), 2, "/lost"), 5, true);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(kept);
    auto record = read_job_record(dir.path(), "123 456");
    ASSERT_TRUE(record);
    EXPECT_EQ(nlohmann::json::parse(*record)["id"], 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace native_core
