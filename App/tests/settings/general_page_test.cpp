/*
 * Drives the General settings page through its widgets and checks what it shows and what it
 * stores. A test seeds the fakes, builds the page, lets the engine run, and then clicks or types
 * and reads the option maps back. Seeding comes before the page is built; where a map is changed
 * by hand afterwards, the test asks for a rebuild. Tests that need real visibility or a dialog put
 * the page in a window that is shown, while the others ask for visibility relative to the page,
 * which works without showing it. The last test also visits the Display page and saves pictures.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/desktop_setting_page_general.h"
#include "common/common.h"
#include "common/dialog_manager.h"
#include "common/theme.h"
#include "../cm/fake_cm.h"
#include "fake_settings_core.h"
#include "models/model.h"

namespace app {
namespace {

using namespace std::chrono_literals;

// A row that was not built and a row that is built but hidden both count as not shown. Visibility
// is asked relative to the page, so the answer is right even while the page itself has never been
// shown.
bool shown(GeneralSettingsPage& page, const std::string& key) {
    auto* o = page.option(key);
    return o && o->isVisibleTo(&page) && o->parentWidget()->isVisibleTo(&page);
}

// As for rows, a missing card counts as not shown, so an expectation of false does not tell a
// hidden card from one that was left out.
bool cardShown(GeneralSettingsPage& page, const std::string& title) {
    auto* c = page.card(title);
    return c && c->isVisibleTo(&page);
}

// Three rows of "Other" carry their tip on the row itself, as a tooltip of
// the translated key, and no question-mark icon.
TEST(GeneralPage, RowsWithAHoverTip) {
    testing::SettingsEngine d;
    GeneralSettingsPage page(d.context());
    d.run();
    const std::pair<const char*, const char*> rows[] = {
        {"enable-port-forward-mux", "<port-forward-mux-tip>"},
        {"use-texture-render", "<texture_render_tip>"},
        {"allow-sync-clipboard-between-sessions", "<sync-clipboard-between-sessions-tip>"},
    };
    for (const auto& [key, tip] : rows) {
        auto* row = page.option(key);
        // Stops the test on a missing row because the next lines use the pointer; the other checks
        // let the loop go on to the remaining rows.
        ASSERT_TRUE(row) << key;
        EXPECT_EQ(row->toolTip().toStdString(), tip) << key;
        EXPECT_FALSE(row->findChild<QWidget*>("infoTooltipIcon")) << key;
    }
}

// Each case builds a page from one set of build flags and names what must disappear and what must
// stay. The lists of the one-way builds are also used crosswise: the rows an incoming-only build
// hides are the very rows an outgoing-only build has to keep.
TEST(GeneralPage, RowsAndCardsFollowTheBuildFlags) {
    const std::vector<std::string> incomingHidden{
        "allow-auto-record-outgoing",  "enable-confirm-closing-tabs", "allow-multi-edge-toolbar-dock",
        "enable-open-new-connections-in-tabs", "enable-port-forward-mux", "use-texture-render",
        "enable-tcp-punch",            "enable-udp-punch",            "enable-ipv6-punch",
        "enable-webrtc",               "allow-sync-clipboard-between-sessions",
        "keep-awake-during-outgoing-sessions"};
    const std::vector<std::string> outgoingHidden{"allow-auto-record-incoming", "enable-abr", "allow-remove-wallpaper"};
    // A row or card in neither list is simply not checked for that case, so an empty list makes no
    // claim.
    struct Case {
        const char* what;
        std::map<std::string, bool> flags;
        std::vector<std::string> hidden, kept;
        std::vector<std::string> hiddenCards, keptCards;
    };
    std::vector<std::string> incomingKept{"enable-abr", "allow-remove-wallpaper", "enable-check-update",
                                          "allow-auto-update", "allow-ask-for-note", "allow-monitor-switch-main-toolbar"};
    const std::map<std::string, bool> installed{{"main_is_installed", true}, {"main_is_installed_daemon", true}};
    // Lays extra flags over a copy of the installed ones, with the new value winning:
    // with({{"is_outgoing_only", true}}) yields three true flags and leaves `installed` as it was.
    auto with = [&](std::map<std::string, bool> more) {
        auto f = installed;
        for (auto& [k, v] : more) f[k] = v;
        return f;
    };
    // The update rows show why the cases are separate: a custom client loses both the check and
    // the automatic update, while a build that is not installed loses just the automatic one.
    const std::vector<Case> cases{
        {"plain installed build", installed, {}, incomingHidden, {}, {"Service", "Keyboard shortcuts", "Recording"}},
        {"outgoing only", with({{"is_outgoing_only", true}}), outgoingHidden, incomingHidden, {"Service"},
         {"Keyboard shortcuts"}},
        {"incoming only", with({{"is_incoming_only", true}}), incomingHidden, incomingKept, {"Keyboard shortcuts"},
         {"Service"}},
        {"custom client", with({{"is_custom_client", true}}), {"enable-check-update", "allow-auto-update"}, {}, {}, {}},
        {"not installed", {}, {"allow-auto-update"}, {"enable-check-update"}, {}, {}},
        {"account disabled", with({{"is_disable_account", true}}), {"allow-ask-for-note"}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        // A new engine for each case, so no flag, option or widget carries over from the one
        // before.
        testing::SettingsEngine d;
        d.core->flags = c.flags;
        // The fake answers false by default. Answering true here means that a hidden wallpaper row
        // can be put down to the build flags.
        d.core->removeWallpaper = true;
        d.core->local["enable-webrtc"] = "Y";
        GeneralSettingsPage page(d.context());
        d.run();
        for (const auto& key : c.hidden) EXPECT_FALSE(shown(page, key)) << c.what << ": " << key;
        for (const auto& key : c.kept) EXPECT_TRUE(shown(page, key)) << c.what << ": " << key;
        for (const auto& t : c.hiddenCards) EXPECT_FALSE(cardShown(page, t)) << c.what << ": " << t;
        for (const auto& t : c.keptCards) EXPECT_TRUE(cardShown(page, t)) << c.what << ": " << t;
    }
}

TEST(GeneralPage, ConditionalRowsAndCards) {
    // The codec flags, the Wayland token and the audio core are left as the engine sets them up:
    // false, empty and not registered by this test. The three cards must be absent on that basis.
    testing::SettingsEngine d;
    d.core->langs = std::nullopt;        // failed: an empty language card
    // No answer, as opposed to the default answer of false: a failed question has to hide the row
    // as well.
    d.core->removeWallpaper = std::nullopt;
    GeneralSettingsPage page(d.context());
    d.run();
    EXPECT_FALSE(cardShown(page, "Hardware Codec"));
    EXPECT_FALSE(cardShown(page, "Wayland"));
    EXPECT_FALSE(cardShown(page, "Audio Input Device"));
    EXPECT_EQ(page.languageBox(), nullptr);
    EXPECT_FALSE(shown(page, "allow-remove-wallpaper"));
    // This row depends on the main toolbar option, which is not set here.
    EXPECT_FALSE(shown(page, "allow-monitor-switch-min-toolbar"));
    // "enable-webrtc" is on unless "N": the delay row follows it.
    EXPECT_TRUE(page.relayDelayField()->isVisibleTo(&page));
    // Written straight into the map, which tells the page nothing, so the rebuild below is what
    // makes it read the new value.
    d.core->local["enable-webrtc"] = "N";
    page.rebuild();
    d.run();
    EXPECT_FALSE(page.relayDelayField()->isVisibleTo(&page));
}

TEST(GeneralPage, AudioInputCardListsTheDevicesAndStoresTheChoice) {
    // With loopback capture "System Sound" (translated) comes first and is stored as "".
    struct Case {
        bool loopback;
        std::vector<std::string> inputs;
        std::string stored;
        // An index into the drop-down, not into `inputs`: with loopback, 0 is the system sound and
        // 1 is the first device; without it, 0 is the first device.
        int pick;
        // shownFirst is the text selected when the page opens, which need not be the first entry.
        // In the second case "Mic A" is stored, so it is selected at index 1, and picking index 0
        // then stores an empty string.
        std::string shownFirst, storedAfter;
    } cases[] = {
        {true, {"Mic A"}, "", 1, "<System Sound>", "Mic A"},
        {true, {"Mic A"}, "Mic A", 0, "Mic A", ""},
        {false, {"Mic A", "Mic B"}, "", 1, "Mic A", "Mic B"},
    };
    for (const auto& c : cases) {
        testing::SettingsEngine d;
        auto cm = std::make_shared<testing::FakeCmCore>();
        cm->loopback = c.loopback;
        cm->soundInputs = c.inputs;
        cm->options["audio-input"] = c.stored;
        // Registered before the page is built, since the audio card is expected to be there after
        // the first run.
        d.context().registry().put<CmCore>(cm, {}, true);
        GeneralSettingsPage page(d.context());
        d.run();
        ASSERT_TRUE(cardShown(page, "Audio Input Device")) << c.shownFirst;
        auto* box = page.findChild<QComboBox*>("audioInputBox");
        ASSERT_NE(box, nullptr);
        EXPECT_GE(box->minimumWidth(), 220);
        EXPECT_EQ(box->currentText().toStdString(), c.shownFirst);
        box->setCurrentIndex(c.pick);
        // setCurrentIndex does not emit activated(), the signal Qt keeps for a choice by the user,
        // so the test emits it to play that part.
        emit box->activated(c.pick);
        d.run();
        EXPECT_EQ(cm->options["audio-input"], c.storedAfter);
        // Built again from the stored value: the choice stays shown.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // One box left means that the replaced one is really gone. The old pointer must not be
        // used after this, so the box is looked up again.
        ASSERT_EQ(page.findChildren<QComboBox*>("audioInputBox").size(), 1);
        box = page.findChild<QComboBox*>("audioInputBox");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->currentIndex(), c.pick);
    }
}

// The stored code "xx" is not among the languages the fake offers, which makes the page fall back
// to the default entry without touching the stored value. It runs for a normal and a custom client
// because the key of that entry differs.
TEST(GeneralPage, LanguageListPutsDefaultFirstAndKeepsAnUnknownStoredCode) {
    for (bool custom : {false, true}) {
        testing::SettingsEngine d;
        d.core->flags["is_custom_client"] = custom;
        d.core->local["lang"] = "xx";
        GeneralSettingsPage page(d.context());
        d.run();
        ASSERT_NE(page.languageBox(), nullptr);
        // The default entry plus the two languages of the fake, so index 2 further down is "fr".
        EXPECT_EQ(page.languageBox()->count(), 3);
        EXPECT_EQ(page.languageBox()->itemText(0).toStdString(), common::translate(d.context(), "Default"));
        // A custom client uses the key "default" where other builds use an empty one.
        EXPECT_EQ(page.languageBox()->currentKey(), custom ? "default" : "");
        EXPECT_EQ(d.core->local["lang"], "xx");  // stays stored until the user chooses
        page.languageBox()->setCurrentIndex(2);
        emit page.languageBox()->activated(2);
        d.run();
        EXPECT_EQ(d.core->local["lang"], "fr");
        // A choice has two effects: the code is stored and the core is told to change its
        // language.
        EXPECT_TRUE(d.core->called("main_change_language fr"));
    }
}

TEST(GeneralPage, ServiceCardFollowsTheSharedFlagAndHideStopService) {
    testing::SettingsEngine d;
    d.core->buildin["hide-stop-service"] = "Y";
    auto stopped = std::make_shared<ui_engine::Observable<bool>>(false);
    // Put in the registry under its name before the page is built, so that the page and the test
    // hold the same flag.
    d.context().registry().put<ui_engine::Observable<bool>>(stopped, "stop-service");
    GeneralSettingsPage page(d.context());
    d.run();
    EXPECT_FALSE(cardShown(page, "Service"));
    // There is no run between this and the next check: the card has to follow the flag at once. A
    // stopped service brings the card back in spite of the hiding option, so that it can be
    // started again.
    stopped->set(true);
    EXPECT_TRUE(cardShown(page, "Service"));
    EXPECT_EQ(page.serviceButton()->text().toStdString(), common::translate(d.context(), "Start"));
    page.serviceButton()->click();
    d.run();
    // Greyed for a second after the request, whatever the label says.
    EXPECT_FALSE(page.serviceButton()->isEnabled());
    // The two advances add up to exactly 1000 ms, which pins the end of the wait to the
    // millisecond.
    d.e.process->scheduler.advance(999ms);
    EXPECT_FALSE(page.serviceButton()->isEnabled());
    d.e.process->scheduler.advance(1ms);
    EXPECT_TRUE(page.serviceButton()->isEnabled());
}

TEST(GeneralPage, RelayDelayFieldRules) {
    struct Case {
        const char* text;
        bool kept;
    };
    // What may stand in the field while typing: at most two digits before the point and one after
    // it, with no needless leading zero. "7." is kept because it is on the way to a number such as
    // 7.5.
    for (const Case& c : std::vector<Case>{{"", true}, {"0", true}, {"7.", true}, {"0.5", true}, {"99.9", true},
                                           {"05", false}, {"100", false}, {"1.25", false}, {"a", false}, {"-1", false}})
        EXPECT_EQ(relay_delay::keeps(c.text), c.kept) << c.text;
    struct Apply {
        const char* edited;
        bool webrtc, fixed, enabled;
    };
    // Applying is stricter than typing. It needs WebRTC on, an option that is not fixed, and
    // either an empty text or a finished number above zero; so "7." may stay in the field but
    // cannot be applied.
    for (const Apply& c : std::vector<Apply>{{"0", true, false, false},
                                             {"0.5", true, false, true},
                                             {"7.", true, false, false},
                                             {"0.0", true, false, false},
                                             {"", true, false, true},
                                             {"3", false, false, false},
                                             {"3", true, true, false}})
        EXPECT_EQ(relay_delay::applyEnabled(c.edited, c.webrtc, c.fixed), c.enabled) << c.edited;
    // Blanks at either end do not count as an edit, so the two texts are equal and the button
    // stays hidden.
    EXPECT_FALSE(relay_delay::applyVisible(" 2.5", "2.5 "));

    testing::SettingsEngine d;
    d.core->local["enable-webrtc"] = "Y";
    d.core->local["relay-fallback-delay"] = "2";
    GeneralSettingsPage page(d.context());
    d.run();
    auto* field = page.relayDelayField();
    ASSERT_TRUE(field->isVisibleTo(&page));
    EXPECT_EQ(field->text().toStdString(), "2");
    EXPECT_FALSE(page.relayDelayApply()->isVisibleTo(&page));
    field->setFocus();
    // Puts the cursor behind the "2" with nothing selected, so the typed digits are added to the
    // text and do not replace it.
    field->end(false);
    QTest::keyClicks(field, "55");  // "255" is not kept: the field stays "25"
    EXPECT_EQ(field->text().toStdString(), "25");
    EXPECT_TRUE(page.relayDelayApply()->isVisibleTo(&page));
    EXPECT_TRUE(page.relayDelayApply()->isEnabled());
    // A rebuild drops the unapplied edit.
    page.rebuild();
    // Checked without a run in between, and through the same pointer: the rebuild resets the text
    // at once and keeps the field widget.
    EXPECT_EQ(field->text().toStdString(), "2");
    // Each step has to pass the typing rule: "2" becomes "2." and then "2.5".
    QTest::keyClicks(field, ".5");
    page.relayDelayApply()->click();
    d.run();
    EXPECT_EQ(d.core->local["relay-fallback-delay"], "2.5");
    // The stored text now equals the one in the field, so there is nothing left to apply.
    EXPECT_FALSE(page.relayDelayApply()->isVisibleTo(&page));
}

TEST(GeneralPage, MonitorSwitchRowsAndNoteNeedsASignIn) {
    testing::SettingsEngine d;
    d.window->show();
    d.core->local["allow-monitor-switch-main-toolbar"] = "Y";
    d.core->local["allow-monitor-switch-min-toolbar"] = "Y";
    GeneralSettingsPage page(d.context());
    // The page lives on the stack while having a parent. It is declared after the engine, so it is
    // destroyed first and takes itself off the window's list of children; in the other order the
    // window would try to delete it.
    page.setParent(d.window.get());
    d.run();
    ASSERT_TRUE(shown(page, "allow-monitor-switch-min-toolbar"));
    // Unticking the main toolbar option also clears the one that depends on it, and both are
    // stored as empty.
    page.option("allow-monitor-switch-main-toolbar")->box()->click();
    d.run();
    EXPECT_EQ(d.core->local["allow-monitor-switch-main-toolbar"], "");
    EXPECT_EQ(d.core->local["allow-monitor-switch-min-toolbar"], "");
    EXPECT_FALSE(shown(page, "allow-monitor-switch-min-toolbar"));

    // Signed out: ticking the note opens the sign-in dialog; closing it stores nothing.
    auto* note = page.option("allow-ask-for-note");
    note->box()->click();
    d.run();
    auto ffi = d.context().registry().find<FFI>();
    ASSERT_TRUE(ffi && ffi->dialogManager);
    // Closes the sign-in dialog without signing in, which lets the waiting click handler finish in
    // the next run.
    ffi->dialogManager->dismissAll();
    d.run();
    // Asks contains() because operator[] would give an empty string both for an option never
    // written and for one written as empty.
    EXPECT_FALSE(d.core->local.contains("allow-ask-for-note"));
    EXPECT_FALSE(note->box()->isChecked());
}

TEST(GeneralPage, WaylandCardClearsTheStoredSelection) {
    // The empty text stands for a clear that succeeds, the other for one that is refused; the
    // click must reach the core both times.
    for (const std::string error : {"", "portal refused"}) {
        testing::SettingsEngine d;
        d.window->show();
        d.core->waylandToken = "token";
        d.core->waylandClearError = error;
        GeneralSettingsPage page(d.context());
        page.setParent(d.window.get());
        d.run();
        ASSERT_TRUE(cardShown(page, "Wayland")) << error;
        page.findChild<QPushButton*>("waylandClear")->click();
        d.run();
        // The confirmation is found by its translated label among the window's visible buttons,
        // which is why the window is shown at the start.
        QPushButton* ok = nullptr;
        for (auto* b : d.window->findChildren<QPushButton*>())
            if (b->text().toStdString() == common::translate(d.context(), "OK") && b->isVisible()) ok = b;
        ASSERT_NE(ok, nullptr);
        ok->click();
        d.run();
        EXPECT_TRUE(d.core->called("main_handle_wayland_screencast_restore_token clear"));
        // After a successful clear the token is gone and so is the card; after "portal refused"
        // the token is still stored and the card has to stay.
        EXPECT_EQ(cardShown(page, "Wayland"), !error.empty()) << error;
    }
}

// The clear button is painted in the theme's error colour (75 % opacity keeps
// its hue), and in the other theme's after a change.
TEST(GeneralPage, WaylandClearButtonTakesTheThemesErrorColour) {
    testing::SettingsEngine d;
    d.window->show();
    d.core->waylandToken = "token";
    GeneralSettingsPage page(d.context());
    page.setParent(d.window.get());
    d.run();
    auto* clear = page.findChild<QPushButton*>("waylandClear");
    ASSERT_NE(clear, nullptr);
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        MyTheme::apply(d.window.get(), mode);
        d.run();
        // Taken close to the left edge at half height, so that the fill is sampled and not the
        // label in the middle.
        const QColor painted = clear->grab().toImage().pixelColor(6, clear->height() / 2);
        const QColor error = MyTheme::data(mode).error;
        EXPECT_NEAR(painted.hslHue(), error.hslHue(), 4) << themeModeName(mode) << " " << painted.name().toStdString();
        // Needed beside the hue check: a grey has the hue -1 in Qt, which is within 4 of a red
        // with hue 0 and would pass for it.
        EXPECT_GT(painted.hslSaturation(), 0) << themeModeName(mode);
        // save() does not create directories, so the folder has to exist first; mkpath also
        // succeeds when it is already there.
        QDir().mkpath(KESTROVA_SCREENSHOT_DIR);
        EXPECT_TRUE(page.card("Wayland")->grab().save(
            QString(KESTROVA_SCREENSHOT_DIR "/settings-wayland-clear-%1.png").arg(themeModeName(mode))));
    }
}

TEST(GeneralPage, ShortcutCardAndTheConfigurePageOnTheNavigator) {
    testing::SettingsEngine d;
    d.window->show();
    DesktopSettingPage window(d.context(), SettingsTabKey::general, d.window.get());
    window.show();
    d.run();
    auto* page = dynamic_cast<GeneralSettingsPage*>(window.pageOf(SettingsTabKey::general));
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->shortcutsConfigureRow()->isVisibleTo(page));
    page->option("keyboard-shortcuts")->box()->click();
    d.run();
    // The option was not stored before, so the click starts from an empty object and the result
    // has this single member.
    EXPECT_EQ(d.core->local["keyboard-shortcuts"], R"({"enabled":true})");
    ASSERT_TRUE(page->shortcutsConfigureRow()->isVisibleTo(page));
    EXPECT_EQ(window.pushedPage(), nullptr);
    QTest::mouseClick(page->shortcutsConfigureRow(), Qt::LeftButton);
    // The click opens the page directly, with no run needed, and the body of the window is hidden
    // while it is open.
    ASSERT_NE(window.pushedPage(), nullptr);
    EXPECT_TRUE(window.pushedPage()->isVisible());
    EXPECT_FALSE(window.body()->isVisible());
    window.pushedPage()->findChild<QPushButton*>("settingsBack")->click();
    // Going back is checked after a run, which gives the pushed page time to be removed.
    d.run();
    EXPECT_EQ(window.pushedPage(), nullptr);
    EXPECT_TRUE(page->isVisible());
}

TEST(GeneralPage, ScreenshotsScrolledToTheEnd) {
    testing::SettingsEngine d;
    // The values seeded here switch on options that others depend on, so that the pictures include
    // rows which a default set-up leaves hidden.
    d.core->removeWallpaper = true;
    d.core->options["allow-remove-wallpaper"] = "Y";
    d.core->local["allow-monitor-switch-main-toolbar"] = "Y";
    d.core->local["keyboard-shortcuts"] = R"({"enabled":true})";
    d.core->userDefaults["scroll_style"] = "scrolledge";
    d.core->userDefaults["image_quality"] = "custom";
    d.core->privacyImpls = R"([["privacy_mode_impl_mag","privacy_mode_impl_mag_tip"],["privacy_mode_impl_virtual_display","privacy_mode_impl_virtual_display_tip"]])";
    QDir().mkpath(KESTROVA_SCREENSHOT_DIR);
    DesktopSettingPage window(d.context(), SettingsTabKey::general);
    window.resize(1000, 760);
    window.show();
    d.run();
    for (auto key : {SettingsTabKey::general, SettingsTabKey::display}) {
        QTest::mouseClick(window.tabOf(key), Qt::LeftButton);
        d.run();
        // An unchecked cast: it holds as long as the pages behind both tabs derive from
        // SettingsPage.
        auto* page = static_cast<settings::SettingsPage*>(window.pageOf(key));
        for (int step = 1; step <= 3; ++step) {
            auto* bar = page->scroll()->verticalScrollBar();
            // Multiplies before dividing, so the third step lands exactly on the maximum: a
            // maximum of 700 gives 233, 466 and 700. The bar is read again at each step in case
            // the layout has changed its range.
            bar->setValue(bar->maximum() * step / 3);
            d.run();
            const QString name = QString::fromStdString(settingsTabKeyText(key)).mid(15);
            EXPECT_TRUE(window.grab().save(QString(KESTROVA_SCREENSHOT_DIR "/settings-%1-%2.png").arg(name).arg(step)));
        }
    }
}

}  // namespace
}  // namespace app
