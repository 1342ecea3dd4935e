// The stand-in system tools and the sandbox tear-down run as root beside
// other tests: they must never reach a path or a process outside their own
// sandbox, whatever root they are given and however soon the machine hands
// an ended job's pid to someone else.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "testkit/sandbox.h"
#include "testkit/standin_tools.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kStandins = KESTROVA_STANDIN_TOOLS;

// A process of ours that only waits; killed and reaped at the end.
class Sleeper {
public:
    explicit Sleeper(const std::string& program = "/bin/sleep", const std::string& argument = "60") {
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()), nullptr};
        // posix_spawn returns its error instead of setting errno and may leave the pid
        // unspecified, so a failure is stored as -1. Tests that need the child assert pid() > 0.
        if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    }
    // The guard skips a failed spawn and a child that ended_within has already reaped. It matters
    // because kill with -1 would signal every process the caller may signal, which for root is
    // nearly the whole machine.
    ~Sleeper() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // Still running: not ended, nor killed by someone else.
    bool running() const {
        // Looks 20 times, 10 ms apart, so a signal that lands up to about 200 ms late still counts
        // against the result.
        for (int i = 0; i < 20; ++i) {
            // With WNOHANG, 0 means the child exists and has not ended. Its pid (just ended) and
            // -1 (no such child) both mean it is not running.
            if (::waitpid(pid_, nullptr, WNOHANG) != 0) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    // Polls until the child can be reaped or the limit passes. Reaping is the proof of the end: a
    // killed child stays a zombie that still holds its pid until its parent waits for it.
    bool ended_within(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                // Once reaped, the number may be given to another process, so it is forgotten here
                // and the destructor signals nothing.
                pid_ = -1;
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

private:
    pid_t pid_ = -1;
};

// Gives the process start time in clock ticks since boot, which together with the pid tells a
// process from a later one with the same number.
std::string start_time_of(pid_t pid) {
    const std::string stat = testkit::read_text("/proc/" + std::to_string(pid) + "/stat");
    // The program name stands in parentheses and may itself hold spaces or ")", so the split is
    // made at the last ") ". What follows begins with field 3, the state, and the 20th word from
    // there is field 22, the start time.
    std::istringstream fields(stat.substr(stat.rfind(") ") + 2));
    std::string field;
    for (int i = 0; i < 20; ++i) fields >> field;
    return field;
}

TEST(StandinTools, RefuseARootThatIsNoSandbox) {
    const testkit::TempDir sandbox("kestrova-standin-root");
    // Covers an empty root, the file system root, the shared temp folder in several spellings, a
    // relative path, a climb out of a real sandbox and a folder that does not exist.
    const std::string roots[] = {"", "/", "/tmp", "/tmp/", "tmp/relative", sandbox.path().string() + "/../..",
                                 "/tmp//", sandbox.path().string() + "/missing"};
    for (const auto& root : roots) {
        SCOPED_TRACE(root);
        // The quotes keep an empty root as a set but empty variable. The shell truncates err on
        // each run, so the message checked below belongs to this root.
        const std::string command = "KESTROVA_ROOT='" + root + "' " + (kStandins / "xattr").string() +
                                    " -r 2>'" + (sandbox.path() / "err").string() + "'";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 70);
        EXPECT_THAT(testkit::read_text(sandbox.path() / "err"), ::testing::HasSubstr("stand-in tools run only inside a sandbox root"));
    }
    // A refusal must come before anything is created under the given root.
    EXPECT_FALSE(fs::exists(sandbox.path() / "missing"));
    // The counterpart: the same tool accepts a real sandbox, and its record holds this one call,
    // so none of the refused runs was noted there.
    const std::string good = "KESTROVA_ROOT='" + sandbox.path().string() + "' " + (kStandins / "xattr").string() + " -r";
    EXPECT_EQ(std::system(good.c_str()), 0);
    EXPECT_EQ(testkit::standin_calls(sandbox.path()), std::vector<std::string>{"xattr -r"});
}

class StandinLaunchd : public testkit::SandboxTest {
protected:
    StandinLaunchd() { testkit::install_standin_tools(root()); }

    // A job record of the system domain whose pid file says `record`.
    fs::path job(const std::string& label, const std::string& record) const {
        const fs::path dir = root() / "standin/launchd/system" / label;
        fs::create_directories(dir);
        // The temporary stream closes at the end of this statement, so the record is on disk
        // before a tool reads it. Its form is "pid start-time".
        std::ofstream(dir / "pid") << record << "\n";
        return dir;
    }
    // Returns the raw wait status, not the exit code: exit 1 shows as 256. Compare it with 0 only.
    int launchctl(const std::string& arguments) const {
        return std::system(((root() / "bin/launchctl").string() + " " + arguments + " >/dev/null 2>&1").c_str());
    }
    // The status of the pipeline is that of grep, so a print that fails and writes nothing also
    // counts as not running.
    bool reported_running(const std::string& label) const {
        return std::system(((root() / "bin/launchctl").string() + " print system/" + label +
                            " 2>/dev/null | grep -q 'state = running'").c_str()) == 0;
    }
};

// A pid whose start time differs from the job's is another process now.
TEST_F(StandinLaunchd, StopsAJobOnlyWhileItsPidStillNamesIt) {
    Sleeper stranger;
    Sleeper started;
    ASSERT_GT(stranger.pid(), 0);
    ASSERT_GT(started.pid(), 0);
    // The sleeper is alive, but it did not start at tick 1, so this record describes a process
    // that is gone.
    job("ended", std::to_string(stranger.pid()) + " 1");
    job("running", std::to_string(started.pid()) + " " + start_time_of(started.pid()));

    EXPECT_FALSE(reported_running("ended"));
    EXPECT_TRUE(reported_running("running"));
    // Booting out a job whose process is gone still succeeds and removes its record; only the
    // signal is left out.
    EXPECT_EQ(launchctl("bootout system/ended"), 0);
    EXPECT_EQ(launchctl("bootout system/running"), 0);
    EXPECT_TRUE(stranger.running());
    EXPECT_TRUE(started.ended_within(5s));
    EXPECT_FALSE(fs::exists(root() / "standin/launchd/system/ended"));
}

TEST_F(StandinLaunchd, ALabelNeverClimbsOutOfItsDomain) {
    // Taken as a path, the label ".." under system/ is standin/launchd itself, so a careless
    // delete would take this folder with it.
    const fs::path kept = root() / "standin/launchd/kept";
    fs::create_directories(kept);
    for (const std::string target : {"system/..", "system/.", "system/", "gui/../../x"}) {
        SCOPED_TRACE(target);
        EXPECT_NE(launchctl("bootout " + target), 0);
    }
    EXPECT_NE(launchctl("bootstrap gui/../standin " + (root() / "none.plist").string()), 0);
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_TRUE(fs::exists(root() / "standin/calls"));
}

TEST_F(StandinLaunchd, TheTearDownStopsOnlyTheSandboxsOwnProcesses) {
    Sleeper stranger;
    Sleeper job_process;
    // No record names this process, so the tear-down has to find it by other means than a pid
    // file.
    Sleeper from_sandbox("/bin/sh", (root() / "bin/sleep").string());  // the stand-in sleep, run from the sandbox
    job("ended", std::to_string(stranger.pid()) + " 1");
    // Pid 0 must be skipped: kill(0, ...) signals the caller's own process group, the test
    // included.
    job("zero", "0 1");
    job("empty", "");
    job("running", std::to_string(job_process.pid()) + " " + start_time_of(job_process.pid()));
    Sleeper opened;
    // Each line holds pid, start time, uid and program. The stale, zero and blank lines come
    // first, so a reader that gave up at one of them would miss the live entry at the end.
    std::ofstream(root() / "standin/opened")
        << stranger.pid() << " 1 501 /x.app/Contents/MacOS/x\n0 1 501 /y\n\n"
        << opened.pid() << " " << start_time_of(opened.pid()) << " 501 /z.app/Contents/MacOS/z\n";

    testkit::stop_sandbox_processes(root());
    EXPECT_TRUE(stranger.running());
    EXPECT_TRUE(job_process.ended_within(5s));
    EXPECT_TRUE(from_sandbox.ended_within(5s));
    EXPECT_TRUE(opened.ended_within(5s));

    for (const fs::path& not_a_sandbox : {fs::path("/"), fs::temp_directory_path(), fs::path("relative/root")}) {
        EXPECT_THROW(testkit::stop_sandbox_processes(not_a_sandbox), std::invalid_argument) << not_a_sandbox;
    }
}

class StandinOpen : public testkit::SandboxTest {
protected:
    StandinOpen() {
        testkit::install_standin_tools(root());
        // uid 501 runs the bundle's program and writes beside it.
        for (fs::path p = root(); p != root().parent_path().parent_path(); p = p.parent_path()) {
            // Opens root() and its parent, then stops: for /t/a/b that is b and a, not /t. Uid 501
            // needs search permission on the folders above the bundle to reach it.
            fs::permissions(p, fs::perms(0755));
        }
        fs::create_directories(root() / "standin/gui");
        // The file named after the uid stands for that user's session. Its DISPLAY reaches the
        // opened program, and the second line must do no harm.
        std::ofstream(root() / "standin/gui/501") << "DISPLAY=:42\nnot a setting\n";
    }
    // Runs before the base class is destroyed, while root() and the record of opened programs can
    // still be used. The programs would otherwise sleep on for up to a minute.
    ~StandinOpen() override { testkit::stop_sandbox_processes(root()); }

    // A bundle whose Info.plist names `executable` (none when empty), holding
    // a program "Runner" that notes its uid, home and display, then waits.
    fs::path bundle(const std::string& name, const std::string& executable) const {
        const fs::path app = root() / "Applications" / name;
        fs::create_directories(app / "Contents/MacOS");
        std::ofstream(app / "Contents/Info.plist")
            << "<plist><dict>"
            << (executable.empty() ? "" : "<key>CFBundleExecutable</key>\n<string>" + executable + "</string>")
            << "</dict></plist>\n";
        const fs::path runner = app / "Contents/MacOS/Runner";
        // The notes are written under another name and moved into place, so whoever waits for
        // Runner.seen finds it complete. The exec keeps the shell's pid, so a pid recorded at the
        // start still names the sleeping program.
        std::ofstream(runner) << "#!/bin/sh\n{ awk '/^Uid:/ { print $2 }' /proc/$$/status; echo \"$HOME\";"
                                 " echo \"$DISPLAY\"; } >\"$0.seen.new\"\nmv \"$0.seen.new\" \"$0.seen\"\n"
                                 "exec /bin/sleep 60\n";
        fs::permissions(runner, fs::perms(0755));
        // The program runs as uid 501 and must create its .seen file in a folder it does not own.
        fs::permissions(app / "Contents/MacOS", fs::perms(0777));
        return app;
    }
    int open(const std::string& arguments, const std::string& uid = "501") const {
        return std::system(((root() / "bin/launchctl").string() + " asuser " + uid + " " +
                            (root() / "usr/bin/open").string() + " " + arguments + " 2>'" +
                            (root() / "open.err").string() + "'").c_str());
    }
};

TEST_F(StandinOpen, StartsTheBundlesProgramAsTheSessionsUser) {
    const fs::path app = bundle("Runner.app", "Runner");
    ASSERT_EQ(open("-a " + app.string()), 0) << testkit::read_text(root() / "open.err");
    const fs::path seen = app / "Contents/MacOS/Runner.seen";
    // The program writes its notes on its own time, so wait up to 300 times 10 ms, about 3
    // seconds.
    for (int i = 0; i < 300 && !fs::exists(seen); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(testkit::read_text(seen), "501\n" + (root() / "Users/501").string() + "\n:42\n");
    const auto running = testkit::running_opened_applications(root());
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].uid, 501u);
    // The bundle's program is reported even though the process may already have become /bin/sleep.
    EXPECT_EQ(running[0].program, app / "Contents/MacOS/Runner");

    testkit::stop_sandbox_processes(root());
    EXPECT_TRUE(testkit::running_opened_applications(root()).empty());
}

TEST_F(StandinOpen, OpensNothingItCannotPlace) {
    // In Climbs.app the path does lead to the existing Runner, so only the refusal of a path as a
    // name stops it. Other.app names no executable, so the bundle's own name is tried, and no such
    // program exists. /Applications/Runner.app lies outside the sandbox and must not be taken for
    // the bundle of that name inside it.
    const struct {
        std::string arguments;
        std::string uid;
        std::string error;
    } cases[] = {
        {"-a " + bundle("Runner.app", "Runner").string(), "777", "user 777 has no graphical session"},
        {"-a Runner", "501", "Unable to find application named 'Runner'"},
        {"-a /Applications/Runner.app", "501", "cannot be opened: it is missing or damaged"},
        {"-a " + (root() / "Applications/Missing.app").string(), "501", "cannot be opened: it is missing or damaged"},
        {"-a " + bundle("Climbs.app", "../MacOS/Runner").string(), "501", "it has no executable '../MacOS/Runner'"},
        {"-a " + bundle("Other.app", "").string(), "501", "it has no executable 'Other'"},
        {"", "501", "Usage: open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_NE(open(c.arguments, c.uid), 0);
        EXPECT_THAT(testkit::read_text(root() / "open.err"), ::testing::HasSubstr(c.error));
    }
    EXPECT_NE(open("-a " + bundle("Runner.app", "Runner").string(), "50x"), 0);
    EXPECT_THAT(testkit::read_text(root() / "open.err"), ::testing::HasSubstr("invalid uid '50x'"));
    EXPECT_FALSE(fs::exists(root() / "standin/opened"));
}

}  // namespace
