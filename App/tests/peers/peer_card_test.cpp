// What a card shows, its tag dots, the online dot's tooltip (on cards and
// suggestions), the menus of every kind and platform, the connect arguments,
// and the request-approval sub-menu.

#include <map>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <gtest/gtest.h>

#include "common/colored_toast.h"
#include "common/widgets/autocomplete.h"
#include "common/widgets/peer_card.h"
#include "common/widgets/peer_card_menu.h"
#include "common/widgets/request_approval_menu.h"
#include "desktop/widgets/material_mod_popup_menu.h"
#include "desktop/widgets/popup_menu.h"
#include "fake_peer_tab_core.h"
#include "models/ab_books.h"

namespace {

using namespace app;
using app::testing::PeerEngine;
using app::testing::itemWith;
using app::testing::peer;
using Tab = common::PeerTabIndex;
using A = PeerCardAction;

TEST(PeerCard, TitleAndUserHostTexts) {
    struct Case {
        std::string id, alias, user, host;
        bool hide;
        std::string title, userHost;
    };
    // The alias wins over the ID, and an ID without an alias is shown in groups of three digits.
    // The @ appears only between two non-empty parts, so a lone user or host stands by itself.
    // With hide set the user is dropped and the host stays.
    std::vector<Case> cases = {
        {"123456789", "", "ann", "desk", false, "123 456 789", "ann@desk"},
        {"123456789", "Office", "", "desk", false, "Office", "desk"},
        {"12", "", "ann", "", false, "12", "ann"},
        {"12", "", "", "", false, "12", ""},
        {"12", "", "ann", "desk", true, "12", "desk"},
    };
    for (const auto& c : cases) {
        auto p = peer(c.id, c.alias);
        p.username = c.user;
        p.hostname = c.host;
        EXPECT_EQ(peerTitle(p), c.title);
        EXPECT_EQ(peerUserHostText(p, c.hide), c.userHost);
    }
    auto a = peer("1", "", "Linux");
    // The top byte of the colour is its alpha, 0x7F. The colour itself is made from the ID
    // followed by the platform, "1Linux" here, so peers on the same platform can differ.
    EXPECT_EQ(platformTileColor(a) >> 24, 0x7Fu);
    EXPECT_EQ(platformTileColor(a), common::str2color("1Linux", 0x7F));
}

TEST(PeerCard, HideUsernameIsReadOnceAndNotesAndTagsFollowTheirRules) {
    // The option has to be set before the first read, as the answer is then kept for this context.
    PeerEngine e([](auto& core) { core.buildin["hide-username-on-card"] = "Y"; });
    EXPECT_TRUE(hideUsernameOnCard(e.context()));
    // Changing the option now must have no effect: the first answer stays, and the single recorded
    // call shows that the core isn't asked again.
    e.core->buildin["hide-username-on-card"] = "N";
    EXPECT_TRUE(hideUsernameOnCard(e.context()));
    EXPECT_EQ(e.core->callsStarting("main_get_buildin_option").size(), 1u);

    auto p = peer("1");
    p.note = "n";
    EXPECT_TRUE(showNote(Tab::ab, p));
    EXPECT_TRUE(showNote(Tab::group, p));
    EXPECT_FALSE(showNote(Tab::recent, p));
    // 30 tags exceed the limit of 25 that frontN keeps. The tooltip isn't cut, so t29, the last
    // one, still has to be in it.
    for (int i = 0; i < 30; ++i) p.tags.push_back("t" + std::to_string(i));
    EXPECT_EQ(frontN(peerTagNames(p)).size(), 25u);
    auto tip = peerTagsTooltip(e.context(), p);
    EXPECT_TRUE(tip.starts_with("Tags: t0, t1"));
    EXPECT_NE(tip.find("t29"), std::string::npos);
    EXPECT_EQ(peerTagsTooltip(e.context(), peer("2")), "");
}

TEST(PeerCard, TagDotsAreCrescentsWithTheFirstTagAFullDiscOnTop) {
    const double r = 4;
    auto paths = tagDotPaths(3, r);
    ASSERT_EQ(paths.size(), 3u);
    // Dot k is centred at (-k(r+1), r); the last one (leftmost) is whole.
    for (int k = 1; k <= 2; ++k) {
        // k counts from 1 and paths from 0. With r = 4 the dots are 5 apart, so the centres lie at
        // x = -5, -10 and -15, all at y = 4. The cut reaches just to the centre: for the first dot
        // x = -4.6 is still inside, while x = -6.2 is already gone.
        QPointF c(-k * (r + 1), r);
        auto& crescent = paths[static_cast<std::size_t>(k - 1)];
        EXPECT_TRUE(crescent.contains(c + QPointF(0.8 * r, 0))) << k;
        EXPECT_FALSE(crescent.contains(c + QPointF(-0.3 * r, 0))) << "the disc r to the left is cut out";
        EXPECT_FALSE(crescent.contains(c + QPointF(-0.9 * r, 0.2 * r)));
        EXPECT_TRUE(crescent.contains(c + QPointF(0.1 * r, 0.0)));
    }
    // The leftmost dot has no neighbour to make room for. Its centre and its left side, both
    // missing or cut in a crescent, are filled, and it is the full 2r = 8 wide.
    QPointF last(-3 * (r + 1), r);
    EXPECT_TRUE(paths[2].contains(last));
    EXPECT_TRUE(paths[2].contains(last + QPointF(-0.8 * r, 0)));
    EXPECT_NEAR(paths[2].boundingRect().width(), 2 * r, 0.01);
}

// Sends the move straight to the widget, so the real cursor stays where it is and can't disturb
// the test. No button is held, which makes it a hover; Qt drops such a move for a widget without
// mouse tracking, so the widget under test must have it on.
void movePointer(QWidget* w, QPoint at) {
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

TEST(PeerCard, TheOnlineDotSaysOnlineOrOfflineAfterASecond) {
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        bool online;
        std::optional<PeerUiType> look;  // none: a suggestion of the ID field
        const char* text;
    };
    const std::vector<Case> cases = {
        {"big tile, online", true, PeerUiType::grid, "En ligne"},
        {"small tile, offline", false, PeerUiType::tile, "Hors ligne"},
        {"list, online", true, PeerUiType::list, "En ligne"},
        {"suggestion, offline", false, std::nullopt, "Hors ligne"},
    };
    // Each case gets its own engine, so its clock and its waiting tips start afresh.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeerEngine e;
        // French answers prove that the tip goes through the translation; an English text written
        // into the widget would fail.
        e.engine.process->presetAnswers["translate Online"] = "En ligne";
        e.engine.process->presetAnswers["translate Offline"] = "Hors ligne";
        ui_engine::spawn(e.context().platformFFI().init("main"));
        e.run();
        auto p = peer("123456789");
        p.online = c.online;
        p.tags = {"office"};
        std::unique_ptr<QWidget> w;
        QRect dot;
        if (c.look) {
            auto card = std::make_unique<PeerCard>(e.context(), p, Tab::recent, *c.look);
            // The size is set before the dot's rectangle is read, so the pointer goes to where the
            // dot is drawn at that size. The rectangle also has to be taken before the move into
            // w, since a plain QWidget pointer no longer offers it.
            card->resize(*c.look == PeerUiType::grid ? 220 : 280, *c.look == PeerUiType::grid ? 140 : 48);
            dot = card->onlineDotRect();
            w = std::move(card);
        } else {
            auto tile = std::make_unique<AutocompletePeerTile>(e.context(), p, [] {});
            tile->resize(280, AutocompletePeerTile::kHeight);
            dot = tile->onlineDotRect();
            w = std::move(tile);
        }
        w->show();
        movePointer(w.get(), dot.center());
        // 999 ms and then 1 ms more fix the delay at exactly one second. The clock is the manual
        // one, so this takes no real time.
        e.scheduler().advance(999ms);
        EXPECT_FALSE(QToolTip::isVisible()) << "a tip before the pointer rested 1 s";
        e.scheduler().advance(1ms);
        EXPECT_TRUE(QToolTip::isVisible());
        EXPECT_EQ(QToolTip::text().toStdString(), c.text);
        // Off the dot the tip goes; the tags tooltip belongs to the rest of the card.
        movePointer(w.get(), QPoint(w->width() / 2, 4));
        // Qt hides a tip with a timer of its own that runs on real time, so the event loop has to
        // turn here while the manual clock stands still. The 2 s that follow on the manual clock
        // show that no tip comes back.
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 1000));
        e.scheduler().advance(2s);
        EXPECT_FALSE(QToolTip::isVisible());
    }
}

// The user/host line of both looks, and a big tile's note, carry their whole
// text as a tooltip once the pointer rests on them 1 s; an empty line none.
TEST(PeerCard, TheUserHostLineAndTheBigTilesNoteShowTheirTextAfterASecond) {
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        PeerUiType look;
        Tab tab;
        std::string user, host, note;
        bool onNote;  // rest on the note, else on the user/host line
        const char* text;  // none: no tip
    };
    const std::string longHost(60, 'h');
    const std::vector<Case> cases = {
        {"big tile", PeerUiType::grid, Tab::recent, "ann", longHost, "", false, nullptr},
        {"small tile", PeerUiType::tile, Tab::recent, "ann", "desk", "", false, "ann@desk"},
        {"list", PeerUiType::list, Tab::ab, "", "desk", "a note", false, "desk"},
        {"big tile's note", PeerUiType::grid, Tab::ab, "ann", "desk", "<b>bold</b> note", true, "<b>bold</b> note"},
        {"small tile's note", PeerUiType::tile, Tab::ab, "ann", "desk", "a note", true, ""},
        {"empty line", PeerUiType::tile, Tab::recent, "", "", "", false, ""},
    };
    // "ann@" and 60 letters make 64 characters; the tip has to carry them in full, however much of
    // them the 220 pixel wide tile can show.
    const std::string bigTileText = "ann@" + longHost;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeerEngine e;
        ui_engine::spawn(e.context().platformFFI().init("main"));
        e.run();
        auto p = peer("123456789");
        p.username = c.user;
        p.hostname = c.host;
        p.note = c.note;
        const bool grid = c.look == PeerUiType::grid;
        PeerCard card(e.context(), p, c.tab, c.look);
        card.resize(grid ? 220 : 280, grid ? 140 : 48);
        card.show();
        const QRect area = c.onNote ? card.noteRect() : card.userHostRect();
        // The rows that expect no tip need a real area as well. With an empty rectangle the
        // pointer would rest elsewhere, and the missing tip would prove nothing.
        ASSERT_FALSE(area.isEmpty());
        movePointer(&card, area.center());
        e.scheduler().advance(999ms);
        EXPECT_FALSE(QToolTip::isVisible()) << "a tip before the pointer rested 1 s";
        e.scheduler().advance(1ms);
        // A null text in the table stands for bigTileText, and an empty one means that no tip may
        // appear.
        const std::string want = c.text ? c.text : bigTileText;
        EXPECT_EQ(QToolTip::isVisible(), !want.empty());
        if (!want.empty()) {
            // Shown as the plain text it is, not as markup.
            QTextDocument shown;
            // The tip is read as QToolTip would show it: if Qt takes it for rich text it is laid
            // out, and the visible characters are compared. A note passed on unescaped would come
            // out as "bold note" without its tags and fail against "<b>bold</b> note".
            shown.setHtml(QToolTip::text());
            EXPECT_EQ(Qt::mightBeRichText(QToolTip::text()) ? shown.toPlainText().toStdString() : QToolTip::text().toStdString(), want);
        }
        movePointer(&card, QPoint(card.width() / 2, 2));
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 1000));
    }
}

// The entries at the head of each peer menu, in menu order. Windows alone adds the administrator
// terminal, and Android alone lacks TCP tunnelling: Linux gives eight entries with the divider,
// Windows nine, Android seven.
std::vector<A> connectPart(const std::string& platform) {
    std::vector<A> out{A::connect, A::transferFile, A::viewCamera, A::terminal};
    if (platform == "Windows") out.push_back(A::terminalRunAsAdmin);
    if (platform != "Android") out.push_back(A::tcpTunneling);
    out.insert(out.end(), {A::divider, A::requestApproval, A::forceAlwaysRelay});
    return out;
}

TEST(PeerCardMenu, EntriesByKindPlatformAndState) {
    struct Case {
        std::string name;
        Tab kind;
        PeerMenuFacts facts;
        std::vector<A> tail;
    };
    // The facts are copied from one another and then changed, so the order of these lines matters:
    // fav, sharedRw, personal, readOnly and android all start as a signed-in Linux peer. out
    // starts from the defaults instead and never sets signedIn.
    PeerMenuFacts in;
    in.signedIn = true;
    in.platform = "Linux";
    auto fav = in;
    fav.isFavorite = true;
    fav.passwordRemembered = true;
    PeerMenuFacts out;
    out.platform = "Windows";
    PeerMenuFacts sharedRw = in;
    sharedRw.bookCanWrite = true;
    sharedRw.bookHasTags = true;
    sharedRw.otherWritableBook = true;
    PeerMenuFacts personal = in;
    personal.bookCanWrite = true;
    personal.bookIsPersonal = true;
    personal.peerHasHash = true;
    // The current book can't be written, but another one can. So the entries that edit this book
    // go, while addToAb stays.
    PeerMenuFacts readOnly = in;
    readOnly.otherWritableBook = true;
    auto android = in;
    android.platform = "Android";
    std::vector<Case> cases = {
        {"recent", Tab::recent, in, {A::divider, A::rename, A::addFav, A::addToAb, A::divider, A::remove}},
        {"recent fav", Tab::recent, fav, {A::divider, A::rename, A::forgetPassword, A::removeFav, A::addToAb, A::divider, A::remove}},
        {"recent out", Tab::recent, out, {A::divider, A::rename, A::addFav, A::divider, A::remove}},
        {"fav", Tab::fav, in, {A::divider, A::rename, A::removeFav, A::addToAb, A::divider, A::remove}},
        {"lan", Tab::lan, android, {A::divider, A::wol, A::addFav, A::addToAb, A::divider, A::remove}},
        {"ab shared rw", Tab::ab, sharedRw,
         {A::divider, A::rename, A::sharedPassword, A::editTag, A::editNote, A::addToAb, A::existIn, A::divider, A::remove}},
        {"ab personal", Tab::ab, personal,
         {A::divider, A::rename, A::forgetPassword, A::editNote, A::existIn, A::divider, A::remove}},
        {"ab read-only", Tab::ab, readOnly, {A::divider, A::addToAb, A::existIn}},
        {"group", Tab::group, in, {A::divider, A::addToAb}},
        {"group out", Tab::group, out, {}},
    };
    // Each row lists only what follows the shared head, and the whole menu is compared, so a wrong
    // order or a stray divider fails too. For a signed-out group the tail is empty: the divider
    // goes together with addToAb, leaving no line at the end of the menu.
    for (const auto& c : cases) {
        auto expected = connectPart(c.facts.platform);
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(peerMenuActions(c.kind, c.facts), expected) << c.name;
    }
    // The sub-menu follows the same platform rules as the head of the menu, but without dividers,
    // the relay switch or an entry for itself.
    EXPECT_EQ(requestApprovalActions("Windows"),
              (std::vector<A>{A::connect, A::transferFile, A::viewCamera, A::terminal, A::terminalRunAsAdmin, A::tcpTunneling}));
    EXPECT_EQ(requestApprovalActions("Android"), (std::vector<A>{A::connect, A::transferFile, A::viewCamera, A::terminal}));
}

TEST(PeerCardMenu, TheFavouriteAndDeleteEntriesCarryTheirIconAtTheRightEnd) {
    PeerEngine e;
    e.core->favs = {"2"};
    // Peer 2 is the stored favourite and peer 1 isn't, so the two rounds cover both forms of the
    // entry.
    for (const auto& [id, favouriteEntry] : {std::pair<std::string, std::string>{"1", "Add to Favorites"}, {"2", "Remove from Favorites"}}) {
        auto built = ui_engine::spawn(buildPeerMenuEntries(e.context(), peer(id), Tab::recent));
        e.run();
        // Empty until the task has finished, so this stops a build that still waits after run()
        // before its list is read below.
        ASSERT_TRUE(*built);
        std::map<std::string, QColor> icons;  // entry text -> the icon's ink
        int withIcon = 0;
        for (const auto& entry : **built) {
            auto* button = dynamic_cast<MenuEntryButton*>(entry.get());
            // Dividers and other kinds of entry have no label to build and are passed over.
            if (!button) continue;
            // The builder makes a new widget without a parent, so the unique_ptr has to free it.
            std::unique_ptr<QWidget> shown(button->labelBuilder()(MenuTextStyle{QColor(0x20, 0x20, 0x20)}));
            auto* icon = shown->findChild<QLabel*>("menuEntryIcon");
            if (!icon) continue;
            ++withIcon;
            EXPECT_EQ(icon->size(), QSize(19, 19)) << "scaled 0.8";
            QString text;
            for (auto* l : shown->findChildren<QLabel*>())
                if (l != icon) text = l->text();
            const QImage ink = icon->pixmap().toImage();
            QColor drawn;
            // Scans row by row for the first nearly opaque pixel; softer ones at the edge are
            // passed over. The outer loop ends once a colour is found. An icon with nothing drawn
            // leaves the colour invalid, which the checks below turn into a failure.
            for (int y = 0; y < ink.height() && !drawn.isValid(); ++y)
                for (int x = 0; x < ink.width(); ++x)
                    if (ink.pixelColor(x, y).alpha() > 200) {
                        drawn = ink.pixelColor(x, y);
                        break;
                    }
            icons[text.toStdString()] = drawn;
        }
        // Exactly two, so an icon on a further entry fails as well as a missing one.
        EXPECT_EQ(withIcon, 2) << id;
        ASSERT_TRUE(icons.contains("Delete")) << id;
        EXPECT_GT(icons["Delete"].red(), 200) << "the delete icon is red";
        EXPECT_LT(icons["Delete"].green(), 80);
        ASSERT_TRUE(icons.contains(favouriteEntry)) << id;
        EXPECT_TRUE(icons[favouriteEntry].isValid()) << "the star is drawn";
    }
}

TEST(PeerCardMenu, EntryTexts) {
    PeerEngine e;
    // With an alias the card's title hides the ID, so the entry names it, ungrouped. Without one
    // the title already is the ID and the entry stays short.
    EXPECT_EQ(peerMenuText(e.context(), A::connect, peer("123456789", "Office")), "Connect 123456789");
    EXPECT_EQ(peerMenuText(e.context(), A::connect, peer("123456789")), "Connect");
    EXPECT_EQ(peerMenuText(e.context(), A::terminal, peer("1")), "Terminal (beta)");
    EXPECT_EQ(peerMenuText(e.context(), A::terminalRunAsAdmin, peer("1")), "Terminal (Run as administrator) (beta)");
    auto withPassword = peer("1");
    withPassword.password = "x";
    EXPECT_EQ(peerMenuText(e.context(), A::sharedPassword, withPassword), "Change Password");
    EXPECT_EQ(peerMenuText(e.context(), A::sharedPassword, peer("1")), "Set shared password");
}

struct SharedBook : ::testing::Test {
    PeerEngine e;
    // Builds a book named "team" and makes it the current one. The map is replaced as a whole, so
    // a second call leaves no earlier book behind. An empty default password leaves the profile's
    // info unset, which is the case of a book without a default.
    void useBook(bool personal, std::string defaultPassword = {}) {
        auto& ab = *e.ffi->abModel;
        AbProfile profile;
        profile.name = "team";
        profile.rule = 2;
        if (!defaultPassword.empty()) profile.info = {{"password", defaultPassword}};
        auto book = std::make_shared<Ab>(e.context(), ab, profile, personal);
        ab.addressbooks.set({{book->name(), book}});
        // Has to match a key of addressbooks, so it is taken from the book itself.
        ab.currentName.set(book->name());
    }
    // Runs the given card action to its end, be it a connect or not. A failed ASSERT in here
    // leaves only this helper; the calling test goes on.
    void connect(Peer p, Tab tab, A action, std::string loginMethod = {}) {
        auto done = ui_engine::spawn(runPeerCardAction(e.context(), std::move(p), tab, action, std::move(loginMethod)));
        e.run();
        ASSERT_TRUE(*done);
    }
};

TEST_F(SharedBook, ForgetPasswordThatTheBookRefusesIsARedFailedToastOnlyInTheBookTab) {
    QWidget window;
    window.resize(600, 400);
    // The toast needs a widget to appear on. Being a child of this window, it can be found by name
    // below.
    e.context().rootWidget = &window;
    useBook(false);  // a shared book keeps no password hash: the change answers false
    // The same refusal from the recent tab comes first, while no toast exists yet, so an empty
    // result can't be confused with the later one.
    auto done = ui_engine::spawn(runPeerCardAction(e.context(), peer("42"), Tab::recent, A::forgetPassword, {}));
    e.run();
    ASSERT_TRUE(*done);
    EXPECT_TRUE(window.findChildren<QLabel*>("toast").isEmpty()) << "the other tabs show nothing";
    done = ui_engine::spawn(runPeerCardAction(e.context(), peer("42"), Tab::ab, A::forgetPassword, {}));
    e.run();
    ASSERT_TRUE(*done);
    // The window is a local and goes before the engine does, so the context must not keep pointing
    // to it.
    e.context().rootWidget = nullptr;
    auto toasts = window.findChildren<QLabel*>("toast");
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0]->text(), "Failed");
    // HexArgb includes the alpha, so a toast in the right red but with another opacity fails.
    EXPECT_EQ(toasts[0]->property("toastColor").toString(), common::kToastRed.name(QColor::HexArgb));
}

// A card in a window beside an ID field, the window shown.
struct PeerCardFocus : ::testing::Test {
    // Declared before the window: the card belongs to the window and uses this context, so the
    // window has to be destroyed first.
    PeerEngine e;
    QWidget window;
    // The window owns the field and the card as its children; neither is deleted by hand.
    QLineEdit* field = new QLineEdit(&window);
    PeerCard* card = new PeerCard(e.context(), peer("42"), Tab::recent, PeerUiType::list, &window);
    void SetUp() override {
        card->setGeometry(0, 40, 280, 48);
        window.resize(300, 100);
        window.show();
    }
    // The window's going deactivates the application, which closes every
    // pop-up: let that happen here, not under the next test's menu.
    void TearDown() override {
        window.hide();
        QApplication::processEvents();
        // processEvents alone leaves deleteLater requests waiting when no event loop is running,
        // so they are carried out here, while the engine still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// A double click connects to the card's peer and lets go the focus of the
// card's window (the ID field, say), as every connect does.
TEST_F(PeerCardFocus, DoubleClickConnectsAndLetsGoTheWindowsFocus) {
    field->setFocus();
    // focusWidget() reports the focus kept within this window, so the check doesn't depend on the
    // window being active on the desktop.
    ASSERT_EQ(window.focusWidget(), field);
    // A double click also brings ordinary presses and releases. The single connect expected below
    // shows that those don't connect a second time.
    QTest::mouseDClick(card, Qt::LeftButton, {}, QPoint(20, 24));
    e.run();
    ASSERT_EQ(e.connects.size(), 1u);
    EXPECT_EQ(e.connects[0].id, "42");
    EXPECT_EQ(window.focusWidget(), nullptr) << "the field kept the focus";
}

// A connect chosen from the card's menu lets go of that focus too.
TEST_F(PeerCardFocus, ConnectFromTheMenuLetsGoTheWindowsFocus) {
    e.context().rootWidget = &window;
    field->setFocus();
    ASSERT_EQ(window.focusWidget(), field);
    showPeerMenu(e.context(), card, card->peer(), Tab::recent, card->mapToGlobal(QPoint(20, 24)));
    // The menu entries are built by a task, so the scheduler has to run before there is a menu,
    // and Qt's events after that to bring it up.
    e.run();
    QApplication::processEvents();
    auto* menu = PopupMenuNavigator::of(e.context()).top();
    ASSERT_NE(menu, nullptr);
    // Peer 42 has no alias, so the entry's text is plain "Connect" without the ID.
    FlatTextButton* connect = itemWith(menu, "Connect");
    ASSERT_NE(connect, nullptr);
    QTest::mouseClick(connect, Qt::LeftButton, {}, QPoint(5, 5));
    // The click only starts the action; the connect is recorded once the scheduler has run it.
    e.run();
    QApplication::processEvents();
    e.context().rootWidget = nullptr;
    ASSERT_EQ(e.connects.size(), 1u);
    EXPECT_EQ(e.connects[0].id, "42");
    EXPECT_EQ(window.focusWidget(), nullptr) << "the field kept the focus";
}

TEST_F(SharedBook, ConnectArgumentsByTabBookAndEntry) {
    struct Case {
        std::string name;
        bool personal;
        std::string bookPassword, peerPassword;
        Tab tab;
        std::string password;
        bool shared;
    };
    // A password goes along only from the address book tab and only for a shared book. There the
    // peer's own password comes before the book's default, and the shared flag is set only if one
    // of them was found.
    std::vector<Case> cases = {
        {"peer's shared password", false, "dflt", "own", Tab::ab, "own", true},
        {"the book's default", false, "dflt", "", Tab::ab, "dflt", true},
        {"no password at all", false, "", "", Tab::ab, "", false},
        {"personal book", true, "dflt", "own", Tab::ab, "", false},
        {"other tabs pass none", false, "dflt", "own", Tab::recent, "", false},
    };
    for (const auto& c : cases) {
        useBook(c.personal, c.bookPassword);
        // The rows share one engine, so the connects of the row before have to go or the count and
        // the index below would be wrong.
        e.connects.clear();
        auto p = peer("42", "Desk");
        p.password = c.peerPassword;
        connect(p, c.tab, A::transferFile);
        ASSERT_EQ(e.connects.size(), 1u) << c.name;
        const auto& sent = e.connects[0];
        EXPECT_EQ(sent.id, "42");
        EXPECT_TRUE(sent.options.isFileTransfer);
        // The fallback "?" matches no row, so the option has to be present even where the expected
        // password is empty.
        EXPECT_EQ(sent.options.password.value_or("?"), c.password) << c.name;
        // A missing flag reads as true here, so the rows that expect false pass only if the action
        // sets it.
        EXPECT_EQ(sent.options.isSharedPassword.value_or(true), c.shared) << c.name;
    }
    // The book's alias becomes the local alias once, and a local one stays.
    EXPECT_EQ(e.core->callsStarting("main_set_peer_alias").size(), 1u);

    e.connects.clear();
    // The login method chosen in the sub-menu has to reach the connect options unchanged.
    connect(peer("7"), Tab::recent, A::connect, "request-approval");
    ASSERT_EQ(e.connects.size(), 1u);
    EXPECT_EQ(e.connects[0].options.loginMethod, "request-approval");
    EXPECT_FALSE(e.connects[0].options.isFileTransfer);
}

TEST_F(SharedBook, RunAsAdministratorArmsTheFlagForThatOneTerminalOnly) {
    connect(peer("7", "", "Windows"), Tab::recent, A::terminalRunAsAdmin);
    ASSERT_EQ(e.connects.size(), 1u);
    EXPECT_TRUE(e.connects[0].adminArmed);
    EXPECT_TRUE(e.connects[0].options.isTerminal);
    // Cleared by the terminal request itself, as the connector does it. The discard count of 0
    // shows that nothing was left over to clean up.
    EXPECT_FALSE(e.armed);
    EXPECT_EQ(e.discards, 0);
    connect(peer("7", "", "Windows"), Tab::recent, A::terminal);
    EXPECT_FALSE(e.connects[1].adminArmed) << "a plain terminal later never runs as administrator";

    // A connect that fails before its terminal request leaves nothing armed.
    auto& connector = peerConnector(e.context());
    // This connect fails and, unlike the recording one, doesn't touch the flag. Only the discard
    // after the connect can lower it, which is why the count goes to 1.
    connector.connect = [](std::string, common::ConnectOptions) -> QCoro::Task<std::expected<void, std::string>> {
        co_return std::unexpected(std::string("no relay answer"));
    };
    connect(peer("7", "", "Windows"), Tab::recent, A::terminalRunAsAdmin);
    EXPECT_FALSE(e.armed);
    EXPECT_EQ(e.discards, 1);
}

TEST_F(SharedBook, FavouritesAndRelaySwitchStoreWhatTheyShould) {
    e.core->favs = {"1", "2"};
    // The calls are counted from the start of the test: the first add stores the list once, and
    // the next two actions must leave that count at 1.
    connect(peer("3"), Tab::recent, A::addFav);
    EXPECT_EQ(e.core->favs, (std::vector<std::string>{"1", "2", "3"}));
    connect(peer("3"), Tab::recent, A::addFav);
    EXPECT_EQ(e.core->callsStarting("main_store_fav").size(), 1u) << "an existing favourite is not stored again";
    connect(peer("9"), Tab::fav, A::removeFav);
    EXPECT_EQ(e.core->callsStarting("main_store_fav").size(), 1u) << "nothing stored for an absent id";
    // A removal that found nothing to remove doesn't reload the tab either.
    EXPECT_TRUE(e.core->callsStarting("main_load_fav_peers").empty());
    connect(peer("1"), Tab::fav, A::removeFav);
    EXPECT_EQ(e.core->favs, (std::vector<std::string>{"2", "3"}));
    // The real removal stores the shorter list and then reloads the favourites once, so that the
    // open tab loses the card.
    EXPECT_EQ(e.core->callsStarting("main_load_fav_peers").size(), 1u);
    connect(peer("5"), Tab::lan, A::wol);
    EXPECT_EQ(e.core->callsStarting("main_wol").size(), 1u);
}

TEST(RequestApprovalMenu, PaddingIsWidenedByHalfTheTapTargetOverTheIcon) {
    // Only the right side grows, by half of what the tap target exceeds the icon. The last line
    // gives both sizes: (24 - 4) / 2 = 10. The default sizes add 8, so 3 becomes 11, and with the
    // flag set they add 12, so 3 becomes 15.
    EXPECT_EQ(RequestApprovalMenu::widenedPadding(QMargins(12, 0, 3, 0)), QMargins(12, 0, 11, 0));
    EXPECT_EQ(RequestApprovalMenu::widenedPadding(QMargins(12, 0, 3, 0), true), QMargins(12, 0, 15, 0));
    EXPECT_EQ(RequestApprovalMenu::widenedPadding(QMargins(0, 0, 0, 0), false, 4, 24), QMargins(0, 0, 10, 0));
}

}  // namespace
