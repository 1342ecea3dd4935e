// The install page over a fake core, a fake folder picker and virtual time.

#include <filesystem>
#include <fstream>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "common/theme.h"

#include "common/dialog_manager.h"
#include "desktop/pages/install_page.h"
#include "common/desktop_tab_controller.h"
#include "fake_dialog_core.h"

namespace app::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class FakeInstallCore final : public InstallCore {
public:
    std::vector<std::string> calls;
    std::string path;
    std::string options = R"({"STARTMENUSHORTCUTS":"1","DESKTOPSHORTCUTS":"1","PRINTER":"0"})";
    bool showRunWithout = false;
    bool installed = false;
    std::string printerAnswer = "true";
    std::chrono::milliseconds printerDelay{0};
    ui_engine::Scheduler* scheduler = nullptr;

    CoreResult<std::string> installInstallPath() override { return path; }
    CoreResult<std::string> installInstallOptions() override { return options; }
    CoreResult<bool> installShowRunWithoutInstall() override { return showRunWithout; }
    CoreResult<bool> mainIsInstalled() override { return installed; }
    QCoro::Task<CoreResult<std::string>> mainGetAppName() override { co_return std::string("Kestrova"); }
    QCoro::Task<CoreResult<std::string>> mainGetCommon(std::string key) override {
        calls.push_back("get " + key);
        if (printerDelay.count() > 0) co_await ui_engine::sleep_for(*scheduler, printerDelay);
        co_return std::string(printerAnswer);
    }
    std::string refusal;  // the core's reason when it refuses the installation
    QCoro::Task<CoreResult<bool>> installInstallMe(std::string opts, std::string to) override {
        calls.push_back("install_install_me [" + opts + "] " + to);
        if (!refusal.empty()) co_return std::unexpected(refusal);
        co_return true;
    }
    QCoro::Task<CoreResult<bool>> installRunWithoutInstall() override {
        calls.push_back("install_run_without_install");
        co_return true;
    }
};

TEST(InstallRules, OptionsTextKeepsItsOrderWithOneBlankBeforeEachWord) {
    EXPECT_EQ(installOptionsText(true, true, true), " startmenu desktopicon printer");
    EXPECT_EQ(installOptionsText(false, true, false), " desktopicon");
    EXPECT_EQ(installOptionsText(true, false, true), " startmenu printer");
    EXPECT_EQ(installOptionsText(false, false, false), "");
}

TEST(InstallRules, FolderCases) {
    QTemporaryDir tmp;
    const fs::path root = tmp.path().toStdString();
    fs::create_directory(root / "empty");
    fs::create_directory(root / "hidden");
    std::ofstream(root / "hidden" / ".DS_Store") << "x";
    fs::create_directory(root / "link");
    fs::create_symlink(root / "nowhere", root / "link" / "dangling");
    fs::create_directory(root / "full");
    std::ofstream(root / "full" / "Kestrova") << "x";
    std::ofstream(root / "file") << "x";
    fs::create_symlink(root / "full", root / "to-full");
    fs::create_symlink(root / "empty", root / "to-empty");
    struct Case {
        fs::path path;
        bool installed;
        fs::path current;
        std::optional<bool> warns;  // nothing: the check fails
    };
    const std::vector<Case> cases = {
        {root / "missing", false, "", false},
        {root / "empty", false, "", false},
        {root / "hidden", false, "", true},
        {root / "link", false, "", true},
        {root / "full", false, "", true},
        {root / "full", true, root / "full", false},           // reinstalling where it is
        {root / "full/", true, root / "full", false},          // the same folder, written otherwise
        {root / "full", false, root / "full", true},           // not installed: no exception
        {root / "full", true, root / "elsewhere", true},
        {root / "file", false, "", false},                     // no folder there
        {root / "to-full", false, "", true},                   // a link to a full folder is that folder
        {root / "to-empty", false, "", false},
        {root / "link" / "dangling", false, "", false},        // a link to nothing: no folder there
        {root / std::string(300, 'n'), false, "", std::nullopt},  // a name too long for the file system
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        auto got = needsDirectoryWarning(c.path.string(), c.installed, c.current.string());
        ASSERT_EQ(got.has_value(), c.warns.has_value()) << (got ? "" : got.error());
        if (got) {
            EXPECT_EQ(*got, *c.warns);
        }
    }
}

class InstallPageTest : public ::testing::Test {
protected:
    DialogEngine d;
    QTemporaryDir tmp;
    std::shared_ptr<FakeInstallCore> core = std::make_shared<FakeInstallCore>();
    std::optional<std::string> picked;
    std::vector<std::string> pickerStarts;

    void SetUp() override {
        core->scheduler = &d.e.process->scheduler;
        core->path = (fs::path(tmp.path().toStdString()) / "Kestrova").string();
    }
    InstallPageOptions options() {
        InstallPageOptions o;
        o.core = core;
        o.pickFolder = [this](QWidget*, std::string start) {
            pickerStarts.push_back(start);
            return [](std::optional<std::string> chosen) -> QCoro::Task<std::optional<std::string>> {
                co_return chosen;
            }(picked);
        };
        return o;
    }
    std::unique_ptr<InstallPageBody> body() {
        auto b = std::make_unique<InstallPageBody>(d.context(), options(), d.window.get());
        b->resize(800, 560);
        b->show();
        d.run();
        return b;
    }
    void fill(const std::string& folder) {
        fs::create_directories(folder);
        std::ofstream(fs::path(folder) / "old.txt") << "x";
    }
    QPushButton* button(InstallPageBody& b, const char* name) { return b.findChild<QPushButton*>(name); }
    QPushButton* dialogButton(InstallPageBody& b, const char* name) {
        QWidget* dialog = b.dialogs() ? b.dialogs()->dialogOf(InstallPageBody::kDirectoryDialogTag) : nullptr;
        return dialog ? dialog->findChild<QPushButton*>(name) : nullptr;
    }
    struct States {
        bool controls, cancel, busy;
        bool operator==(const States&) const = default;
    };
    States states(InstallPageBody& b) {
        EXPECT_EQ(button(b, "acceptAndInstall")->isEnabled(), b.controlsEnabled());
        EXPECT_EQ(b.findChild<QProgressBar*>("installProgress")->isVisible(), b.busy());
        return {b.controlsEnabled(), b.cancelEnabled(), b.busy()};
    }
    std::size_t installs() const {
        return static_cast<std::size_t>(std::count_if(core->calls.begin(), core->calls.end(),
                                                      [](const std::string& c) { return c.starts_with("install_install_me"); }));
    }
};

TEST_F(InstallPageTest, AnEmptyOrMissingFolderInstallsAtOnceAndTheInstallingPageStaysDisabled) {
    auto b = body();
    EXPECT_EQ(b->pathField()->text().toStdString(), core->path);
    EXPECT_FALSE(b->warning()->isVisible());
    EXPECT_EQ(states(*b), (States{true, true, false}));
    ui_engine::spawn(b->install());
    d.run();
    EXPECT_FALSE(b->dialogs() && !b->dialogs()->tags().empty());
    EXPECT_EQ(core->calls.back(), "install_install_me [ startmenu desktopicon] " + core->path);
    EXPECT_EQ(states(*b), (States{false, false, true}));
    ui_engine::spawn(b->install());  // a second press does nothing
    d.run();
    EXPECT_EQ(installs(), 1u);
}

TEST_F(InstallPageTest, ANonEmptyFolderWarnsAndAsks) {
    fill(core->path);
    auto b = body();
    EXPECT_TRUE(b->warning()->isVisible());
    EXPECT_EQ(b->warning()->text(), "<install-directory-not-empty-tip>");
    EXPECT_EQ(b->warning()->palette().color(QPalette::WindowText), QColor::fromRgba(0xFFF57C00));
    ui_engine::spawn(b->install());
    d.run();
    ASSERT_TRUE(dialogButton(*b, "directoryContinue"));
    EXPECT_EQ(states(*b), (States{false, true, false}));  // confirming the folder
    dialogButton(*b, "directoryCancel")->click();
    d.run();
    EXPECT_EQ(installs(), 0u);
    EXPECT_EQ(states(*b), (States{true, true, false}));
    ui_engine::spawn(b->install());
    d.run();
    dialogButton(*b, "directoryContinue")->click();
    d.run();
    EXPECT_EQ(installs(), 1u);
    EXPECT_EQ(states(*b), (States{false, false, true}));
}

TEST_F(InstallPageTest, ReinstallingIntoTheCurrentFolderNeitherWarnsNorAsks) {
    fill(core->path);
    core->installed = true;
    auto b = body();
    EXPECT_FALSE(b->warning()->isVisible());
    ui_engine::spawn(b->install());
    d.run();
    EXPECT_EQ(installs(), 1u);
}

TEST_F(InstallPageTest, AFolderThatCannotBeInspectedShowsTheErrorAndInstallsNothing) {
    core->path = (fs::path(tmp.path().toStdString()) / std::string(300, 'n')).string();
    auto b = body();
    EXPECT_TRUE(b->warning()->isVisible());
    EXPECT_TRUE(b->warning()->text().startsWith("<Error>: "));
    // In the theme's error colour, also after a theme change.
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark, ThemeMode::light}) {
        MyTheme::apply(d.window.get(), mode);
        EXPECT_EQ(b->warning()->palette().color(QPalette::WindowText), MyTheme::data(mode).error) << themeModeName(mode);
    }
    ui_engine::spawn(b->install());
    d.run();
    ASSERT_TRUE(dialogButton(*b, "directoryOk"));
    EXPECT_FALSE(dialogButton(*b, "directoryContinue"));
    EXPECT_TRUE(d.e.logHas("Failed to inspect installation directory: File name too long: " + core->path));
    dialogButton(*b, "directoryOk")->click();
    d.run();
    EXPECT_EQ(installs(), 0u);
    EXPECT_EQ(states(*b), (States{true, true, false}));
}

TEST_F(InstallPageTest, AnInstallationTheCoreRefusesShowsItsReasonAndThePageIsIdleAgain) {
    core->refusal = "Failed to install: the stand-in core installs only below the sandbox root or the home folder: /usr/Kestrova";
    auto b = body();
    ui_engine::spawn(b->install());
    d.run();
    EXPECT_EQ(installs(), 1u);
    ASSERT_TRUE(dialogButton(*b, "directoryOk")) << "the refusal was not shown";
    QWidget* dialog = b->dialogs()->dialogOf(InstallPageBody::kDirectoryDialogTag);
    auto* message = dialog->findChild<QLabel*>("directoryMessage");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text().toStdString(), core->refusal);
    EXPECT_FALSE(b->busy()) << "the bar still runs";
    // While the reason is shown the page is as while it confirms a folder: only Cancel is enabled.
    EXPECT_EQ(states(*b), (States{false, true, false}));
    EXPECT_TRUE(d.e.logHas("Install error: " + core->refusal));
    dialogButton(*b, "directoryOk")->click();
    d.run();
    EXPECT_EQ(states(*b), (States{true, true, false}));
    // The page can try again.
    core->refusal.clear();
    ui_engine::spawn(b->install());
    d.run();
    EXPECT_EQ(installs(), 2u);
    EXPECT_EQ(states(*b), (States{false, false, true}));
}

TEST_F(InstallPageTest, OptionsComeFromTheCoreAndFlipOnlyWhileEnabled) {
    struct Case {
        std::string options;
        bool startMenu, desktopIcon, printer;
    };
    core->printerDelay = 1ms;
    for (const auto& c : std::vector<Case>{{"{}", true, true, false},
                                           {R"({"STARTMENUSHORTCUTS":"0","DESKTOPSHORTCUTS":"x","PRINTER":"1"})", false, true, true},
                                           {"not json", true, true, false}}) {
        SCOPED_TRACE(c.options);
        core->options = c.options;
        auto b = body();
        d.advance(1ms);
        d.run();
        EXPECT_EQ(b->startMenu(), c.startMenu);
        EXPECT_EQ(b->desktopIcon(), c.desktopIcon);
        EXPECT_EQ(b->printer(), c.printer);
    }
    core->options = "{}";
    auto b = body();
    b->findChild<QCheckBox*>("desktopIconOption")->click();
    EXPECT_FALSE(b->desktopIcon());
    b->findChild<QCheckBox*>("printerOption")->click();
    ui_engine::spawn(b->install());
    d.run();
    EXPECT_EQ(core->calls.back(), "install_install_me [ startmenu printer] " + core->path);
    b->findChild<QCheckBox*>("startMenuOption")->click();  // disabled while installing
    EXPECT_TRUE(b->startMenu());
}

TEST_F(InstallPageTest, PrinterCheckDisablesThePageForAtMostFiveSeconds) {
    struct Case {
        std::chrono::milliseconds delay;
        std::string answer;
        bool printer;
        std::string logged;
    };
    core->options = R"({"PRINTER":"1"})";
    for (const auto& c : std::vector<Case>{{1s, "true", true, ""},
                                           {1s, "false", false, ""},
                                           {1s, "maybe", false, "Failed to check printer installation status: maybe"},
                                           {6s, "true", false, "Failed to check printer installation status: no answer within 5 seconds"}}) {
        SCOPED_TRACE(c.answer + " after " + std::to_string(c.delay.count()));
        core->printerDelay = c.delay;
        core->printerAnswer = c.answer;
        auto b = body();
        EXPECT_EQ(states(*b), (States{false, true, true}));
        EXPECT_FALSE(button(*b, "changePath")->isEnabled());
        EXPECT_TRUE(button(*b, "installCancel")->isEnabled());
        d.advance(std::min<std::chrono::milliseconds>(c.delay, InstallPageBody::kPrinterCheckLimit));
        d.run();
        EXPECT_EQ(states(*b), (States{true, true, false}));
        EXPECT_EQ(b->printer(), c.printer);
        if (!c.logged.empty()) {
            EXPECT_TRUE(d.e.logHas(c.logged));
        }
        d.advance(2s);  // a late answer changes nothing
        d.run();
        EXPECT_EQ(b->printer(), c.printer);
    }
}

TEST_F(InstallPageTest, ChangePathJoinsThePickedFolderWithTheAppNameAndChecksItAgain) {
    auto b = body();
    const std::string folder = (fs::path(tmp.path().toStdString()) / "Apps").string();
    fill((fs::path(folder) / "Kestrova").string());
    picked = std::nullopt;
    ui_engine::spawn(b->selectInstallPath());
    d.run();
    EXPECT_EQ(b->pathField()->text().toStdString(), core->path);  // cancelled: unchanged
    EXPECT_EQ(pickerStarts, std::vector<std::string>{core->path});
    picked = folder;
    ui_engine::spawn(b->selectInstallPath());
    d.run();
    EXPECT_EQ(b->pathField()->text().toStdString(), folder + "/Kestrova");
    EXPECT_TRUE(b->warning()->isVisible());
}

TEST_F(InstallPageTest, RunWithoutInstallIsLeftOutWhenTheCoreSaysSo) {
    {
        auto b = body();
        ASSERT_TRUE(button(*b, "runWithoutInstall"));
        button(*b, "runWithoutInstall")->click();
        d.run();
        EXPECT_EQ(core->calls.back(), "install_run_without_install");
    }
    core->showRunWithout = true;
    EXPECT_FALSE(button(*body(), "runWithoutInstall"));
}

TEST_F(InstallPageTest, ThePageRegistersItsTabControllerWhileItLives) {
    {
        InstallPage page(d.context(), options());
        auto controller = d.context().registry().find<DesktopTabController>();
        ASSERT_TRUE(controller);
        EXPECT_EQ(controller->tabType(), DesktopTabType::install);
        ASSERT_EQ(controller->length(), 1);
        EXPECT_EQ(controller->state().tabs[0].key, "install");
        EXPECT_FALSE(controller->state().tabs[0].closable);
    }
    EXPECT_FALSE(d.context().registry().find<DesktopTabController>());
}

}  // namespace
}  // namespace app::testing
