/*
 * Checks the safety page against a fake core: its lock, the access mode with the permission boxes,
 * the ID card, the port and timeout fields, the second factor and the whitelist rows. The core is
 * set up first, since the page reads it while being built; later changes come from clicks or, for
 * the connection status, from the model's notify(). Whether a control can be used depends on the
 * lock, on fixed keys and on other options, so the tests vary these separately. Some parts are
 * hidden when they do not apply and others do not exist, and the checks tell the two apart.
 */
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "desktop/pages/desktop_setting_page.h"
#include "fake_settings_core.h"
#include "models/model.h"
#include "models/server_model.h"

namespace app {
namespace {

// Returns the boxes of the permissions card that are not hidden themselves. isHidden() ignores
// whether the parents are on screen, which matters because most pages here are never shown. The
// card must exist, and the order of the result is relied on by a caller that looks at the last
// row.
std::vector<settings::OptionCheckBox*> permissionRows(QWidget& page) {
    std::vector<settings::OptionCheckBox*> out;
    for (auto* box : testing::childrenOf<settings::OptionCheckBox>(page.findChild<QWidget*>("card:Permissions")))
        if (!box->isHidden()) out.push_back(box);
    return out;
}

// The installed flag alone makes the page start locked. The lock works twice, by disabling the
// controls and by making the cards ignore the mouse, and unlocking has to undo both.
TEST(SafetyPage, InstalledStartsLockedAndUnlocksThroughTheAdministrator) {
    testing::SettingsEngine d;
    d.core->flags["main_is_installed"] = true;
    SafetySettingsPage page(d.context());
    EXPECT_TRUE(page.locked());
    EXPECT_TRUE(page.cards()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(page.accessMode()->isEnabled());
    for (auto* box : permissionRows(page)) EXPECT_FALSE(box->box()->isEnabled()) << box->key();
    auto* unlock = page.findChild<QPushButton*>("unlockButton");
    ASSERT_TRUE(unlock);
    EXPECT_EQ(unlock->text(), "<Unlock Security Settings>");
    // Unlocking is not finished when click() returns, so run() must come before the state is read.
    unlock->click();
    d.run();
    EXPECT_FALSE(page.locked());
    EXPECT_TRUE(testing::childOf<settings::Lock>(&page)->isHidden());
    EXPECT_FALSE(page.cards()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(page.accessMode()->isEnabled());
    for (auto* box : permissionRows(page)) EXPECT_TRUE(box->box()->isEnabled()) << box->key();

    testing::SettingsEngine notInstalled;
    SafetySettingsPage open(notInstalled.context());
    EXPECT_FALSE(open.locked());
}

// The mode changes what the boxes show, not what is stored. With "full" the audio box is ticked
// although its option is "N"; with "view" it is unticked along with the others; in custom mode
// each box shows its own value.
TEST(SafetyPage, AccessModeForcesThePermissionBoxes) {
    struct Case {
        std::string stored;
        bool custom;
        std::string shown;
        // The state that the mode imposes on the boxes; no value leaves them to their own options
        // and keeps them enabled.
        std::optional<bool> forced;
    };
    const std::vector<Case> cases{
        {"full", false, "<Full Access>", true},
        {"view", false, "<Screen Share>", false},
        {"", false, "<Custom>", std::nullopt},
        {"custom", false, "<Custom>", std::nullopt},
        {"bogus", true, "<Custom>", std::nullopt},
    };
    for (const auto& c : cases) {
        testing::SettingsEngine d;
        // The custom client flag is set just for the unknown text "bogus", which is still shown as
        // "<Custom>".
        d.core->flags["is_custom_client"] = c.custom;
        d.core->options["access-mode"] = c.stored;
        d.core->options["enable-audio"] = "N";
        SafetySettingsPage page(d.context());
        EXPECT_EQ(page.accessMode()->currentText().toStdString(), c.shown) << c.stored;
        auto rows = permissionRows(page);
        ASSERT_EQ(rows.size(), 11u);
        EXPECT_EQ(rows.back()->key(), "allow-remote-config-modification");
        for (auto* box : rows) {
            // What a box shows when nothing is forced. Audio is off through the stored "N", and
            // allow-remote-config-modification is off when unset, while the other nine are on when
            // unset.
            const bool own = box->key() != "enable-audio" && box->key() != "allow-remote-config-modification";
            EXPECT_EQ(box->box()->isChecked(), c.forced.value_or(own)) << c.stored << " " << box->key();
            EXPECT_EQ(box->box()->isEnabled(), !c.forced) << c.stored << " " << box->key();
        }
        EXPECT_TRUE(d.core->writes().empty());  // a mode never rewrites the permissions
    }
}

TEST(SafetyPage, ChoosingAModeWritesItAndRebuildsInPlace) {
    testing::SettingsEngine d;
    SafetySettingsPage page(d.context());
    auto* audio = testing::childOf<settings::OptionCheckBox>(&page, "option:enable-audio");
    // The signal is raised directly, as if the user had picked the entry at that index.
    page.accessMode()->activated(2);  // "Screen Share"
    d.run();
    EXPECT_EQ(d.core->writes(), std::vector<std::string>{"main_set_option access-mode=view"});
    // Comparing pointers proves that the rebuild updates the box instead of replacing it, which is
    // also why `audio` can be used further down.
    EXPECT_EQ(testing::childOf<settings::OptionCheckBox>(&page, "option:enable-audio"), audio);  // the same control
    EXPECT_FALSE(audio->box()->isChecked());
    EXPECT_FALSE(audio->box()->isEnabled());
    page.accessMode()->activated(0);  // "Custom": the default text of an ordinary client
    d.run();
    EXPECT_EQ(d.core->writes().back(), "main_set_option access-mode=");
    // The box is ticked again from its own unset option, so the time spent in "view" left no trace
    // in the stored permissions.
    EXPECT_TRUE(audio->box()->isChecked());

    // A fixed mode cannot be changed on an unlocked page either.
    testing::SettingsEngine f;
    f.core->fixed.insert("access-mode");
    SafetySettingsPage fixedPage(f.context());
    EXPECT_FALSE(fixedPage.locked());
    EXPECT_FALSE(fixedPage.accessMode()->isEnabled());
}

// With an empty list of privacy implementations one of the eleven rows is hidden. The box is still
// created, so it can be found and asked for its visibility.
TEST(SafetyPage, PrivacyRowAndIdCardFollowTheCore) {
    testing::SettingsEngine d;
    d.core->privacyImpls = "[]";
    d.core->buildin["disable-change-id"] = "Y";
    SafetySettingsPage page(d.context());
    EXPECT_EQ(permissionRows(page).size(), 10u);
    EXPECT_FALSE(testing::childOf<settings::OptionCheckBox>(&page, "option:enable-privacy-mode")->isVisibleTo(&page));
    EXPECT_FALSE(page.idCard()->isVisibleTo(&page));
}

// Only status 1 enables the button; 0 and -1 both disable it. The first status is read while the
// page is built, the later ones when notify() is called.
TEST(SafetyPage, ChangeIdIsEnabledOnlyWhileTheServerIsReady) {
    testing::SettingsEngine d;
    auto& model = *d.context().registry().find<FFI>()->serverModel;
    model.connectStatus = 0;
    SafetySettingsPage page(d.context());
    EXPECT_TRUE(page.idCard()->isVisibleTo(&page));
    EXPECT_FALSE(page.changeIdButton()->isEnabled());
    model.connectStatus = 1;
    model.notify();
    EXPECT_TRUE(page.changeIdButton()->isEnabled());
    model.connectStatus = -1;
    model.notify();
    EXPECT_FALSE(page.changeIdButton()->isEnabled());
}

// Each value row has a switch that shows it, a field, and an Apply button that is enabled only
// while there is an edit to store. The steps depend on each other: the port row has to be switched
// on before its field is used, and switching it off at the end is what triggers the rebuild.
TEST(SecurityCard, PortAndTimeoutFieldsFilterAndApply) {
    testing::SettingsEngine d;
    d.core->options["allow-auto-disconnect"] = "Y";
    d.core->options["auto-disconnect-timeout"] = "15";
    SafetySettingsPage page(d.context());
    auto& rows = page.valueRows();
    // The rows are taken by position, port first and timeout second.
    ASSERT_EQ(rows.size(), 2u);
    auto& port = *rows[0];
    auto& timeout = *rows[1];
    EXPECT_FALSE(port.row->isVisibleTo(&page));  // "direct-server" unset
    EXPECT_TRUE(timeout.row->isVisibleTo(&page));
    EXPECT_EQ(timeout.field->text(), "15");
    // The field holds the stored "15", so there is nothing to apply yet.
    EXPECT_FALSE(timeout.apply->isEnabled());
    port.toggle->box()->click();
    d.run();
    EXPECT_EQ(d.core->options["direct-server"], "Y");
    EXPECT_TRUE(port.row->isVisibleTo(&page));
    // No port is stored, so the default appears as a placeholder and the field itself stays empty.
    EXPECT_EQ(port.field->placeholderText(), "21118");

    struct Typed {
        const char* keys;
        const char* shown;
    };
    // The filter works key by key. For "65536" the first four digits are taken and the last 6 is
    // refused, as the number would pass 65535, which leaves "6553". For "08" the 8 is refused
    // after the leading zero, which leaves "0".
    for (const Typed& t : {Typed{"65535", "65535"}, Typed{"65536", "6553"}, Typed{"08", "0"}, Typed{"0", "0"}}) {
        port.field->clear();
        QTest::keyClicks(port.field, t.keys);
        EXPECT_EQ(port.field->text().toStdString(), t.shown) << t.keys;
    }
    // The last entry typed was "0", so zero counts as a valid edit and is what gets written below.
    EXPECT_TRUE(port.apply->isEnabled());
    port.apply->click();
    d.run();
    EXPECT_EQ(d.core->writes().back(), "main_set_option direct-access-port=0");
    EXPECT_FALSE(port.apply->isEnabled());

    // A plain row leaves an edit in place; a switch rebuilds the page and drops it.
    QTest::keyClicks(timeout.field, "0");
    // The key is added behind the stored text, giving "15" plus "0".
    EXPECT_EQ(timeout.field->text(), "150");
    testing::childOf<settings::OptionCheckBox>(&page, "option:enable-lan-discovery")->box()->click();
    d.run();
    EXPECT_EQ(d.core->options["enable-lan-discovery"], "N");  // "Deny" ticked: discovery off
    EXPECT_EQ(timeout.field->text(), "150");
    EXPECT_TRUE(timeout.apply->isEnabled());
    port.toggle->box()->click();
    d.run();
    // The rebuild reads the option again, so the unsaved "150" falls back to "15" and Apply is
    // disabled. The same click switched "direct-server" off, which hides the port row.
    EXPECT_EQ(timeout.field->text(), "15");
    EXPECT_FALSE(timeout.apply->isEnabled());
    EXPECT_FALSE(port.row->isVisibleTo(&page));

    // A fixed value key keeps the field and Apply disabled.
    testing::SettingsEngine f;
    f.core->options["direct-server"] = "Y";
    f.core->fixed.insert("direct-access-port");
    SafetySettingsPage fixedPage(f.context());
    // Direct access is on and the page is not locked, so only the fixed key can disable the field.
    EXPECT_FALSE(fixedPage.valueRows()[0]->field->isEnabled());
}

// The bot row and the trusted devices row depend on the second factor. In the first block a bot
// exists, but without 2FA its row stays hidden, and the duration row is not even created.
TEST(TfaCard, RowsFollowTheSecondFactorAndTrustedDevices) {
    {
        testing::SettingsEngine d;
        d.core->hasBot = true;
        SafetySettingsPage page(d.context());
        EXPECT_TRUE(page.findChild<QWidget*>("row:2fa")->isVisibleTo(&page));
        EXPECT_FALSE(page.findChild<QWidget*>("row:bot")->isVisibleTo(&page));
        EXPECT_FALSE(page.findChild<QWidget*>("trustedDevicesRow")->isVisibleTo(&page));
        EXPECT_FALSE(page.findChild<QWidget*>("trustDuration"));
    }
    testing::SettingsEngine d;
    d.window->show();
    d.core->has2fa = true;
    SafetySettingsPage page(d.context());
    EXPECT_TRUE(page.findChild<QWidget*>("row:2fa")->findChild<QCheckBox*>()->isChecked());
    EXPECT_TRUE(page.findChild<QWidget*>("row:bot")->isVisibleTo(&page));
    auto* trusted = testing::childOf<settings::OptionCheckBox>(&page, "option:enable-trusted-devices");
    EXPECT_TRUE(trusted->box()->isChecked());  // the empty text is on
    EXPECT_TRUE(page.findChild<QPushButton*>("button:Manage trusted devices")->isVisibleTo(&page));
    EXPECT_TRUE(page.findChild<QWidget*>("trustDuration"));
    // Turning 2FA off asks first; nothing changes until the answer.
    auto& dialogs = *d.context().registry().find<FFI>()->dialogManager;
    page.findChild<QWidget*>("row:2fa")->findChild<QCheckBox*>()->click();
    d.run();
    EXPECT_EQ(dialogs.tags().size(), 1u);
    // The box must still be ticked while the question is open, because the stored state has not
    // changed.
    EXPECT_TRUE(page.findChild<QWidget*>("row:2fa")->findChild<QCheckBox*>()->isChecked());
    // Trusted devices off: the manage button and the duration go.
    trusted->box()->click();
    d.run();
    EXPECT_EQ(d.core->options["enable-trusted-devices"], "N");
    EXPECT_FALSE(page.findChild<QPushButton*>("button:Manage trusted devices")->isVisibleTo(&page));
    // A widget released with deleteLater() can still be found until its delete event is handled.
    // Sending these events here makes the next check see the duration row gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(page.findChild<QWidget*>("trustDuration"));
}

// The page starts locked and is then unlocked, so whatever is still disabled is due to a fixed key
// and not to the lock.
TEST(SecurityCard, WhitelistAndPinRows) {
    testing::SettingsEngine d;
    d.window->show();
    d.core->flags["main_is_installed"] = true;
    d.core->options["whitelist"] = ",";
    d.core->options["id-whitelist"] = "abc";
    d.core->fixed.insert("id-whitelist");
    d.core->fixed.insert("whitelist");
    SafetySettingsPage page(d.context());
    // Unlocks directly, without the button and the administrator step, which have their own test.
    page.unlock();
    auto* ip = page.findChild<QWidget*>("row:whitelist");
    auto* id = page.findChild<QWidget*>("row:id-whitelist");
    auto* pin = page.findChild<QWidget*>("row:unlock-pin");
    ASSERT_TRUE(ip && id && pin);
    EXPECT_FALSE(ip->findChild<QCheckBox*>()->isChecked());  // "," is the empty list
    EXPECT_TRUE(id->findChild<QCheckBox*>()->isChecked());
    EXPECT_FALSE(id->findChild<QCheckBox*>()->isEnabled());  // fixed
    EXPECT_TRUE(pin->findChild<QCheckBox*>()->isEnabled());  // follows the lock alone, not "whitelist"
    EXPECT_FALSE(pin->findChild<QCheckBox*>()->isChecked());
    // A tap on a fixed row still opens the list (read-only).
    auto& dialogs = *d.context().registry().find<FFI>()->dialogManager;
    // The mouse event is sent to the row and not to its disabled box, at a point in the row's own
    // coordinates.
    QTest::mouseClick(id, Qt::LeftButton, {}, QPoint(200, 5));
    d.run();
    EXPECT_EQ(dialogs.tags().size(), 1u);

    testing::SettingsEngine noPin;
    noPin.core->flags["main_is_installed"] = true;
    noPin.core->buildin["disable-unlock-pin"] = "Y";
    SafetySettingsPage without(noPin.context());
    // The build option removes the PIN row alone. The connection window option below remains,
    // since it needs only an installed client.
    EXPECT_FALSE(without.findChild<QWidget*>("row:unlock-pin"));
    EXPECT_TRUE(without.findChild<QWidget*>("option:allow-only-conn-window-open"));
    testing::SettingsEngine notInstalled;
    SafetySettingsPage plain(notInstalled.context());
    // Without an installation neither of the two is created, so the lookup gives null instead of a
    // hidden widget.
    EXPECT_FALSE(plain.findChild<QWidget*>("row:unlock-pin"));
    EXPECT_FALSE(plain.findChild<QWidget*>("option:allow-only-conn-window-open"));
}

}  // namespace
}  // namespace app
