// Texts from outside (a peer, a server, a file name) full of markup show as
// themselves wherever they are shown: no colour of theirs, no picture they
// name loaded. Plus the helpers that make them so.

#include <functional>
#include <memory>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolTip>
#include <QWindow>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/dialog_manager.h"
#include "common/msg_box.h"
#include "common/plain_text.h"
#include "common/widgets/address_book.h"
#include "common/widgets/address_book_tag.h"
#include "common/widgets/oidc_auth_status.h"
#include "desktop/pages/desktop_setting_page.h"
#include "common/widgets/login.h"
#include "common/widgets/my_group.h"
#include "common/widgets/session_notices.h"
#include "common/widgets/trusted_devices_dialog.h"
#include "desktop/widgets/popup_menu.h"
#include "fake_account_core.h"
#include "fake_dialog_core.h"
#include "fake_peer_tab_core.h"
#include "models/ab_books.h"
#include "models/ab_model.h"
#include "models/group_model.h"
#include "models/user_model.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

using json = nlohmann::json;

// The picture a text names, in a colour nothing of the UI has.
constexpr QRgb kMarked = 0xFFFF00FF;

int markedPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            n += qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) > 200 ? 1 : 0;
        }
    return n;
}

// The text a label draws: its own text, unless it reads it as markup.
QString drawnText(const QLabel* label) {
    const Qt::TextFormat f = label->textFormat();
    const bool rich = f == Qt::RichText || (f == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (!rich) return label->text();
    QTextDocument doc;
    doc.setHtml(label->text());
    return doc.toPlainText();
}

// What shows while the tooltip `tip` is up.
QLabel* shownToolTip(const QString& tip) {
    QToolTip::showText(QPoint(300, 300), tip);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "qtooltip_label" && w->isVisible()) return qobject_cast<QLabel*>(w);
    return nullptr;
}

struct OutsideText : ::testing::Test {
    testing::DialogEngine d;  // its window is the engine's root
    std::shared_ptr<testing::FakeAccountCore> account = std::make_shared<testing::FakeAccountCore>();
    std::shared_ptr<testing::FakePeerTabCore> peerCore = std::make_shared<testing::FakePeerTabCore>();
    std::shared_ptr<FFI> ffi;
    QTemporaryDir dir;
    QString text;  // what the peer or server sent

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QImage picture(24, 24, QImage::Format_ARGB32);
        picture.fill(kMarked);
        const QString file = dir.filePath("picture.png");
        ASSERT_TRUE(picture.save(file));
        text = "<font color=#ff00ff>Ann</font><img src=\"" + file + "\"> & Co [*]";
        said(text);
        d.context().registry().put<AccountCore>(account, {}, true);
        d.context().registry().put<PeerTabCore>(peerCore, {}, true);
        ffi = std::make_shared<FFI>(d.context());
        d.context().registry().put<FFI>(ffi, {}, true);
    }
    // The core has no translation of `t`: it comes back as it went.
    void said(const QString& t) { d.e.core().answers["translate " + t.toStdString()] = t.toStdString(); }
    std::string raw() const { return text.toStdString(); }
    // Every label under `root` that holds the text.
    std::vector<QLabel*> holding(QWidget* root) const {
        std::vector<QLabel*> out;
        for (auto* l : root->findChildren<QLabel*>())
            if (l->text().contains(text)) out.push_back(l);
        return out;
    }
    void settle() {
        for (int i = 0; i < 4; ++i) d.run();
    }
    void expectShowsItself(QLabel* label, const std::string& what) const {
        ASSERT_NE(label, nullptr) << what;
        EXPECT_TRUE(drawnText(label).contains(text)) << what << " draws: " << drawnText(label).toStdString();
        label->resize(label->sizeHint().expandedTo(QSize(60, 24)));
        EXPECT_EQ(markedPixels(label->grab().toImage()), 0) << what << ": its colour or its picture is drawn";
    }
};

// Where a text from outside is shown: the labels that hold it and the
// tooltips it is in.
struct Shown {
    std::vector<QLabel*> labels;
    std::vector<QString> toolTips;
    std::size_t atLeast = 1;  // labels expected
};

TEST_F(OutsideText, EveryWidgetShowsTheTextItself) {
    OverlayDialogManager dialogs(d.context());
    dialogs.setOverlayState(OverlayKeyState(d.window.get()));
    std::vector<std::unique_ptr<QWidget>> kept;
    auto keep = [&kept](QWidget* w) {
        kept.emplace_back(w);
        w->resize(600, 400);
        w->show();
        return w;
    };
    auto book = [this](const std::string& name) {
        AbProfile profile;
        profile.name = name;
        return std::make_shared<Ab>(d.context(), *ffi->abModel, profile, name == kPersonalAbName);
    };
    struct Case {
        const char* what;
        std::function<Shown()> show;
    };
    const Case cases[] = {
        {"message box from the peer: title and text",
         [&] {
             common::msgBox("sid", "error", raw(), raw(), "", dialogs);
             settle();
             QWidget* box = dialogs.dialogOf(common::msgBoxTag("sid", "error", raw(), raw(), ""));
             return box ? Shown{holding(box), {}, 2} : Shown{};
         }},
        {"message box text with a link",
         [&] {
             const QString linked = text + " https://kestrova.example/help";
             said(linked);
             return Shown{{common::createDialogContent(d.context(), linked.toStdString())}, {}};
         }},
        {"toast",
         [&] {
             common::showToast(d.context(), raw());
             return Shown{{d.window->findChild<QLabel*>("toast")}, {}};
         }},
        {"session toast event",
         [&] {
             showTextToast(d.context(), raw(), false, 2000);
             return Shown{{d.window->findChild<QLabel*>("sessionToast")}, {}};
         }},
        {"trusted-device rows",
         [&] {
             auto state = std::make_shared<dialog::TrustedDevicesState>();
             state->devices.update([&](auto& list) { list = {TrustedDevice{{1}, 1, 0, raw(), raw(), raw()}}; });
             QWidget* table = keep(dialog::trustedDevicesTable(d.context(), state));
             settle();
             return Shown{holding(table), {}, 3};
         }},
        {"pop-up menu entries",
         [&] {
             MenuContext menu = MenuContext::of(d.context(), d.window.get());
             MenuEntries entries{
                 std::make_shared<MenuEntryButton>(MenuEntryButton::textLabel(raw()), [] {}),
                 std::make_shared<MenuEntrySubMenu>(raw(), MenuEntries{}),
                 std::make_shared<MenuEntrySwitchSync>([](bool) -> QCoro::Task<> { co_return; }, observableBool(false), raw()),
             };
             QWidget* shown = keep(new PopupMenu(buildMenuItems(entries, menu, {})));
             return Shown{holding(shown), {}, 3};
         }},
        {"device-group tab: the server's network error",
         [&] {
             ffi->userModel->userName.set("ann");
             ffi->userModel->networkError.set(raw());
             QWidget* tab = keep(new MyGroup(d.context()));
             settle();
             return Shown{holding(tab), {}};
         }},
        {"device-group tab: the server's pull error",
         [&] {
             ffi->userModel->userName.set("ann");
             ffi->userModel->networkError.set("");
             ffi->groupModel->groupPullError.set(raw());
             QWidget* tab = keep(new MyGroup(d.context()));
             settle();
             return Shown{holding(tab), {}};
         }},
        {"address-book tab: the server's network error",
         [&] {
             ffi->userModel->userName.set("ann");
             ffi->userModel->networkError.set(raw());
             QWidget* tab = keep(new AddressBook(d.context()));
             settle();
             return Shown{holding(tab), {}};
         }},
        {"address-book tab: the server's pull error and book name",
         [&] {
             ffi->userModel->userName.set("ann");
             ffi->userModel->networkError.set("");
             auto& ab = *ffi->abModel;
             ab.addressbooks.set({{kPersonalAbName, book(kPersonalAbName)}, {raw(), book(raw())}});
             ab.currentName.set(raw());
             ab.listPullError.set(raw());
             QWidget* tab = keep(new AddressBook(d.context()));
             settle();
             std::vector<QString> tips;
             for (auto* w : tab->findChildren<QWidget*>())
                 if (w->toolTip().contains(text.toHtmlEscaped()) || w->toolTip().contains(text)) tips.push_back(w->toolTip());
             auto* dropdown = tab->findChild<QPushButton*>("abBookDropdown");
             if (dropdown) tips.push_back(dropdown->toolTip());
             return Shown{holding(tab), tips};
         }},
        {"login dialog: the server's refusal",
         [&] {
             auto reply = [&](const std::string& path, int status, const std::string& body) {
                 account->httpStatus[account->apiServer + path] = {
                     json{{"status_code", status}, {"headers", json::object()}, {"body", body}}.dump()};
             };
             reply("/api/login-options", 200, "[]");
             reply("/api/login", 401, json{{"error", raw()}}.dump());
             UserModel user(d.context(), &dialogs);
             ui_engine::spawn(loginDialog(user, dialogs));
             settle();
             QWidget* login = d.window->findChild<QWidget*>("loginDialog");
             if (!login) return Shown{};
             login->findChild<QLineEdit*>("usernameEdit")->setText("ann");
             login->findChild<QLineEdit*>("passwordEdit")->setText("x");
             login->findChild<QPushButton*>("loginButton")->click();
             settle();
             Shown shown{holding(login), {}};
             for (QLabel* l : shown.labels) l->setParent(nullptr), kept.emplace_back(l);  // outlive the dialog
             dialogs.dismissAll();
             settle();
             return shown;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Shown shown = c.show();
        ASSERT_GE(shown.labels.size(), shown.atLeast) << c.what << ": the text is not shown where it should be";
        for (QLabel* label : shown.labels) expectShowsItself(label, c.what);
        for (const QString& tip : shown.toolTips) expectShowsItself(shownToolTip(tip), std::string(c.what) + " (tooltip)");
        QToolTip::hideText();
        kept.clear();
        settle();
    }
}

// What a button draws of its text: Qt's mnemonic marks taken out ("&&" is one
// '&', "&x" an underlined x).
QString drawnButtonText(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

TEST_F(OutsideText, ButtonsShowEveryAmpersandOfOutsideTextAndMakeNoShortcut) {
    struct Case {
        const char* what;
        QString shown;  // the outside text as it must be seen
        std::function<QAbstractButton*(QWidget* window)> make;
    };
    std::vector<common::AddressBookTag*> chips;
    const Case cases[] = {
        {"address-book tag chip", "[*]&b",
         [&](QWidget* window) -> QAbstractButton* {
             common::AddressBookTag::Options o;
             o.name = "[*]&b";
             auto* chip = new common::AddressBookTag(d.context(), std::move(o), window);
             chips.push_back(chip);
             return chip;
         }},
        {"sign-in link of the server", "https://id.example/?a=1&b=2",
         [&](QWidget* window) -> QAbstractButton* {
             auto* fallback = new OidcAuthFallback(d.context(), {}, window);
             fallback->setUrl("https://id.example/?a=1&b=2");
             return fallback->linkButton();
         }},
        {"settings button with the account's name", "Logout (a&b)",
         [&](QWidget* window) -> QAbstractButton* {
             said("Logout (a&b)");
             return new settings::Button(d.context(), "Logout (a&b)", {}, true, {}, window);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        window.resize(500, 200);
        QAbstractButton* button = c.make(&window);
        ASSERT_NE(button, nullptr);
        int clicks = 0;
        QObject::connect(button, &QAbstractButton::clicked, [&clicks] { ++clicks; });
        window.show();
        QApplication::setActiveWindow(&window);
        EXPECT_EQ(drawnButtonText(button->text()).toStdString(), c.shown.toStdString());
        EXPECT_EQ(button->shortcut(), QKeySequence()) << "a '&' of the text made a shortcut";
        QTest::keyClick(&window, Qt::Key_B, Qt::AltModifier);
        EXPECT_EQ(clicks, 0) << "Alt+B pressed the button";
    }
}

TEST(PlainText, HelpersKeepEveryCharacterOfTheText) {
    testing::qtApp();
    const QString text = "<b>A</b> & B [*]";
    QLabel* label = common::plainLabel(text);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(drawnText(label), text);
    delete label;

    // Tooltips: one that looks like markup is escaped, any other kept as it is.
    QTextDocument doc;
    doc.setHtml(common::plainToolTip(text));
    EXPECT_EQ(doc.toPlainText(), text);
    EXPECT_EQ(common::plainToolTip(QString("two\nlines & more")), "two\nlines & more");

    // '&' marks a mnemonic in a button, "[*]" the modified mark in a title.
    QPushButton button(common::plainButtonText("Tom & Jerry"));
    EXPECT_EQ(button.shortcut(), QKeySequence());
    QWidget window;
    window.setWindowTitle(common::plainWindowTitle("Desk [*] [*][*]"));
    window.setWindowModified(true);
    window.show();
    ASSERT_NE(window.windowHandle(), nullptr);
    EXPECT_EQ(window.windowHandle()->title(), "Desk [*] [*][*]");
}

TEST(PlainText, LinksAreMadeFromThePlainTextAndTheRestIsEscaped) {
    testing::qtApp();
    const std::regex links(R"((https?://[^\s]+))");
    const QString html = common::linkedRichText("<i>see</i>\n  https://a.example/x?b=1&c=\"2\". Then", links, "color: blue;");
    QTextDocument doc;
    doc.setHtml(html);
    EXPECT_EQ(doc.toPlainText(), "<i>see</i>\n  https://a.example/x?b=1&c=\"2\". Then");
    EXPECT_TRUE(html.contains("href=\"https://a.example/x?b=1&amp;c=&quot;2&quot;.\"")) << html.toStdString();
    EXPECT_EQ(html.count("<a "), 1);
}

}  // namespace
}  // namespace app
