// The install script run for real in a sandbox: the stand-in launchd runs
// test jobs from the bundles, and each injected fault must end in a rollback
// that brings the old bundle, property lists and jobs back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/macos/plists.h"
#include "platform/macos/update_script.h"
#include "testkit/sandbox.h"
#include "testkit/standin_tools.h"

namespace kestrova::platform::macos {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;

constexpr const char* kHealthy = "[root-update] Rollback daemon and agents verified healthy";

std::string stock_plist(const char* resource) {
    return correct_app_name(*embedded_resource(resource), "com.pellwin.kestrova", "Kestrova");
}

class ScriptRun : public testkit::SandboxTest {
public:
    ScriptRun() {
        testkit::install_standin_tools(root());
        fs::permissions(root() / "tmp", fs::perms(01777));
        testkit::write_text(root() / "standin/gui/501", "");
        make_bundle(app_path(), "1.5.1", "");
        testkit::write_text(daemon_plist(), old_daemon_plist_);
        testkit::write_text(agent_plist(), old_agent_plist_);
        fs::create_directories(work());
        fs::permissions(work(), fs::perms(0700));
        fs::copy_file(daemon_plist(), work() / "daemon_plist.bak");
        fs::copy_file(agent_plist(), work() / "agent_plist.bak");
    }
    ~ScriptRun() override {
        if (respawner_ > 0) {
            ::kill(-respawner_, SIGKILL);
            ::waitpid(respawner_, nullptr, 0);
        }
        // The jobs and user interfaces this test started (their programs lie in the sandbox).
        testkit::stop_sandbox_processes(root());
    }

    fs::path sandbox() const { return root(); }
    fs::path app_path() const { return root() / "Applications/Kestrova.app"; }
    fs::path daemon_plist() const { return root() / "Library/LaunchDaemons/com.pellwin.Kestrova_service.plist"; }
    fs::path agent_plist() const { return root() / "Library/LaunchAgents/com.pellwin.Kestrova_server.plist"; }
    fs::path work() const { return root() / "tmp/.kestrovaupdate-root-Ab12Cd"; }
    fs::path log_path() const { return work() / "kestrova_root_update.log"; }
    fs::path marker() const { return root() / "var/root/.kestrovaupdate_failed"; }

    static void make_bundle(const fs::path& bundle, const std::string& version, const std::string& mode) {
        testkit::write_text(bundle / "Contents/Info.plist", "<plist><dict><key>CFBundleShortVersionString</key><string>" + version +
                                                "</string></dict></plist>\n");
        fs::create_directories(bundle / "Contents/MacOS");
        fs::create_symlink(KESTROVA_UPDATE_JOB, bundle / "Contents/MacOS/service");
        fs::create_symlink(KESTROVA_UPDATE_JOB, bundle / "Contents/MacOS/Kestrova");
        if (!mode.empty()) testkit::write_text(bundle / "Contents/MacOS/job-mode", mode + "\n");
    }

    int launchctl(const std::string& arguments) const {
        return std::system((root() / "bin/launchctl").string().append(" ").append(arguments).c_str());
    }
    bool wait_for(const fs::path& path) const {
        for (int i = 0; i < 300; ++i) {
            if (fs::exists(path)) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // The old daemon and the agents of `uids` running, the record of calls empty.
    void start_old_jobs(const std::string& uids) {
        ASSERT_EQ(launchctl("bootstrap system " + daemon_plist().string()), 0);
        ASSERT_TRUE(wait_for(root() / "tmp/Kestrova-service/ipc_service"));
        for (const auto& uid : {std::string("501"), std::string("0")}) {
            if (uids.find(uid) == std::string::npos) continue;
            const std::string command = uid == "0" ? "load -w -S LoginWindow " : "bootstrap gui/" + uid + " ";
            ASSERT_EQ(launchctl(command + agent_plist().string()), 0);
            ASSERT_TRUE(wait_for(root() / ("tmp/Kestrova-" + uid) / "ipc"));
        }
        reset_calls();
    }
    void reset_calls() const {
        for (const auto& entry : fs::directory_iterator(root() / "standin")) {
            const auto name = entry.path().filename().string();
            if (name == "calls" || name.starts_with("count.")) fs::remove(entry.path());
        }
    }

    // A user interface of uid 501 from the installed bundle.
    void start_user_interface() const {
        const std::string ui = (app_path() / "Contents/MacOS/Kestrova").string();
        ASSERT_EQ(std::system(("setpriv --reuid=501 --regid=501 --clear-groups " + ui + " </dev/null >/dev/null 2>&1 &").c_str()), 0);
    }

    // Runs the script with `gui_uids`; gives its exit status.
    int run(const std::string& gui_uids) const {
        const auto text = render_update_script(
            {.agent_plist = agent_plist().string(),
             .gui_uids = gui_uids,
             .agent_label = "com.pellwin.Kestrova_server",
             .app = "Kestrova",
             .daemon_label = "com.pellwin.Kestrova_service",
             .daemon_plist = daemon_plist().string(),
             .work = work().string(),
             .app_path = app_path().string(),
             .daemon_backup = (work() / "daemon_plist.bak").string(),
             .agent_backup = (work() / "agent_plist.bak").string(),
             .staged_source = (work() / "Kestrova.app").string()},
            root().string());
        if (!text) return -1;
        const fs::path script = work() / "kestrova_update.sh";
        testkit::write_text(script, *text, fs::perms(0755));
        const int status = std::system(("timeout 120 " + (root() / "bin/bash").string() + " " + script.string() +
                                        " </dev/null >/dev/null 2>&1").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string installed_version() const { return testkit::read_text(app_path() / "Contents/Info.plist"); }

    std::string old_daemon_plist_ = stock_plist("daemon.plist") + "<!-- old -->\n";
    std::string old_agent_plist_ = stock_plist("agent.plist") + "<!-- old -->\n";
    pid_t respawner_ = -1;
};

TEST_F(ScriptRun, SwapsRestartsAndReopensTheUserInterface) {
    start_old_jobs("501");
    start_user_interface();
    make_bundle(work() / "Kestrova.app", "1.5.2", "");
    ASSERT_EQ(run("501"), 0);

    EXPECT_THAT(installed_version(), HasSubstr("1.5.2"));
    EXPECT_FALSE(fs::exists(root() / "Applications/Kestrova.app.bak"));
    EXPECT_FALSE(fs::exists(work()));
    EXPECT_FALSE(fs::exists(marker()));
    EXPECT_EQ(testkit::read_text(daemon_plist()), stock_plist("daemon.plist"));
    EXPECT_EQ(testkit::read_text(agent_plist()), stock_plist("agent.plist"));
    EXPECT_EQ(launchctl("print system/com.pellwin.Kestrova_service | grep -q 'state = running'"), 0);
    EXPECT_EQ(launchctl("print gui/501/com.pellwin.Kestrova_server | grep -q 'state = running'"), 0);
    const auto calls = testkit::standin_calls(root());
    EXPECT_THAT(calls, Contains("open -a " + app_path().string()));
    // The user interface, stopped for the swap, runs again from the new bundle as its user.
    const auto opened = testkit::running_opened_applications(root());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].uid, 501u);
    EXPECT_EQ(opened[0].program, app_path() / "Contents/MacOS/Kestrova");
    EXPECT_THAT(calls, Contains("chown -R root:wheel " + app_path().string()));
    EXPECT_THAT(calls, Contains("xattr -r -d com.apple.quarantine " + app_path().string()));
}

TEST_F(ScriptRun, TheLoginWindowAloneIsHandledByItsProcess) {
    start_old_jobs("0");
    make_bundle(work() / "Kestrova.app", "1.5.2", "");
    ASSERT_EQ(run("0"), 0);
    EXPECT_THAT(installed_version(), HasSubstr("1.5.2"));
    const auto calls = testkit::standin_calls(root());
    EXPECT_THAT(calls, Contains("launchctl unload -w -S LoginWindow " + agent_plist().string()));
    EXPECT_THAT(calls, Contains("launchctl bootout login/100008/com.pellwin.Kestrova_server"));
    EXPECT_THAT(calls, Contains("launchctl load -w -S LoginWindow " + agent_plist().string()));
    EXPECT_THAT(calls, ::testing::Not(Contains(HasSubstr("gui/0"))));
    EXPECT_THAT(calls, ::testing::Not(Contains(HasSubstr("open -a"))));
}

// Past the commit a backup that cannot be removed is only a warning: the new
// release stays, with no failure marker.
TEST_F(ScriptRun, ABackupThatStaysAfterTheCommitIsAWarning) {
    start_old_jobs("501");
    make_bundle(work() / "Kestrova.app", "1.5.2", "");
    fs::remove(root() / "bin/rm");
    testkit::write_text(root() / "bin/rm",
        "#!/bin/sh\ncase \"$*\" in\n  *Kestrova.app.bak) exit 1 ;;\n  *" + work().filename().string() +
            ") cp '" + log_path().string() + "' '" + (root() / "kept.log").string() + "' ;;\nesac\nexec /bin/rm \"$@\"\n",
        fs::perms(0755));
    ASSERT_EQ(run("501"), 0);
    EXPECT_THAT(testkit::read_text(root() / "kept.log"),
                ::testing::EndsWith("[root-update] WARNING: committed update but could not remove backup\n"
                                    "[root-update] Done!\n"));
    EXPECT_THAT(installed_version(), HasSubstr("1.5.2"));
    EXPECT_TRUE(fs::exists(root() / "Applications/Kestrova.app.bak"));
    EXPECT_FALSE(fs::exists(work()));
    EXPECT_FALSE(fs::exists(marker()));
    EXPECT_EQ(launchctl("print system/com.pellwin.Kestrova_service | grep -q 'state = running'"), 0);
    EXPECT_EQ(launchctl("print gui/501/com.pellwin.Kestrova_server | grep -q 'state = running'"), 0);
}

// Each fault ends the update where the log line says, and the rollback
// brings the old bundle, the old property lists and the old jobs back.
struct FailureRow {
    const char* name;
    const char* line;
    void (*inject)(ScriptRun&);
    const char* mode = "";  // of the new bundle
    bool start_agent = true;
    const char* also_logged = nullptr;
};

void nothing(ScriptRun&) {}

void PrintTo(const FailureRow& row, std::ostream* out) { *out << row.name; }

const FailureRow kFailureRows[] = {
    {"OldAgentNotReady", "[root-update] old LaunchAgent readiness check failed before shutdown", nothing, "", false},
    {"DaemonDoesNotStop", "[root-update] daemon did not stop before bundle swap",
     [](ScriptRun& t) {
         testkit::inject_standin_fault(t.sandbox(), "launchctl-bootout", 1, 5, "Boot-out failed: 5");
         testkit::inject_standin_fault(t.sandbox(), "launchctl-unload", 1, 5, "Unload failed: 5");
     }},
    {"AgentDoesNotStop", "[root-update] old LaunchAgent did not stop before bundle swap",
     [](ScriptRun& t) {
         testkit::inject_standin_fault(t.sandbox(), "launchctl-bootout", 2, 5, "Boot-out failed: 5");
         testkit::inject_standin_fault(t.sandbox(), "launchctl-bootout", 3, 5, "Boot-out failed: 5");
     }},
    {"UserInterfaceKeepsComingBack", "[root-update] Kestrova GUI process did not stop before bundle swap",
     [](ScriptRun& t) {
         const std::string ui = (t.app_path() / "Contents/MacOS/Kestrova").string();
         t.respawner_ = ::fork();
         // Its own group from either side, so the tear-down's group kill never meets ours.
         if (t.respawner_ > 0) ::setpgid(t.respawner_, t.respawner_);
         if (t.respawner_ == 0) {
             ::setpgid(0, 0);
             ::execl("/bin/sh", "sh", "-c",
                     ("while :; do setpriv --reuid=501 --regid=501 --clear-groups " + ui + "; done").c_str(), nullptr);
             ::_exit(127);
         }
     }},
    {"StagedPathTaken", "[root-update] staged bundle path already exists, aborting",
     [](ScriptRun& t) { fs::create_directories(t.work() / "staged.app"); }},
    {"DittoFails", "[root-update] ditto failed, aborting update",
     [](ScriptRun& t) { testkit::inject_standin_fault(t.sandbox(), "ditto", 1, 1, "ditto: disk full"); }},
    {"StagedBundleIncomplete", "[root-update] staged bundle validation failed, aborting",
     [](ScriptRun& t) { fs::remove(t.work() / "Kestrova.app/Contents/MacOS/Kestrova"); }},
    {"BackupMoveFails", "[root-update] backup mv failed, aborting",
     [](ScriptRun& t) { testkit::write_text(t.sandbox() / "Applications/Kestrova.app.bak", "a file in the way"); }},
    {"ReplacementMoveFails", "[root-update] replacement mv failed, restoring backup",
     [](ScriptRun& t) {
         fs::remove(t.sandbox() / "bin/mv");
         testkit::write_text(t.sandbox() / "bin/mv", "#!/bin/sh\ncase \"$1\" in *staged.app) exit 1 ;; esac\nexec /bin/mv \"$@\"\n",
             fs::perms(0755));
     }},
    {"ChownFails", "[root-update] chown failed, restoring backup",
     [](ScriptRun& t) { testkit::inject_standin_fault(t.sandbox(), "chown", 1, 1, "chown: denied"); }},
    {"HardeningFails", "[root-update] hardening failed, restoring backup",
     [](ScriptRun& t) { testkit::inject_standin_fault(t.sandbox(), "chown", 2, 1, "chown: denied"); }},
    {"WriterFails", "[root-update] CRITICAL: new binary failed to write plists", nothing, "plists-fail", true,
     "Failed to write plists: the new build cannot"},
    {"WriterHangsAndIsKilled", "[root-update] CRITICAL: new binary failed to write plists", nothing, "plists-hang"},
    {"DaemonReloadFails", "[root-update] CRITICAL: daemon reload failed, restoring backup",
     [](ScriptRun& t) {
         testkit::inject_standin_fault(t.sandbox(), "launchctl-load", 1, 5, "Load failed: 5");
         testkit::inject_standin_fault(t.sandbox(), "launchctl-bootstrap", 1, 5, "Bootstrap failed: 5");
     }},
    {"NewDaemonExitsAtOnce", "[root-update] CRITICAL: daemon failed readiness check, restoring", nothing,
     "daemon-exits"},
    {"NewAgentExitsAtOnce", "[root-update] CRITICAL: agent bootstrap failed, rolling back", nothing, "agent-exits"},
    {"NewDaemonStopsBeforeTheCommit", "[root-update] CRITICAL: daemon or agent stopped before commit, restoring",
     [](ScriptRun& t) {
         // The new daemon ends during the agent's two-second confirmation: the
         // first such pause taken while the new release's agent job runs.
         std::string text =
             "#!/bin/sh\n"
             "if [ \"$1\" = 2 ] && [ ! -e @R@/stopped-once ] && grep -q 1.5.2 @A@/Contents/Info.plist &&\n"
             "  @R@/bin/launchctl print gui/501/com.pellwin.Kestrova_server 2>/dev/null | grep -q 'state = running'; then\n"
             "  : >@R@/stopped-once\n"
             "  pid=$(@R@/bin/launchctl print system/com.pellwin.Kestrova_service | awk '/pid = / { print $3 }')\n"
             "  [ -n \"$pid\" ] && kill -KILL \"$pid\"\n"
             "fi\n"
             "exec " KESTROVA_STANDIN_TOOLS "/sleep \"$@\"\n";
         for (const auto& [mark, value] : {std::pair{std::string("@R@"), t.sandbox().string()},
                                           std::pair{std::string("@A@"), t.app_path().string()}}) {
             for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) text.replace(at, 3, value);
         }
         fs::remove(t.sandbox() / "bin/sleep");
         testkit::write_text(t.sandbox() / "bin/sleep", text, fs::perms(0755));
     }},
};

class ScriptFailure : public ScriptRun, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(ScriptFailure, RollsBack) {
    const FailureRow& row = GetParam();
    if (row.start_agent) {
        start_old_jobs("501");
    } else {
        ASSERT_EQ(launchctl("bootstrap system " + daemon_plist().string()), 0);
        ASSERT_TRUE(wait_for(root() / "tmp/Kestrova-service/ipc_service"));
        reset_calls();
    }
    make_bundle(work() / "Kestrova.app", "1.5.2", row.mode);
    row.inject(*this);

    EXPECT_EQ(run("501"), 1);
    const std::string log = testkit::read_text(log_path());
    EXPECT_THAT(log, HasSubstr(std::string(row.line) + "\n"));
    if (row.also_logged) {
        EXPECT_THAT(log, HasSubstr(row.also_logged));
    }
    EXPECT_THAT(log, HasSubstr(std::string(kHealthy) + "\n")) << log;
    EXPECT_THAT(installed_version(), HasSubstr("1.5.1"));
    EXPECT_FALSE(fs::exists(root() / "Applications/Kestrova.app.failed-update"));
    EXPECT_EQ(testkit::read_text(daemon_plist()), old_daemon_plist_);
    EXPECT_EQ(testkit::read_text(agent_plist()), old_agent_plist_);
    EXPECT_TRUE(fs::exists(marker()));
    EXPECT_EQ(launchctl("print system/com.pellwin.Kestrova_service | grep -q 'state = running'"), 0);
    EXPECT_EQ(launchctl("print gui/501/com.pellwin.Kestrova_server | grep -q 'state = running'"), 0);
    EXPECT_THAT(testkit::standin_calls(root()), ::testing::Not(Contains(HasSubstr("open -a"))));
}

INSTANTIATE_TEST_SUITE_P(EachStep, ScriptFailure, ::testing::ValuesIn(kFailureRows),
                         [](const ::testing::TestParamInfo<FailureRow>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace kestrova::platform::macos
