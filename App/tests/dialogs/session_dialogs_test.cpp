// The session dialogs against a recording core: what each submit sends
// (trimmed or as typed), what stays open on empty input, what cancel closes,
// and the mended case of an empty sessions list.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include "common/dialog_manager.h"
#include "common/widgets/audit_dialogs.h"
#include "common/widgets/session_dialogs.h"
#include "models/model.h"
#include "common/desktop_tab_controller.h"
#include "dialog_icon_checks.h"
#include "fake_dialog_core.h"
#include "fake_session_dialog_core.h"

namespace app {
namespace {

using testing::DialogEngine;
using testing::FakeSessionDialogCore;

const std::string kSid = "6f9b2f0e-1c1f-4c59-9a53-7a4b0f0d2c11";

struct SessionDialogWindow {
    DialogEngine d;
    std::shared_ptr<FakeSessionDialogCore> core = std::make_shared<FakeSessionDialogCore>();
    std::shared_ptr<DesktopTabController> tabs;
    OverlayDialogManager m{d.context()};

    SessionDialogWindow() {
        d.context().values().desktopType = DesktopType::remote;
        tabs = std::make_shared<DesktopTabController>(DesktopTabType::remoteScreen, d.e.process->scheduler);
        TabInfo tab;
        tab.key = "123456789";
        tabs->add(tab);
        d.context().registry().put<DesktopTabController>(tabs);
        d.context().registry().put<SessionDialogCore>(core, {}, true);
    }
    QWidget* top() {
        d.run();
        auto t = m.tags();
        return t.empty() ? nullptr : m.dialogOf(t.back());
    }
    template <typename T>
    T* find(const char* name) {
        QWidget* w = top();
        return w ? w->findChild<T*>(name) : nullptr;
    }
    QPushButton* button(const std::string& label) { return find<QPushButton>(("dialogButton:" + label).c_str()); }
    void type(const char* edit, const QString& text) {
        auto* e = find<QLineEdit>(edit);
        ASSERT_NE(e, nullptr) << edit;
        QTest::keyClicks(e, text);
        d.run();
    }
    void key(Qt::Key k) {
        QTest::keyClick(top(), k);
        d.run();
    }
    void click(const std::string& label) {
        auto* b = button(label);
        ASSERT_NE(b, nullptr) << label;
        b->click();
        d.run();
    }
    bool tabClosed() const { return tabs->length() == 0; }
    std::string topName() {
        QWidget* w = top();
        if (!w) return "";
        if (w->findChild<QWidget*>("loadingContent")) return "loading";
        return w->objectName().toStdString();
    }
    bool textShown(const QString& part) {
        for (auto* l : top()->findChildren<QLabel*>())
            if (l->text().contains(part)) return true;
        return false;
    }
};

using app::testing::leadingIconDrawn;

TEST(SessionDialogs, PasswordAndOsAccountDialogsSendTrimmedTextsAndHandOver) {
    struct Case {
        const char* name;
        std::function<void(OverlayDialogManager&)> open;
        QString user, osPassword, password;
        std::string sent;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"password", [](OverlayDialogManager& m) { dialog::enterPasswordDialog(kSid, m); }, "", "", "  pw 1 ",
         "session_login [] [] [pw 1] forget", "loading"},
        {"os login, waiting", [](OverlayDialogManager& m) { dialog::enterUserLoginDialog(kSid, m, true); }, " admin ", " os ", "",
         "session_login [admin] [os] [] forget", "waitAcceptDialog"},
        {"os login and password", [](OverlayDialogManager& m) { dialog::enterUserLoginAndPasswordDialog(kSid, m); }, "root", "x", " y ",
         "session_login [root] [x] [y] forget", "loading"},
    };
    for (const auto& c : cases) {
        SessionDialogWindow w;
        c.open(w.m);
        ASSERT_EQ(w.topName(), "connectDialog") << c.name;
        EXPECT_EQ(w.find<QLineEdit>("osUsernameEdit") != nullptr, !c.user.isEmpty()) << c.name;
        EXPECT_EQ(w.find<QLineEdit>("passwordEdit") != nullptr, !c.password.isEmpty()) << c.name;
        if (!c.user.isEmpty()) {
            EXPECT_TRUE(leadingIconDrawn(w.find<QLineEdit>("osUsernameEdit"))) << c.name << ": the person icon is empty";
            w.type("osUsernameEdit", c.user);
            w.type("osPasswordEdit", c.osPassword);
            EXPECT_TRUE(w.textShown("terminal-admin-login-tip")) << c.name;
        }
        if (!c.password.isEmpty()) w.type("passwordEdit", c.password);
        w.key(Qt::Key_Return);
        EXPECT_EQ(w.core->calls, std::vector<std::string>{c.sent}) << c.name;
        EXPECT_EQ(w.topName(), c.after) << c.name;
    }
}

TEST(SessionDialogs, EmptyInputKeepsThePromptAndTypingClearsTheUsernameError) {
    SessionDialogWindow w;
    dialog::enterUserLoginAndPasswordDialog(kSid, w.m);
    w.type("osUsernameEdit", "   ");
    w.type("passwordEdit", "pw");
    w.key(Qt::Key_Return);
    EXPECT_TRUE(w.core->calls.empty());
    auto* error = w.find<QLabel>("osUsernameError");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), "<Empty Username>");
    w.type("osUsernameEdit", "a");
    EXPECT_TRUE(w.find<QLabel>("osUsernameError")->isHidden());

    SessionDialogWindow p;
    dialog::enterPasswordDialog(kSid, p.m);
    p.type("passwordEdit", "   ");
    p.key(Qt::Key_Return);
    EXPECT_TRUE(p.core->calls.empty());
    EXPECT_EQ(p.topName(), "connectDialog");
    p.key(Qt::Key_Escape);
    EXPECT_TRUE(p.tabClosed()) << "Cancel closes the connection";
}

TEST(SessionDialogs, RememberStartsFromTheCoreAndIsSent) {
    SessionDialogWindow w;
    w.core->remember = true;
    dialog::enterPasswordDialog(kSid, w.m);
    auto* remember = w.find<QCheckBox>("rememberCheck");
    ASSERT_NE(remember, nullptr);
    EXPECT_TRUE(remember->isChecked());
    w.type("passwordEdit", "pw");
    w.click("OK");
    EXPECT_EQ(w.core->calls, std::vector<std::string>{"session_login [] [] [pw] remember"});
}

TEST(SessionDialogs, TwoFactorEnterSubmitsAnyCodeWhileOkWaitsForAReadyOneAndTrustIsOfferedWhenThePeerDoes) {
    struct Case {
        bool offered;
        QString code;
        bool viaOk;
        std::string sent;
    };
    const std::vector<Case> cases = {
        // Enter submits whether or not the code is complete.
        {false, " 123", false, "session_send2fa [123] notrust"},
        {true, "", false, "session_send2fa [] notrust"},
        {true, "123456", true, "session_send2fa [123456] trust"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        SessionDialogWindow w;
        w.core->trustedDevices = c.offered;
        dialog::enter2FaDialog(kSid, w.m);
        EXPECT_FALSE(w.button("OK")->isEnabled());
        EXPECT_EQ(w.find<QCheckBox>("trustCheck") != nullptr, c.offered);
        if (!c.code.isEmpty()) w.type("codeEdit", c.code);
        EXPECT_EQ(w.button("OK")->isEnabled(), c.viaOk) << "OK is enabled only for a ready code";
        if (c.viaOk) {
            w.find<QCheckBox>("trustCheck")->setChecked(true);
            w.click("OK");
        } else {
            w.key(Qt::Key_Return);
        }
        EXPECT_EQ(w.core->calls, std::vector<std::string>{c.sent});
        EXPECT_EQ(w.topName(), "loading");
    }
}

TEST(SessionDialogs, WrongPasswordRetriesOrCloses) {
    SessionDialogWindow w;
    dialog::wrongPasswordDialog(kSid, w.m, "re-input-password", "Wrong Password", "Wrong Password");
    EXPECT_EQ(w.topName(), "wrongPasswordDialog");
    w.key(Qt::Key_Return);
    EXPECT_EQ(w.topName(), "connectDialog");
    EXPECT_EQ(w.m.tags().size(), 1u);
    dialog::wrongPasswordDialog(kSid, w.m, "re-input-password", "Wrong Password", "Wrong Password");
    w.click("Cancel");
    EXPECT_TRUE(w.tabClosed());
}

TEST(SessionDialogs, ElevationBlockedBoxJoinsItsTipAndStaysAwayWhileWaiting) {
    SessionDialogWindow w;
    dialog::showOnBlockDialog(kSid, "on-uac", "Prompt", "covered", w.m);
    EXPECT_TRUE(w.textShown("<covered>\n<request_elevation_tip>"));
    dialog::showOnBlockDialog(kSid, "on-foreground-elevated", "Prompt", "covered", w.m);
    EXPECT_TRUE(w.textShown("<covered>\n\n<request_elevation_tip>"));
    dialog::showWaitUacDialog(kSid, w.m, "wait-uac");
    EXPECT_EQ(w.m.tags(), std::vector<std::string>{kSid + "-wait-uac"});
    dialog::showOnBlockDialog(kSid, "on-uac", "Prompt", "covered", w.m);
    EXPECT_EQ(w.m.tags(), std::vector<std::string>{kSid + "-wait-uac"});
    // Wait's OK only closes the box.
    w.click("OK");
    EXPECT_TRUE(w.m.tags().empty());
    EXPECT_FALSE(w.tabClosed());
}

TEST(SessionDialogs, RequestElevationChecksTheAccountAndSendsItAsTyped) {
    SessionDialogWindow w;
    dialog::showRequestElevationDialog(kSid, w.m);
    EXPECT_EQ(w.find<QLineEdit>("elevationUsernameEdit"), nullptr);
    w.find<QRadioButton>("elevationLogonRadio")->click();
    w.d.run();
    ASSERT_NE(w.find<QLineEdit>("elevationUsernameEdit"), nullptr);
    EXPECT_TRUE(leadingIconDrawn(w.find<QLineEdit>("elevationUsernameEdit"))) << "the person icon is empty";
    EXPECT_TRUE(w.textShown("still_click_uac_tip"));
    w.key(Qt::Key_Return);
    EXPECT_TRUE(w.textShown("Empty Username"));
    w.type("elevationUsernameEdit", " admin ");
    w.key(Qt::Key_Return);
    EXPECT_TRUE(w.textShown("Empty Password"));
    EXPECT_TRUE(w.core->calls.empty());
    w.type("elevationPasswordEdit", " pw ");
    w.key(Qt::Key_Return);
    EXPECT_EQ(w.core->calls, std::vector<std::string>{"session_elevate_with_logon [ admin ] [ pw ]"});
    EXPECT_EQ(w.m.tags(), std::vector<std::string>{kSid + "-wait-uac"});

    // Back to asking the remote user: the fields' text is not sent.
    dialog::showRequestElevationDialog(kSid, w.m);
    w.find<QRadioButton>("elevationLogonRadio")->click();
    w.d.run();
    w.type("elevationUsernameEdit", "x");
    w.find<QRadioButton>("elevationAskRadio")->click();
    w.d.run();
    w.click("OK");
    EXPECT_EQ(w.core->calls.back(), "session_elevate_direct");
}

// The two ways are exclusive radios: a press on the chosen one keeps it
// chosen; the logon way's tip box carries its information icon.
TEST(SessionDialogs, RequestElevationRadiosStayChosenAndTheTipHasItsIcon) {
    SessionDialogWindow w;
    dialog::showRequestElevationDialog(kSid, w.m);
    for (const char* chosen : {"elevationAskRadio", "elevationLogonRadio"}) {
        SCOPED_TRACE(chosen);
        w.find<QRadioButton>(chosen)->click();
        w.d.run();
        w.find<QRadioButton>(chosen)->click();  // again on the chosen one
        w.d.run();
        const bool logon = std::string(chosen) == "elevationLogonRadio";
        EXPECT_EQ(w.find<QRadioButton>("elevationAskRadio")->isChecked(), !logon);
        EXPECT_EQ(w.find<QRadioButton>("elevationLogonRadio")->isChecked(), logon);
        EXPECT_EQ(w.find<QLineEdit>("elevationUsernameEdit") != nullptr, logon);
    }
    auto* icon = w.find<dialog_icons::GlyphLabel>("elevationTipIcon");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->glyph(), dialog_icons::Glyph::info);
    EXPECT_FALSE(icon->pixmap().isNull());
    w.click("OK");
    EXPECT_EQ(w.m.tags(), std::vector<std::string>{kSid + "-request-elevation"}) << "empty user name: stays open";
}

TEST(SessionDialogs, ElevationErrorWithoutPermissionHasNoRetryButEnterStillRetries) {
    SessionDialogWindow w;
    dialog::showElevationError(kSid, "elevation-error", "Elevation Error", "No permission", w.m);
    EXPECT_EQ(w.button("Retry"), nullptr);
    ASSERT_NE(w.button("Cancel"), nullptr);
    w.key(Qt::Key_Return);
    EXPECT_EQ(w.m.tags(), std::vector<std::string>{kSid + "-request-elevation"});
    dialog::showElevationError(kSid, "elevation-error", "Elevation Error", "Failed", w.m);
    EXPECT_NE(w.button("Retry"), nullptr);
}

// A second error box of the same session takes the tag; the first one stays
// on screen and still closes by its own Cancel.
TEST(SessionDialogs, ASecondElevationErrorBoxLeavesTheFirstOnScreen) {
    SessionDialogWindow w;
    dialog::showElevationError(kSid, "elevation-error", "Elevation Error", "Failed", w.m);
    QPointer<QWidget> first = w.top();
    ASSERT_TRUE(first);
    auto* firstCancel = first->findChild<QPushButton*>("dialogButton:Cancel");
    ASSERT_NE(firstCancel, nullptr);
    dialog::showElevationError(kSid, "elevation-error", "Elevation Error", "Failed again", w.m);
    QPointer<QWidget> second = w.top();
    ASSERT_NE(first.data(), second.data());
    EXPECT_TRUE(first && first->isVisible());
    EXPECT_EQ(w.m.tags(), std::vector<std::string>{kSid + "-elevation-error"});
    w.click("Cancel");  // the newer box, reached by the tag
    EXPECT_TRUE(w.m.tags().empty());
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    firstCancel->click();
    w.d.run();
    EXPECT_TRUE(!first || !first->isVisible());
}

TEST(SessionDialogs, WindowsSessionsChoiceAndTheWayOutOfAnEmptyList) {
    SessionDialogWindow w;
    dialog::showWindowsSessionsDialog("Multiple Windows sessions found", "Pick", w.m, kSid,
                                      R"([{"sid":"1","name":"Console"},{"sid":"2","name":"RDP alice"}])");
    auto* combo = w.find<QComboBox>("windowsSessionsCombo");
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentText(), "Console");
    combo->setCurrentIndex(1);
    EXPECT_EQ(w.button("Cancel"), nullptr);
    w.key(Qt::Key_Return);  // no key action
    EXPECT_TRUE(w.core->calls.empty());
    w.click("Connect");
    EXPECT_EQ(w.core->calls, std::vector<std::string>{"session_send_selected_session_id 2"});

    for (const char* text : {"[]", "not json"}) {
        SessionDialogWindow e;
        dialog::showWindowsSessionsDialog("Multiple Windows sessions found", "Pick", e.m, kSid, text);
        EXPECT_EQ(e.find<QComboBox>("windowsSessionsCombo"), nullptr) << text;
        EXPECT_FALSE(e.button("Connect")->isEnabled()) << text;
        e.click("Cancel");
        EXPECT_TRUE(e.tabClosed()) << text;
    }
}

TEST(SessionDialogs, LeavingAPageAsksForThePendingNoteOrConfirmsTheClose) {
    for (bool pending : {false, true}) {
        SessionDialogWindow w;
        w.d.e.core().answers["main_get_local_option allow-ask-for-note"] = "Y";
        w.core->auditServer = "http://api.example/api/audit/conn";
        w.core->auditGuid = pending ? "g-1" : "";
        auto session = std::make_shared<FFI>(w.d.context(), kSid);
        ui_engine::spawn(dialog::clientClose(kSid, session));
        w.d.run();
        auto& m = *session->dialogManager;
        ASSERT_EQ(m.tags().size(), 1u) << pending;
        QWidget* box = m.dialogOf(m.tags().back());
        EXPECT_EQ(box->objectName() == "connEndAuditDialog", pending);
        EXPECT_EQ(box->findChild<QPlainTextEdit*>("noteField") != nullptr, pending);
        if (!pending) continue;
        // OK with an empty note sends nothing, stores the option and closes the tab.
        box->findChild<QPushButton*>("dialogButton:OK")->click();
        for (int i = 0; i < 5; ++i) w.d.run();
        EXPECT_TRUE(w.tabClosed());
        const auto& log = w.d.e.core().log;
        EXPECT_NE(std::find(log.begin(), log.end(), "main_set_local_option allow-ask-for-note=Y"), log.end());
    }
}

// Cancel shows the close icon and OK the done icon; the password dialog's
// title has the password icon.
TEST(SessionDialogs, CancelAndOkShowTheirIconsAndThePasswordTitleItsIcon) {
    using dialog_icons::Glyph;
    struct Case {
        const char* what;
        std::function<void(OverlayDialogManager&)> open;
        bool cancel;
        std::optional<Glyph> title;
    };
    const std::vector<Case> cases = {
        {"password", [](OverlayDialogManager& m) { dialog::enterPasswordDialog(kSid, m); }, true, Glyph::password},
        {"os login", [](OverlayDialogManager& m) { dialog::enterUserLoginDialog(kSid, m, false); }, true, Glyph::password},
        {"elevation", [](OverlayDialogManager& m) { dialog::showRequestElevationDialog(kSid, m); }, true, std::nullopt},
        {"wait uac", [](OverlayDialogManager& m) { dialog::showWaitUacDialog(kSid, m, "wait-uac"); }, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SessionDialogWindow w;
        c.open(w.m);
        ASSERT_NE(w.top(), nullptr) << c.what;
        EXPECT_TRUE(testing::buttonShows(w.button("OK"), Glyph::done, Qt::white)) << c.what;
        if (c.cancel) {
            EXPECT_TRUE(testing::buttonShows(w.button("Cancel"), Glyph::close, MyTheme::lightPrimary())) << c.what;
        }
        EXPECT_EQ(testing::titleGlyph(w.top()), c.title) << c.what;
    }
}

// A tab's page holding its session, as a terminal tab holds its peer's
// shared one under a registry tag that is not the tab's key.
class SessionTabPage final : public TabPage {
public:
    explicit SessionTabPage(std::shared_ptr<FFI> session) : session_(std::move(session)) {}
    std::shared_ptr<FFI> ffi() const override { return session_; }

private:
    std::shared_ptr<FFI> session_;
};

TEST(SessionDialogs, ClosingATabAsksForTheNoteOfItsPagesSession) {
    struct Case {
        std::string key;
        bool pageHasSession;
        bool asked;
    };
    const Case cases[] = {{"123456789_2", true, true}, {"123_45_6", true, true}, {"987654321", true, true},
                          {"123456789_3", false, false}};
    for (const Case& c : cases) {
        SessionDialogWindow w;
        w.d.e.core().answers["main_get_local_option allow-ask-for-note"] = "Y";
        w.core->auditServer = "http://api.example/api/audit/conn";
        w.core->auditGuid = "g-1";
        auto session = std::make_shared<FFI>(w.d.context(), kSid);
        w.d.context().registry().put<FFI>(session, "terminal_123456789");
        TabInfo tab;
        tab.key = c.key;
        if (c.pageHasSession) tab.page = std::make_shared<SessionTabPage>(session);
        w.tabs->add(tab);
        auto answer = ui_engine::spawn(dialog::desktopTryShowTabAuditDialogCloseCancelled(w.d.context(), c.key, w.tabs));
        w.d.run();
        auto& m = *session->dialogManager;
        ASSERT_EQ(m.tags().size(), c.asked ? 1u : 0u) << c.key;
        if (!c.asked) {
            ASSERT_TRUE(answer->has_value());
            EXPECT_FALSE(**answer) << c.key;
            continue;
        }
        EXPECT_EQ(m.dialogOf(m.tags().back())->objectName(), "connEndAuditDialog") << c.key;
        m.dialogOf(m.tags().back())->findChild<QPushButton*>("dialogButton:Cancel")->click();
        for (int i = 0; i < 3; ++i) w.d.run();
        ASSERT_TRUE(answer->has_value()) << c.key;
        EXPECT_TRUE(**answer) << c.key;  // cancelled: the tab stays
    }
}

}  // namespace
}  // namespace app
