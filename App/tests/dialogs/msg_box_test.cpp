#include "common/msg_box.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "common/count_down_button.h"
#include "common/dialog_manager.h"
#include "common/desktop_tab_controller.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/network_error.h"
#include "models/user_model.h"
#include "common/theme.h"
#include "fake_dialog_core.h"
#include "../qt_app.h"

namespace app {
namespace {

using common::MsgBoxIconKind;
using testing::DialogEngine;

const std::string kSid = "6f9b2f0e-1c1f-4c59-9a53-7a4b0f0d2c11";

// A window with one session tab, so that closing the connection is visible.
struct MsgBoxWindow {
    DialogEngine d;
    std::shared_ptr<DesktopTabController> tabs;
    OverlayDialogManager m{d.context()};

    explicit MsgBoxWindow(DesktopType role = DesktopType::remote) {
        d.context().values().desktopType = role;
        tabs = std::make_shared<DesktopTabController>(DesktopTabType::remoteScreen, d.e.process->scheduler);
        TabInfo tab;
        tab.key = "123456789";
        tabs->add(tab);
        d.context().registry().put<DesktopTabController>(tabs);
    }
    std::string tagOf(const std::string& type, const std::string& title = "T", const std::string& text = "x",
                      const std::string& link = "") {
        return common::msgBoxTag(kSid, type, title, text, link);
    }
    // The buttons of the box, left to right, by their label keys.
    std::vector<std::string> buttons(const std::string& tag) {
        std::vector<std::string> out;
        QWidget* dialog = m.dialogOf(tag);
        if (!dialog) return out;
        auto all = dialog->findChildren<QPushButton*>();
        std::sort(all.begin(), all.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
        for (QPushButton* b : all) {
            QString name = b->objectName();
            out.push_back(name.mid(name.indexOf(':') + 1).toStdString());
        }
        return out;
    }
    QPushButton* button(const std::string& tag, const std::string& key) {
        for (auto* b : m.dialogOf(tag)->findChildren<QPushButton*>())
            if (b->objectName().endsWith(QString::fromStdString(":" + key))) return b;
        return nullptr;
    }
};

TEST(MsgBox, TypeGivesButtonsIconColourAndTheEffectOfOk) {
    struct Case {
        std::string type;
        std::vector<std::string> buttons;
        MsgBoxIconKind icon;
        QColor colour;
        bool okClosesTab;
    };
    const QColor red(0xf4, 0x43, 0x36), blue(0x21, 0x96, 0xf3), green(0x4c, 0xaf, 0x50), purple(0x9c, 0x27, 0xb0);
    const std::vector<Case> cases = {
        {"error", {"OK"}, MsgBoxIconKind::cancel, red, true},
        {"info", {"Cancel", "OK"}, MsgBoxIconKind::info, blue, true},
        {"custom-nook-nocancel-hasclose", {"Close"}, MsgBoxIconKind::none, blue, false},
        {"connecting", {"Cancel"}, MsgBoxIconKind::none, blue, false},
        {"restarting", {"OK"}, MsgBoxIconKind::none, blue, true},
        {"success", {"Cancel"}, MsgBoxIconKind::checkCircle, green, false},
        {"re-input-password", {"Cancel", "OK"}, MsgBoxIconKind::cancel, red, true},
        {"input-password", {"Cancel", "OK"}, MsgBoxIconKind::none, purple, true},
        {"error-info", {"OK"}, MsgBoxIconKind::info, red, true},
        {"custom-nocancel", {"OK"}, MsgBoxIconKind::none, blue, false},
        {"wait-uac", {"Cancel", "OK"}, MsgBoxIconKind::hourglass, blue, true},
        {"on-uac", {"Cancel", "OK"}, MsgBoxIconKind::adminShield, blue, true},
        {"nocancel-hasclose-error", {"Close", "OK"}, MsgBoxIconKind::cancel, red, true},
        {"anything", {"Cancel", "OK"}, MsgBoxIconKind::none, blue, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        MsgBoxWindow w;
        common::msgBox(kSid, c.type, "T", "x", "", w.m);
        std::string tag = w.tagOf(c.type);
        ASSERT_TRUE(w.m.existing(tag));
        EXPECT_EQ(w.buttons(tag), c.buttons);
        EXPECT_EQ(common::msgboxIconKind(c.type), c.icon);
        EXPECT_EQ(common::msgboxColor(c.type), c.colour);
        EXPECT_EQ(w.m.dialogOf(tag)->findChild<QWidget*>("msgboxIconBlock") != nullptr, c.icon != MsgBoxIconKind::none);
        if (QPushButton* ok = w.button(tag, "OK")) {
            ok->click();
            EXPECT_FALSE(w.m.existing(tag));
            EXPECT_EQ(w.tabs->length(), c.okClosesTab ? 0 : 1);
        }
    }
}

// Only Cancel is outlined; OK, Close, JumpLink and Reconnect's count-down
// aside, the filled look is the theme's raised one in both themes.
TEST(MsgBox, OnlyCancelIsOutlinedInBothThemes) {
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        SCOPED_TRACE(themeModeName(mode));
        MsgBoxWindow w;
        MyTheme::apply(w.d.window.get(), mode);
        const auto& theme = MyTheme::data(mode);
        common::msgBox(kSid, "custom-nook-nocancel-hasclose-error", "T", "x", "https://example.org", w.m);
        w.d.run();
        const std::string linked = w.tagOf("custom-nook-nocancel-hasclose-error", "T", "x", "https://example.org");
        EXPECT_EQ(w.buttons(linked), (std::vector<std::string>{"JumpLink", "Close"}));
        EXPECT_EQ(testing::buttonFill(w.button(linked, "JumpLink")), theme.raisedBackground);
        EXPECT_EQ(testing::buttonFill(w.button(linked, "Close")), theme.raisedBackground);
        common::msgBox(kSid, "info", "T", "x", "", w.m);
        w.d.run();
        EXPECT_EQ(testing::buttonFill(w.button(w.tagOf("info"), "Cancel")), theme.outlinedBackground);
        EXPECT_EQ(testing::buttonFill(w.button(w.tagOf("info"), "OK")), theme.raisedBackground);
        MyTheme::apply(w.d.window.get(), ThemeMode::light);
    }
}

TEST(MsgBox, OkInAPortForwardWindowOnlyClosesTheBoxAndOnSubmitReplacesTheClose) {
    {
        MsgBoxWindow w(DesktopType::portForward);
        common::msgBox(kSid, "error", "T", "x", "", w.m);
        w.button(w.tagOf("error"), "OK")->click();
        EXPECT_EQ(w.tabs->length(), 1);
    }
    MsgBoxWindow w;
    int submits = 0;
    common::MsgBoxOptions o;
    o.onSubmit = [&] { ++submits; };
    common::msgBox(kSid, "error", "T", "x", "", w.m, o);
    QTest::keyClick(w.m.dialogOf(w.tagOf("error")), Qt::Key_Return);  // Enter submits too
    EXPECT_EQ(submits, 1);
    EXPECT_EQ(w.tabs->length(), 1);
    EXPECT_TRUE(w.m.tags().empty());
}

TEST(MsgBox, ReconnectNeedsItsTimeoutAndTheConnectionErrorTitleAndRunsOnce) {
    MsgBoxWindow w;
    std::vector<std::string> reconnects;
    common::MsgBoxOptions o;
    o.reconnect = [&](OverlayDialogManager&, const std::string& sid, bool forceRelay) {
        reconnects.push_back(sid + (forceRelay ? " relay" : ""));
    };
    common::msgBox(kSid, "error", "Connection Error", "x", "", w.m, o);
    EXPECT_EQ(w.buttons(w.tagOf("error", "Connection Error")), std::vector<std::string>{"OK"});
    o.reconnectTimeout = 3;
    common::msgBox(kSid, "error", "Other", "x", "", w.m, o);
    EXPECT_EQ(w.buttons(w.tagOf("error", "Other")), std::vector<std::string>{"OK"});
    common::msgBox(kSid, "error", "Connection Error", "x", "https://example.org/help", w.m, o);
    std::string tag = w.tagOf("error", "Connection Error", "x", "https://example.org/help");
    EXPECT_EQ(w.buttons(tag), (std::vector<std::string>{"JumpLink", "Reconnect", "OK"}));
    auto* reconnect = static_cast<CountDownButton*>(w.button(tag, "Reconnect"));
    EXPECT_EQ(reconnect->text(), "<Reconnect> (3s)");
    w.d.advance(std::chrono::seconds(5));  // reaching zero presses nothing
    EXPECT_TRUE(reconnects.empty());
    EXPECT_EQ(reconnect->text(), "<Reconnect> (0s)");
    reconnect->click();
    reconnect->click();
    EXPECT_EQ(reconnects, std::vector<std::string>{kSid});
    EXPECT_FALSE(reconnect->isEnabled());
    w.button(tag, "JumpLink")->click();
    EXPECT_EQ(w.d.e.process->urlLauncher.opened, std::vector<std::string>{"https://example.org/help"});
}

TEST(MsgBox, SubmitTimeoutPressesOkOneSecondAfterTheCountReachedZero) {
    MsgBoxWindow w;
    common::MsgBoxOptions o;
    o.submitTimeout = 5;
    common::msgBox(kSid, "error", "T", "x", "", w.m, o);
    auto* ok = static_cast<CountDownButton*>(w.button(w.tagOf("error"), "OK"));
    EXPECT_EQ(ok->text(), "<OK> (5s)");
    w.d.advance(std::chrono::seconds(1));
    EXPECT_EQ(ok->text(), "<OK> (4s)");
    w.d.advance(std::chrono::seconds(4));
    EXPECT_EQ(ok->text(), "<OK> (0s)");
    EXPECT_EQ(w.tabs->length(), 1);
    w.d.advance(std::chrono::milliseconds(999));
    EXPECT_EQ(w.tabs->length(), 1);
    w.d.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(w.m.tags().empty());
    EXPECT_EQ(w.tabs->length(), 0);
}

TEST(MsgBox, InsecureConnectionBoxContinuesOrDisconnectsThroughTheCore) {
    MsgBoxWindow w;
    common::msgBox(kSid, "insecure-connection-error", "T", "x", "", w.m);
    std::string tag = w.tagOf("insecure-connection-error");
    EXPECT_EQ(w.buttons(tag), (std::vector<std::string>{"Continue", "Disconnect"}));
    w.button(tag, "Continue")->click();
    w.d.run();
    EXPECT_TRUE(w.d.dialogs->called("session_set_common " + kSid + " Y"));
    EXPECT_EQ(w.tabs->length(), 1);
    EXPECT_TRUE(w.m.tags().empty());
    common::msgBox(kSid, "insecure-connection-error", "T", "x", "", w.m);
    QTest::keyClick(w.m.dialogOf(tag), Qt::Key_Escape);  // Esc disconnects as well
    w.d.run();
    EXPECT_TRUE(w.d.dialogs->called("session_set_common " + kSid + " N"));
    EXPECT_TRUE(w.m.tags().empty());
    EXPECT_EQ(w.tabs->length(), 0);
}

TEST(MsgBox, TextTranslationRules) {
    DialogEngine d;
    struct Case {
        std::string text, shown;
    };
    const std::vector<Case> cases = {
        {"Failed to connect: timeout: again", "<Failed to connect>: <timeout>: <again>"},
        {"config_tip more words", "<config_tip> <more words>"},
        {"config_tip", "<config_tip>"},
        {"Connection refused", "<Connection refused>"},
        {"Failed", "<Failed>"},
    };
    for (const Case& c : cases) EXPECT_EQ(common::msgboxText(d.context(), c.text), c.shown) << c.text;
}

TEST(MsgBox, LinksOpenOnlyHttpAddressesWithoutTrailingPunctuation) {
    DialogEngine d;
    EXPECT_EQ(common::dialogLinkTarget("https://example.org/a."), "https://example.org/a");
    EXPECT_EQ(common::dialogLinkTarget("http://example.org/x?y=1!?"), "http://example.org/x?y=1");
    EXPECT_EQ(common::dialogLinkTarget("httpx://example.org"), std::nullopt);
    EXPECT_EQ(common::dialogLinkTarget("http:///nohost"), std::nullopt);
    EXPECT_EQ(common::dialogLinkTarget("javascript:alert(1)"), std::nullopt);
    QLabel* label = common::createDialogContent(d.context(), "See https://example.org/help. Thanks");
    EXPECT_EQ(label->textFormat(), Qt::RichText);
    EXPECT_TRUE(label->text().contains(">https://example.org/help.</a>"));  // the full stop stays in the link text
    emit label->linkActivated("https://example.org/help.");
    EXPECT_EQ(d.e.process->urlLauncher.opened, std::vector<std::string>{"https://example.org/help"});
    QLabel* plain = common::createDialogContent(d.context(), "no <b>links</b>");
    EXPECT_EQ(plain->textFormat(), Qt::PlainText);
    delete label;
    delete plain;
    EXPECT_FALSE(common::openDialogLink(d.context(), "file:///etc/passwd"));
    EXPECT_EQ(d.e.process->urlLauncher.opened.size(), 1u);
}

TEST(MsgBox, ToastStaysThreeSecondsOverTheWindow) {
    DialogEngine d;
    common::showToast(d.context(), "Saved");
    auto* toast = d.window->findChild<QLabel*>("toast");
    ASSERT_NE(toast, nullptr);
    EXPECT_TRUE(toast->isVisible());
    EXPECT_EQ(toast->text(), "Saved");  // shown as given
    EXPECT_TRUE(toast->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_GT(toast->geometry().center().y(), d.window->height() * 3 / 4);
    d.advance(std::chrono::milliseconds(2999));
    EXPECT_TRUE(toast->isVisible());
    d.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(toast->isVisible());
    d.context().rootWidget = nullptr;
    common::showToast(d.context(), "nowhere");  // no window: nothing happens
}

TEST(MsgBox, AReplacingToastTakesThePlaceOfTheOneShown) {
    DialogEngine d;
    common::replaceToast(d.context(), "The local port 18096 cannot be used: Address already in use");
    common::replaceToast(d.context(), "The local port 18097 cannot be used: Address already in use");
    auto toasts = d.window->findChildren<QLabel*>("toast");
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_TRUE(toasts[0]->isVisible());
    EXPECT_EQ(toasts[0]->text(), "The local port 18097 cannot be used: Address already in use");
    int shown = 0;
    for (auto* label : d.window->findChildren<QLabel*>()) shown += label->isVisible() && label->text().startsWith("The local port");
    EXPECT_EQ(shown, 1) << "one notice at a time";
}

TEST(MsgBox, CommonBoxTakesACounterTagAndEscClosesIt) {
    DialogEngine d;
    OverlayDialogManager m(d.context());
    m.takeCounterTag();
    common::msgBoxCommon(m, "Title", new QLabel("body"), {common::dialogButton(d.context(), "OK", [] {})});
    ASSERT_EQ(m.tags(), std::vector<std::string>{"1"});
    auto* title = m.dialogOf("1")->findChild<QLabel*>("msgBoxCommonTitle");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "<Title>");
    // The frame's title, at 21 px in the theme's title padding: not a line of the content.
    EXPECT_EQ(title->font().pixelSize(), 21);
    auto* frame = qobject_cast<CustomAlertDialog*>(m.dialogOf("1"));
    if (!frame) frame = m.dialogOf("1")->findChild<CustomAlertDialog*>();
    ASSERT_TRUE(frame);
    frame->layout()->activate();
    EXPECT_FALSE(frame->findChild<QWidget*>("dialogContent")->isAncestorOf(title));
    const QMargins padding = MyTheme::dialogTitlePadding();
    EXPECT_EQ(title->mapTo(frame, QPoint(0, 0)), QPoint(padding.left(), padding.top()));
    QTest::keyClick(m.dialogOf("1"), Qt::Key_Escape);
    EXPECT_TRUE(m.tags().empty());
}

}  // namespace
// The peer lists' one network-error view: the tip unless the API server
// reported the failure, Retry, and the error red at 11 px and selectable.
TEST(NetWorkErrorWidget, TheTipOnlyForANetworkFailureAndASelectableErrorAtElevenPixels) {
    for (const bool fromServer : {false, true}) {
        DialogEngine d;
        UserModel user(d.context(), nullptr);
        user.networkError.set("User is disabled");
        user.errorFromServer.set(fromServer);
        std::unique_ptr<QWidget> view(netWorkErrorWidget(d.context(), user));
        view->ensurePolished();
        EXPECT_EQ(view->findChild<QLabel*>("networkErrorTip") != nullptr, !fromServer) << fromServer;
        ASSERT_NE(view->findChild<QPushButton*>("networkErrorRetry"), nullptr);
        auto* error = view->findChild<QLabel*>("networkErrorText");
        ASSERT_NE(error, nullptr);
        error->ensurePolished();
        EXPECT_EQ(error->text(), "User is disabled");
        EXPECT_EQ(error->textFormat(), Qt::PlainText);
        EXPECT_TRUE(error->textInteractionFlags() & Qt::TextSelectableByMouse);
        EXPECT_EQ(error->font().pixelSize(), 11);
        EXPECT_EQ(error->palette().color(QPalette::WindowText), QColor(Qt::red));
    }
}

}  // namespace app
