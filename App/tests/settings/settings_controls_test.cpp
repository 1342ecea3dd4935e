#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include "common/dialog_manager.h"
#include "common/theme.h"
#include "desktop/pages/desktop_setting_page.h"
#include "fake_settings_core.h"
#include "models/model.h"
#include "ui_engine/scheduler.h"

namespace app {
namespace {

using settings::OptionCheckBox;
using settings::OptionCheckBoxArgs;

TEST(OptionCheckBoxTest, EncodingsOfOrdinaryAndCustomClients) {
    struct Case {
        std::string key;
        std::string stored;
        bool custom;
        bool reverse;
        bool shown;         // before the click
        std::string write;  // what the click stores
        bool update;        // the re-read value handed to update
    };
    const std::vector<Case> cases{
        {"enable-audio", "", false, false, true, "N", false},
        {"enable-audio", "N", false, false, false, "", true},
        {"enable-audio", "N", true, false, false, "Y", true},
        {"enable-audio", "", true, false, true, "N", false},
        {"allow-remote-config-modification", "", false, false, false, "Y", true},
        {"allow-remote-config-modification", "Y", false, false, true, "", false},
        {"allow-remote-config-modification", "Y", true, false, true, "N", false},
        {"stop-service", "Y", false, true, false, "", false},  // reverse: stored on shows unchecked
        {"stop-service", "", true, true, true, "Y", true},
        {"direct-server", "N", false, false, false, "Y", true},
        {"other-key", "", false, false, true, "N", false},
        {"other-key", "N", false, false, false, "Y", true},
    };
    for (const auto& c : cases) {
        testing::SettingsEngine d;
        d.core->flags["is_custom_client"] = c.custom;
        d.core->options[c.key] = c.stored;
        std::vector<bool> updates;
        OptionCheckBoxArgs args;
        args.reverse = c.reverse;
        args.update = [&](bool v) { updates.push_back(v); };
        OptionCheckBox box(d.context(), "Label", c.key, args);
        const std::string what = c.key + "=" + c.stored + (c.custom ? " custom" : "") + (c.reverse ? " reverse" : "");
        EXPECT_EQ(box.box()->isChecked(), c.shown) << what;
        EXPECT_TRUE(d.core->writes().empty()) << what;  // building writes nothing
        box.box()->click();
        d.run();
        EXPECT_EQ(d.core->writes(), std::vector<std::string>{"main_set_option " + c.key + "=" + c.write}) << what;
        EXPECT_EQ(updates, std::vector<bool>{c.update}) << what;
        EXPECT_EQ(box.box()->isChecked(), c.update != c.reverse) << what;
    }
}

TEST(OptionCheckBoxTest, FixedFakeDisabledAndFailedWrites) {
    testing::SettingsEngine d;
    d.window->show();
    d.core->fixed.insert("enable-camera");
    d.core->options["enable-tunnel"] = "N";
    OptionCheckBox fixed(d.context(), "Camera", "enable-camera");
    OptionCheckBoxArgs fake;
    fake.fakeValue = false;
    OptionCheckBox forced(d.context(), "Tunnel", "enable-audio", fake);
    OptionCheckBoxArgs off;
    off.enabled = false;
    OptionCheckBox disabled(d.context(), "Audio", "enable-audio", off);
    for (auto* b : {&fixed, &forced, &disabled}) {
        QTest::mouseClick(b, Qt::LeftButton);  // the row
        b->box()->click();                     // the box
    }
    d.run();
    EXPECT_TRUE(d.core->writes().empty());
    EXPECT_TRUE(fixed.box()->isChecked());
    EXPECT_FALSE(fixed.box()->isEnabled());
    EXPECT_TRUE(fixed.label()->isEnabled());  // a fixed key alone keeps the label's colour
    EXPECT_FALSE(forced.box()->isChecked());  // forced, whatever the store holds
    EXPECT_FALSE(forced.label()->isEnabled());
    EXPECT_FALSE(disabled.label()->isEnabled());

    // A failed write says so and shows the stored value again (Qt had ticked it).
    d.core->failWrites.insert("enable-tunnel");
    OptionCheckBox failing(d.context(), "Tunnel", "enable-tunnel", {}, d.window.get());
    failing.show();
    EXPECT_FALSE(failing.box()->isChecked());
    failing.box()->click();
    d.run();
    EXPECT_FALSE(failing.box()->isChecked());
    EXPECT_EQ(d.toasts(), std::vector<std::string>{"<Failed to write the option>"});

    // A tap on the row toggles, on the local store when isServer is false.
    OptionCheckBoxArgs local;
    local.isServer = false;
    OptionCheckBox row(d.context(), "Local", "enable-confirm-closing-tabs", local);
    QTest::mouseClick(row.label(), Qt::LeftButton);
    d.run();
    EXPECT_EQ(d.core->writes().back(), "main_set_local_option enable-confirm-closing-tabs=N");
    EXPECT_FALSE(row.box()->isChecked());
}

TEST(OptionCheckBoxTest, GetterAndSetterReplaceTheStore) {
    testing::SettingsEngine d;
    bool value = true;
    std::vector<std::string> set;
    OptionCheckBoxArgs args;
    args.optGetter = [&] { return value; };
    args.optSetter = [&](std::string key, bool v) {
        set.push_back(key + (v ? "=1" : "=0"));
        value = v;
        return []() -> QCoro::Task<CoreResult<bool>> { co_return true; }();
    };
    OptionCheckBox box(d.context(), "Own", "some-key", args);
    EXPECT_TRUE(box.box()->isChecked());
    box.box()->click();
    d.run();
    EXPECT_EQ(set, std::vector<std::string>{"some-key=0"});
    EXPECT_TRUE(d.core->writes().empty());
    EXPECT_FALSE(box.box()->isChecked());
}

// A setter that waits (the note's sign-in) keeps its closure while the box
// goes meanwhile: what the closure holds is still there when it resumes.
TEST(OptionCheckBoxTest, AWaitingSetterOutlivesItsBox) {
    testing::SettingsEngine d;
    auto held = std::make_shared<std::string>("held by the setter");
    std::weak_ptr<std::string> watch = held;
    std::string seen;
    OptionCheckBoxArgs args;
    args.optGetter = [] { return false; };
    ui_engine::Scheduler* scheduler = &d.context().scheduler();
    // The waiting frame only watches `held`: the closure, kept by the box's
    // write, stays its one owner, so `watch` tells whether the closure lives.
    args.optSetter = [held, scheduler, &seen](std::string, bool) {
        return [](std::weak_ptr<std::string> held, ui_engine::Scheduler* scheduler,
                  std::string& seen) -> QCoro::Task<CoreResult<bool>> {
            co_await ui_engine::sleep_for(*scheduler, std::chrono::seconds(1));
            const auto kept = held.lock();
            seen = kept ? *kept : "the closure went";
            co_return true;
        }(held, scheduler, seen);
    };
    held.reset();
    auto* box = new OptionCheckBox(d.context(), "Own", "some-key", std::move(args));
    box->box()->click();
    d.run();
    delete box;
    EXPECT_FALSE(watch.expired()) << "the waiting write lost its closure with the box";
    d.e.process->scheduler.advance(std::chrono::seconds(1));
    EXPECT_EQ(seen, "held by the setter");
}

TEST(SettingControls, RadioButtonAndCard) {
    testing::SettingsEngine d;
    std::vector<std::string> picked;
    settings::Radio a(d.context(), "a", "b", "Alpha", [&](const std::string& v) { picked.push_back(v); });
    settings::Radio b(d.context(), "b", "b", "Beta");
    EXPECT_FALSE(a.button()->isChecked());
    EXPECT_TRUE(b.button()->isChecked());
    EXPECT_FALSE(b.button()->isEnabled());  // no handler
    a.button()->click();
    QTest::mouseClick(&a, Qt::LeftButton);  // the label's row
    EXPECT_EQ(picked, (std::vector<std::string>{"a", "a"}));
    EXPECT_FALSE(a.button()->isChecked());  // the group's value decides
    a.setGroupValue("a");
    EXPECT_TRUE(a.button()->isChecked());

    int presses = 0;
    settings::Button off(d.context(), "Go", [&] { ++presses; }, false, "tip");
    off.click();
    EXPECT_EQ(presses, 0);
    EXPECT_EQ(off.toolTip(), "<tip>");
    EXPECT_EQ(off.text(), "<Go>");
    settings::Card card(d.context(), "Title", {new QLabel("x")});
    EXPECT_EQ(card.title()->text(), "<Title>");
    EXPECT_EQ(card.maximumWidth(), settings::Card::kMaxWidth);
}

TEST(SettingControls, LockAsksForThePinOrTheAdministrator) {
    struct Case {
        const char* what;
        std::string pin;
        std::string pinDisabled;
        bool superUser;
        bool pinDialog;
        bool askedAdmin;
        bool unlocked;
    };
    const std::vector<Case> cases{
        {"no PIN, granted", "", "", true, false, true, true},
        {"no PIN, refused", "", "", false, false, true, false},
        {"PIN set", "1234", "", true, true, false, false},
        {"PIN set but disabled", "1234", "Y", true, false, true, true},
    };
    for (const auto& c : cases) {
        testing::SettingsEngine d;
        d.window->show();
        d.core->pin = c.pin;
        d.core->buildin["disable-unlock-pin"] = c.pinDisabled;
        d.core->superUser = c.superUser;
        bool unlocked = false;
        settings::Lock lock(d.context(), true, "Unlock Network Settings", [&] { unlocked = true; });
        EXPECT_EQ(lock.button()->text(), "<Unlock Network Settings>");
        lock.button()->click();
        d.run();
        auto& dialogs = *d.context().registry().find<FFI>()->dialogManager;
        EXPECT_EQ(!dialogs.tags().empty(), c.pinDialog) << c.what;
        EXPECT_EQ(d.core->called("main_check_super_user_permission"), c.askedAdmin) << c.what;
        EXPECT_EQ(unlocked, c.unlocked) << c.what;
    }
    testing::SettingsEngine d;
    settings::Lock open(d.context(), false, "Unlock", [] {});
    EXPECT_TRUE(open.isHidden());
}

// The buttons of the pages are raised (filled with the accent), enabled or
// not, and the tooltip icon is drawn in the hint colour, in both themes.
TEST(SettingControls, ButtonsAreRaisedAndTheTipIconTakesTheHintColour) {
    testing::SettingsEngine d;
    QWidget& window = *d.window;
    auto* row = new QHBoxLayout(&window);
    auto* button = new settings::Button(d.context(), "Change", [] {}, true, {}, &window);
    auto* off = new settings::Button(d.context(), "Stop", [] {}, false, {}, &window);
    auto* sub = new settings::SubButton(d.context(), "Set permanent password", [] {}, true, &window);
    auto* lock = new settings::Lock(d.context(), true, "Unlock Security Settings", [] {}, &window);
    auto* icon = new settings::InfoTooltipIcon(d.context(), "shortcut-passthrough-tip", &window);
    for (QWidget* w : std::initializer_list<QWidget*>{button, off, sub, lock, icon}) row->addWidget(w);
    window.show();
    for (auto mode : {ThemeMode::light, ThemeMode::dark}) {
        SCOPED_TRACE(themeModeName(mode));
        MyTheme::apply(&window, mode);
        d.run();
        const auto& t = MyTheme::data(mode);
        const QImage shown = window.grab().toImage();
        QDir().mkpath(KESTROVA_SCREENSHOT_DIR);
        EXPECT_TRUE(shown.copy(0, button->mapTo(&window, QPoint()).y() - 20, window.width(), 80).save(QString(KESTROVA_SCREENSHOT_DIR "/controls-%1.png").arg(themeModeName(mode))));
        auto fill = [&](QPushButton* b) { return shown.pixelColor(b->mapTo(&window, QPoint(b->width() / 2, 3))); };
        EXPECT_EQ(fill(button), t.raisedBackground) << "_Button";
        EXPECT_EQ(fill(sub->button()), t.raisedBackground) << "_SubButton";
        EXPECT_EQ(fill(lock->button()), t.raisedBackground) << "the unlock button";
        const QColor disabled = t.raisedDisabledBackground.isValid() ? t.raisedDisabledBackground : t.hover;
        const QColor page = window.palette().color(QPalette::Window);
        QColor drawnOff = fill(off);
        QColor expectOff = disabled;
        if (disabled.alpha() < 255) {  // translucent: over the page
            const double a = disabled.alphaF();
            expectOff = QColor::fromRgbF(disabled.redF() * a + page.redF() * (1 - a), disabled.greenF() * a + page.greenF() * (1 - a),
                                         disabled.blueF() * a + page.blueF() * (1 - a));
        }
        EXPECT_LE(std::abs(drawnOff.red() - expectOff.red()) + std::abs(drawnOff.green() - expectOff.green()) +
                      std::abs(drawnOff.blue() - expectOff.blue()), 6)
            << "a disabled _Button: " << drawnOff.name().toStdString();

        // The icon's ring and mark: full-strength pixels are the hint colour, none the dimmed text of palette(mid).
        int hint = 0, mid = 0;
        const QColor dim = window.palette().color(QPalette::Mid);
        const QPoint origin = icon->mapTo(&window, QPoint(0, 0));
        auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 && std::abs(a.blue() - b.blue()) <= 3;
        };
        for (int y = 0; y < icon->height(); ++y) {
            for (int x = 0; x < icon->width(); ++x) {
                const QColor c = shown.pixelColor(origin + QPoint(x, y));
                hint += near(c, t.hint);
                mid += near(c, dim);
            }
        }
        EXPECT_GT(hint, 4) << "no pixel of the hint colour";
        EXPECT_EQ(mid, 0) << "drawn in palette(mid)";
    }
}

// The unlock row stands in a card of its own, as wide as the cards below it
// and framed like them, in the theme in effect: a theme change on the open
// window reaches both frames.
TEST(SettingControls, TheUnlockRowIsACardFramedLikeThePagesCards) {
    testing::SettingsEngine d;
    d.core->flags["main_is_installed"] = true;
    DesktopSettingPage window(d.context(), SettingsTabKey::safety);
    window.resize(1000, 760);
    window.show();
    d.run();
    // Each locked page has its unlock row; the Security page is the one shown.
    auto shownChild = [&](const char* name) -> QWidget* {
        for (auto* w : window.findChildren<QWidget*>(name))
            if (w->isVisible()) return w;
        return nullptr;
    };
    QWidget* lock = shownChild("settingsLock");
    QWidget* card = shownChild("card:Permissions");
    ASSERT_TRUE(lock && card);
    auto* button = lock->findChild<QPushButton*>("unlockButton");
    ASSERT_TRUE(button);
    EXPECT_EQ(lock->width(), card->width());
    EXPECT_TRUE(QRect(QPoint(1, 1), lock->size() - QSize(2, 2)).contains(button->geometry())) << "the button lies inside the frame";
    for (auto mode : {ThemeMode::light, ThemeMode::dark}) {
        SCOPED_TRACE(themeModeName(mode));
        MyTheme::apply(&window, mode);
        d.run();
        const QImage shown = window.grab().toImage();
        const QColor border = MyTheme::color(mode).border;
        for (QWidget* framed : {lock, card}) {
            const QColor edge = shown.pixelColor(framed->mapTo(&window, QPoint(0, framed->height() / 2)));
            EXPECT_EQ(edge.rgb(), border.rgb()) << framed->objectName().toStdString() << " edge is " << edge.name().toStdString();
        }
    }
}

// The same on the pages themselves: the locked Security page's unlock
// button, then its Set permanent password, and the General page's Stop and
// Change, filled with the accent in both themes (pictures for the eye too).
TEST(SettingControls, ThePagesButtonsAreRaisedInBothThemes) {
    QDir().mkpath(KESTROVA_SCREENSHOT_DIR);
    for (auto mode : {ThemeMode::light, ThemeMode::dark}) {
        SCOPED_TRACE(themeModeName(mode));
        testing::SettingsEngine d;
        d.core->flags["main_is_installed"] = true;
        d.core->options["verification-method"] = "use-both-passwords";
        DesktopSettingPage window(d.context(), SettingsTabKey::safety);
        window.resize(1000, 760);
        window.show();
        MyTheme::apply(&window, mode);
        d.run();
        auto raised = [&](const char* name) {
            QPushButton* button = nullptr;
            for (auto* b : window.findChildren<QPushButton*>(name)) {
                if (b->isVisible()) button = b;
            }
            if (!button) return ::testing::AssertionFailure() << name << " is not shown";
            const QColor fill = window.grab().toImage().pixelColor(button->mapTo(&window, QPoint(button->width() / 2, 3)));
            if (fill == MyTheme::data(mode).raisedBackground) return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << name << " is drawn " << fill.name().toStdString();
        };
        auto shot = [&](const char* what) {
            EXPECT_TRUE(window.grab().save(QString(KESTROVA_SCREENSHOT_DIR "/buttons-%1-%2.png").arg(what, themeModeName(mode))));
        };
        EXPECT_TRUE(raised("unlockButton"));
        shot("locked");
        auto* safety = static_cast<settings::SettingsPage*>(window.pageOf(SettingsTabKey::safety));
        safety->findChild<QPushButton*>("unlockButton")->click();
        d.run();
        EXPECT_TRUE(raised("button:Set permanent password"));
        shot("security");
        QTest::mouseClick(window.tabOf(SettingsTabKey::general), Qt::LeftButton);
        d.run();
        EXPECT_TRUE(raised("button:Stop"));
        EXPECT_TRUE(raised("button:Change"));
        shot("general");
    }
}

}  // namespace
}  // namespace app
