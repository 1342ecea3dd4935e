// The probe launcher in virtual time with a fake child, and once with a real one.
#include "common/hwcodec/hwcodec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "config/options.h"
#include "log/log.h"
#include "testkit/redirected_output.h"
#include "testkit/sandbox.h"
#include "testkit/virtual_clock.h"

namespace scrap::common::hwcodec {
namespace {

namespace fs = std::filesystem;
namespace process = macos_standin::process;
using namespace std::chrono_literals;
using zun_common::log::Level;
constexpr const char* kTarget = "scrap::common::hwcodec";

// How the fake child behaves; times are on the test's virtual clock from its start.
struct Script {
    std::optional<std::chrono::nanoseconds> ends_after;  // nothing: runs until killed
    // Encoded as `waitpid` reports it, with the exit code in the second byte: 3 << 8 means exit
    // status 3, and a bare 9 means ended by signal 9.
    int exit_wait_status = 0;
    bool kill_fails = false;
    bool ends_on_kill = true;    // else it is seen to end only when waited for
    bool try_wait_fails = false;
};

// What the fakes saw, shared by the test, the launcher and its children. The check may run on
// another thread, so the fakes write it under `mutex`; shared ownership keeps it alive until the
// last child is gone.
struct Record {
    std::mutex mutex;
    std::condition_variable changed;
    int spawned = 0;
    // Counted in the child's destructor, which makes it the sign that a check is through with its
    // child.
    int released = 0;
    fs::path program;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::chrono::nanoseconds, int>> kills;  // when, signal
    int waits = 0;
};

class FakeChild final : public process::ChildProcess {
public:
    // `start_` is declared after `clock_` and so is initialised after it; it reads the member
    // because the parameter has been moved from.
    FakeChild(Script script, std::shared_ptr<testkit::VirtualClock> clock, std::shared_ptr<Record> record)
        : script_(script), clock_(std::move(clock)), record_(std::move(record)), start_(clock_->steady_now()) {}
    ~FakeChild() override {
        std::lock_guard guard(record_->mutex);
        ++record_->released;
        record_->changed.notify_all();
    }

    std::expected<std::optional<int>, std::string> try_wait() override {
        // Tested first, so a child that cannot be looked at stays so even after a kill.
        if (script_.try_wait_fails) return std::unexpected(std::string("No child processes"));
        // The plain signal number is the wait status of a process ended by that signal.
        if (killed_ && script_.ends_on_kill) return std::optional<int>(SIGKILL);
        // An end time of 0 s counts at the first poll; 2.5 s is missed at 1 s and 2 s and seen at
        // 3 s.
        if (script_.ends_after && clock_->steady_now() - start_ >= *script_.ends_after) {
            return std::optional<int>(script_.exit_wait_status);
        }
        // A successful look with nothing inside: the child still runs. This differs from the error
        // returned above.
        return std::optional<int>();
    }
    std::expected<void, std::string> kill(int signal) override {
        {
            std::lock_guard guard(record_->mutex);
            // Recorded before the scripted failure, so a kill that fails is listed too.
            record_->kills.emplace_back(clock_->steady_now() - start_, signal);
        }
        if (script_.kill_fails) return std::unexpected(std::string("No such process"));
        killed_ = true;
        return {};
    }
    // Returns at once instead of blocking; `waits` shows that the check got as far as a real wait.
    std::expected<int, std::string> wait() override {
        std::lock_guard guard(record_->mutex);
        ++record_->waits;
        return killed_ ? SIGKILL : script_.exit_wait_status;
    }

private:
    Script script_;
    std::shared_ptr<testkit::VirtualClock> clock_;
    std::shared_ptr<Record> record_;
    std::chrono::steady_clock::time_point start_;
    bool killed_ = false;
};

class FakeLauncher final : public process::ChildLauncher {
public:
    FakeLauncher(Script script, std::shared_ptr<testkit::VirtualClock> clock, std::shared_ptr<Record> record)
        : script_(script), clock_(std::move(clock)), record_(std::move(record)) {}
    std::expected<std::unique_ptr<process::ChildProcess>, std::string> spawn(
        const fs::path& program, const std::vector<std::string>& arguments) override {
        {
            std::lock_guard guard(record_->mutex);
            // An attempt is counted even when `fail_` refuses it, so a count of 1 does not prove
            // that a child existed.
            ++record_->spawned;
            record_->program = program;
            record_->arguments = arguments;
        }
        if (fail_) return std::unexpected(std::string("Permission denied"));
        return std::make_unique<FakeChild>(script_, clock_, record_);
    }
    // Public so that a test can set it through the pointer `install` returns; the environment
    // shares the same launcher.
    bool fail_ = false;

private:
    Script script_;
    std::shared_ptr<testkit::VirtualClock> clock_;
    std::shared_ptr<Record> record_;
};

class FakeProcess final : public process::ProcessInfo {
public:
    explicit FakeProcess(std::expected<fs::path, int> exe) : exe_(std::move(exe)) {}
    std::expected<fs::path, int> current_executable_path() const override { return exe_; }

private:
    // The path, or an errno value when the lookup is to fail.
    std::expected<fs::path, int> exe_;
};

class HwCodecCheck : public testkit::SandboxTest {
protected:
    // The record flag and the one-start flag outlive a test, and either left raised would make
    // `start_check` do nothing in the next.
    HwCodecCheck() {
        testing::reset_config();
        testing::reset_check();
    }
    ~HwCodecCheck() override {
        // Also empties the environment slot, so the fakes of this test are not held on to.
        testing::reset_check();
        testing::reset_config();
    }

    // Installs the fakes; `inline_thread` runs the check on the caller's thread.
    std::shared_ptr<FakeLauncher> install(Script script, bool inline_thread = true,
                                          std::expected<fs::path, int> exe = fs::path("/Applications/K.app/x/service")) {
        auto launcher = std::make_shared<FakeLauncher>(script, clock_, record_);
        testing::CheckEnvironment env;
        env.clock = clock_;
        env.launcher = launcher;
        env.process = std::make_shared<FakeProcess>(std::move(exe));
        // Running the body in place means the whole check is over when `start_check` returns, so
        // results can be read without waiting. Otherwise the member stays empty and the real
        // detached thread is used.
        if (inline_thread) {
            env.start_thread = [](std::function<void()> body) -> std::expected<void, std::string> {
                body();
                return {};
            };
        }
        testing::set_check_environment(std::move(env));
        return launcher;
    }

    int spawned() {
        // Takes the record's mutex, so the caller must not hold it already.
        std::lock_guard guard(record_->mutex);
        return record_->spawned;
    }
    std::vector<std::string> info_lines() const { return log_.messages(Level::info, kTarget); }

    // Replaced by some tests between cases; `install` gives the fakes whichever clock and record
    // are current.
    std::shared_ptr<testkit::VirtualClock> clock_ = std::make_shared<testkit::VirtualClock>();
    std::shared_ptr<Record> record_ = std::make_shared<Record>();
    zun_common::log::Capture log_;
};

TEST_F(HwCodecCheck, TheOptionTurnsItOffOnlyWhenExactlyN) {
    const struct {
        const char* value;
        int children;
    } cases[] = {{"N", 0}, {"n", 1}, {"no", 1}, {"", 1}, {"Y", 1}};
    for (const auto& c : cases) {
        // Allows another start for this case; without it the "n" case would use up the only one
        // and the cases after it would count 0. It also clears the environment, so it has to come
        // before `install`.
        testing::reset_check();
        record_->spawned = 0;
        install({.ends_after = 0s});
        zun_common::config::set_option("enable-hwcodec", c.value);
        start_check();
        EXPECT_EQ(spawned(), c.children) << '"' << c.value << '"';
    }
}

TEST_F(HwCodecCheck, ARecordAlreadySetStartsNothing) {
    install({.ends_after = 0s});
    // Even the default record, read from an empty object, raises the flag that stops a check.
    set_config("{}");
    start_check();
    EXPECT_EQ(spawned(), 0);
}

TEST_F(HwCodecCheck, ItsOwnExecutableWithTheOneArgument) {
    install({.ends_after = 0s});
    start_check();
    std::lock_guard guard(record_->mutex);
    EXPECT_EQ(record_->program, "/Applications/K.app/x/service");
    EXPECT_EQ(record_->arguments, std::vector<std::string>{"--check-hwcodec-config"});
}

TEST_F(HwCodecCheck, TwoQuickRequestsStartOneChildOnItsOwnThread) {
    install({.ends_after = 0s}, /*inline_thread=*/false);
    start_check();
    start_check();
    // The real thread is still at work here, so the record is read under its lock. The 5 s are
    // real time and just an upper bound, as the check's own sleeps run on the virtual clock.
    std::unique_lock lock(record_->mutex);
    ASSERT_TRUE(record_->changed.wait_for(lock, 5s, [&] { return record_->released == 1; }));
    // `spawned()` locks the same non-recursive mutex; holding it any longer would deadlock.
    lock.unlock();
    // The check is over; a later request still starts nothing.
    start_check();
    EXPECT_EQ(spawned(), 1);
}

TEST_F(HwCodecCheck, AThreadThatCannotBeCreatedIsLogged) {
    install({.ends_after = 0s});
    testing::CheckEnvironment env;
    env.clock = clock_;
    // Drops the body without running it. The launcher member is empty and would mean the real one,
    // but it is not reached.
    env.start_thread = [](std::function<void()>) -> std::expected<void, std::string> {
        return std::unexpected(std::string("Resource temporarily unavailable"));
    };
    testing::set_check_environment(std::move(env));
    start_check();
    EXPECT_EQ(log_.messages(Level::error, kTarget),
              std::vector<std::string>{"Failed to start the hwcodec check thread: Resource temporarily unavailable"});
    start_check();  // the one chance is spent
    EXPECT_EQ(log_.messages(Level::error, kTarget).size(), 1u);
}

TEST_F(HwCodecCheck, NoExecutableOrNoChildEndsSilently) {
    // Calls the body directly, past the gates of `start_check`, so one test can run several checks
    // without a reset.
    install({.ends_after = 0s}, true, std::unexpected(ENOENT));
    run_check_child();
    install({.ends_after = 0s}, true, fs::path("/"));  // no file name
    run_check_child();
    EXPECT_EQ(spawned(), 0);
    // The launcher is asked this time and refuses, which raises the count from 0 to 1.
    install({.ends_after = 0s})->fail_ = true;
    run_check_child();
    EXPECT_EQ(spawned(), 1);
    EXPECT_TRUE(log_.records().empty());
    // No sleeps: the check gives up before its first poll and skips the closing pause as well.
    EXPECT_TRUE(clock_->sleeps().empty());
}

// The sleeps a check asks for: with 3 polls, 1 s three times and then 30 ms. The pause follows
// even when the child ended by itself.
std::vector<std::chrono::nanoseconds> polls_then_pause(int polls) {
    std::vector<std::chrono::nanoseconds> out(static_cast<std::size_t>(polls), 1s);
    out.push_back(30ms);
    return out;
}

TEST_F(HwCodecCheck, HowTheChildEndedIsLogged) {
    // The cases cover the ways out once a child exists. In the last one, 30 failed looks count as
    // a running child, so it is killed, and the failure is logged just at the look after the
    // pause.
    const struct {
        const char* what;
        Script script;
        int polls;
        std::vector<std::string> info;
        std::vector<std::string> errors;
        bool killed;
        int waits;
    } cases[] = {
        {"ends at 2.5 s: seen after the third poll", {.ends_after = 2500ms, .exit_wait_status = 3 << 8}, 3,
         {"Check hwcodec config, exit with: exit status: 3"}, {}, false, 0},
        {"never ends: killed after the 30th poll", {}, 30,
         {"Check hwcodec config, exit with: signal: 9 (SIGKILL)"}, {}, true, 0},
        {"killed but not gone after 30 ms: waited for", {.ends_after = std::nullopt, .ends_on_kill = false}, 30,
         {"Check hwcodec config, status not ready yet, let's really wait",
          "Check hwcodec config, wait result: Ok(signal: 9 (SIGKILL))"},
         {}, true, 1},
        {"cannot be looked at", {.ends_after = std::nullopt, .try_wait_fails = true}, 30, {},
         {"Check hwcodec config, error attempting to wait: No child processes"}, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log_.clear();
        // A new clock and record per case, made before `install` passes them on; otherwise sleeps
        // and kills would pile up from case to case.
        clock_ = std::make_shared<testkit::VirtualClock>();
        record_ = std::make_shared<Record>();
        install(c.script);
        run_check_child();
        EXPECT_EQ(clock_->sleeps(), polls_then_pause(c.polls));
        EXPECT_EQ(info_lines(), c.info);
        EXPECT_EQ(log_.messages(Level::error, kTarget), c.errors);
        EXPECT_EQ(record_->waits, c.waits);
        // The child object is given up exactly once, however the check ended.
        EXPECT_EQ(record_->released, 1);
        if (c.killed) {
            // One kill, timed after 30 polls of 1 s and before the 30 ms pause.
            EXPECT_EQ(record_->kills, (std::vector<std::pair<std::chrono::nanoseconds, int>>{{30s, SIGKILL}}));
        } else {
            EXPECT_TRUE(record_->kills.empty());
        }
    }
}

TEST_F(HwCodecCheck, AFailedKillIsADebugLineWithItsPlace) {
    // Ends at 30.01 s: still running at the last poll at 30 s, so a kill is tried and fails, and
    // ended by the look at 30.03 s, which finds the default status 0.
    install({.ends_after = 30s + 10ms, .kill_fails = true});
    run_check_child();
    const auto debug = log_.messages(Level::debug, kTarget);
    ASSERT_EQ(debug.size(), 1u);
    // Line and column are matched as any digits, so edits to the source do not break the test.
    EXPECT_THAT(debug[0], ::testing::MatchesRegex("No such process, scrap::common::hwcodec:.*hwcodec_check\\.cpp:[0-9]+:[0-9]+"));
    // The child ended by itself during the pause.
    EXPECT_EQ(info_lines(), std::vector<std::string>{"Check hwcodec config, exit with: exit status: 0"});
}

// Sleeps a twentieth of what it is asked, so a real child has real time to end.
class ShortClock final : public zun_common::clock::Clock {
public:
    std::chrono::steady_clock::time_point steady_now() const override { return std::chrono::steady_clock::now(); }
    std::chrono::system_clock::time_point system_now() const override { return std::chrono::system_clock::now(); }
    // One poll becomes 50 ms, so the child has about 1.5 s of real time before it would be killed.
    void sleep_for(std::chrono::nanoseconds d) override { std::this_thread::sleep_for(d / 20); }
};

TEST_F(HwCodecCheck, ARealChildThroughPosixSpawn) {
    const fs::path output = root() / "child-output";
    testing::CheckEnvironment env;
    env.clock = std::make_shared<ShortClock>();
    // The launcher is left empty and thus real; the fake process information makes it start the
    // fixture tool in place of the test program.
    env.process = std::make_shared<FakeProcess>(fs::path(KESTROVA_FIXTURE_TOOLS) / "print-arguments");
    testing::set_check_environment(std::move(env));
    {
        // The child writes to this process's own streams.
        testkit::RedirectedOutput redirect(output);
        run_check_child();
    }
    // Exit status 3 is the tool's own, which shows that a real wait status passes through to the
    // log.
    EXPECT_EQ(info_lines(), std::vector<std::string>{"Check hwcodec config, exit with: exit status: 3"});
    std::ifstream in(output);
    // The output holds the single argument, then "done". It is read after the redirection has
    // ended with its block.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "--check-hwcodec-config\ndone\n");
}

}  // namespace
}  // namespace scrap::common::hwcodec
