/*
 * Drives the dialog that sets the permanent password, and the password rows of the safety page
 * that can open it. The dialog tests type into the fields, press a button, and then look at the
 * error texts, the password held by the fake core and the number of callbacks. The row tests put
 * the approve mode and the verification method into the server model before building the page,
 * since the rows take their state from there. The last test joins the two by choosing the
 * permanent method and checking whether a dialog appears.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include "common/dialog_manager.h"
#include "common/widgets/dialog_fields.h"
#include "desktop/pages/desktop_home_page_password.h"
#include "desktop/pages/desktop_setting_page.h"
#include "fake_settings_core.h"
#include "models/model.h"
#include "models/server_model.h"

namespace app {
namespace {

// Opens the password dialog and finds its parts afresh on each call. field() and button() give
// null when no dialog is open, so a test can also ask for a button that should be absent.
struct PasswordDialog {
    testing::SettingsEngine d;
    OverlayDialogManager& m() { return *d.context().registry().find<FFI>()->dialogManager; }
    QWidget* dialog() { return m().tags().empty() ? nullptr : m().dialogOf(m().tags().back()); }
    QLineEdit* field(const char* name) { return dialog() ? dialog()->findChild<QLineEdit*>(name) : nullptr; }
    QPushButton* button(const std::string& key) {
        return dialog() ? dialog()->findChild<QPushButton*>(QString::fromStdString("dialogButton:" + key)) : nullptr;
    }
    // Gives an empty string for a missing field as well as for a field without an error. An empty
    // result therefore proves something only after the dialog is known to be open.
    std::string error(const char* name) {
        auto* f = field(name) ? dynamic_cast<DialogTextField*>(field(name)->parentWidget()) : nullptr;
        auto e = f ? f->errorText() : std::nullopt;
        return e ? e->toStdString() : std::string();
    }
    void open(std::function<void()> callback = {}) {
        d.window->show();
        ui_engine::spawn(setPasswordDialog(d.context(), std::move(callback)));
        d.run();
    }
    // The field must exist. run() lets the reaction to the edit finish, such as enabling OK or
    // clearing a message, before the next step.
    void type(const char* name, const QString& text) {
        field(name)->setText(text);
        d.run();
    }
};

// Each case leads to one outcome. "abcdefgh" breaks rules 0 and 1, so the message is "<Prompt>: "
// followed by the two names joined with ", ". "Ab1" breaks rule 3 alone.
TEST(SetPasswordDialog, RulesMismatchRefusalAndSuccess) {
    struct Case {
        const char* what;
        QString password, confirmation;
        bool refuse;
        // These are positions in the list from newPasswordRules(), so a change of order there must
        // be followed here.
        std::vector<int> brokenRules;  // indexes of the rules named under the password
        bool mismatch;
        bool stored;
    };
    // An empty password with "x" as its confirmation reports the mismatch under the second field
    // and names no broken rule.
    const std::vector<Case> cases{
        {"eight lower-case letters", "abcdefgh", "abcdefgh", false, {0, 1}, false, false},
        {"short", "Ab1", "Ab1", false, {3}, false, false},
        {"confirmation differs", "Abcdefg1", "Abcdefg2", false, {}, true, false},
        {"empty password, confirmation given", "", "x", false, {}, true, false},
        {"refused by the core", "Abcdefg1", "Abcdefg1", true, {}, false, false},
        {"blanks around are trimmed", " Abcdefg1 ", "Abcdefg1", false, {}, false, true},
    };
    for (const auto& c : cases) {
        PasswordDialog t;
        t.d.core->refusePassword = c.refuse;
        int callbacks = 0;
        t.open([&] { ++callbacks; });
        ASSERT_TRUE(t.dialog()) << c.what;
        // The title's key is drawn, not a glyph the font may lack.
        auto* key = t.dialog()->findChild<QLabel*>("setPasswordKeyIcon");
        ASSERT_TRUE(key);
        EXPECT_FALSE(key->pixmap().toImage().isNull());
        EXPECT_EQ(t.dialog()->findChild<QLabel*>("setPasswordTitle")->text(), "<Set Password>");
        EXPECT_FALSE(t.button("OK")->isEnabled());  // both fields empty
        EXPECT_FALSE(t.button("Remove"));           // no local password
        t.type("passwordField", c.password);
        t.type("confirmationField", c.confirmation);
        // click() does nothing on a disabled button, so each case also relies on the typing having
        // enabled OK, even when only the confirmation has text.
        t.button("OK")->click();
        t.d.run();
        // The expected message is built from the rules' own names, so rewording a rule does not
        // break this test.
        auto rules = newPasswordRules(t.d.context());
        std::string expected;
        if (!c.brokenRules.empty()) {
            expected = "<Prompt>: ";
            for (std::size_t i = 0; i < c.brokenRules.size(); ++i)
                expected += (i ? ", " : "") + rules[static_cast<std::size_t>(c.brokenRules[i])]->name();
        }
        // A refusal by the core appears under the password field, with the dialog still open and
        // nothing stored.
        if (c.refuse) expected = "<Prompt>: <Failed>";
        if (c.stored) {
            EXPECT_EQ(t.dialog(), nullptr) << c.what;
            // The blanks typed around the password are gone from the stored value, and the
            // confirmation without blanks counts as identical.
            EXPECT_EQ(t.d.core->permanentPassword, "Abcdefg1") << c.what;
            EXPECT_EQ(callbacks, 1) << c.what;
            continue;
        }
        ASSERT_TRUE(t.dialog()) << c.what;
        EXPECT_EQ(t.error("passwordField"), expected) << c.what;
        EXPECT_EQ(t.error("confirmationField"), c.mismatch ? "<Prompt>: <The confirmation is not identical.>" : "")
            << c.what;
        EXPECT_TRUE(t.d.core->permanentPassword.empty()) << c.what;
        EXPECT_EQ(callbacks, 0) << c.what;
        // The next edit of the field clears its message.
        t.type("passwordField", c.password + "x");
        EXPECT_EQ(t.error("passwordField"), "") << c.what;
    }
}

// Two core values decide what is offered: one says that some permanent password is set, the other
// that it is a local one. Only with both does Remove appear.
TEST(SetPasswordDialog, TipsAndRemove) {
    {
        PasswordDialog t;
        t.d.core->common["permanent-password-set"] = "true";
        t.open();
        ASSERT_TRUE(t.dialog()->findChild<QLabel*>("passwordTip"));
        // Just the end of the text is compared, so the tip may have something in front of it.
        EXPECT_TRUE(t.dialog()->findChild<QLabel*>("passwordTip")->text().endsWith("<preset-password-in-use-tip>"));
        EXPECT_FALSE(t.button("Remove"));  // a preset password cannot be removed here
    }
    PasswordDialog t;
    t.d.core->common["permanent-password-set"] = "true";
    t.d.core->common["local-permanent-password-set"] = "true";
    t.d.core->permanentPassword = "Old12345";
    int callbacks = 0;
    t.open([&] { ++callbacks; });
    EXPECT_TRUE(t.dialog()->findChild<QLabel*>("passwordTip")->text().endsWith("<password-hidden-tip>"));
    ASSERT_TRUE(t.button("Remove"));
    // Remove stores the empty password and closes the dialog without looking at the two fields,
    // which are still empty here.
    t.button("Remove")->click();
    t.d.run();
    EXPECT_EQ(t.dialog(), nullptr);
    EXPECT_EQ(t.d.core->permanentPassword, "");
    EXPECT_EQ(callbacks, 0);  // only a non-empty password calls back
}

// The approve mode decides whether the rows are visible, and the method decides which of them can
// be used. The permanent method alone disables the lengths, and the temporary method alone
// disables the button that sets a password. An empty approve mode is shown as accepting both ways.
TEST(PasswordCard, RowsFollowTheApproveModeAndTheMethod) {
    struct Case {
        std::string approve;
        std::string method;
        bool rows;
        std::string shown;
        bool lengthsEnabled;
        bool setPasswordEnabled;
    };
    const std::vector<Case> cases{
        {"click", "", false, "<Accept sessions via click>", true, true},
        {"password-click", "", true, "<Accept sessions via both>", true, true},
        {"password", "use-permanent-password", true, "<Accept sessions via password>", false, true},
        {"", "use-temporary-password", true, "<Accept sessions via both>", true, false},
    };
    for (const auto& c : cases) {
        testing::SettingsEngine d;
        auto& model = *d.context().registry().find<FFI>()->serverModel;
        // The model is filled before the page exists, because the page is not told of a change
        // afterwards.
        model.approveMode = c.approve;
        model.storedVerificationMethod = c.method;
        SafetySettingsPage page(d.context());
        EXPECT_EQ(page.approveMode()->currentText().toStdString(), c.shown) << c.approve;
        // In the "click" case the rows are hidden but still built, so the checks below find their
        // controls and can read their state.
        EXPECT_EQ(page.passwordRows()->isVisibleTo(&page), c.rows) << c.approve;
        auto* six = testing::childOf<settings::Radio>(page.passwordRows(), "radio:6");
        ASSERT_TRUE(six);
        EXPECT_EQ(six->button()->isEnabled(), c.lengthsEnabled) << c.method;
        EXPECT_TRUE(six->button()->isChecked()) << c.method;  // any other length reads as 6
        auto* set = page.passwordRows()->findChild<QPushButton*>("button:Set permanent password");
        ASSERT_TRUE(set);
        EXPECT_EQ(set->isEnabled(), c.setPasswordEnabled) << c.method;
        auto* both = testing::childOf<settings::Radio>(page.passwordRows(), "radio:use-both-passwords");
        // "Both" is the fallback: any method other than the two named ones ticks it, the empty
        // text included.
        EXPECT_EQ(both->button()->isChecked(), c.method != "use-permanent-password" && c.method != "use-temporary-password");
    }
}

// Choosing the permanent method first asks the core whether a password is set. The fake has none
// here, so the dialog opens.
TEST(PasswordCard, PermanentWithoutAPasswordAsksForOne) {
    testing::SettingsEngine d;
    d.window->show();
    SafetySettingsPage page(d.context());
    auto& dialogs = *d.context().registry().find<FFI>()->dialogManager;
    // The click goes to the Radio widget and not to the button inside it, so the row itself must
    // react to the mouse.
    QTest::mouseClick(testing::childOf<settings::Radio>(page.passwordRows(), "radio:use-permanent-password"), Qt::LeftButton);
    d.run();
    EXPECT_TRUE(d.core->called("main_get_common permanent-password-set"));
    EXPECT_EQ(dialogs.tags().size(), 1u);

    testing::SettingsEngine off;
    // With changes disabled the button is not created, and choosing the method neither asks the
    // core nor opens a dialog, as the user could not set a password anyway.
    off.core->buildin["disable-change-permanent-password"] = "Y";
    SafetySettingsPage noButton(off.context());
    EXPECT_FALSE(noButton.passwordRows()->findChild<QPushButton*>("button:Set permanent password"));
    QTest::mouseClick(testing::childOf<settings::Radio>(noButton.passwordRows(), "radio:use-permanent-password"),
                      Qt::LeftButton);
    off.run();
    EXPECT_FALSE(off.core->called("main_get_common permanent-password-set"));
    EXPECT_TRUE(off.context().registry().find<FFI>()->dialogManager->tags().empty());
}

}  // namespace
}  // namespace app
