// "Accept and Install" through the real bridge as the install page makes it:
// the stand-in core copies the bundle into the chosen folder, starts the
// installed copy and ends the process; a failure is the call's error, and
// neither starts nor ends anything. "update-me" after a download installs the
// release's image where the application lives, the same way; its failures
// come back as the event "update-me".

#include <atomic>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core_fixture.h"
#include "native_core/install_road.h"
#include "native_core/scenario.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using bridge_test::await;
using bridge_test::run_until;
using nlohmann::json;

class InstallRoadCore : public bridge_test::CoreThroughBridge {
protected:
    void SetUp() override {
        CoreThroughBridge::SetUp();
        testkit::write_text(build / "Kestrova", "shell", fs::perms(0755));
        testkit::write_text(build / "libApp.so", "app library");
    }
    void setUp(bool startFails = false, fs::path shell = {}) {
        if (shell.empty()) shell = build / "Kestrova";
        native_core::InstallActions actions;
        actions.start = [this, startFails](const fs::path& program) -> std::expected<pid_t, std::string> {
            started.push_back(program);
            if (startFails) return std::unexpected(std::string("Failed to install: cannot start ") + program.string());
            return pid_t{4242};
        };
        actions.end = [this] { ++ended; };
        native_core::set_install_setup(core(), {native_core::InstallSource{shell, build / "libApp.so"}, actions});
    }
    void apply(const std::string& text) {
        auto s = native_core::parse_scenario(text);
        ASSERT_TRUE(s) << s.error();
        native_core::apply_scenario(core(), *s);
    }
    std::string common(const std::string& key) { return impl_->mainGetCommonSync(key).value_or("call failed"); }
    // A download of `what` to its end as the progress bar drives it (the
    // events of the "main" stream in `events`): started, polled until
    // finished, removed. Answers the last poll's reply.
    std::string download(const std::vector<json>& events, const std::string& what) {
        const size_t before = events.size();
        if (!await(impl_->mainSetCommon("download-new-version", what))) return "not started";
        if (!run_until([&] { return events.size() > before; }) || !events.back().contains("id")) return "no id";
        const std::string id = events.back()["id"];
        std::string reply;
        run_until([&] {
            reply = common("download-data-" + id);
            return reply.starts_with("error:") || json::parse(reply)["finished"].get<bool>();
        });
        (void)await(impl_->mainSetCommon("remove-downloader", id));
        return reply;
    }
    // The call's outcome once it answered: empty for success, else the error's text.
    std::string install(const std::string& path) {
        auto answer = await(impl_->installInstallMe(" startmenu desktopicon", path), std::chrono::seconds(10));
        if (!answer) return "no answer";
        return *answer ? std::string() : answer->error().to_string();
    }

    fs::path build = home() / "build";
    std::vector<fs::path> started;
    std::atomic<int> ended = 0;  // the road ends the process from a job of its own
    const std::string link = "https://download.kestrova.example/kestrova-1.6.0.dmg";
    const fs::path application = root() / "Applications/Kestrova.app";
    const fs::path downloads = root() / "tmp" / ("kestrova-update-" + std::to_string(::geteuid()));
};

TEST_F(InstallRoadCore, TheBundleIsInstalledAndStartedAndThisProcessEnds) {
    setUp();
    EXPECT_EQ(install(application.string()), "");
    const fs::path installed = root() / "Applications/Kestrova.app/Contents/MacOS/Kestrova";
    EXPECT_EQ(testkit::read_text(installed), "shell");
    EXPECT_EQ(started, std::vector<fs::path>{installed});
    EXPECT_EQ(ended.load(), 1);
}

// The page checks the folder the install writes: the path it is given is the sandboxed one.
TEST_F(InstallRoadCore, TheInstallPathIsTheFolderTheInstallWrites) {
    EXPECT_EQ(impl_->installInstallPath().value_or("call failed"), application.string());
}

// Installed only when the program runs from the application's folder: not
// from its build folder, nor from a copy elsewhere.
TEST_F(InstallRoadCore, TheProgramIsInstalledOnlyWhereTheApplicationLives) {
    EXPECT_FALSE(impl_->mainIsInstalled().value_or(true)) << "a test program runs from its build folder";
    struct Case {
        fs::path shell;
        bool installed;
    } cases[] = {
        {build / "Kestrova", false},
        {application / "Contents/MacOS/Kestrova", true},
        {root() / "Applications/Other.app/Contents/MacOS/Kestrova", false},
        {root() / "Applications/Kestrova.app.old/Contents/MacOS/Kestrova", false},
    };
    for (const auto& c : cases) {
        setUp(false, c.shell);
        EXPECT_EQ(impl_->mainIsInstalled().value_or(!c.installed), c.installed) << c.shell;
    }
}

TEST_F(InstallRoadCore, AFailureIsTheCallsErrorAndNothingStartsOrEnds) {
    struct Case {
        const char* what;
        std::string path;
        bool setup, startFails;
        std::string error;
    } cases[] = {
        {"no bundle known", (root() / "Applications/Kestrova.app").string(), false, false, "this core runs in no application bundle"},
        {"relative path", "Kestrova.app", true, false, "the path is not absolute"},
        {"unwritable", (root() / "Blocked/Kestrova.app").string(), true, false, "cannot make "},
        {"the copy does not start", (root() / "Applications/Other.app").string(), true, true, "cannot start "},
        {"the sandbox itself", root().string(), true, false, "the path holds the sandbox"},
        {"outside the sandbox and the home", "/Applications/Kestrova.app", true, false,
         "the stand-in core installs only below the sandbox root or the home folder"},
    };
    testkit::write_text(root() / "Blocked", "a file");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        core().reset();
        started.clear();
        ended = 0;
        if (c.setup) setUp(c.startFails);
        const std::string error = install(c.path);
        EXPECT_NE(error.find("INSTALL"), std::string::npos) << error;
        EXPECT_NE(error.find("Failed to install: " + c.error), std::string::npos) << error;
        EXPECT_EQ(ended.load(), 0);
        EXPECT_EQ(started.size(), c.startFails ? 1u : 0u);
    }
}

TEST_F(InstallRoadCore, TheDownloadedReleaseReplacesTheInstalledCopyWhichStartsAndThisProcessEnds) {
    setUp();
    apply(R"({"update": {"version": "1.6.0", "total_size": 1000, "download_ms": 0}})");
    testkit::write_text(application / "Contents/MacOS/Kestrova", "old shell", fs::perms(0755));
    std::vector<json> events;
    auto stream = impl_->startGlobalEventStream("main");
    stream.listen([&](std::string&& s) { events.push_back(json::parse(s)); });
    const std::string finished = download(events, link);
    ASSERT_FALSE(finished.starts_with("error:")) << finished;
    EXPECT_EQ(json::parse(finished)["downloaded_size"], 1000);
    EXPECT_EQ(ended.load(), 0) << "a download installs nothing";
    EXPECT_EQ(testkit::read_text(application / "Contents/MacOS/Kestrova"), "old shell");

    ASSERT_TRUE(await(impl_->mainSetCommon("update-me", link)));
    ASSERT_TRUE(run_until([&] { return ended.load() == 1; }));
    const fs::path installed = application / "Contents/MacOS/Kestrova";
    EXPECT_EQ(testkit::read_text(installed), "shell");
    EXPECT_EQ(native_core::bundle_version(installed), "1.6.0");
    EXPECT_EQ(started, std::vector<fs::path>{installed});
    EXPECT_EQ(events.size(), 1u) << "a good installation sends nothing back: " << events.back().dump();
    EXPECT_TRUE(fs::is_empty(downloads)) << "the image stayed";
    EXPECT_EQ(fs::status(downloads).permissions(), fs::perms::owner_all);
}

TEST_F(InstallRoadCore, AnUpdateThatCannotBeInstalledIsAnsweredByTheEventAndNothingStartsOrEnds) {
    struct Case {
        const char* what;
        bool downloaded, blocked, startFails;
        std::string error;
    } cases[] = {
        {"not downloaded", false, false, false, "the update was not downloaded: " + link},
        {"unwritable", true, true, false, "cannot make " + application.parent_path().string()},
        {"the copy does not start", true, false, true, "cannot start "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        core().reset();
        started.clear();
        ended = 0;
        fs::remove_all(root() / "Applications");
        setUp(c.startFails);
        apply(R"({"update": {"version": "1.6.0", "download_ms": 0}})");
        std::vector<json> events;
        auto stream = impl_->startGlobalEventStream("main");
        stream.listen([&](std::string&& s) { events.push_back(json::parse(s)); });
        if (c.downloaded) ASSERT_FALSE(download(events, link).starts_with("error:"));
        if (c.blocked) testkit::write_text(root() / "Applications", "a file where the folder should be");
        const size_t before = events.size();
        ASSERT_TRUE(await(impl_->mainSetCommon("update-me", link)));
        ASSERT_TRUE(run_until([&] { return events.size() > before; }));
        EXPECT_EQ(events.back()["name"], "update-me");
        EXPECT_TRUE(events.back()["error"].get<std::string>().starts_with("Failed to install: " + c.error)) << events.back().dump();
        EXPECT_EQ(ended.load(), 0);
        EXPECT_EQ(started.size(), c.startFails ? 1u : 0u);
    }
}

// Another user may make the download folder first, or plant a link there.
TEST_F(InstallRoadCore, ADownloadFolderThatIsNotTheUsersOwnFailsTheDownload) {
    for (bool link_there : {false, true}) {
        SCOPED_TRACE(link_there ? "a link" : "open to others");
        core().reset();
        fs::remove_all(downloads);
        fs::create_directories(downloads.parent_path());
        if (link_there) {
            fs::create_directories(home() / "elsewhere");
            fs::create_directory_symlink(home() / "elsewhere", downloads);
        } else {
            fs::create_directory(downloads);
            ::chmod(downloads.c_str(), 0777);
        }
        setUp();
        apply(R"({"update": {"version": "1.6.0", "download_ms": 0}})");
        std::vector<json> events;
        auto stream = impl_->startGlobalEventStream("main");
        stream.listen([&](std::string&& s) { events.push_back(json::parse(s)); });
        EXPECT_EQ(download(events, link), "error:the download folder is not the user's own: " + downloads.string());
        if (link_there) EXPECT_TRUE(fs::is_empty(home() / "elsewhere"));
    }
}

// A copy that runs from a bundle is the version the bundle names, and is not offered that release again.
TEST_F(InstallRoadCore, TheCopyIsTheVersionItsBundleNames) {
    const fs::path bundled = home() / "Kestrova.app/Contents/MacOS/Kestrova";
    testkit::write_text(bundled, "shell", fs::perms(0755));
    testkit::write_text(home() / "Kestrova.app/Contents/Info.plist",
                        "<dict><key>CFBundleShortVersionString</key><string>1.6.0</string></dict>");
    struct Case {
        fs::path shell;
        bool offered;
    } cases[] = {{build / "Kestrova", true}, {bundled, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shell);
        core().reset();
        setUp(false, c.shell);
        apply(R"({"update": {"version": "1.6.0"}})");
        std::vector<json> events;
        auto stream = impl_->startGlobalEventStream("main");
        stream.listen([&](std::string&& s) { events.push_back(json::parse(s)); });
        ASSERT_TRUE(await(impl_->mainGetSoftwareUpdateUrl()));
        ASSERT_TRUE(run_until([&] { return !events.empty(); }));
        EXPECT_EQ(events[0]["url"], c.offered ? "https://kestrova.example/releases/1.6.0" : "");
        EXPECT_EQ(*impl_->mainGetNewVersion(), c.offered ? "1.6.0" : "");
        auto asked = await(impl_->mainGetVersion());
        ASSERT_TRUE(asked && *asked);
        const std::string version = **asked;
        if (c.offered) {
            EXPECT_NE(version, "1.6.0");
            EXPECT_FALSE(version.empty());
        } else {
            EXPECT_EQ(version, "1.6.0");
        }
    }
}

}  // namespace
