/*
 * Drives the security dialogs through their widgets, with FakeSecurityCore behind them. A test
 * opens a dialog, lets pending work proceed with d.run(), finds fields and buttons by object name,
 * and then checks the shown messages, the recorded calls and the stored options. Waits pass in
 * virtual time: d.advance() moves the clock, and a d.run() after it lets the dialog react. An
 * empty m.tags() is the sign that the dialog has closed.
 */
#include "common/widgets/security_dialogs.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "common/dialog_manager.h"
#include "common/widgets/circular_progress.h"
#include "common/widgets/dialog_fields.h"
#include "common/widgets/qr_code_view.h"
#include "fake_security_core.h"

namespace app {
namespace {

using namespace std::chrono_literals;

// `m` is built from the engine's context, so `d` has to be declared before it and is destroyed
// after it.
struct Security : ::testing::Test {
    testing::SecurityEngine d;
    OverlayDialogManager m{d.context()};
    int changes = 0;
    std::function<void()> onChanged = [this] { ++changes; };

    // The last tag is the topmost dialog. With none open the result is null, which child() and
    // button() pass on.
    QWidget* dialog() { return m.tags().empty() ? nullptr : m.dialogOf(m.tags().back()); }
    template <typename T = QLineEdit>
    T* child(const char* name) { return dialog() ? dialog()->findChild<T*>(name) : nullptr; }
    QPushButton* button(const std::string& key) {
        return dialog() ? dialog()->findChild<QPushButton*>(QString::fromStdString("dialogButton:" + key)) : nullptr;
    }
    // A hidden or missing label reads as empty, so a check against "" means that no message is
    // shown. isVisibleTo asks about the dialog only and works even if no window is on screen.
    std::string label(const char* name) {
        auto* l = child<QLabel>(name);
        return l && l->isVisibleTo(dialog()) ? l->text().toStdString() : std::string();
    }
    // Sends key presses instead of calling setText, so that the field's validators and edit
    // signals act as they do for a user. The old text is selected and deleted first.
    void type(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        d.run();
    }
    void enter(QWidget* w) {
        QTest::keyClick(w, Qt::Key_Return);
        d.run();
    }
    // The message belongs to the DialogTextField around the line edit; without such a parent or
    // without an error the result is empty.
    std::string fieldError(QLineEdit* field) {
        auto* f = dynamic_cast<DialogTextField*>(field->parentWidget());
        auto e = f ? f->errorText() : std::nullopt;
        return e ? e->toStdString() : std::string();
    }
};

TEST_F(Security, ChangeIdNamesEveryFailingRuleAndCountsTheTrimmedId) {
    dialog::changeIdDialog(m);
    d.run();
    // Built from the same context as the dialog's, so that the names can be compared as text.
    auto rules = newIdRules(d.context());
    // Trimmed, this is "ab c" with 4 characters. It starts with a letter, but it is too short and
    // has a blank inside, so rules 1 and 2 are named and rule 0 is not.
    type(child("newIdField"), " ab c ");
    EXPECT_EQ(child<QLabel>("idCounter")->text(), "4/16");
    enter(child("newIdField"));
    EXPECT_EQ(label("changeIdError"), "<Prompt>:  " + rules[1]->name() + ", " + rules[2]->name());
    child("newIdField")->clear();
    d.run();
    EXPECT_EQ(label("changeIdError"), "");  // typing empties the message
    // The empty ID fails all three rules, and their names are joined in rule order.
    button("OK")->click();
    d.run();
    EXPECT_EQ(label("changeIdError"),
              "<Prompt>:  " + rules[0]->name() + ", " + rules[1]->name() + ", " + rules[2]->name());
    // Of these 20 letters the field keeps the first 16.
    type(child("newIdField"), "abcdefghijklmnopqrst");
    EXPECT_EQ(child("newIdField")->text(), "abcdefghijklmnop");  // cut at 16
    // Typing alone sends nothing, as neither Enter nor OK followed.
    EXPECT_FALSE(d.security->called("main_change_id abcdefghijklmnop"));
}

TEST_F(Security, ChangeIdPollsWhileTheStatusIsOneBlankAndClosesOnEmpty) {
    // A single blank means still pending, and the empty text means done.
    d.security->statuses = {" ", " ", " ", ""};
    dialog::changeIdDialog(m);
    d.run();
    type(child("newIdField"), "kestrel42");
    button("OK")->click();
    d.run();
    EXPECT_TRUE(d.security->called("main_change_id kestrel42"));
    EXPECT_FALSE(button("OK")->isEnabled());
    // The first poll follows the OK at once, without any time passing.
    EXPECT_EQ(d.security->count("main_get_async_status"), 1u);
    // Each step of 100 ms brings one more poll: 1 + 3 makes the 4 expected, and the fourth reads
    // the empty status that closes the dialog.
    for (int i = 0; i < 3; ++i) d.advance(100ms), d.run();
    EXPECT_EQ(d.security->count("main_get_async_status"), 4u);
    EXPECT_TRUE(m.tags().empty());
}

TEST_F(Security, ChangeIdShowsTheCoresReasonOrATimeOutAndStopsPollingWhenClosed) {
    d.security->statuses = {" ", "Invalid ID"};
    dialog::changeIdDialog(m);
    d.run();
    type(child("newIdField"), "kestrel42");
    button("OK")->click();
    d.advance(100ms);
    d.run();
    // Any text other than the blank or the empty one is taken as the reason for a refusal; the
    // dialog stays open and OK can be used again.
    EXPECT_EQ(label("changeIdError"), "<Prompt>: <Invalid ID>");
    EXPECT_TRUE(button("OK")->isEnabled());

    d.security->statuses = {" "};  // never ends
    button("OK")->click();
    d.run();
    // 300 steps of 100 ms make 30 s, by which time the dialog has to have given up.
    for (int i = 0; i < 300; ++i) {
        d.advance(100ms), d.run();
    }
    EXPECT_EQ(label("changeIdError"), "<Prompt>: <Timeout>") << d.security->count("main_get_async_status");
    EXPECT_TRUE(button("OK")->isEnabled());
    std::size_t polls = d.security->count("main_get_async_status");
    // A poll loop still alive after the time-out would add to the count within this second.
    d.advance(1s);
    EXPECT_EQ(d.security->count("main_get_async_status"), polls);

    button("OK")->click();
    d.run();
    button("Cancel")->click();
    d.run();
    polls = d.security->count("main_get_async_status");
    for (int i = 0; i < 10; ++i) d.advance(100ms), d.run();
    // One poll may already be on its way when Cancel is clicked, so a single extra call is
    // allowed; a loop that kept running would add about ten.
    EXPECT_LE(d.security->count("main_get_async_status"), polls + 1);
    EXPECT_TRUE(m.tags().empty());
}

TEST_F(Security, IpWhitelistNamesTheFirstBadEntryAndStoresCommaJoined) {
    d.security->options["whitelist"] = "1.1.1.1,2.2.2.2";
    // Opening this dialog is a coroutine, so it has to be spawned and gets going with the
    // scheduler.
    ui_engine::spawn(dialog::changeWhiteList(m, onChanged));
    d.run();
    auto* editor = child<QPlainTextEdit>("whitelistEditor");
    // Commas separate the stored entries, while the editor shows one entry per line.
    EXPECT_EQ(editor->toPlainText(), "1.1.1.1\n2.2.2.2");
    enter(editor);  // no submit action: Enter only types
    EXPECT_FALSE(m.tags().empty());
    // Both entries are wrong, the first by its octet 256 and the second by its prefix 33. Only the
    // first is named, and the stored value stays as it was.
    editor->setPlainText("10.0.0.256, 1.2.3.4/33");
    button("OK")->click();
    d.run();
    EXPECT_EQ(label("whitelistError"), "<Invalid IP> 10.0.0.256");
    EXPECT_EQ(d.security->options["whitelist"], "1.1.1.1,2.2.2.2");
    // Blanks, the semicolon and the line break all act as separators and are gone from the stored
    // text.
    editor->setPlainText(" 10.0.0.0/8;\n::1/128 ");
    button("OK")->click();
    d.run();
    EXPECT_EQ(d.security->options["whitelist"], "10.0.0.0/8,::1/128");
    // Only the successful save reports a change, not the refused one.
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(m.tags().empty());
}

TEST_F(Security, ClearAndEmptyStoreTheDefaultOfACustomClient) {
    d.frameAnswer("is_custom_client", "true");
    // For a custom client the lone comma is the default value, and the editor shows it as empty
    // text.
    d.security->options["whitelist"] = ",";
    d.security->options["id-whitelist"] = "a,b";
    ui_engine::spawn(dialog::changeWhiteList(m, onChanged));
    d.run();
    EXPECT_EQ(child<QPlainTextEdit>("whitelistEditor")->toPlainText(), "");
    button("OK")->click();
    d.run();
    // Saving the empty editor writes the default again, not an empty string.
    EXPECT_EQ(d.security->options["whitelist"], ",");
    ui_engine::spawn(dialog::changeIdWhiteList(m, onChanged));
    d.run();
    button("Clear")->click();
    d.run();
    EXPECT_EQ(d.security->options["id-whitelist"], ",");
    // Both saves count, although the first one left the value as it was.
    EXPECT_EQ(changes, 2);
    ui_engine::spawn(dialog::changeIdWhiteList(m, onChanged));
    d.run();
    // In an ID list the empty entries are dropped and "abc" passes, so the entry with the control
    // character is the first bad one.
    child<QPlainTextEdit>("whitelistEditor")->setPlainText(",abc,,de\x01");
    button("OK")->click();
    d.run();
    EXPECT_EQ(label("whitelistError"), "<Invalid ID> de\x01");
}

TEST_F(Security, AFixedWhitelistCanOnlyBeLookedAt) {
    // With a fixed option the buttons that would write are absent, not just disabled, and Cancel
    // is the way out.
    d.frameAnswer("main_is_option_fixed whitelist", "true");
    ui_engine::spawn(dialog::changeWhiteList(m, onChanged));
    d.run();
    EXPECT_FALSE(child<QPlainTextEdit>("whitelistEditor")->isEnabled());
    EXPECT_EQ(button("OK"), nullptr);
    EXPECT_EQ(button("Clear"), nullptr);
    ASSERT_NE(button("Cancel"), nullptr);
}

TEST_F(Security, SetPinStartsOnTheCurrentPinAndChecksTheConfirmation) {
    dialog::changeUnlockPinDialog(m, "2468", onChanged);
    d.run();
    // The current PIN fills both fields, so changing just one of them leaves the two different.
    EXPECT_EQ(child("pinField")->text(), "2468");
    EXPECT_EQ(child("confirmationField")->text(), "2468");
    // The same number that the fake's mainMaxEncryptLen answers.
    EXPECT_EQ(child("pinField")->maxLength(), 128);
    type(child("pinField"), "1357");
    enter(child("pinField"));
    // The confirmation still holds 2468. The mismatch is found in the dialog, before the core is
    // asked.
    EXPECT_EQ(fieldError(child("confirmationField")), "<The confirmation is not identical.>");
    EXPECT_FALSE(d.security->called("main_set_unlock_pin"));
    type(child("confirmationField"), "1357");
    d.security->answers["main_set_unlock_pin"] = "PIN too short";
    button("OK")->click();
    d.run();
    // The core's refusal goes to the PIN field, and the earlier message at the confirmation is
    // gone.
    EXPECT_EQ(fieldError(child("pinField")), "<PIN too short>");
    EXPECT_EQ(fieldError(child("confirmationField")), "");
    // With no prepared answer the fake stores the PIN and returns the empty text that means
    // success.
    d.security->answers.clear();
    button("OK")->click();
    d.run();
    EXPECT_EQ(d.security->options["unlock-pin"], "1357");
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(m.tags().empty());
}

TEST_F(Security, WrongPinsInARowHoldLaterTriesBackInVirtualTime) {
    int unlocked = 0;
    dialog::checkUnlockPinDialog(m, "1234", [&] { ++unlocked; });
    d.run();
    auto* field = child("checkPinField");
    // Two wrong tries cost nothing; the third starts a wait of 1 s, shown on the OK button.
    for (int i = 0; i < 3; ++i) {
        type(field, "0000");
        enter(field);
    }
    EXPECT_EQ(fieldError(field), "<Wrong PIN>");
    EXPECT_EQ(button("OK")->text().toStdString(), "<OK> (1s)");
    type(field, "1234");
    enter(field);  // held back: nothing happens
    // During the wait even the right PIN is refused, by Enter and by the button alike.
    button("OK")->click();
    d.run();
    EXPECT_EQ(unlocked, 0);
    d.advance(1s);
    d.run();
    EXPECT_EQ(button("OK")->text().toStdString(), "<OK>");
    // The end of the wait does not reset the count, so this is the fourth miss in a row and the
    // wait doubles.
    type(field, "0000");
    enter(field);  // the fourth wrong one waits 2 s
    EXPECT_EQ(button("OK")->text().toStdString(), "<OK> (2s)");
    button("Cancel")->click();
    d.run();

    // The count lives for the engine, not for the dialog.
    dialog::checkUnlockPinDialog(m, "1234", [&] { ++unlocked; });
    d.run();
    // The PIN is compared without the blanks around it, yet it does not unlock here because the 2
    // s from the first dialog are still running.
    type(child("checkPinField"), " 1234 ");
    enter(child("checkPinField"));
    EXPECT_EQ(unlocked, 0);
    d.advance(2s);
    d.run();
    // The text typed during the wait is still in the field, so Enter alone is enough now.
    enter(child("checkPinField"));
    EXPECT_EQ(unlocked, 1);
    EXPECT_TRUE(m.tags().empty());
}

TEST_F(Security, TwoFactorShowsTheProvisioningTextAsQrAndChecksTheCode) {
    ui_engine::spawn(dialog::change2fa(m, onChanged));
    d.run();
    auto* qr = child<QrCodeView>("qrCode");
    ASSERT_NE(qr, nullptr);
    EXPECT_EQ(qr->text(), "otpauth://totp/Kestrova:me?secret=JBFHX9CSUMMI2IFV&issuer=Kestrova");
    EXPECT_EQ(qr->size(), QSize(160, 160));
    EXPECT_EQ(qr->modules(), QrCodeView::encode(qr->text()));
    // Needed beside the comparison above, which two empty results would also pass.
    EXPECT_FALSE(qr->modules().empty());
    EXPECT_EQ(label("twoFaSecret"), "JBFHX9CSUMMI2IFV");
    EXPECT_FALSE(button("OK")->isEnabled());
    type(child("twoFaCodeField"), "111111");  // complete: verified at once
    EXPECT_EQ(label("twoFaError"), "<wrong-2fa-code>");
    // Widgets are looked up again after the rebuild, so the message has to come from state that
    // outlives them.
    m.rebuildByTag(m.tags().back());
    d.run();
    EXPECT_EQ(label("twoFaError"), "<wrong-2fa-code>") << "a rebuild keeps the failure";
    // Five digits are not a complete code: the old error goes away, nothing is checked and OK
    // stays disabled.
    type(child("twoFaCodeField"), "12345");
    EXPECT_EQ(label("twoFaError"), "");
    EXPECT_FALSE(button("OK")->isEnabled());
    // The sixth digit starts the check by itself; the dialog closes without a click on OK.
    QTest::keyClicks(child("twoFaCodeField"), "6");
    d.run();
    EXPECT_TRUE(m.tags().empty());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(d.security->options["2fa"], "JBFHX9CSUMMI2IFV");

    // On: the same call switches it off without a dialog.
    ui_engine::spawn(dialog::change2fa(m, onChanged));
    d.run();
    EXPECT_TRUE(m.tags().empty());
    EXPECT_EQ(d.security->options["2fa"], "");
    EXPECT_EQ(changes, 2);
}

TEST_F(Security, TwoFactorCheckGivesUpAfterItsTimeLimit) {
    // Longer than the dialog's limit of 30 s, so the time-out comes 10 s before the answer is due.
    d.security->delays["main_verify2fa"] = 40s;
    ui_engine::spawn(dialog::change2fa(m, onChanged));
    d.run();
    type(child("twoFaCodeField"), "123456");
    d.advance(30s);
    d.run();
    EXPECT_EQ(label("twoFaError"), "<Timeout>");
    d.advance(10s);
    d.run();
    EXPECT_FALSE(m.tags().empty());  // the late answer is dropped
    EXPECT_EQ(changes, 0);
}

TEST_F(Security, BotTokenShowsProgressInPlaceOfOkAndTheCoresReason) {
    d.security->delays["main_verify_bot"] = 1s;
    ui_engine::spawn(dialog::changeBot(m, onChanged));
    d.run();
    // Found once and kept, since the indicator is shown and hidden but stays the same widget
    // through the check.
    auto* progress = dialog()->findChild<CircularProgress*>("botProgress");
    EXPECT_FALSE(progress->isVisibleTo(dialog()));
    button("OK")->click();  // empty token: nothing
    d.run();
    EXPECT_FALSE(d.security->called("main_verify_bot"));
    // Without a colon the fake refuses the token, but only after the 1 s delay, which leaves time
    // to see the progress indicator.
    type(child("botTokenField"), " nocolon ");
    button("OK")->click();
    d.run();
    EXPECT_TRUE(progress->isVisibleTo(dialog()));
    EXPECT_FALSE(button("OK")->isVisibleTo(dialog()));
    d.advance(1s);
    d.run();
    EXPECT_EQ(label("botMessage"), "<invalid_bot_token>");
    EXPECT_TRUE(button("OK")->isVisibleTo(dialog()));
    type(child("botTokenField"), "123:abc");
    button("OK")->click();
    d.advance(1s);
    d.run();
    EXPECT_TRUE(m.tags().empty());
    EXPECT_EQ(d.security->options["bot"], "123:abc");
    // With a bot already set, the same call removes it and reports the second change.
    ui_engine::spawn(dialog::changeBot(m, onChanged));
    d.run();
    EXPECT_EQ(d.security->options["bot"], "");
    EXPECT_EQ(changes, 2);
}

TEST_F(Security, ConfirmClosesThenRunsItsAction) {
    bool ran = false;
    // Starts as true, so that the false expected below can only come from the action itself.
    bool openWhenRun = true;
    dialog::CommonConfirmDialog(m, "Sure?", [&] {
        ran = true;
        openWhenRun = !m.tags().empty();
    });
    d.run();
    // Enter on the dialog confirms it, with no button clicked.
    enter(dialog());
    EXPECT_TRUE(ran);
    EXPECT_FALSE(openWhenRun);
}

}  // namespace
}  // namespace app
