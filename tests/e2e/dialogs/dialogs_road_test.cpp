// The server settings dialog, the message boxes, the loading box, the toast
// and the password field on real windows: the main window's own engine
// started as the shell starts it, its bridge object over the stand-in native
// core that this executable carries and exports, keys and clicks as real
// input events (from xdotool when the windows are on an X display), and the
// options read back from the configuration file on disk.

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
#include <QProcess>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "common/bridge_frame_core.h"
#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "common/msg_box.h"
#include "common/server_config.h"
#include "common/theme.h"
#include "common/widgets/ab_dialogs.h"
#include "common/widgets/address_book.h"
#include "common/widgets/dialog_fields.h"
#include "common/widgets/login.h"
#include "common/widgets/peer_tab_dialogs.h"
#include "models/peer_model.h"
#include "models/user_model.h"
#include "common/widgets/audit_dialogs.h"
#include "common/widgets/printer_dialog.h"
#include "common/widgets/server_settings_dialog.h"
#include "common/widgets/session_dialogs.h"
#include "common/widgets/session_notices.h"
#include "common/widgets/session_option_dialogs.h"
#include "desktop/pages/file_manager_page.h"
#include "common/widgets/setting_widgets.h"
#include "models/peer_info.h"
#include "models/session_services.h"
#include "main/start_up.h"
#include "models/model.h"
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

// Adds nothing of its own; the engine, the input helper and dialogs() that the tests use come from
// the base fixture.
class DialogsRoad : public testkit::EngineRoad {};

TEST_F(DialogsRoad, ServerSettingsTypedSavedImportedAndExported) {
    int rebuilds = 0;
    // The dialog is a coroutine that is started and not awaited here, so its widget may appear
    // only after some events have run. Each opening is therefore followed by a wait, asserted
    // because the code after it uses the widget's pointer.
    ui_engine::spawn(app::dialog::showServerSettings(dialogs(), [&] { ++rebuilds; }));
    ASSERT_TRUE(runUntil([&] { return open() != nullptr; }));
    QWidget* dialog = open();
    EXPECT_FALSE(dialog->isWindow());  // inside the main window, not a window of its own
    auto field = [&](const char* name) { return dialog->findChild<QLineEdit*>(name); };
    input.type(field("idServerField"), "id.example.org");
    input.type(field("relayServerField"), "relay.example.org:21117");
    input.type(field("apiServerField"), "http://192.168.1.20:21114");
    input.type(field("keyField"), "OeVuKk5nlHiXp+APNn0Y3pC1Iwpwn44JGqrQCsWqmBw=");
    ASSERT_TRUE(runUntil([&] {
        auto* w = dialog->findChild<QLabel*>("apiServerWarningText");
        return w && w->isVisible();
    }));
    shoot("server_settings");

    input.click(dialog->findChild<QPushButton*>("dialogButton:OK"));
    // An empty tag list means the dialog has closed. The callback count and the file are looked at
    // only after that, when the save has gone through.
    ASSERT_TRUE(runUntil([&] { return dialogs().tags().empty(); }));
    EXPECT_EQ(rebuilds, 1);
    EXPECT_TRUE(toastShown("Saved"));
    shoot("toast_saved");
    std::string stored = configText();
    EXPECT_NE(stored.find("custom-rendezvous-server = 'id.example.org'"), std::string::npos) << stored;
    EXPECT_NE(stored.find("relay-server = 'relay.example.org:21117'"), std::string::npos) << stored;
    EXPECT_NE(stored.find("api-server = 'http://192.168.1.20:21114'"), std::string::npos) << stored;
    // The key contains "+" and "=", and must stand in the file exactly as it was typed.
    EXPECT_NE(stored.find("key = 'OeVuKk5nlHiXp+APNn0Y3pC1Iwpwn44JGqrQCsWqmBw='"), std::string::npos) << stored;

    // A bad address: the reason under its field, the dialog stays.
    ui_engine::spawn(app::dialog::showServerSettings(dialogs()));
    ASSERT_TRUE(runUntil([&] { return open() != nullptr; }));
    // The first dialog is closed, so the pointer has to be taken again from the new one before any
    // field is looked up.
    dialog = open();
    EXPECT_EQ(dialog->findChild<QLineEdit*>("idServerField")->text(), "id.example.org");  // the stored values
    input.type(dialog->findChild<QLineEdit*>("relayServerField"), "bad relay!");
    input.click(dialog->findChild<QPushButton*>("dialogButton:OK"));
    ASSERT_TRUE(runUntil([&] { return toastShown("Not saved"); }));
    shoot("server_settings_error");
    // The relay address saved earlier is still in the file, so the refused save did not replace
    // it.
    EXPECT_NE(configText().find("relay.example.org:21117"), std::string::npos);

    // Import through the system clipboard: the fields fill and the options are written at once.
    app::ServerConfig imported("id2.example.net", "relay2.example.net", "https://api2.example.net", "K2");
    // The added newline stands for text copied with a line end, which the import has to accept.
    // The dialog still holds the bad relay address from the step before, and the import replaces
    // it.
    QGuiApplication::clipboard()->setText(QString::fromStdString(imported.encode()) + "\n");
    input.click(dialog->findChild<QToolButton*>("importServerConfig"));
    ASSERT_TRUE(runUntil([&] { return toastShown("Server configuration imported"); }));
    EXPECT_EQ(dialog->findChild<QLineEdit*>("idServerField")->text(), "id2.example.net");
    EXPECT_NE(configText().find("custom-rendezvous-server = 'id2.example.net'"), std::string::npos);

    // Export: the four trimmed fields as a share text on the clipboard.
    input.type(dialog->findChild<QLineEdit*>("keyField"), "K3");
    input.click(dialog->findChild<QToolButton*>("exportServerConfig"));
    ASSERT_TRUE(runUntil([&] { return toastShown("Server configuration copied to the clipboard"); }));
    auto exported = app::ServerConfig::decode(QGuiApplication::clipboard()->text().toStdString());
    ASSERT_TRUE(exported);
    EXPECT_EQ(*exported, app::ServerConfig("id2.example.net", "relay2.example.net", "https://api2.example.net", "K3"));
    EXPECT_TRUE(process->logged("ServerConfig export: "));
    input.click(dialog->findChild<QPushButton*>("dialogButton:Cancel"));
    ASSERT_TRUE(runUntil([&] { return dialogs().tags().empty(); }));
}

TEST_F(DialogsRoad, MessageBoxesInsideATabLoadingBoxAndPasswordField) {
    // A session's page inside the window, as a tab shows it; the session's
    // dialogs appear over it only.
    QWidget* page = new QWidget(engine->rootWidget);
    page->setObjectName("sessionPage");
    page->setGeometry(0, 40, 980, 640);
    // A child widget does not fill its own background by default, so without this the window
    // beneath would show through in the pictures.
    page->setAutoFillBackground(true);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(new QLabel("Remote desktop of 123 456 789"), 0, Qt::AlignCenter);
    page->show();
    app::FFI session(*engine, app::newUuidV4());
    // Ties the session's dialog manager to the page. It must come before the first box, because
    // the loop below checks that each box is a descendant of this page and not merely of the
    // window.
    session.dialogManager->setOverlayState(app::OverlayKeyState(page));
    const std::string sid = session.sessionId();

    // One message box to show and the buttons expected on it, listed from left to right.
    struct Kind {
        std::string type, title, text, link;
        std::vector<std::string> buttons;
    };
    // The words in the type choose the buttons. With "nook", "nocancel" and "hasclose" and a link,
    // the third box has JumpLink and Close but neither OK nor Cancel.
    const std::vector<Kind> kinds = {
        {"error", "Connection Error", "Failed to connect: Connection refused", "", {"OK"}},
        {"info", "Prompt", "install_daemon_tip", "", {"Cancel", "OK"}},
        {"custom-nook-nocancel-hasclose-error", "Prompt", "The file could not be opened. See https://example.org/help.",
         "https://example.org/help", {"JumpLink", "Close"}},
        {"success", "Prompt", "Connected", "", {"Cancel"}},
        {"insecure-connection", "Prompt", "insecure_connection_tip", "", {"Continue", "Disconnect"}},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.type);
        app::common::msgBox(sid, k.type, k.title, k.text, k.link, *session.dialogManager);
        // The tag is worked out from the same values the box was made with, which is how the test
        // finds this box among the manager's dialogs.
        std::string tag = app::common::msgBoxTag(sid, k.type, k.title, k.text, k.link);
        ASSERT_TRUE(runUntil([&] { return session.dialogManager->dialogOf(tag) != nullptr; }));
        QWidget* box = session.dialogManager->dialogOf(tag);
        EXPECT_TRUE(page->isAncestorOf(box));
        std::vector<std::string> shown;
        auto buttons = box->findChildren<QPushButton*>();
        // findChildren() follows the widget tree and not the screen, so the buttons are sorted by
        // their x position before they are compared with the expected order.
        std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
        // The part after the colon is the label: "dialogButton:Close" gives "Close".
        for (auto* b : buttons) shown.push_back(b->objectName().section(':', 1).toStdString());
        EXPECT_EQ(shown, k.buttons);
        shoot("msgbox_" + k.type);
    }
    // Disconnect of the insecure box tells the core "N" and closes the box.
    QWidget* insecure = session.dialogManager->dialogOf(app::common::msgBoxTag(sid, "insecure-connection", "Prompt",
                                                                              "insecure_connection_tip", ""));
    // The loop dismisses nothing itself, yet after this one click no tag may be left, so the boxes
    // shown before it must be gone by then as well.
    input.click(insecure->findChild<QPushButton*>("dialogButton:Disconnect"));
    ASSERT_TRUE(runUntil([&] { return session.dialogManager->tags().empty(); }));

    // The returned tag is the handle for this box; dismissByTag() needs it to close the loading
    // box and nothing else.
    std::string loading = session.dialogManager->showLoading("Connecting...");
    ASSERT_TRUE(runUntil([&] { return session.dialogManager->dialogOf(loading) != nullptr; }));
    shoot("loading");
    session.dialogManager->dismissByTag(loading);

    app::common::showToast(*engine, "Server configuration copied to the clipboard");
    shoot("toast");

    // The password field with its strength bar and rule chips, in a plain box.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* password = new app::PasswordWidget(*engine, {});
    auto* strength = new app::PasswordStrengthIndicator(*engine);
    // The strength bar and the rule chips both follow the controller of the password field, so
    // typing into that one controller is enough to update them.
    strength->follow(password->controller());
    auto* chips = new app::ValidationRuleChips(app::newPasswordRules(*engine));
    chips->follow(password->controller());
    column->addWidget(password);
    column->addWidget(strength);
    column->addWidget(chips);
    // This box goes to the main window's dialog manager and not to the session's, so it is found
    // with open() and closed through dialogs().
    app::common::msgBoxCommon(dialogs(), "Set permanent password", content,
                              {app::common::dialogButton(*engine, "Cancel", [this] { dialogs().dismissAll(); },
                                                         app::common::DialogButtonOptions::outlined()),
                               app::common::dialogButton(*engine, "OK", [this] { dialogs().dismissAll(); })});
    ASSERT_TRUE(runUntil([&] { return open() != nullptr; }));
    input.type(password->controller(), "Blue7-horse");
    // Strength and rules are judged separately: this password passes all four rules and is still
    // only Medium.
    EXPECT_EQ(strength->levelText(), "Medium");
    EXPECT_EQ(chips->passed(), (std::vector<bool>{true, true, true, true}));
    shoot("password_medium");
    // Switches the field between hidden and readable text, so the two password pictures show it in
    // different states.
    password->toggleVisible();
    input.type(password->controller(), "correct horse Battery staple 93!");
    EXPECT_EQ(strength->levelText(), "Strong");
    shoot("password_strong");
    dialogs().dismissAll();
}

// The session's own dialogs on the real window over the stand-in core: the
// toolbar-opened ones are opened here directly (the toolbar is not built yet).
TEST_F(DialogsRoad, SessionDialogsTypedAndShown) {
    QWidget* page = new QWidget(engine->rootWidget);
    page->setGeometry(0, 40, 980, 640);
    page->setAutoFillBackground(true);
    page->show();
    app::FFI session(*engine, app::newUuidV4());
    auto& m = *session.dialogManager;
    m.setOverlayState(app::OverlayKeyState(page));
    const std::string sid = session.sessionId();
    // Waits until the newest dialog has the given object name. The list is tested first because
    // back() on an empty vector is undefined, and the dialog is tested because a tag may have no
    // widget yet.
    auto waitOpen = [&](const char* name) {
        return runUntil([&] {
            auto tags = m.tags();
            return !tags.empty() && m.dialogOf(tags.back()) && m.dialogOf(tags.back())->objectName() == name;
        });
    };
    // Looks up the newest dialog afresh on each call, so no pointer is kept from one dialog to the
    // next. It needs at least one open dialog, so call it after waitOpen() has succeeded.
    auto top = [&] { return m.dialogOf(m.tags().back()); };

    // The dialogs from here to the restart question are opened without dismissing the one before.
    // That works because waitOpen() and top() go by the last tag, whatever may still lie beneath.
    app::dialog::enterUserLoginAndPasswordDialog(sid, m);
    ASSERT_TRUE(waitOpen("connectDialog"));
    input.type(top()->findChild<QLineEdit*>("osUsernameEdit"), "admin");
    input.type(top()->findChild<QLineEdit*>("passwordEdit"), "peer-pass");
    shoot("session_password_os_account");

    app::dialog::enter2FaDialog(sid, m);
    ASSERT_TRUE(waitOpen("twoFactorDialog"));
    input.type(top()->findChild<QLineEdit*>("codeEdit"), "1234");
    // Four digits are not a whole code, so OK has to stay disabled.
    EXPECT_FALSE(top()->findChild<QPushButton*>("dialogButton:OK")->isEnabled());
    shoot("session_2fa_incomplete");

    app::dialog::showRequestElevationDialog(sid, m);
    ASSERT_TRUE(waitOpen("requestElevationDialog"));
    input.click(top()->findChild<QRadioButton*>("elevationLogonRadio"));
    // The user name field may be built only after the logon choice has been handled, so the test
    // waits for it to exist before typing.
    ASSERT_TRUE(runUntil([&] { return top()->findChild<QLineEdit*>("elevationUsernameEdit") != nullptr; }));
    input.type(top()->findChild<QLineEdit*>("elevationUsernameEdit"), "admin");
    shoot("session_request_elevation_logon");

    // The sessions are passed as JSON text. The js delimiter of the raw string is needed: a plain
    // R"(...)" would end early at the bracket and quote in "alice (RDP)".
    app::dialog::showWindowsSessionsDialog("Multiple Windows sessions found", "Please select the session you want to connect to", m,
                                           sid, R"js([{"sid":"1","name":"Console"},{"sid":"2","name":"alice (RDP)"}])js");
    ASSERT_TRUE(waitOpen("windowsSessionsDialog"));
    shoot("session_windows_sessions");
    // The same dialog with an empty JSON list, for the case where there is no session to offer.
    app::dialog::showWindowsSessionsDialog("Multiple Windows sessions found", "Please select the session you want to connect to", m,
                                           sid, "[]");
    ASSERT_TRUE(waitOpen("windowsSessionsDialog"));
    shoot("session_windows_sessions_empty");

    app::PeerInfo pi;
    pi.username = "alice";
    pi.hostname = "studio-mac";
    // This one is a coroutine and has to be spawned to run, unlike the switch-sides dialog below,
    // which is a plain call. Its result is not used.
    ui_engine::spawn(app::dialog::showRestartRemoteDevice(pi, "123456789", sid, m));
    ASSERT_TRUE(waitOpen("restartRemoteDialog"));
    shoot("session_restart_remote");
    m.dismissAll();
    app::dialog::showConfirmSwitchSidesDialog(sid, "123456789", m);
    ASSERT_TRUE(waitOpen("switchSidesDialog"));
    shoot("session_switch_sides");
    m.dismissAll();
    ui_engine::spawn(app::dialog::showSetOSPassword(sid, true, m, std::string("")));
    ASSERT_TRUE(waitOpen("osPasswordDialog"));
    input.type(top()->findChild<QLineEdit*>("osPasswordEdit"), "mac-login");
    shoot("session_os_password");
    m.dismissAll();

    // The controls of the quality and trackpad dialogs, in the boxes that hold them.
    app::CustomImageQualityOptions quality;
    // The callbacks do nothing, so no quality or frame rate leaves this box; the starting value of
    // 80 is all the picture depends on.
    quality.setQuality = [](double) {};
    quality.setFps = [](double) {};
    quality.initQuality = 80;
    app::common::msgBoxCommon(m, "Custom Image Quality", app::customImageQualityWidget(*engine, quality),
                              {app::common::dialogButton(*engine, "Close", [&m] { m.dismissAll(); })});
    // The boxes built with msgBoxCommon() are not looked up by object name here, so the test lets
    // the window settle instead of using waitOpen().
    settle();
    shoot("session_custom_quality");
    m.dismissAll();
    // The value sits in a shared wrapper, so the widget can keep it alive after this function has
    // let go of its own pointer.
    auto speed = std::make_shared<app::SimpleWrapper<int>>(app::SimpleWrapper<int>{250});
    app::common::msgBoxCommon(m, "Trackpad speed", new app::TrackpadSpeedWidget(*engine, speed),
                              {app::common::dialogButton(*engine, "OK", [&m] { m.dismissAll(); })});
    settle();
    shoot("session_trackpad_speed");
    m.dismissAll();
    // The text field gets its own closing callback besides the OK button, so the box can be closed
    // from either of them.
    app::common::msgBoxCommon(m, "Note", app::dialog::buildNoteTextField(*engine, [&m] { m.dismissAll(); }),
                              {app::common::dialogButton(*engine, "OK", [&m] { m.dismissAll(); })});
    settle();
    shoot("session_note");
    m.dismissAll();

    // Three callbacks, one for each way out of the dialog; the first two do nothing and the last
    // closes it.
    app::ScreenshotChoice choice{[] {}, [] {}, [&m] { m.dismissAll(); }};
    app::showScreenshotChoice(m, "custom-nook-nocancel-hasclose-Take screenshot-Take screenshot", choice);
    ASSERT_TRUE(waitOpen("screenshotDialog"));
    shoot("session_screenshot_choice");
    m.dismissAll();
    app::showPrinterRequestDialog(sid, 1, "/tmp/job.pdf", m);
    ASSERT_TRUE(waitOpen("printerDialog"));
    input.click(top()->findChild<QRadioButton*>("selectedPrinterRadio"));
    settle();
    shoot("session_print_job");
    m.dismissAll();
    app::showTextToast(*engine, "Failed to switch sides", true, 2000);
    shoot("session_error_toast");
}

// Tab moves the focus in a dialog; Return then presses the focused button and
// no longer submits: the keys come from the X server like a user's.
TEST_F(DialogsRoad, TabThenReturnPressesTheFocusedButton) {
    int submitted = 0;
    // The same options serve both boxes below, so both count into the one submitted variable.
    app::common::MsgBoxOptions o;
    o.onSubmit = [&] { ++submitted; };
    app::common::msgBox("", "custom-info", "Prompt", "install_daemon_tip", "", dialogs(), o);
    ASSERT_TRUE(runUntil([&] { return open() != nullptr; }));
    QWidget* box = open();
    auto* cancel = box->findChild<QPushButton*>("dialogButton:Cancel");
    ASSERT_NE(cancel, nullptr);
    // Stops as soon as Cancel has the focus. The limit of six makes a broken focus order fail the
    // assertion below instead of looping without end.
    for (int i = 0; i < 6 && !cancel->hasFocus(); ++i) {
        QWidget* focused = QApplication::focusWidget();
        // The key goes to the focused widget only if that lies inside the box; otherwise it goes
        // to the box itself, so that a focused field elsewhere in the window does not receive it.
        input.key(focused && box->isAncestorOf(focused) ? focused : box, "Tab", Qt::Key_Tab);
    }
    ASSERT_TRUE(cancel->hasFocus()) << "Tab never reached Cancel";
    shoot("tab_to_cancel");
    input.key(cancel, "Return", Qt::Key_Return);
    EXPECT_TRUE(runUntil([&] { return dialogs().tags().empty(); })) << "Return on the focused Cancel did nothing";
    // The box has closed and the counter is still 0, so Return pressed Cancel. Had it submitted
    // the box, the counter would be 1.
    EXPECT_EQ(submitted, 0) << "Return after Tab submitted the box";

    // Before any Tab, Return submits.
    app::common::msgBox("", "custom-info", "Prompt", "install_daemon_tip", "", dialogs(), o);
    ASSERT_TRUE(runUntil([&] { return open() != nullptr; }));
    QWidget* again = open();
    QWidget* focused = QApplication::focusWidget();
    input.key(focused && again->isAncestorOf(focused) ? focused : again, "Return", Qt::Key_Return);
    // The counter was not reset between the boxes; it reaches exactly 1 only because the first box
    // left it at 0.
    EXPECT_TRUE(runUntil([&] { return submitted == 1; }));
}

// The shared dialogs in both themes, for the eye: the message boxes, the
// rename, shared-password, elevation, add-tag, add-ID and login dialogs. The rename field
// takes the focus from the page's field that had it.
TEST_F(DialogsRoad, DialogsInBothThemes) {
    // A field outside the dialogs that holds the focus before the rename dialog opens; without it
    // there would be no focus to take over.
    auto* pageField = new QLineEdit(engine->rootWidget);
    pageField->setObjectName("pageIdField");
    pageField->setGeometry(20, 60, 240, 30);
    pageField->show();
    for (app::ThemeMode mode : {app::ThemeMode::light, app::ThemeMode::dark}) {
        // The mode's name goes into each picture's name, so the dark pass does not overwrite the
        // pictures of the light one.
        const std::string name = app::themeModeName(mode);
        SCOPED_TRACE(name);
        auto changing = ui_engine::spawn(app::MyTheme::changeDarkMode(*engine, mode));
        // The theme change is a coroutine too. The dialogs are opened only after it has finished,
        // so that they are built with the new colours.
        ASSERT_TRUE(runUntil([&] { return *changing; }));
        app::common::msgBox("", "info", "Prompt", "install_daemon_tip", "", dialogs());
        ASSERT_TRUE(runUntil([&] { return open() != nullptr; }));
        shoot("theme_" + name + "_msgbox_info");
        app::common::msgBox("", "custom-nook-nocancel-hasclose-error", "Prompt", "The file could not be opened.",
                            "https://example.org/help", dialogs());
        ASSERT_TRUE(runUntil([&] { return open() != nullptr; }));
        shoot("theme_" + name + "_msgbox_link_close");
        dialogs().dismissAll();
        auto speed = std::make_shared<app::SimpleWrapper<int>>(app::SimpleWrapper<int>{250});
        app::common::msgBoxCommon(dialogs(), "Trackpad speed", new app::TrackpadSpeedWidget(*engine, speed),
                                  {app::common::dialogButton(*engine, "OK", [this] { dialogs().dismissAll(); })});
        ASSERT_TRUE(runUntil([&] { return open() != nullptr; }));
        shoot("theme_" + name + "_msgbox_common");
        dialogs().dismissAll();
        // The file window's removal question, its note bold and red.
        auto files = app::makeFileActionDialogs(*engine, [this] { return &dialogs(); });
        bool remember = false;
        auto removing = ui_engine::spawn(files->showRemoveDialog("Delete", "/home/grace/report.txt", true, remember));
        // Waiting for the note label, and not just for an open box, tells this dialog from one
        // that was shown before it.
        ASSERT_TRUE(runUntil([&] { return open() != nullptr && open()->findChild<QLabel*>("fileDialogNote"); }));
        shoot("theme_" + name + "_file_remove");
        dialogs().dismissAll();
        // Dismissing the dialog must also end the task that waits for its answer. Waiting for the
        // result here keeps the task from running on after the locals of this pass are gone.
        ASSERT_TRUE(runUntil([&] { return removing->has_value(); }));

        input.click(pageField);
        ASSERT_TRUE(runUntil([&] { return pageField->hasFocus(); }));
        // The rename handler is a coroutine that ends at once, since only the look and the focus
        // are checked and no name is submitted.
        ui_engine::spawn(app::dialog::renameDialog(dialogs(), "Office Mac", [](std::string) -> QCoro::Task<> { co_return; }));
        ASSERT_TRUE(runUntil([&] { return open() != nullptr && open()->findChild<QLineEdit*>("renameField"); }));
        auto* rename = open()->findChild<QLineEdit*>("renameField");
        EXPECT_TRUE(runUntil([&] { return rename->hasFocus(); })) << "the page's field kept the focus";
        shoot("theme_" + name + "_rename");
        dialogs().dismissAll();

        app::Peer peer;
        peer.id = "123456789";
        peer.password = "set";
        app::dialog::setSharedAbPasswordDialog(dialogs(), app::abDialogModel(*engine), "Team", peer);
        ASSERT_TRUE(runUntil([&] { return open() != nullptr && open()->findChild<QLineEdit*>("sharedPasswordField"); }));
        input.type(open()->findChild<QLineEdit*>("sharedPasswordField"), "team-pass");
        shoot("theme_" + name + "_shared_password");
        // The eye button shows the typed password, so the pictures before and after the click
        // cover the hidden and the readable state.
        input.click(open()->findChild<QToolButton*>("sharedPasswordEye"));
        shoot("theme_" + name + "_shared_password_shown");
        dialogs().dismissAll();

        // Opened with an empty session ID on the main window's manager, so no session is needed to
        // draw it.
        app::dialog::showRequestElevationDialog("", dialogs());
        ASSERT_TRUE(runUntil([&] { return open() != nullptr; }));
        input.click(open()->findChild<QRadioButton*>("elevationLogonRadio"));
        ASSERT_TRUE(runUntil([&] { return open()->findChild<QLineEdit*>("elevationUsernameEdit") != nullptr; }));
        auto* logon = open()->findChild<QRadioButton*>("elevationLogonRadio");
        input.click(logon);  // again on the chosen one: it stays chosen
        EXPECT_TRUE(logon->isChecked());
        shoot("theme_" + name + "_elevation");
        dialogs().dismissAll();

        // The address-book tab's own dialogs, over the window as the tab opens them.
        {
            // The tab lives only inside this block. Its dialogs are dismissed and the window
            // settled before the block ends, so they are closed while the tab that opened them
            // still exists.
            app::AddressBook tab(*engine);
            // OK is the filled dialog button, Cancel the outlined one.
            const auto& theme = app::MyTheme::data(mode);
            // Reads the fill colour of a button from a picture of the whole window. The point is
            // half way across and 4 pixels below the top edge, which for a button 120 wide is (60,
            // 4), above the label text; mapTo() turns it into window coordinates. A missing button
            // gives an invalid colour, which fails the comparison instead of crashing.
            auto fill = [this](QPushButton* b) {
                if (!b) return QColor();
                settle();
                return engine->rootWidget->grab().toImage().pixelColor(b->mapTo(engine->rootWidget, QPoint(b->width() / 2, 4)));
            };
            tab.showAddTagDialog();
            ASSERT_TRUE(runUntil([&] { return open() != nullptr && open()->findChild<QPushButton*>("abAddTagOk"); }));
            EXPECT_EQ(fill(open()->findChild<QPushButton*>("abAddTagOk")), theme.raisedBackground);
            EXPECT_EQ(fill(open()->findChild<QPushButton*>("dialogButton:Cancel")), theme.outlinedBackground);
            shoot("theme_" + name + "_add_tag");
            dialogs().dismissAll();
            // The add-tag and add-ID dialogs both have a button named "dialogButton:Cancel", so
            // the first dialog is given time to go before the second is opened and its colours are
            // read.
            settle();
            tab.showAddIdDialog();
            ASSERT_TRUE(runUntil([&] { return open() != nullptr && open()->findChild<QPushButton*>("abAddIdOk"); }));
            EXPECT_EQ(fill(open()->findChild<QPushButton*>("abAddIdOk")), theme.raisedBackground);
            EXPECT_EQ(fill(open()->findChild<QPushButton*>("dialogButton:Cancel")), theme.outlinedBackground);
            shoot("theme_" + name + "_add_id");
            dialogs().dismissAll();
            settle();
        }

        ui_engine::spawn(app::loginDialog(*ffi->userModel, dialogs()));
        ASSERT_TRUE(runUntil([&] { return open() != nullptr; }));
        settle(std::chrono::milliseconds(300));
        shoot("theme_" + name + "_login");
        dialogs().dismissAll();
        settle();
    }
    // The loop ends in the dark theme, so the light one is set again, and the wait lets the change
    // finish before the test returns.
    auto back = ui_engine::spawn(app::MyTheme::changeDarkMode(*engine, app::ThemeMode::light));
    runUntil([&] { return *back; });
}

}  // namespace
