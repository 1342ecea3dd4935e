// The security and trusted-device dialogs on real windows: the main window's
// own engine started as the shell starts it, its bridge object over the
// stand-in native core that this executable carries and exports, keys and
// clicks as real input events (from xdotool when the windows are on an X
// display), and the options read back from the configuration file on disk.

#include <dlfcn.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProcess>
#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "common/bridge_frame_core.h"
#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "common/msg_box.h"
#include "common/widgets/ab_dialogs.h"
#include "common/widgets/address_book_tag.h"
#include "common/widgets/dialog_fields.h"
#include "common/widgets/qr_code_view.h"
#include "common/widgets/security_dialogs.h"
#include "common/widgets/trusted_devices_dialog.h"
#include "config/options.h"
#include "desktop/pages/desktop_setting_page.h"
#include "fixtures/ab_routes.h"
#include "fixtures/api_routes.h"
#include "main/start_up.h"
#include "models/ab_dialog_adapter.h"
#include "models/ab_model.h"
#include "models/model.h"
#include "models/user_model.h"
#include "native_core/native_core.h"
#include "app_engine/engine_road.h"
#include "ui_engine/host_channel.h"
#include "ui_engine/multi_window.h"
#include "ui_engine/platform_facilities.h"
#include "ui_engine/scheduler.h"
#include "ui_engine/task_result.h"
#include "ui_engine/window_manager.h"

namespace {

using namespace std::chrono_literals;

// Each test follows one rhythm: spawn a dialog, get its widget from waitOpen, act on child widgets
// found by object name, then waitClosed before the next one opens. Widget pointers taken from a
// dialog are good only while that dialog is open, which is why d is assigned again after each
// close.
class SecurityRoad : public testkit::EngineRoad {
protected:
    // Whether the configuration file on disk holds this option with this value.
    bool stored(const std::string& key, const std::string& value) {
        std::string text = configText();
        return text.find(key + " = '" + value + "'") != std::string::npos ||
               text.find("\"" + key + "\" = '" + value + "'") != std::string::npos;
    }
    // Looks the button up by its object name and not by its caption, so it is still found when the
    // caption changes, as "OK" does during the PIN dialog's waiting time. The result is null when
    // the dialog has no such button.
    QPushButton* button(QWidget* dialog, const char* key) {
        return dialog->findChild<QPushButton*>(QString("dialogButton:") + key);
    }
    // The count is the number of dialogs open at once, so a confirmation on top of another dialog
    // needs 2. EXPECT is used because ASSERT cannot return from a function that has a result;
    // after a timeout the test goes on with whatever open() gives.
    QWidget* waitOpen(std::size_t count = 1) {
        EXPECT_TRUE(runUntil([&] { return dialogs().tags().size() == count && open() != nullptr; }));
        settle();
        return open();
    }
    // Waits until no dialog at all is left, so it does not fit the closing of a confirmation that
    // lies over another dialog.
    bool waitClosed() { return runUntil([&] { return dialogs().tags().empty(); }); }
};

TEST_F(SecurityRoad, WhitelistsTypedAndStored) {
    int changes = 0;
    ui_engine::spawn(app::dialog::changeWhiteList(dialogs(), [&] { ++changes; }));
    QWidget* d = waitOpen();
    auto* editor = d->findChild<QPlainTextEdit*>("whitelistEditor");
    // Both entries are out of range: 256 does not fit in an octet and 33 is more than the 32 bits
    // of an IPv4 prefix. The message expected below names only the first.
    input.typeInto(editor, "10.0.0.256, 1.2.3.4/33");
    input.click(button(d, "OK"));
    ASSERT_TRUE(runUntil([&] { return d->findChild<QLabel*>("whitelistError")->isVisible(); }));
    EXPECT_EQ(d->findChild<QLabel*>("whitelistError")->text(), "Invalid IP 10.0.0.256");
    shoot("ip_whitelist_error");
    input.typeInto(editor, "10.0.0.0/8; ::1/128");
    input.key(editor, "Return", Qt::Key_Return);  // Enter only starts a new line
    EXPECT_FALSE(dialogs().tags().empty());
    // Return has put a line break into the editor, so the whole text is entered once more before
    // OK.
    input.typeInto(editor, "10.0.0.0/8; ::1/128");
    shoot("ip_whitelist");
    input.click(button(d, "OK"));
    ASSERT_TRUE(waitClosed());
    // The list is stored in one normal form: the "; " typed between the entries has become a
    // single comma.
    EXPECT_TRUE(stored("whitelist", "10.0.0.0/8,::1/128")) << configText();
    // One change after two presses of OK: the refused list must not have run the callback.
    EXPECT_EQ(changes, 1);

    ui_engine::spawn(app::dialog::changeIdWhiteList(dialogs(), [&] { ++changes; }));
    d = waitOpen();
    // The leading comma, the doubled comma and the closing semicolon all make empty entries. They
    // are dropped, which leaves the two IDs checked below.
    input.typeInto(d->findChild<QPlainTextEdit*>("whitelistEditor"), ",kestrel42,,falcon*;");
    shoot("id_whitelist");
    input.click(button(d, "OK"));
    ASSERT_TRUE(waitClosed());
    EXPECT_TRUE(stored("id-whitelist", "kestrel42,falcon*")) << configText();

    ui_engine::spawn(app::dialog::changeIdWhiteList(dialogs(), {}));
    d = waitOpen();
    // The editor shows the stored list with one entry per line, although the file joins the
    // entries with commas.
    EXPECT_EQ(d->findChild<QPlainTextEdit*>("whitelistEditor")->toPlainText(), "kestrel42\nfalcon*");
    input.click(button(d, "Clear"));
    ASSERT_TRUE(waitClosed());
    EXPECT_FALSE(stored("id-whitelist", "kestrel42,falcon*"));
}

TEST_F(SecurityRoad, ChangeIdPinTwoFactorAndBot) {
    // The call log has to be on before the first dialog opens, because the loops at the end of the
    // test search it for everything that was entered on the way.
    native_core::NativeCore::instance().set_call_log(true);
    app::dialog::changeIdDialog(dialogs());
    QWidget* d = waitOpen();
    auto* id = d->findChild<QLineEdit*>("newIdField");
    input.type(id, "1abc");
    // Return submits this single-line field, unlike the whitelist editor, where it only starts a
    // new line. The refused ID leaves the dialog open, so the same field takes the second try.
    input.key(id, "Return", Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return d->findChild<QLabel*>("changeIdError")->isVisible(); }));
    shoot("change_id_rules");
    input.type(id, "kestrel42");
    input.key(id, "Return", Qt::Key_Return);
    ASSERT_TRUE(waitClosed());

    app::dialog::changeUnlockPinDialog(dialogs(), "", [] {});
    d = waitOpen();
    input.type(d->findChild<QLineEdit*>("pinField"), "2468");
    input.type(d->findChild<QLineEdit*>("confirmationField"), "2469");
    input.click(button(d, "OK"));
    settle();
    shoot("set_pin_mismatch");
    // Only the confirmation is typed again: the first field has to keep its 2468 after the
    // mismatch for this OK to close the dialog.
    input.type(d->findChild<QLineEdit*>("confirmationField"), "2468");
    input.click(button(d, "OK"));
    ASSERT_TRUE(waitClosed());

    int unlocked = 0;
    app::dialog::checkUnlockPinDialog(dialogs(), "2468", [&] { ++unlocked; });
    d = waitOpen();
    auto* pin = d->findChild<QLineEdit*>("checkPinField");
    // Three wrong PINs in a row start a waiting time, seen as a caption that begins with "OK (".
    // The right PIN is typed only after the caption is plain "OK" again, which has to happen
    // within three seconds.
    for (int i = 0; i < 3; ++i) {
        input.type(pin, "0000");
        input.key(pin, "Return", Qt::Key_Return);
    }
    EXPECT_TRUE(button(d, "OK")->text().startsWith("OK ("));
    shoot("check_pin_backoff");
    ASSERT_TRUE(runUntil([&] { return button(d, "OK")->text() == "OK"; }, 3s));
    input.type(pin, "2468");
    input.key(pin, "Return", Qt::Key_Return);
    ASSERT_TRUE(waitClosed());
    // The callback ran for the right PIN alone; the three wrong ones did not reach it.
    EXPECT_EQ(unlocked, 1);

    // Tells the core which code to accept. It must be set before a code is typed, and it makes
    // 111111 below a wrong one.
    native_core::NativeCore::instance().set_expected_2fa_code("246810");
    ui_engine::spawn(app::dialog::change2fa(dialogs(), [] {}));
    d = waitOpen();
    auto* qr = d->findChild<app::QrCodeView*>("qrCode");
    ASSERT_NE(qr, nullptr);
    // The trailing ampersand makes sure the secret ends there and is followed by another
    // parameter, so a longer secret with the same start would not pass.
    EXPECT_NE(qr->text().find("secret=JBFHX9CSUMMI2IFV&"), std::string::npos);
    auto* code = d->findChild<QLineEdit*>("twoFaCodeField");
    // No button is pressed here or for the right code: the sixth digit alone sends it.
    input.type(code, "111111");
    ASSERT_TRUE(runUntil([&] { return d->findChild<QLabel*>("twoFaError")->isVisible(); }));
    shoot("two_factor_wrong_code");
    ASSERT_FALSE(dialogs().tags().empty()) << "the wrong code closed the dialog";
    // The field is looked up afresh through the open dialog, so the second try does not depend on
    // the pointer taken before the wrong code was handled.
    code = open()->findChild<QLineEdit*>("twoFaCodeField");
    ASSERT_NE(code, nullptr);
    input.type(code, "246810");
    ASSERT_TRUE(waitClosed());
    EXPECT_TRUE(stored("2fa", "JBFHX9CSUMMI2IFV")) << configText();
    // The same call does the opposite when a secret is stored: it removes the option with no code
    // typed, so the test waits on the file and not on a dialog.
    ui_engine::spawn(app::dialog::change2fa(dialogs(), [] {}));  // on: switched off at once
    ASSERT_TRUE(runUntil([&] { return !stored("2fa", "JBFHX9CSUMMI2IFV"); }));

    ui_engine::spawn(app::dialog::changeBot(dialogs(), [] {}));
    d = waitOpen();
    auto* token = d->findChild<QLineEdit*>("botTokenField");
    input.type(token, "no-colon");
    input.click(button(d, "OK"));
    ASSERT_TRUE(runUntil([&] { return d->findChild<QLabel*>("botMessage")->isVisible(); }));
    shoot("bot_invalid");
    input.type(token, "123456:ABCdef");
    input.click(button(d, "OK"));
    ASSERT_TRUE(waitClosed());
    EXPECT_TRUE(stored("bot", "123456:ABCdef")) << configText();

    // The PIN, the codes and the token were passed, never shown in the call log or the App's log.
    std::size_t seen = 0;
    // The arguments of every logged call are searched, not just those of the three calls that
    // carry secrets.
    for (const auto& call : native_core::NativeCore::instance().call_log()) {
        if (call.name == "main_set_unlock_pin" || call.name == "main_verify2fa" || call.name == "main_verify_bot") ++seen;
        for (const char* secret : {"2468", "246810", "111111", "123456:ABCdef", "JBFHX9CSUMMI2IFV"})
            EXPECT_EQ(call.args.find(secret), std::string::npos) << call.name << " " << call.args;
    }
    // Guards against an empty log, in which no secret would be found either. One PIN set, two
    // codes verified and one token verified already make four calls.
    EXPECT_GE(seen, 4u);
    for (const auto& line : process->log)
        for (const char* secret : {"2468", "246810", "123456:ABCdef", "JBFHX9CSUMMI2IFV"})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST_F(SecurityRoad, TrustedDevicesRenewedDeletedAndTheirDuration) {
    // The expiry times are built from the dialog's own clock, so that the days it works out agree
    // with the ones expected here.
    const std::int64_t now = app::dialog::systemNowMs();
    auto device = [](int rid, int time, std::int64_t expires, const std::string& id, const std::string& platform) {
        return R"({"record_id":[)" + std::to_string(rid) + R"(,7],"time":)" + std::to_string(time) +
               R"(,"expires_at":)" + std::to_string(expires) + R"(,"id":")" + id + R"(","name":"user-)" + id +
               R"(","platform":")" + platform + R"("})";
    };
    // One device for each case: 0 never expires, three days of 86,400,000 ms lie ahead, and the
    // last ran out a second ago. The times 10, 30 and 20 are out of order on purpose, to show how
    // the list is sorted.
    native_core::NativeCore::instance().set_trusted_devices(
        R"({"devices":[)" + device(1, 10, 0, "123456789", "Mac OS") + "," +
        device(2, 30, now + 3 * 86400000LL, "987654321", "Windows") + "," +
        device(3, 20, now - 1000, "555000111", "Linux") + "]}");

    // The row is made on its own and not inside a dialog, so the test owns and frees it. With
    // nothing chosen yet it stands at 90 days.
    std::unique_ptr<QWidget> row(app::dialog::trustedDeviceExpiration(*engine, true, [] {}));
    auto* chooser = row->findChild<app::ComboBox*>("trustDurationChooser");
    EXPECT_EQ(chooser->currentKey(), "90");
    chooser->setFocus();
    QTest::keyClick(chooser, Qt::Key_Down);  // 90 -> Forever
    // "Forever" is stored as 0 days. Going back to 90 afterwards matters for the renewal further
    // down, which is expected to give 90 days.
    ASSERT_TRUE(runUntil([&] { return stored("trusted-device-expiration-days", "0"); })) << configText();
    QTest::keyClick(chooser, Qt::Key_Up);
    ASSERT_TRUE(runUntil([&] { return stored("trusted-device-expiration-days", "90"); })) << configText();

    ui_engine::spawn(app::dialog::manageTrustedDeviceDialog(dialogs()));
    QWidget* d = waitOpen();
    std::vector<QString> days;
    for (auto* l : d->findChildren<QLabel*>("daysRemaining")) days.push_back(l->text());
    // Newest first by time: 30 has three days left, 20 has expired and shows 0, and 10 shows
    // "Forever".
    EXPECT_EQ(days, (std::vector<QString>{"3", "0", "Forever"}));
    shoot("trusted_devices");
    input.click(d->findChild<QCheckBox*>("selectAllBox"));
    ASSERT_TRUE(runUntil([&] { return d->findChild<QCheckBox*>("deviceBox:555000111")->isChecked(); }));
    EXPECT_TRUE(button(d, "Delete")->isEnabled());
    shoot("trusted_devices_all_selected");
    // Taking one device out of a full selection must clear the "select all" box as well.
    input.click(d->findChild<QCheckBox*>("deviceBox:123456789"));
    ASSERT_TRUE(runUntil([&] { return !d->findChild<QCheckBox*>("selectAllBox")->isChecked(); }));

    input.click(d->findChild<QToolButton*>("renewTrust:555000111"));
    ASSERT_TRUE(runUntil([&] {
        auto labels = d->findChildren<QLabel*>("daysRemaining");
        // The size is checked before the index because the labels are replaced during the renewal.
        // Row 1 is the expired device, which goes from 0 to 90.
        return labels.size() == 3 && labels[1]->text() == "90";
    }));

    // The table was rebuilt by the renewal: its new box is clicked once it is placed.
    auto* box = d->findChild<QCheckBox*>("deviceBox:987654321");
    ASSERT_NE(box, nullptr);
    // This device was still selected before the renewal, so an empty box shows that the rebuilt
    // table starts without a selection.
    EXPECT_FALSE(box->isChecked());
    input.click(box);
    ASSERT_TRUE(runUntil([&] { return button(d, "Delete")->isEnabled(); }));
    input.click(button(d, "Delete"));
    // The confirmation opens over the device list, which stays open beneath it; d is therefore
    // still valid and is used again after the OK.
    QWidget* confirm = waitOpen(2);
    shoot("trusted_devices_confirm_delete");
    input.click(button(confirm, "OK"));
    ASSERT_TRUE(runUntil([&] { return d->findChildren<QLabel*>("daysRemaining").size() == 2; }));
    input.click(button(d, "Close"));
    ASSERT_TRUE(waitClosed());

    // What the core keeps now: the two others.
    ui_engine::spawn(app::dialog::manageTrustedDeviceDialog(dialogs()));
    d = waitOpen();
    EXPECT_EQ(d->findChild<QCheckBox*>("deviceBox:987654321"), nullptr);
    EXPECT_NE(d->findChild<QCheckBox*>("deviceBox:555000111"), nullptr);
    dialogs().dismissAll();
}

// The six address-book dialogs over the real address-book model, signed in
// against the API fixture's books: what each dialog submits lands in the
// server's books.
TEST_F(SecurityRoad, AddressBookDialogsChangeTheServersBooks) {
    using kestrova::testkit::AbRoutes;
    using kestrova::testkit::ApiRoutes;
    using kestrova::testkit::HttpFixture;
    using json = nlohmann::json;
    // The order of these three matters: the routes hold on to the server, and the books to both,
    // so they are destroyed before what they refer to.
    HttpFixture server;
    ApiRoutes api(server);
    AbRoutes books(server, api);
    api.addAccount({"ann", "pw", "Ann", "", ApiRoutes::SecondStep::none, "", false});
    const std::string mine = books.personalGuid("ann");
    books.addTag(mine, "office", 0xFF2196F3);
    books.addTag(mine, "lab", 0xFF4CAF50);
    books.addTag(mine, "home", 0xFFFF9800);
    books.addPeer(mine, {{"id", "123456789"}, {"username", "ann"}, {"hostname", "office-mac"}, {"platform", "Mac OS"},
                         {"alias", ""}, {"tags", {"office"}}, {"note", ""}, {"hash", ""}});
    const std::string team = books.addSharedBook("Team", "admin", 2, {{"password", ""}});
    books.addPeer(team, {{"id", "987654321"}, {"username", "bob"}, {"hostname", "lab-linux"}, {"platform", "Linux"}, {"tags", json::array()}});
    zun_common::config::set_option("api-server", server.url());
    // Signs in without the login dialog: the token comes straight from the fixture, and the user
    // name is set on the model. The server address, the token and the name all have to be in place
    // before the books are pulled.
    zun_common::config::set_local_option("access_token", api.issueToken("ann"));
    zun_common::config::set_local_option("enable-ui-http-on-core", "N");
    ffi->userModel->userName.set("ann");
    app::AbModel& model = *ffi->abModel;
    auto pulled = ui_engine::spawn(model.pullAb(app::ForcePullAb::listAndCurrent));
    // The finished task is not enough by itself: the list of books and the current book must both
    // be loaded before the dialogs can work on them.
    ASSERT_TRUE(runUntil([&] { return *pulled && model.listInitialized && model.current().initialized; }, 15s));
    app::AbModelDialogs view(model);
    // g++ 12 holds no initializer list in a coroutine frame: the id lists come from here.
    const std::vector<std::string> peerIds(1, "123456789");
    // Reads the peer from the server's book, not from the model, and returns a copy. A peer that
    // is not there gives a null value, which the test uses both to wait for an arrival and to
    // confirm a removal.
    auto peerOf = [&](const std::string& guid, const std::string& id) {
        auto book = books.book(guid);
        for (const auto& p : book->peers)
            if (p["id"] == id) return p;
        return json();
    };

    // Add to a book: two writable books, so a chooser; the shared one takes the peer without its secrets.
    app::Peer peer;
    peer.id = "555000111";
    peer.hostname = "kiosk";
    peer.password = "pw-secret";
    peer.hash = "hash-secret";
    ui_engine::spawn(app::dialog::addPeersToAbDialog(dialogs(), view, {peer}));
    QWidget* d = waitOpen();
    auto* chooser = d->findChild<QComboBox*>("abChooser");
    ASSERT_NE(chooser, nullptr);
    ASSERT_EQ(chooser->count(), 2);
    EXPECT_EQ(chooser->currentData().toString(), QString::fromStdString(app::kPersonalAbName)) << "the current book first";
    // The personal book stands first, so one step down reaches "Team".
    input.key(chooser, "Down", Qt::Key_Down);
    ASSERT_TRUE(runUntil([&] { return chooser->currentData().toString() == "Team"; }));
    shoot("ab_add_to_book");
    input.click(button(d, "OK"));
    ASSERT_TRUE(waitClosed());
    // A closed dialog does not mean that the server has the change yet, so each step also waits
    // for the server's book.
    ASSERT_TRUE(runUntil([&] { return !peerOf(team, "555000111").is_null(); }, 10s));
    EXPECT_FALSE(peerOf(team, "555000111").contains("password"));
    EXPECT_FALSE(peerOf(team, "555000111").contains("hash"));
    EXPECT_TRUE(peerOf(mine, "555000111").is_null());

    // Tags: the book's chips, "office" selected; "lab" added.
    app::dialog::editAbTagDialog(dialogs(), view, {"office"}, [&model, &peerIds](std::vector<std::string> tags) {
        // The coroutine is a lambda without captures that gets everything as parameters. Captures
        // would die with the lambda object while the coroutine is suspended; the tags are moved
        // into its frame instead, and the two references point to locals that outlive the wait
        // below.
        return [](auto& model, const auto& peerIds, std::vector<std::string> tags) -> QCoro::Task<> {
            co_await model.changeTagForPeers(peerIds, std::move(tags));
        }(model, peerIds, std::move(tags));
    });
    d = waitOpen();
    auto* office = d->findChild<app::common::AddressBookTag*>("abTag:office");
    auto* lab = d->findChild<app::common::AddressBookTag*>("abTag:lab");
    ASSERT_TRUE(office && lab);
    EXPECT_TRUE(office->isChecked());
    input.click(lab);
    ASSERT_TRUE(runUntil([&] { return lab->isChecked(); }));
    shoot("ab_edit_tags");
    input.click(button(d, "OK"));
    ASSERT_TRUE(waitClosed());
    // The arrays are compared in order, so the new tag must come after the one the peer already
    // had.
    ASSERT_TRUE(runUntil([&] { return peerOf(mine, "123456789")["tags"] == json({"office", "lab"}); }, 10s))
        << peerOf(mine, "123456789").dump();

    // A note.
    app::dialog::editAbPeerNoteDialog(dialogs(), view, "123456789");
    d = waitOpen();
    input.typeInto(d->findChild<QPlainTextEdit*>("abNoteField"), "rack 4, left");
    shoot("ab_edit_note");
    input.click(button(d, "OK"));
    ASSERT_TRUE(waitClosed());
    ASSERT_TRUE(runUntil([&] { return peerOf(mine, "123456789")["note"] == "rack 4, left"; }, 10s));

    // A shared password on the shared book: OK waits for a password.
    app::Peer bob;
    bob.id = "987654321";
    // The shared book is made the current one before its password dialog opens, and the personal
    // book is restored afterwards, because the rename and the deletion name no book and are
    // expected to change the personal one.
    auto switched = ui_engine::spawn(model.setCurrentName("Team"));
    ASSERT_TRUE(runUntil([&] { return *switched && model.currentName.get() == "Team"; }, 10s));
    app::dialog::setSharedAbPasswordDialog(dialogs(), view, "Team", bob);
    d = waitOpen();
    EXPECT_FALSE(button(d, "OK")->isEnabled());
    input.type(d->findChild<QLineEdit*>("sharedPasswordField"), "team-secret");
    ASSERT_TRUE(runUntil([&] { return button(d, "OK")->isEnabled(); }));
    shoot("ab_shared_password");
    input.click(button(d, "OK"));
    ASSERT_TRUE(waitClosed());
    ASSERT_TRUE(runUntil([&] { return peerOf(team, "987654321")["password"] == "team-secret"; }, 10s));
    auto back = ui_engine::spawn(model.setCurrentName(app::kPersonalAbName));
    ASSERT_TRUE(runUntil([&] { return *back; }, 10s));

    // Rename a tag, then delete the peer.
    ui_engine::spawn(app::dialog::renameDialog(dialogs(), "lab", [&model](std::string name) {
        return [](auto& model, std::string name) -> QCoro::Task<> {
            co_await model.renameTag("lab", std::move(name));
        }(model, std::move(name));
    }));
    d = waitOpen();
    input.type(d->findChild<QLineEdit*>("renameField"), "bench");
    shoot("ab_rename_tag");
    input.click(button(d, "OK"));
    ASSERT_TRUE(waitClosed());
    // Renaming the tag also changes the peers that carry it, in place: "office", "lab" becomes
    // "office", "bench".
    ASSERT_TRUE(runUntil([&] { return peerOf(mine, "123456789")["tags"] == json({"office", "bench"}); }, 10s));

    ui_engine::spawn(app::dialog::deleteConfirmDialog(dialogs(), [&model, &peerIds]() {
        return [](auto& model, const auto& peerIds) -> QCoro::Task<> {
            co_await model.deletePeers(peerIds);
        }(model, peerIds);
    }, "Delete"));
    d = waitOpen();
    shoot("ab_delete_confirm");
    input.click(button(d, "OK"));
    ASSERT_TRUE(waitClosed());
    ASSERT_TRUE(runUntil([&] { return peerOf(mine, "123456789").is_null(); }, 10s));

    // The secrets went through the model and, for the shared password, to the server, but no line
    // of the process log may contain them.
    for (const auto& line : process->log)
        for (const char* secret : {"pw-secret", "hash-secret", "team-secret"}) EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

}  // namespace
