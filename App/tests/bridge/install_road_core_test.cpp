// "Accept and Install" through the real bridge as the install page makes it:
// the stand-in core copies the bundle below the sandbox root, starts the
// installed copy and ends the process; a failure is the call's error, and
// neither starts nor ends anything.

#include <filesystem>

#include <gtest/gtest.h>

#include "core_fixture.h"
#include "native_core/install_road.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using bridge_test::await;

class InstallRoadCore : public bridge_test::CoreThroughBridge {
protected:
    void SetUp() override {
        CoreThroughBridge::SetUp();
        testkit::write_text(build / "Kestrova", "shell", fs::perms(0755));
        testkit::write_text(build / "libApp.so", "app library");
    }
    void setUp(bool startFails = false) {
        native_core::InstallActions actions;
        actions.start = [this, startFails](const fs::path& program) -> std::expected<pid_t, std::string> {
            started.push_back(program);
            if (startFails) return std::unexpected(std::string("Failed to install: cannot start ") + program.string());
            return pid_t{4242};
        };
        actions.end = [this] { ++ended; };
        native_core::set_install_setup(core(), {native_core::InstallSource{build / "Kestrova", build / "libApp.so"}, actions});
    }
    // The call's outcome once it answered: empty for success, else the error's text.
    std::string install(const std::string& path) {
        auto answer = await(impl_->installInstallMe(" startmenu desktopicon", path), std::chrono::seconds(10));
        if (!answer) return "no answer";
        return *answer ? std::string() : answer->error().to_string();
    }

    fs::path build = home() / "build";
    std::vector<fs::path> started;
    int ended = 0;
};

TEST_F(InstallRoadCore, TheBundleIsInstalledAndStartedAndThisProcessEnds) {
    setUp();
    EXPECT_EQ(install("/Applications/Kestrova.app"), "");
    const fs::path installed = root() / "Applications/Kestrova.app/Contents/MacOS/Kestrova";
    EXPECT_EQ(testkit::read_text(installed), "shell");
    EXPECT_EQ(started, std::vector<fs::path>{installed});
    EXPECT_EQ(ended, 1);
}

TEST_F(InstallRoadCore, AFailureIsTheCallsErrorAndNothingStartsOrEnds) {
    struct Case {
        const char* what;
        std::string path;
        bool setup, startFails;
        std::string error;
    } cases[] = {
        {"no bundle known", "/Applications/Kestrova.app", false, false, "this core runs in no application bundle"},
        {"relative path", "Kestrova.app", true, false, "the path is not absolute"},
        {"unwritable", "/Blocked/Kestrova.app", true, false, "cannot make "},
        {"the copy does not start", "/Applications/Other.app", true, true, "cannot start "},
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
        EXPECT_EQ(ended, 0);
        EXPECT_EQ(started.size(), c.startFails ? 1u : 0u);
    }
}

}  // namespace
