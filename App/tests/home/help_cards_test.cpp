// The home page's help cards: which card the page shows, what its button
// does, and how the await flags take a granted permission's card away.

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "../cm/fake_cm.h"
#include "../frame/fake_frame_core.h"
#include "common/platform_ffi.h"
#include "common/state_global.h"
#include "desktop/pages/desktop_home_page.h"
#include "desktop/widgets/online_status.h"
#include "desktop/widgets/shared_controls.h"
#include "fake_home_core.h"
#include "models/server_model.h"
#include "ui_engine/task_result.h"

namespace app::testing {
namespace {

using namespace std::chrono_literals;

// Holds the engine, the server model and the core for one test, but no page. A test sets the
// core's fields first and then calls home(), because the page takes its first state from them.
class HelpCards : public ::testing::Test {
protected:
    TestEngine engine;
    CmFixture cm;
    // Built from cm.services, so cm has to stay declared above it.
    ServerModel model{cm.services};
    std::shared_ptr<FakeHomeCore> core = std::make_shared<FakeHomeCore>();

    // The scheduler matters once a test sets a status delay. A test that replaces the core has to
    // pass the scheduler on again.
    void SetUp() override { core->scheduler = &engine.process->scheduler; }

    // Builds the page on the current core, shows it and runs the engine, so that the work started
    // by the page can proceed before the first check. The right pane is an empty widget, which
    // leaves the help card area as the part under test.
    std::unique_ptr<DesktopHomePage> home() {
        DesktopHomePage::Options o;
        o.core = core;
        o.serverModel = &model;
        o.rightPane = [](QWidget* parent) { return new QWidget(parent); };
        auto page = std::make_unique<DesktopHomePage>(*engine.context, std::move(o));
        page->resize(900, 600);
        page->show();
        engine.run();
        return page;
    }
    // What the area shows: the card's content key, "quit", "hidden" or "".
    static std::string shown(DesktopHomePage& page) {
        QWidget* area = page.helpCardArea();
        // The quit button and the hidden marker are looked for before the card's text, so an area
        // holding one of them reports it even if a card were there too.
        if (area->findChild<QWidget*>("quitButton")) return "quit";
        if (area->findChild<QWidget*>("hiddenHelpCard")) return "hidden";
        auto* content = area->findChild<QLabel*>("helpCardContent");
        return content ? content->text().toStdString() : std::string();
    }
    static std::string button(DesktopHomePage& page) {
        // The label is read from the accessible name, and an area without a button gives an empty
        // string.
        auto* b = page.helpCardArea()->findChild<FixedWidthButton*>("helpCardButton");
        return b ? b->accessibleName().toStdString() : std::string();
    }
    static void press(DesktopHomePage& page) {
        auto* b = page.helpCardArea()->findChild<QWidget*>("helpCardButton");
        // A failed assertion leaves this helper but not the calling test, which goes on with its
        // own checks after the recorded failure.
        ASSERT_TRUE(b);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Runs one pass of the page's tick by hand. Tests use it to let the page notice what changed
    // in the core since it was built.
    void runTick(DesktopHomePage& page) {
        ui_engine::spawn(page.tick().run());
        engine.run();
    }
};

TEST_F(HelpCards, TheFirstApplyingRowOfTheTableWins) {
    // The setup function changes the core's fields; the update address and the error are kept
    // apart because the loop applies them to every row, even when they are empty.
    struct Case {
        const char* name;
        std::function<void(FakeHomeCore&)> setup;
        std::string updateUrl;
        std::string error;
        std::string expected;
    };
    const std::string url = "https://kestrova.example/releases/1.5.0";
    const std::string newVersion = "new-version-of-{Kestrova}-tip (1.5.0).";
    // Rows that set up several causes at once prove the order: the new version wins over a core
    // error, the error over screen recording, and that over input monitoring. The numbers in the
    // row names count the table's places: 3 is screen recording, 4 accessibility, 5 input
    // monitoring and 6 the missing service.
    const std::vector<Case> cases = {
        {"new version", [](FakeHomeCore&) {}, url, "core down", newVersion},
        {"custom client never", [](FakeHomeCore& c) { c.customClient = true; }, url, "", ""},
        {"other link scheme", [](FakeHomeCore& c) { c.uriPrefix = "other://"; }, url, "", ""},
        {"core error", [](FakeHomeCore& c) { c.permissions["screen"] = false; }, "", "core down", "core down"},
        {"screen recording", [](FakeHomeCore& c) { c.permissions["screen"] = false; c.permissions["input"] = false; }, "", "", "config_screen"},
        {"accessibility", [](FakeHomeCore& c) { c.permissions["accessibility"] = false; }, "", "", "config_acc"},
        {"input monitoring", [](FakeHomeCore& c) { c.permissions["input"] = false; }, "", "", "config_input"},
        {"outgoing-only skips 3 and 4 and 6",
         [](FakeHomeCore& c) {
             // Installed with the daemon refused would show the service card without outgoingOnly,
             // so the empty result covers that row as well as the two permissions.
             c.outgoingOnly = true;
             c.installed = true;
             c.permissions["screen"] = c.permissions["accessibility"] = c.permissions["daemon"] = false;
         },
         "", "", ""},
        {"outgoing-only shows 5",
         [](FakeHomeCore& c) {
             // Screen recording is refused too and would come first, so seeing the input card
             // shows that its row was passed over.
             c.outgoingOnly = true;
             c.permissions["screen"] = c.permissions["input"] = false;
         },
         "", "", "config_input"},
        {"missing service", [](FakeHomeCore& c) { c.installed = true; c.permissions["daemon"] = false; }, "", "", "install_daemon_tip"},
        {"not installed: no service card", [](FakeHomeCore& c) { c.permissions["daemon"] = false; }, "", "", ""},
        {"stopped service: no service card",
         [](FakeHomeCore& c) {
             // The same state as the missing service row, apart from the stop-service option,
             // which alone takes the card away.
             c.installed = true;
             c.permissions["daemon"] = false;
             c.options["stop-service"] = "Y";
         },
         "", "", ""},
        {"incoming-only quits", [](FakeHomeCore& c) { c.incomingOnly = true; }, "", "", "quit"},
        {"hidden cards", [](FakeHomeCore& c) { c.buildin["hide-help-cards"] = "Y"; c.permissions["screen"] = false; }, "", "", "hidden"},
        {"hidden cards keep the service card",
         [](FakeHomeCore& c) {
             c.buildin["hide-help-cards"] = "Y";
             c.installed = true;
             c.permissions["daemon"] = false;
         },
         "", "", "install_daemon_tip"},
        {"hidden cards keep the quit button", [](FakeHomeCore& c) { c.buildin["hide-help-cards"] = "Y"; c.incomingOnly = true; }, "", "", "quit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new core for each row, since the setup functions change fields that nothing sets back.
        core = std::make_shared<FakeHomeCore>();
        core->scheduler = &engine.process->scheduler;
        // The setup runs before the error is assigned, so an error set inside a setup function
        // would be overwritten by the row's own.
        c.setup(*core);
        core->error = c.error;
        // The address lives in the engine's state, which all rows share. Setting it even when
        // empty keeps an earlier row's new version card from showing up again.
        engine.context->stateGlobal().updateUrl.set(c.updateUrl);
        auto page = home();
        runTick(*page);  // the tick brings the core's error and the stopped service
        EXPECT_EQ(shown(*page), c.expected);
    }
}

// The same address gives two cards: an installed program offers Update with a Changelog link to
// the release, and one that is not installed offers Download without that link.
TEST_F(HelpCards, NewVersionCardFollowsTheInstallation) {
    engine.context->stateGlobal().updateUrl.set("https://kestrova.example/releases/1.5.0");
    core->installed = true;
    {
        auto page = home();
        EXPECT_EQ(button(*page), "Update");
        auto* help = page->helpCardArea()->findChild<LinkText*>("helpCardHelp");
        ASSERT_TRUE(help);
        EXPECT_EQ(help->text(), "Changelog");
        help->click();
        EXPECT_EQ(engine.process->urlLauncher.opened.back(), "https://kestrova.example/releases/1.5.0");
        EXPECT_TRUE(page->helpCardArea()->findChild<QWidget*>("helpCardClose"));
    }
    // The first page is gone by now, as its block has ended, so the change is seen by a page built
    // from scratch.
    core->installed = false;
    auto page = home();
    EXPECT_EQ(button(*page), "Download");
    EXPECT_FALSE(page->helpCardArea()->findChild<QWidget*>("helpCardHelp"));
    press(*page);
    // The button leads to the general download page and not to the release address held in
    // updateUrl.
    EXPECT_EQ(engine.process->urlLauncher.opened.back(), "https://kestrova.example/download");
}

TEST_F(HelpCards, ClosingTheNewVersionCardShowsTheNextOneAtOnce) {
    engine.context->stateGlobal().updateUrl.set("https://kestrova.example/releases/1.5.0");
    // Gives the page a second reason for a card, hidden behind the new version until that one is
    // closed.
    core->error = std::string("The core stopped");
    auto page = home();
    runTick(*page);
    ASSERT_EQ(shown(*page), "new-version-of-{Kestrova}-tip (1.5.0).");
    // Neither the engine nor a tick runs between this click and the checks, so the next card has
    // to be in place when the click returns.
    QTest::mouseClick(page->helpCardArea()->findChild<QWidget*>("helpCardClose"), Qt::LeftButton);
    EXPECT_TRUE(page->updateCardClosed());
    EXPECT_EQ(shown(*page), "The core stopped");
    // A new address does not bring the closed card back while the page lives.
    engine.context->stateGlobal().updateUrl.set("https://kestrova.example/releases/1.6.0");
    EXPECT_EQ(shown(*page), "The core stopped");
}

TEST_F(HelpCards, ConfigureAwaitsTheGrantAndTheTickTakesTheCardAway) {
    core->permissions["screen"] = false;
    // Makes the prompt itself store the grant, so the permission is already given after the press
    // while the page still shows the old card.
    core->promptGrants = true;
    auto page = home();
    ASSERT_EQ(shown(*page), "config_screen");
    const int before = page->rebuilds();
    press(*page);
    EXPECT_EQ(core->count("permission screen prompt"), 1u);
    EXPECT_EQ(engine.process->urlLauncher.opened.back(), kScreenRecordingSettingsUrl);
    EXPECT_TRUE(page->tick().awaitScreenRecording);
    EXPECT_EQ(page->rebuilds(), before);  // setting the flag alone rebuilds nothing
    EXPECT_EQ(shown(*page), "config_screen");
    // The await flag makes the tick look at the permission again; finding it granted, the page
    // clears the flag and drops the card.
    runTick(*page);
    EXPECT_FALSE(page->tick().awaitScreenRecording);
    EXPECT_EQ(shown(*page), "");
}

TEST_F(HelpCards, GrantedWithoutConfigureTheCardStaysUntilAnotherRebuild) {
    core->permissions["accessibility"] = false;
    auto page = home();
    ASSERT_EQ(shown(*page), "config_acc");
    // Granted behind the page's back: the button was not pressed, so no await flag is set and the
    // next tick leaves the card standing.
    core->permissions["accessibility"] = true;
    runTick(*page);
    EXPECT_EQ(shown(*page), "config_acc");
    // A changed error does rebuild the area. Clearing it below rebuilds once more, and this time
    // the granted permission leaves nothing to show.
    core->error = std::string("x");
    runTick(*page);
    EXPECT_EQ(shown(*page), "x");
    core->error = std::string();
    runTick(*page);
    EXPECT_EQ(shown(*page), "");
}

TEST_F(HelpCards, ServiceCardInstallsThroughThePrompt) {
    core->installed = true;
    core->permissions["daemon"] = false;
    auto page = home();
    ASSERT_EQ(button(*page), "Install");
    press(*page);
    // Queries made while building the page are logged without the word prompt, so the count of 1
    // belongs to the press alone.
    EXPECT_EQ(core->count("permission daemon prompt"), 1u);
}

TEST_F(HelpCards, HelpLinkOpensOnlyAWebAddress) {
    // Refusing input monitoring brings up a card with a help link, whose address is the
    // translation planted below.
    core->permissions["input"] = false;
    ui_engine::spawn(engine.context->platformFFI().init("main"));
    engine.run();
    // The https address is opened; the file and javascript addresses are dropped on the click,
    // although the link itself is still shown.
    for (auto [translation, opened] : {std::pair<std::string, bool>{"https://docs.kestrova.example/permissions", true},
                                       {"file:///etc/passwd", false},
                                       {"javascript:alert(1)", false}}) {
        SCOPED_TRACE(translation);
        engine.core().answers["translate doc_mac_permission"] = translation;
        // The launcher keeps its list across the rows, so without this the address opened by the
        // first row would be counted in the others.
        engine.process->urlLauncher.opened.clear();
        auto page = home();
        auto* help = page->helpCardArea()->findChild<LinkText*>("helpCardHelp");
        ASSERT_TRUE(help);
        help->click();
        EXPECT_EQ(engine.process->urlLauncher.opened.size(), opened ? 1u : 0u);
    }
}

}  // namespace
}  // namespace app::testing
