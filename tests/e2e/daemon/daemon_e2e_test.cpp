/*
 * Runs the daemon binary as a real process in a sandbox folder and judges it from outside: by a
 * client's output, the daemon's log, and the files it leaves on disk. Daemon lays out a bundle,
 * starts the daemon before each test and kills it afterwards; without root its tests are skipped.
 * Each sync round has a number that ends up as the sealed ID "e2e-N" in the main file and as the
 * option "e2e-round" in the second, so stored_round() can tell whether the two files belong
 * together. WritePlists runs the same binary directly and looks at its argument handling and the
 * plists it writes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "config/app_paths.h"
#include "config/record_toml.h"
#include "password_security/password_security.h"
#include "e2e/daemon_bundle.h"
#include "testkit/sandbox.h"

namespace {

namespace fs = std::filesystem;
namespace zc = zun_common::config;
using namespace std::chrono_literals;

using e2e::read_file;

// The device ID as the main file holds it, sealed in `enc_id`.
std::string stored_id(const zc::Config& record) {
    // A value that does not open gives an empty string, which equals no expected ID and lacks the
    // "e2e-" prefix, so the caller's check fails instead of comparing sealed text.
    auto opened = zun_common::password_security::decrypt_stored_value(record.enc_id, "00");
    return opened.decrypted ? opened.text : std::string();
}

unsigned mode_of(const fs::path& path) {
    struct stat st {};
    // The mask drops the file type and keeps the permission bits: a regular file with st_mode
    // 0100600 gives 0600. A path that cannot be read gives 0, which matches none of the expected
    // modes.
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

using e2e::closedWithoutAnswer;

// The daemon as launchd runs it from the bundle, and the application beside it.
class Daemon : public testkit::SandboxTest {
protected:
    void SetUp() override {
        // A skip here also skips the test body, but TearDown still runs, so stop_daemon() has to
        // cope with a daemon that was never started.
        if (::geteuid() != 0) {
            GTEST_SKIP() << "the daemon serves its protected endpoint as root";
        }
        bundle_ = e2e::layOutBundle(root(), DAEMON_BINARY, DAEMON_E2E_CLIENT, "6c1a3e0f9b2d4c58a7e1f03b5d2c9e41");
        start_daemon();
    }

    void TearDown() override { stop_daemon(); }

    void start_daemon() {
        const fs::path socket = root() / "tmp/Kestrova-service/ipc_service";
        // A daemon ended by SIGKILL cannot remove its own socket. Clearing the path first means
        // that a socket found there later comes from the new process; removing a missing path is
        // no error.
        fs::remove(socket);
        // The number passed is one more than the starts so far, so a third start passes 3. A fatal
        // failure returns from here and leaves the counter as it was.
        ASSERT_NO_FATAL_FAILURE(daemon_ = e2e::startDaemon(bundle_, home(), started_lines_ + 1));
        ++started_lines_;
    }

    void stop_daemon() {
        if (daemon_) {
            // SIGKILL cannot be caught, so the daemon gets no chance to finish a write, which is
            // what the mid-sync test relies on. The handle is dropped only after the wait, and a
            // second call does nothing.
            daemon_->signal(SIGKILL);
            daemon_->wait_exit(5s);
            daemon_.reset();
        }
    }

    fs::path main_file() const { return home() / "Library/Preferences/com.pellwin.Kestrova/Kestrova.toml"; }
    fs::path second_file() const { return home() / "Library/Preferences/com.pellwin.Kestrova/Kestrova2.toml"; }

    std::string log_text() const { return read_file(e2e::daemonLog(home())); }

    static std::size_t count_of(const std::string& text, const std::string& needle) {
        std::size_t n = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    }

    bool wait_for_log(const std::string& needle, std::size_t times = 1) const {
        // Up to 500 looks with 10 ms between them, so about five seconds. The whole log is counted
        // each time, so a caller that needs a new line must pass the earlier count plus one.
        for (int i = 0; i < 500; ++i) {
            if (count_of(log_text(), needle) >= times) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    std::string client(std::vector<std::string> args) {
        e2e::Child child((bundle_ / "Kestrova").string(), args, {});
        // A client still running after 30 s fails the test without stopping it; the output so far
        // is returned either way.
        auto status = child.wait_exit(30s);
        EXPECT_TRUE(status.has_value()) << child.output();
        return child.output();
    }

    // The round the second file holds, when both files are whole records and
    // the main file holds the same round or its neighbour (the two files are
    // replaced one after the other, so a kill may fall between them).
    std::optional<int> stored_round() const {
        auto config = zc::load_config_path(main_file());
        auto config2 = zc::load_config2_path(second_file());
        if (!config || !config2) return std::nullopt;
        auto option = config2->options.find("e2e-round");
        const std::string id = stored_id(*config);
        // The prefix is checked before std::stoi, which throws on text without a number. For
        // "e2e-12", substr(4) leaves "12".
        if (option == config2->options.end() || !id.starts_with("e2e-")) return std::nullopt;
        const int round = std::stoi(option->second);
        const int id_round = std::stoi(id.substr(4));
        // With round 7 in the second file, the IDs 6, 7 and 8 pass, while 5 or 9 counts as a
        // mismatch.
        if (id_round < round - 1 || id_round > round + 1) return std::nullopt;
        return round;
    }

    fs::path bundle_;
    std::unique_ptr<e2e::Child> daemon_;
    // Successful starts within one test; stop_daemon() does not reset it.
    std::size_t started_lines_ = 0;
};

TEST_F(Daemon, SyncReachesBothFilesWrittenPrivately) {
    EXPECT_TRUE(wait_for_log("Username: root")) << log_text();
    // The arguments are the first round and how many rounds to run, so this runs round 1 alone.
    const std::string output = client({"sync", "1", "1"});
    ASSERT_NE(output.find("round 1 ok"), std::string::npos) << output << log_text();

    EXPECT_EQ(mode_of(main_file()), 0600u);
    EXPECT_EQ(mode_of(second_file()), 0600u);
    auto config = zc::load_config_path(main_file());
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(stored_id(*config), "e2e-1");
    auto config2 = zc::load_config2_path(second_file());
    ASSERT_TRUE(config2.has_value());
    EXPECT_EQ(config2->options.at("e2e-round"), "1");

    // A second sync replaces the values.
    ASSERT_NE(client({"sync", "2", "1"}).find("round 2 ok"), std::string::npos);
    EXPECT_EQ(stored_round(), 2);
}

TEST_F(Daemon, CloseIsRefusedAndTheDaemonStays) {
    const std::string output = client({"close"});
    EXPECT_TRUE(closedWithoutAnswer(output)) << output;
    EXPECT_TRUE(wait_for_log("Rejected non-sync data on protected _service IPC channel: postfix=_service, "
                             "data_kind=Discriminant(7), peer_uid=Some(0)"))
        << log_text();
    // Checked after the rejection line has been seen, so the request has already been dealt with
    // when its absence is judged.
    EXPECT_EQ(log_text().find("Receive close message"), std::string::npos);
    EXPECT_NE(client({"sync", "1", "1"}).find("round 1 ok"), std::string::npos) << log_text();
}

TEST_F(Daemon, GarbageClosesTheConnectionAndChangesNothing) {
    // This sync puts real content in both files, so the comparison below is not between two
    // missing ones.
    ASSERT_NE(client({"sync", "1", "1"}).find("round 1 ok"), std::string::npos);
    const std::string main_before = read_file(main_file());
    const std::string second_before = read_file(second_file());

    const std::string output = client({"garbage"});
    EXPECT_TRUE(closedWithoutAnswer(output)) << output;
    EXPECT_EQ(read_file(main_file()), main_before);
    EXPECT_EQ(read_file(second_file()), second_before);
    EXPECT_NE(client({"sync", "2", "1"}).find("round 2 ok"), std::string::npos);
}

TEST_F(Daemon, KilledMidSyncLeavesWholeFiles) {
    ASSERT_NE(client({"sync", "0", "1"}).find("round 0 ok"), std::string::npos);
    int next_round = 1;
    std::set<int> seen;
    for (int kill = 0; kill < 6; ++kill) {
        // Each pass has its own block of 400 rounds: 1 to 400, then 401 to 800, and so on. The
        // kill comes later in each block; in the third pass next_round is 801 and the wait is for
        // round 814.
        constexpr int kRounds = 400;
        e2e::Child syncing((bundle_ / "Kestrova").string(),
                           {"sync", std::to_string(next_round), std::to_string(kRounds)}, {});
        // Let some syncs through, then cut the daemon off in the middle of others.
        ASSERT_TRUE(syncing.wait_for_output("round " + std::to_string(next_round + 3 + kill * 5) + " ok", 20s))
            << syncing.output() << log_text();
        stop_daemon();
        // The client gets time to end before a new daemon is started, so that its remaining rounds
        // do not reach that one.
        syncing.wait_exit(10s);

        auto round = stored_round();
        auto main_record = zc::load_config_path(main_file());
        ASSERT_TRUE(round.has_value()) << "torn or mismatched files after kill " << kill << ", main id "
                                       << (main_record ? stored_id(*main_record) : "unreadable") << "\n"
                                       << log_text() << "\n"
                                       << read_file(main_file()) << "\n"
                                       << read_file(second_file());
        // A round the client reported as ok must have survived the kill, so the stored round may
        // be later than the awaited one but not earlier.
        EXPECT_GE(*round, next_round + 3 + kill * 5);
        EXPECT_LT(*round, next_round + kRounds);
        seen.insert(*round);
        next_round += kRounds;
        ASSERT_NO_FATAL_FAILURE(start_daemon());
    }
    // The blocks do not overlap, so six kills must leave six different rounds.
    EXPECT_EQ(seen.size(), 6u);
}

TEST_F(Daemon, InsecureFallbackChangeForgetsTlsChoicesAndTheDaemonServesOn) {
    ASSERT_NE(client({"sync", "1", "1"}).find("round 1 ok"), std::string::npos);
    // Restarts logged so far are counted first, so only lines added by the option changes satisfy
    // the waits below.
    const std::size_t restarts = count_of(log_text(), "server restart");
    ASSERT_NE(client({"sync", "2", "1", "allow-insecure-tls-fallback=Y"}).find("round 2 ok"), std::string::npos)
        << log_text();
    // The change reached the option effects: the per-host TLS choices are
    // emptied and the rendezvous connection is asked to start again.
    EXPECT_TRUE(wait_for_log("server restart", restarts + 1)) << log_text();
    auto config2 = zc::load_config2_path(second_file());
    ASSERT_TRUE(config2.has_value());
    EXPECT_EQ(config2->options.at("allow-insecure-tls-fallback"), "Y");
    // Back again, and the daemon goes on serving.
    ASSERT_NE(client({"sync", "3", "1", "allow-insecure-tls-fallback=N"}).find("round 3 ok"), std::string::npos)
        << log_text();
    EXPECT_TRUE(wait_for_log("server restart", restarts + 2)) << log_text();
    EXPECT_NE(client({"sync", "4", "1"}).find("round 4 ok"), std::string::npos);
    EXPECT_EQ(log_text().find("TLS choice cache is not built yet"), std::string::npos) << log_text();
}

TEST_F(Daemon, SecondDaemonLogsAndExitsWithZero) {
    // The fixture's daemon is already serving, so this one cannot take the endpoint. The sync at
    // the end shows that the first daemon was not disturbed.
    e2e::Child second((bundle_ / "service").string(), {}, {});
    auto status = second.wait_exit(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(wait_for_log("Failed to start ipc_service: ")) << log_text();
    EXPECT_NE(client({"sync", "1", "1"}).find("round 1 ok"), std::string::npos);
}

class WritePlists : public testkit::SandboxTest {
protected:
    fs::path daemon_file() const { return root() / "Library/LaunchDaemons/com.pellwin.Kestrova_service.plist"; }
    fs::path agent_file() const { return root() / "Library/LaunchAgents/com.pellwin.Kestrova_server.plist"; }
    // Called by the tests themselves and not in a SetUp, because one test needs the folders to be
    // missing.
    void make_folders() {
        fs::create_directories(root() / "Library/LaunchDaemons");
        fs::create_directories(root() / "Library/LaunchAgents");
    }
};

TEST_F(WritePlists, WritesBothListsAndExitsWithZero) {
    make_folders();
    // The second argument list shows that words after the flag do not change the mode. Both plists
    // are removed in each pass, so the second cannot succeed on files left by the first.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--write-plists"},
                                                 std::vector<std::string>{"--write-plists", "extra"}}) {
        fs::remove(daemon_file());
        fs::remove(agent_file());
        e2e::Child writer(DAEMON_BINARY, args, {});
        auto status = writer.wait_exit(10s);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 0) << writer.output();
        EXPECT_EQ(mode_of(daemon_file()), 0644u);
        EXPECT_EQ(mode_of(agent_file()), 0644u);
        EXPECT_NE(read_file(daemon_file()).find("<string>com.pellwin.Kestrova_service</string>"), std::string::npos);
        EXPECT_NE(read_file(agent_file()).find("<string>com.pellwin.Kestrova_server</string>"), std::string::npos);
    }
    // Nothing is logged in this mode.
    EXPECT_FALSE(fs::exists(home() / "Library/Logs/Kestrova/service"));
}

TEST_F(WritePlists, MissingFolderFailsWithOneLine) {
    e2e::Child writer(DAEMON_BINARY, {"--write-plists"}, {});
    auto status = writer.wait_exit(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test;
    // the newline count then limits the message to one line.
    EXPECT_EQ(writer.output().rfind("Failed to write plists: ", 0), 0u) << writer.output();
    EXPECT_EQ(std::count(writer.output().begin(), writer.output().end(), '\n'), 1);
}

TEST_F(WritePlists, OtherArgumentsRunTheDaemon) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the daemon serves its protected endpoint as root";
    }
    make_folders();
    fs::create_directories(root() / "tmp");
    // The first argument differs in case and the exact flag comes second. Neither may select the
    // plist mode, so the flag counts only when spelled exactly and placed first.
    e2e::Child daemon(DAEMON_BINARY, {"--WRITE-PLISTS", "--write-plists"}, {});
    const fs::path pid_file = root() / "tmp/Kestrova-service/ipc_service.pid";
    for (int i = 0; i < 500 && !fs::exists(pid_file); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(fs::exists(pid_file));
    // The pid file shows that the daemon is up, so the arguments have been handled by the time the
    // missing plist is checked.
    EXPECT_FALSE(fs::exists(daemon_file()));
    daemon.signal(SIGKILL);
    daemon.wait_exit(5s);
}

}  // namespace
