// The peer tab page: tab switching and its option, the header by tab, the
// bulk actions of multi-selection, the address-book and device-group tabs.
// With KESTROVA_SCREENSHOT_DIR set, the looks are also saved as pictures.

#include <malloc.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "common/builder_widgets.h"
#include "common/colored_toast.h"
#include "common/dialog_manager.h"
#include "common/theme.h"
#include "common/widgets/address_book.h"
#include "common/widgets/address_book_tag.h"
#include "common/widgets/color_picker.h"
#include "common/widgets/my_group.h"
#include "common/widgets/peer_card.h"
#include "common/widgets/peer_tab_page.h"
#include "common/widgets/peer_tab_page_controls.h"
#include "common/widgets/peers_view.h"
#include "desktop/widgets/material_mod_popup_menu.h"
#include "fake_peer_tab_core.h"
#include "models/ab_books.h"

namespace {

using namespace app;
using app::testing::PeerEngine;
using app::testing::peer;
using Tab = common::PeerTabIndex;

// A book that records its tag edits instead of sending them.
class RecordingAb final : public app::testing::StubAb {
public:
    // A shared book is named "team"; the personal one is the writable book unless `shared`.
    RecordingAb(EngineContext& c, AbModel& m, bool writable, bool shared = false)
        : StubAb(c, m), writable_(writable), shared_(shared || !writable) {}
    // One line per requested edit, in call order: "add id alias tags-as-JSON", "rename from to",
    // "color tag hex" or "delete tag". Tests compare the whole vector, so an unexpected extra edit
    // fails them as well as a missing one.
    std::vector<std::string> edits;
    // A book built with writable false is "team" even when shared is not passed, because the
    // constructor joins the two flags. The name should agree with the key the test puts the book
    // under in addressbooks.
    std::string name() const override { return shared_ ? "team" : kPersonalAbName; }
    bool canWrite() const override { return writable_; }
    // The result is an error text, so the empty optional reports success. A peer without an ID or
    // alias is logged with an empty word in its place, and one without tags with the JSON word
    // null.
    QCoro::Task<std::optional<std::string>> addPeers(std::vector<nlohmann::ordered_json> added) override {
        for (const auto& p : added) edits.push_back("add " + p.value("id", "") + " " + p.value("alias", "") + " " + p.value("tags", nlohmann::ordered_json()).dump());
        co_return std::nullopt;
    }
    QCoro::Task<bool> renameTag(std::string from, std::string to) override {
        edits.push_back("rename " + from + " " + to);
        co_return true;
    }
    QCoro::Task<bool> setTagColor(std::string tag, std::uint32_t color) override {
        // The colour is written in base 16 with its alpha first and no prefix, so 0xFFF44336 is
        // recorded as "fff44336".
        edits.push_back("color " + tag + " " + QString::number(color, 16).toStdString());
        co_return true;
    }
    QCoro::Task<bool> deleteTag(std::string tag) override {
        edits.push_back("delete " + tag);
        co_return true;
    }

private:
    bool writable_;
    bool shared_ = false;
};

// Holds an engine over the fake core and a window that acts as its root widget. Tests prepare
// options and models first and then call open(), because the page reads part of its state while it
// is being built. After a change they run the engine's queue and, where widgets are rebuilt, Qt's
// events too.
struct Page : ::testing::Test {
    // Declared before the window and so destroyed after it: the window takes the page down while
    // the engine and its models still exist.
    PeerEngine e;
    QWidget window;
    // Null until open(). The window owns it as its parent, so a test may delete it early but the
    // fixture does not have to.
    PeerTabPage* page = nullptr;
    void SetUp() override {
        window.resize(900, 600);
        e.context().rootWidget = &window;
    }
    // Runs before the members are destroyed, so the context never holds a pointer to a window that
    // is already gone.
    void TearDown() override { e.context().rootWidget = nullptr; }
    // A second call adds another page to the same window, so a test that wants a fresh one deletes
    // the old page first. The window has to be shown, since isVisible() stays false for children
    // of a hidden window.
    void open() {
        page = new PeerTabPage(e.context(), &window);
        page->setGeometry(0, 0, 900, 600);
        window.show();
        e.run();
    }
    // Ann signed in, with a writable personal book of these tags as her only and current book.
    std::shared_ptr<RecordingAb> signedInWithPersonalBook(std::vector<std::string> tags = {}) {
        // The user name is what makes the models count Ann as signed in. The model and the caller
        // share the returned book, so the edits a dialog or menu requests can be read straight
        // from it.
        auto& ab = *e.ffi->abModel;
        e.ffi->userModel->userName.set("ann");
        auto book = std::make_shared<RecordingAb>(e.context(), ab, true);
        if (!tags.empty()) book->tags.set(std::move(tags));
        ab.addressbooks.set({{kPersonalAbName, book}});
        ab.currentName.set(kPersonalAbName);
        return book;
    }
    // The address-book tab's add-ID dialog over the current book (the page opened once).
    QWidget* openAddIdDialog() {
        // The page is kept if it is already open, which lets a test call this repeatedly with
        // another current book. The result is null when tab 3 does not show the address book or no
        // dialog came up, so callers assert on it before looking for fields.
        if (!page) open();
        e.tabs().setCurrentTab(3);
        e.run();
        auto* tab = dynamic_cast<AddressBook*>(page->content());
        if (!tab) return nullptr;
        tab->showAddIdDialog();
        e.run();
        QApplication::processEvents();
        auto& dialogs = *e.ffi->dialogManager;
        // The last tag belongs to the dialog opened most recently; an older dialog left open would
        // sit before it.
        return dialogs.tags().empty() ? nullptr : dialogs.dialogOf(dialogs.tags().back());
    }
    common::ErrorBanner* shownBanner() {
        // A hidden banner can stay in the widget tree, so finding one is not enough: visibility
        // decides. The result is null when no error is on show.
        for (auto* b : window.findChildren<common::ErrorBanner*>())
            if (b->isVisible()) return b;
        return nullptr;
    }
    void send(nlohmann::json event) {
        // Takes the event in at the platform's entry point, so the handlers registered for its
        // name do the work as they would for an event of the core. The queue then runs until the
        // model has the result.
        ui_engine::spawn(e.context().platformFFI().tryHandle(std::move(event)));
        e.run();
    }
    // Makes predictable peers: IDs count up from 123456700, platforms repeat after four, peers 0,
    // 3, 6 and so on get an alias, and odd ones get two tags. Tests rely on the numbering, for
    // instance on user and host names ending in the index.
    void loadRecent(int n) {
        nlohmann::json list = nlohmann::json::array();
        const char* platforms[] = {"Windows", "Linux", "Mac OS", "Android"};
        for (int i = 0; i < n; ++i)
            list.push_back({{"id", std::to_string(123456700 + i)}, {"username", "user" + std::to_string(i)},
                            {"hostname", "host" + std::to_string(i)}, {"platform", platforms[i % 4]},
                            {"alias", i % 3 ? "" : "Desk " + std::to_string(i)}, {"tags", i % 2 ? nlohmann::json{"work", "lab"} : nlohmann::json::array()}});
        // The peer list travels as a JSON text inside the event, not as a nested array, hence the
        // dump().
        send({{"name", "load_recent_peers"}, {"peers", list.dump()}});
    }
    // Counts the toast labels living in the window, not the calls that raised them. While earlier
    // toasts stay up the number adds up, so tests check 1 and then 2.
    int toasts() { return static_cast<int>(window.findChildren<QLabel*>("toast").size()); }
    void shot(const char* name) {
        auto dir = qEnvironmentVariable("KESTROVA_SCREENSHOT_DIR");
        if (dir.isEmpty()) return;
        // Pending layout and paint work is finished first, otherwise the picture could show the
        // state before the last change.
        QApplication::processEvents();
        window.grab().save(dir + "/" + name + ".png");
    }
    template <typename T>
    T* child(const char* name) {
        // Looks through the whole window at any depth and gives null for a missing name or a
        // widget of another type. With two widgets of the same name, search from a narrower parent
        // instead.
        return window.findChild<T*>(name);
    }
};

TEST_F(Page, SwitchingTabsWritesTheIndexAndFixedIndexIgnoresTaps) {
    open();
    ASSERT_NE(dynamic_cast<RecentPeersView*>(page->content()), nullptr);
    auto* bar = page->switchBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->itemRect(1).center());
    e.run();
    EXPECT_EQ(e.tabs().currentTab, 1);
    EXPECT_NE(dynamic_cast<FavoritePeersView*>(page->content()), nullptr);
    EXPECT_EQ(e.core->ui["peer-tab-index"], "1");

    // The option becomes fixed only after the first switch, so tab 1 is current and a tap that got
    // through would show as tab 2.
    e.core->fixed.insert("peer-tab-index");
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->itemRect(2).center());
    e.run();
    EXPECT_EQ(e.tabs().currentTab, 1) << "a fixed tab index ignores taps";
    // Dragging still reorders: the first tab dropped behind the third.
    QTest::mousePress(bar, Qt::LeftButton, {}, bar->itemRect(0).center());
    // The event states that the left button is held, which makes the movement a drag. The point
    // two pixels past the third tab's right edge falls into the gap after it, so tab 0 lands
    // behind tab 2.
    QMouseEvent move(QEvent::MouseMove, QPointF(bar->itemRect(2).right() + 2, 16), QPointF(), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(bar, &move);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->itemRect(2).right() + 2, 16));
    EXPECT_EQ(e.tabs().orders, (std::array<int, 5>{1, 2, 0, 3, 4}));
}

TEST_F(Page, EveryTabHiddenLeavesAnEmptyAreaAndNoSortOnRecent) {
    open();
    EXPECT_FALSE(page->findChild<QWidget*>("peerSortDropdown")->isVisible()) << "no sort on the recent tab";
    // With no tab left to show, the page drops its content widget altogether instead of keeping
    // the last list, so content() has to be checked for null by those who use it.
    for (int i = 0; i < 5; ++i) e.tabs().setTabVisible(i, false);
    e.run();
    EXPECT_EQ(page->content(), nullptr);
}

TEST_F(Page, AddToFavoritesAppendsNewIdsInSelectionOrderAndToasts) {
    // Peer 1 is a favourite already. Selecting 3, 1, 0 must therefore append 123456703 and
    // 123456700 in that order and leave the existing entry in front, neither moved nor doubled.
    e.core->favs = {"123456701"};
    open();
    loadRecent(5);
    shot("recent-grid");
    e.tabs().setMultiSelectionMode(true);
    // The peers are taken from the model's loaded list by index, in an order that differs from the
    // list's own, so an implementation that walks the list instead of the selection fails.
    for (int i : {3, 1, 0}) e.tabs().select((*e.ffi->recentPeersModel->peers())[static_cast<std::size_t>(i)]);
    e.run();
    EXPECT_TRUE(child<QWidget>("peerMultiSelectionBar")->isVisible());
    EXPECT_EQ(child<QLabel>("peerSelectedCount")->text(), "3 Selected");
    shot("multi-selection");
    QTest::mouseClick(child<QWidget>("peerBulkFavorite"), Qt::LeftButton);
    e.run();
    EXPECT_EQ(e.core->favs, (std::vector<std::string>{"123456701", "123456703", "123456700"}));
    EXPECT_FALSE(e.tabs().multiSelectionMode);
    EXPECT_EQ(toasts(), 1);
    EXPECT_TRUE(e.core->callsStarting("main_load_fav_peers").empty()) << "the favourites are not reloaded here";
}

TEST_F(Page, BulkDeleteByTabAndWhichTabsToast) {
    open();
    loadRecent(3);
    // A copy of the list, since deleting on the recent tab triggers a reload and the same three
    // peers are needed again for the other tabs.
    auto selected = *e.ffi->recentPeersModel->peers();
    e.core->calls.clear();
    auto done = ui_engine::spawn(deleteSelectedPeers(e.context(), Tab::recent, selected));
    e.run();
    // One removal per peer in selection order and a single reload after the last. Comparing the
    // full record also catches a reload after each removal.
    EXPECT_EQ(e.core->calls, (std::vector<std::string>{"main_remove_peer 123456700", "main_remove_peer 123456701",
                                                       "main_remove_peer 123456702", "main_load_recent_peers"}));
    EXPECT_EQ(toasts(), 1);
    // Of the selected peers only 123456701 is a favourite. It goes, and the unrelated entries keep
    // their order.
    e.core->favs = {"a", "123456701", "b"};
    ui_engine::spawn(deleteSelectedPeers(e.context(), Tab::fav, selected));
    e.run();
    EXPECT_EQ(e.core->favs, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(toasts(), 2);
    ui_engine::spawn(deleteSelectedPeers(e.context(), Tab::ab, selected));
    e.run();
    EXPECT_EQ(toasts(), 2) << "the address book reports for itself";
}

TEST_F(Page, TheStoredLookIsReadAsADecimalNumber) {
    struct Case {
        const char* stored;
        PeerUiType start, expected;
    };
    // Where a valid number is stored, the starting look differs from the expected one, so a value
    // that is not read cannot pass. The twenty-digit number does not fit 64 bits and still has to
    // count as a number.
    const Case cases[] = {
        {"0", PeerUiType::list, PeerUiType::grid},
        {"1", PeerUiType::grid, PeerUiType::tile},
        {"2", PeerUiType::grid, PeerUiType::list},
        {"-1", PeerUiType::grid, PeerUiType::list},  // any number but 0 and 1
        {"-3", PeerUiType::tile, PeerUiType::list},
        {"99999999999999999999", PeerUiType::tile, PeerUiType::list},
        {"1x", PeerUiType::grid, PeerUiType::grid},  // not a decimal number: the look stays
        {"tile", PeerUiType::grid, PeerUiType::grid},
    };
    for (const auto& c : cases) {
        // The option is stored and the look preset before the new page is built, because building
        // the page is what reads the option. On the first pass there is no page yet, and deleting
        // a null pointer does nothing.
        e.core->ui["peer-card-ui-type"] = c.stored;
        peerViewValues(e.context()).peerCardUiType.set(c.start);
        delete page;
        open();
        EXPECT_EQ(peerViewValues(e.context()).peerCardUiType.get(), c.expected) << c.stored;
    }
}

TEST_F(Page, LooksMenusAndTheLookOption) {
    e.core->ui["peer-card-ui-type"] = "1";
    open();
    EXPECT_EQ(peerViewValues(e.context()).peerCardUiType.get(), PeerUiType::tile);
    loadRecent(12);
    shot("recent-tile");
    peerViewValues(e.context()).peerCardUiType.set(PeerUiType::list);
    e.run();
    shot("recent-list");
    peerViewValues(e.context()).peerCardUiType.set(PeerUiType::grid);
    e.run();
    // The tab's content is one of several list widgets with PeersView as their base; cardAt()
    // gives null when the list has no card at that place.
    auto* view = dynamic_cast<PeersView*>(page->content());
    ASSERT_NE(view, nullptr);
    auto* card = view->cardAt(0);
    ASSERT_NE(card, nullptr);
    // The click is aimed at the card's "more" button in the card's own coordinates; elsewhere on
    // the card it would not be a request for the menu.
    QPoint more = card->moreButtonRect().center();
    QTest::mousePress(card, Qt::LeftButton, {}, more);
    QTest::mouseRelease(card, Qt::LeftButton, {}, more);
    e.run();
    QApplication::processEvents();
    shot("card-menu");
    auto dir = qEnvironmentVariable("KESTROVA_SCREENSHOT_DIR");
    // The menu is a top-level widget of its own and does not appear in a grab of the main window,
    // so it is looked up and saved separately.
    for (auto* top : QApplication::topLevelWidgets())
        if (!dir.isEmpty() && top->isVisible() && top->inherits("app::PopupMenuRoute")) top->grab().save(dir + "/card-menu-popup.png");
    auto& menus = PopupMenuNavigator::of(e.context());
    EXPECT_EQ(menus.depth(), 1u) << "the card's menu is open";
    while (menus.canPop()) menus.pop();
    QApplication::processEvents();  // the closed menu goes before the engine does
}

TEST_F(Page, RefreshTurnsOncePerTapAndWhileLoading) {
    int changes = 0;
    // Runs on the engine's scheduler, which the test moves by hand, so the waiting below takes no
    // real time. The tap gives turn 1, the start of loading turn 2, and 1000 ms at 200 ms each
    // another five, which makes about 7.
    RefreshTurns turns(e.scheduler(), [&] { ++changes; });
    turns.tap();
    EXPECT_EQ(turns.turns(), 1);
    turns.setLoading(true);
    e.scheduler().advance(std::chrono::milliseconds(1000));
    EXPECT_NEAR(turns.turns(), 7, 1);  // one for the start, then one every 200 ms
    turns.setLoading(false);
    // The count is read after loading has ended and must be identical a second later, so no timer
    // may go on adding turns.
    double at = turns.turns();
    e.scheduler().advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(turns.turns(), at) << "it stops at the end of the current turn";
}

TEST_F(Page, SortRepairAndSearchBar) {
    // An unknown sort name is replaced by "Remote ID" both in the shared value and in the stored
    // option, so the bad value is not met again at the next start.
    e.core->ui["peer-sorting"] = "Colour";
    open();
    EXPECT_EQ(peerViewValues(e.context()).peerSort.get(), "Remote ID");
    EXPECT_EQ(e.core->ui["peer-sorting"], "Remote ID");
    loadRecent(12);
    auto* bar = page->findChild<PeerSearchBar*>();
    ASSERT_NE(bar, nullptr);
    bar->expand();
    QTest::keyClicks(bar->field(), "host1");
    auto* view = dynamic_cast<PeersView*>(page->content());
    EXPECT_EQ(view->shownPeers().size(), 3u);  // host1, host10, host11
    // Collapsing does more than hide the field: it empties the search text, and the list is back
    // to all twelve peers without a run of the queue.
    bar->collapse();
    EXPECT_EQ(view->shownPeers().size(), 12u);
    EXPECT_EQ(peerViewValues(e.context()).peerSearchText.get(), "");
}

TEST_F(Page, WebConsoleOnlyForWritableBooksAndOnlyWebAddresses) {
    open();
    auto& ab = *e.ffi->abModel;
    e.ffi->userModel->userName.set("ann");
    AbProfile ro;
    ro.name = "ro";
    // Rule 1 makes this shared book read-only. The personal book below has a default profile and
    // is writable through its last argument.
    ro.rule = 1;
    auto readOnly = std::make_shared<Ab>(e.context(), ab, ro, false);
    auto personal = std::make_shared<Ab>(e.context(), ab, AbProfile{}, true);
    ab.addressbooks.set({{kPersonalAbName, personal}, {"ro", readOnly}});
    ab.currentName.set("ro");
    e.tabs().setCurrentTab(3);
    EXPECT_FALSE(webConsoleShown(e.context()));
    ab.currentName.set(kPersonalAbName);
    EXPECT_TRUE(webConsoleShown(e.context()));
    // Both addresses go through openWebConsole(), yet the launcher's record must hold one entry:
    // the file address is dropped before it reaches the launcher.
    e.core->apiServer = "file:///etc/passwd";
    ui_engine::spawn(openWebConsole(e.context()));
    e.run();
    e.core->apiServer = "https://api.example.test";
    ui_engine::spawn(openWebConsole(e.context()));
    e.run();
    EXPECT_EQ(e.engine.process->urlLauncher.opened, (std::vector<std::string>{"https://api.example.test"}));
}

TEST_F(Page, TheWebConsoleButtonFollowsABookReplacedUnderItsName) {
    open();
    auto& ab = *e.ffi->abModel;
    e.ffi->userModel->userName.set("ann");
    // Builds a new book object under the same name. The current name stays "team" throughout, so
    // the button can only learn of the new right from the change of the book list.
    auto shared = [&](int rule) {
        AbProfile profile;
        profile.name = "team";
        profile.rule = rule;
        return std::make_shared<Ab>(e.context(), ab, profile, false);
    };
    ab.addressbooks.set({{"team", shared(1)}});
    ab.currentName.set("team");
    e.tabs().setCurrentTab(3);
    e.run();
    auto* button = page->findChild<QWidget*>("peerWebConsole");
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isVisible()) << "read-only";
    ab.addressbooks.set({{"team", shared(2)}});  // the next list pull: now read/write
    e.run();
    EXPECT_TRUE(button->isVisible());
    ab.legacyMode.set(true);
    e.run();
    EXPECT_FALSE(button->isVisible()) << "no web console in legacy mode";
}

TEST(AddressBookTab, TagSplittingDropdownPanelAndMenus) {
    // The second argument is the translated label of the untagged group. Input is split at spaces,
    // commas and semicolons with empty pieces dropped. Both the English word and the translation
    // are reserved, and one reserved name refuses the whole input.
    auto split = [](const std::string& text) { return splitTagInput(text, "Sans étiquette"); };
    EXPECT_EQ(*split(" a, b;;c "), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(*split(",a"), (std::vector<std::string>{"a"}));
    EXPECT_EQ(split("x Untagged").error(), "Tag name cannot be \"Untagged\"");
    EXPECT_FALSE(splitTagInput("y z", "z"));

    // The personal book comes first and an empty entry separates it from the others, which are
    // sorted. Without other books there is no separator either.
    EXPECT_EQ(abDropdownItems({"zeta", kPersonalAbName, "Alpha"}),
              (std::vector<std::string>{kPersonalAbName, "", "Alpha", "zeta"}));
    EXPECT_EQ(abDropdownItems({kPersonalAbName}), (std::vector<std::string>{kPersonalAbName}));
    EXPECT_EQ(abTagPanelNames({"b", "A", "a"}, true), (std::vector<std::string>{"Untagged", "A", "a", "b"}));
    EXPECT_EQ(abTagPanelNames({}, false), (std::vector<std::string>{"Untagged"}));
    // The new name comes first, then the old one, then the existing tags. The old name is itself
    // in that list, so it has to be let through before the duplicate check, as the third line
    // shows.
    EXPECT_EQ(tagRenameProblem("", "x", {"x"}), "Can not be empty");
    EXPECT_EQ(tagRenameProblem("y", "x", {"x", "y"}), "Already exists");
    EXPECT_EQ(tagRenameProblem("x", "x", {"x"}), std::nullopt);

    using M = AbMenuEntry;
    // With the first flag off, the entries that add or sync something are missing. The second flag
    // decides between sortTags and a divider followed by webConsole.
    EXPECT_EQ(abTagHeaderMenu(false, false), (std::vector<M>{M::unselectAllTags, M::filterByIntersection}));
    EXPECT_EQ(abTagHeaderMenu(true, true),
              (std::vector<M>{M::addId, M::addTag, M::unselectAllTags, M::sortTags, M::syncWithRecent, M::filterByIntersection}));
    EXPECT_EQ(abTagHeaderMenu(true, false), (std::vector<M>{M::addId, M::addTag, M::unselectAllTags, M::syncWithRecent,
                                                            M::filterByIntersection, M::divider, M::webConsole}));
}

TEST_F(Page, AddressBookStatesAndAddIdErrors) {
    open();
    e.tabs().setCurrentTab(3);
    e.run();
    ASSERT_NE(dynamic_cast<AddressBook*>(page->content()), nullptr);
    EXPECT_NE(child<QPushButton>("abLoginButton"), nullptr) << "signed out: only the Login button";
    e.ffi->userModel->userName.set("ann");
    // A network error takes the place of the sign-in prompt for a signed-in user, so the Login
    // button must be gone although no book has been loaded yet.
    e.ffi->userModel->networkError.set("connection refused");
    e.run();
    QApplication::processEvents();  // the tab rebuilds on the next turn
    EXPECT_EQ(child<QPushButton>("abLoginButton"), nullptr);
    e.ffi->userModel->networkError.set("");
    auto& ab = *e.ffi->abModel;
    auto personal = std::make_shared<Ab>(e.context(), ab, AbProfile{}, true);
    personal->tags.set({"work", "home"});
    auto p = peer("123456789", "Desk");
    p.tags = {"work"};
    personal->setPeers({p, peer("222333444")});
    ab.addressbooks.set({{kPersonalAbName, personal}});
    ab.currentName.set(kPersonalAbName);
    send({{"name", "load_address_book_peers"}});
    QApplication::processEvents();
    e.run();
    ASSERT_NE(child<QWidget>("abTagPanel"), nullptr);
    // This chip exists although "Untagged" is not among the book's tags: the panel adds it by
    // itself.
    ASSERT_NE(child<QWidget>("abTag:Untagged"), nullptr);
    shot("address-book");
    // Spaces in a typed ID are ignored, so this matches the stored 123456789.
    auto problem = ui_engine::spawn(submitAddId(e.context(), "123 456 789", "", "", {}, ""));
    e.run();
    // There are two layers here: the outer value tells that the task has finished, the inner one
    // holds the error text. A blank ID finishes with no error text.
    ASSERT_TRUE(problem->has_value());
    EXPECT_EQ(**problem, std::optional<std::string>("ID already exists"));
    auto empty = ui_engine::spawn(submitAddId(e.context(), "  ", "", "", {}, ""));
    e.run();
    EXPECT_EQ(**empty, std::nullopt);
}

TEST_F(Page, BothPeerListsShowTheSharedErrorBannerWithItsLookAndTheirOwnErrors) {
    open();
    e.ffi->userModel->userName.set("ann");
    auto& ab = *e.ffi->abModel;
    auto personal = std::make_shared<Ab>(e.context(), ab, AbProfile{}, true);
    ab.addressbooks.set({{kPersonalAbName, personal}});
    ab.currentName.set(kPersonalAbName);
    const std::string markup = "<b>timeout</b> of the server";
    // The same checks run over two unrelated models, so a case brings its own ways to raise the
    // error, switch loading and read the error back.
    struct Case {
        const char* name;
        int tab;
        std::function<void()> fail;
        std::function<void(bool)> load;
        std::function<std::string()> error;
    };
    const Case cases[] = {
        {"address-book", 3, [&] { personal->pullError.set(markup); }, [&](bool on) { personal->abLoading.set(on); },
         [&] { return personal->pullError.get(); }},
        {"device-group", 4, [&] { e.ffi->groupModel->groupPullError.set(markup); },
         [&](bool on) { e.ffi->groupModel->groupLoading.set(on); }, [&] { return e.ffi->groupModel->groupPullError.get(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        e.tabs().setCurrentTab(c.tab);
        e.run();
        c.fail();
        e.run();
        QApplication::processEvents();
        QApplication::processEvents();
        // The list may build itself anew on a change, and the banner with it.
        QPointer<common::ErrorBanner> banner = shownBanner();
        ASSERT_NE(banner, nullptr);
        const QString text = banner->textLabel()->text();
        EXPECT_TRUE(text.contains(QString::fromStdString(markup))) << text.toStdString();
        EXPECT_EQ(banner->textLabel()->textFormat(), Qt::PlainText) << "a server's text is never read as markup";
        EXPECT_TRUE(banner->textLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
        // Tooltips may be read as rich text by Qt, so the text has to be escaped there to look the
        // same as in the plain-text label.
        EXPECT_TRUE(banner->textLabel()->toolTip().contains(text.toHtmlEscaped())) << "the tooltip shows the same text";
        for (auto mode : {ThemeMode::light, ThemeMode::dark}) {
            MyTheme::apply(&window, mode);
            QApplication::processEvents();
            const QImage look = banner->row()->grab().toImage();
            // The pixel lies close to the row's corner, where the background is drawn rather than
            // the text.
            EXPECT_EQ(look.pixelColor(2, 2), MyTheme::color(mode).errorBannerBg) << themeModeName(mode);
            shot((std::string(c.name) + "-error-banner-" + themeModeName(mode)).c_str());
        }
        MyTheme::apply(&window, ThemeMode::light);
        c.load(true);
        // Two outcomes are accepted, since the list may hide its banner or delete it: the guarded
        // pointer is then null. No queue run comes before the check, so hiding has to happen at
        // once.
        EXPECT_TRUE(!banner || !banner->isVisible()) << "hidden while the list loads";
        EXPECT_EQ(shownBanner(), nullptr);
        c.load(false);
        // Several rounds are needed because a queued rebuild can itself post events that only the
        // next round handles. The banner is then looked up afresh, as the old one may be gone.
        for (int i = 0; i < 3; ++i) {
            e.run();
            QApplication::processEvents();
        }
        banner = shownBanner();
        ASSERT_NE(banner, nullptr);
        QTest::mouseClick(banner->closeButton(), Qt::LeftButton);
        QApplication::processEvents();
        e.run();
        EXPECT_EQ(c.error(), "") << "the close icon clears the list's error";
        QApplication::processEvents();
        EXPECT_EQ(shownBanner(), nullptr);
    }
}

TEST(AddressBookDropdown, TheSearchKeepsBooksWhoseNameHoldsTheText) {
    // The empty entry is the separator. It stays while nothing is typed and goes with the first
    // character, so results never contain a stray line. Case is ignored: "LAB" finds "Lab Team".
    const std::vector<std::string> items{kPersonalAbName, "", "Lab Team", "ops", "Sales"};
    struct Case {
        const char* typed;
        std::vector<std::string> kept;
    } cases[] = {
        {"", items},
        {"LAB", {"Lab Team"}},
        {"s", {kPersonalAbName, "ops", "Sales"}},
        {"book", {kPersonalAbName}},
        {"zz", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(abDropdownFilter(items, c.typed), c.kept) << c.typed;
}

TEST_F(Page, TagChipsSelectAndOnlyAWritableBookOffersTheirMenu) {
    auto& ab = *e.ffi->abModel;
    e.ffi->userModel->userName.set("ann");
    auto book = std::make_shared<RecordingAb>(e.context(), ab, true);
    book->tags.set({"work", "home"});
    // Writable false also makes this book a shared one named "team", which matches its key below.
    auto other = std::make_shared<RecordingAb>(e.context(), ab, false);
    other->tags.set({"ops"});
    ab.addressbooks.set({{kPersonalAbName, book}, {"team", other}});
    ab.currentName.set(kPersonalAbName);
    open();
    e.tabs().setCurrentTab(3);
    e.run();
    QApplication::processEvents();
    auto* work = child<common::AddressBookTag>("abTag:work");
    ASSERT_NE(work, nullptr);
    ASSERT_NE(child<common::AddressBookTag>("abTag:Untagged"), nullptr);
    QTest::mouseClick(work, Qt::LeftButton);
    e.run();
    EXPECT_EQ(book->selectedTags.get(), std::vector<std::string>{"work"});
    EXPECT_TRUE(work->selected());

    auto& menus = PopupMenuNavigator::of(e.context());
    QTest::mouseClick(child<common::AddressBookTag>("abTag:Untagged"), Qt::RightButton);
    // Checked right after the click without running the queue, because menus open within the click
    // itself.
    EXPECT_EQ(menus.depth(), 0u) << "\"Untagged\" has no menu";
    QTest::mouseClick(work, Qt::RightButton);
    ASSERT_EQ(menus.depth(), 1u);
    ASSERT_EQ(menus.top()->items().size(), 3u);  // rename, change colour, delete
    // Index 2 is the delete entry. The press goes to the button inside the entry, since that is
    // what reacts to it.
    auto presses = menus.top()->items()[2]->findChildren<FlatTextButton*>();
    ASSERT_FALSE(presses.empty());
    QTest::mouseClick(presses.back(), Qt::LeftButton);
    e.run();
    QApplication::processEvents();
    EXPECT_EQ(book->edits, std::vector<std::string>{"delete work"}) << "delete runs at once";
    EXPECT_EQ(menus.depth(), 0u);

    ab.currentName.set("team");
    e.run();
    QApplication::processEvents();
    // Switching books rebuilds the panel, so the chip is looked up again and the earlier pointer
    // to "work" is not used past this point.
    auto* ops = child<common::AddressBookTag>("abTag:ops");
    ASSERT_NE(ops, nullptr);
    QTest::mouseClick(ops, Qt::RightButton);
    EXPECT_EQ(menus.depth(), 0u) << "a read-only book opens no chip menu";
    QTest::mouseClick(ops, Qt::LeftButton);
    e.run();
    EXPECT_EQ(other->selectedTags.get(), std::vector<std::string>{"ops"}) << "but its chips still select";
}

// Choosing a book replaces the side panel that holds the drop-down: by a click
// on its row or by Return in its search field, the drop-down and its list
// outlive the handler that chose, and the tab then shows the chosen book.
TEST_F(Page, ChoosingABookFromTheDropdownKeepsItAliveUntilItsHandlerIsDone) {
    auto& ab = *e.ffi->abModel;
    e.ffi->userModel->userName.set("ann");
    auto mine = std::make_shared<RecordingAb>(e.context(), ab, true);
    mine->tags.set({"home"});
    // Writable and shared, so both books offer the same actions and differ in name and tags alone.
    // The chip that appears tells which one the tab shows.
    auto team = std::make_shared<RecordingAb>(e.context(), ab, true, /*shared=*/true);
    team->tags.set({"ops"});
    ab.addressbooks.set({{kPersonalAbName, mine}, {"team", team}});
    open();
    e.tabs().setCurrentTab(3);
    struct Case {
        const char* how;
        std::string from, to;
        const char* typed;  // nothing: a click on the row
        const char* chipOfTheChosenBook;
    } cases[] = {
        {"a click on the row", kPersonalAbName, "team", nullptr, "abTag:ops"},
        {"typed, then Return", "team", kPersonalAbName, "My", "abTag:home"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // Every case sets its own starting book, so choosing c.to is a real change and does not
        // depend on the case before it.
        ab.currentName.set(c.from);
        e.run();
        QApplication::processEvents();
        QPointer<QPushButton> dropdown = child<QPushButton>("abBookDropdown");
        ASSERT_TRUE(dropdown);
        dropdown->click();
        auto* list = dropdown->findChild<QListWidget*>("abBookList");
        ASSERT_NE(list, nullptr);
        // A guarded pointer turns null when its widget is deleted. Checking it straight after the
        // click or key press, before events are processed, shows whether the deletion waited for
        // the handler to return.
        QPointer<QListWidget> held(list);
        if (!c.typed) {
            auto rows = list->findItems(QString::fromStdString(c.to), Qt::MatchExactly);
            ASSERT_EQ(rows.size(), 1);
            // Row rectangles of a list are in the coordinates of its viewport, which is also the
            // widget that receives the mouse.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(rows[0]).center());
        } else {
            auto* search = dropdown->findChild<QLineEdit*>("abBookSearch");
            ASSERT_NE(search, nullptr);
            // "My" occurs in the personal book's name but not in "team", so one row is left for
            // Return to choose.
            QTest::keyClicks(search, c.typed);
            QTest::keyClick(search, Qt::Key_Return);
        }
        EXPECT_TRUE(dropdown) << "the drop-down was deleted inside its own handler";
        EXPECT_TRUE(held) << "the list was deleted inside its own signal";
        e.run();
        QApplication::processEvents();
        e.run();
        EXPECT_EQ(ab.currentName.get(), c.to);
        EXPECT_NE(child<common::AddressBookTag>(c.chipOfTheChosenBook), nullptr) << "the tab shows the chosen book";
        // The choice is also stored, under the name of the book.
        EXPECT_EQ(e.core->ui["current-ab-name"], c.to);
    }
}

// A button of a tab whose click changes what the tab is built from: the tab
// rebuilds after the click is handled, not inside it.
TEST_F(Page, ATabsOwnButtonsOutliveTheClickThatRebuildsTheTab) {
    // "arrange" brings up the state in which the button exists, "button" is its text or object
    // name, and "rebuilt" tells whether the click cleared that state.
    struct Case {
        const char* name;
        int tab;
        std::function<void()> arrange;
        QString button;
        std::function<bool()> rebuilt;
    };
    auto& user = *e.ffi->userModel;
    auto& group = *e.ffi->groupModel;
    const Case cases[] = {
        {"address book: Retry", 3, [&] { user.networkError.set("refused"); }, "Retry",
         [&] { return user.networkError.get().empty(); }},
        {"device groups: Retry", 4, [&] { user.networkError.set("refused"); }, "Retry",
         [&] { return user.networkError.get().empty(); }},
        {"device groups: the error banner's close", 4, [&] { group.groupPullError.set("HTTP 500"); },
         "errorBannerClose", [&] { return group.groupPullError.get().empty(); }},
    };
    user.userName.set("ann");
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        e.tabs().setCurrentTab(c.tab);
        e.run();
        c.arrange();
        e.run();
        QApplication::processEvents();
        // The tab itself must survive, as the comparison at the end shows: the rebuild replaces
        // what is inside it, not the widget the page holds.
        QPointer<QWidget> tab = page->content();
        QPointer<QPushButton> pressed;
        for (auto* b : tab->findChildren<QPushButton*>())
            if (b->text() == c.button || b->objectName() == c.button) pressed = b;
        ASSERT_TRUE(pressed);
        QTest::mouseClick(pressed, Qt::LeftButton);
        // The same pointer is checked twice with opposite expectations: alive immediately after
        // the click, gone once the queue and Qt's events have run.
        EXPECT_TRUE(pressed) << "deleted inside its own click";
        e.run();
        QApplication::processEvents();
        e.run();
        QApplication::processEvents();
        EXPECT_TRUE(c.rebuilt());
        EXPECT_FALSE(pressed) << "the tab was rebuilt without it";
        EXPECT_EQ(page->content(), tab.data());
        // Both errors are cleared whichever case ran, so the next tab does not open with a
        // leftover one.
        user.networkError.set("");
        group.groupPullError.set("");
    }
}

TEST_F(Page, RenamingAndRecolouringATagChangeTheBookOnlyWhenSomethingChanged) {
    auto& ab = *e.ffi->abModel;
    e.ffi->userModel->userName.set("ann");
    auto book = std::make_shared<RecordingAb>(e.context(), ab, true);
    book->tags.set({"work", "home"});
    book->selectedTags.set({"work"});
    ab.addressbooks.set({{kPersonalAbName, book}});
    ab.currentName.set(kPersonalAbName);
    open();
    auto& dialogs = *e.ffi->dialogManager;
    // Looks up the newest dialog on every call instead of keeping a pointer, because the dialogs
    // below open and close repeatedly. Null means none is open.
    auto shown = [&]() -> QWidget* { return dialogs.tags().empty() ? nullptr : dialogs.dialogOf(dialogs.tags().back()); };
    // The queue runs again after Qt's events, as handling a click or closing a dialog can resume a
    // waiting task.
    auto settle = [&] {
        e.run();
        QApplication::processEvents();
        e.run();
    };
    // Expects an open rename dialog and leaves it to the caller to check whether OK closed it.
    auto rename = [&](const char* typed) {
        auto* field = shown()->findChild<QLineEdit*>("renameField");
        field->setText(typed);
        shown()->findChild<QPushButton*>("dialogButton:OK")->click();
        settle();
    };
    ui_engine::spawn(renameAbTag(e.context(), "work"));
    settle();
    ASSERT_NE(shown(), nullptr);
    rename("home");
    ASSERT_NE(shown(), nullptr) << "another tag's name is refused";
    rename("");
    ASSERT_NE(shown(), nullptr) << "an empty name is refused";
    rename("work");
    EXPECT_EQ(shown(), nullptr) << "its own name closes the dialog";
    EXPECT_TRUE(book->edits.empty());
    ui_engine::spawn(renameAbTag(e.context(), "work"));
    settle();
    rename("lab");
    EXPECT_EQ(book->edits, std::vector<std::string>{"rename work lab"});
    EXPECT_EQ(book->selectedTags.get(), std::vector<std::string>{"lab"}) << "the selection follows the rename";

    book->edits.clear();
    // The tag gets a known colour so that pressing OK without a swatch returns exactly the stored
    // value, which must not count as a change.
    book->tagColors.set({{"home", 0xFF336699u}});
    // A null swatch means the colour is left as it was. An ASSERT in here leaves just this lambda,
    // not the test, so a missing dialog does not stop the later calls.
    auto pick = [&](const char* swatch, const char* button) {
        ui_engine::spawn(recolorAbTag(e.context(), "home"));
        settle();
        ASSERT_NE(shown(), nullptr);
        if (swatch) shown()->findChild<QPushButton*>(swatch)->click();
        shown()->findChild<QPushButton*>(button)->click();
        settle();
        EXPECT_EQ(shown(), nullptr);
    };
    pick("swatch:#f44336", "colorPickerCancel");
    pick(nullptr, "colorPickerOk");
    EXPECT_TRUE(book->edits.empty()) << "no request without a changed colour";
    pick("swatch:#f44336", "colorPickerOk");
    EXPECT_EQ(book->edits, std::vector<std::string>{"color home fff44336"});
}

// The mean lightness of a picture's drawn pixels.
int inkLightness(const QImage& image) {
    // Nearly transparent pixels are skipped, so the empty area around an icon and its faint edges
    // do not pull the mean. A picture with nothing drawn gives -1, which lies outside the
    // lightness range of 0 to 255.
    long sum = 0, n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 60) continue;
            sum += c.lightness();
            ++n;
        }
    return n ? static_cast<int>(sum / n) : -1;
}

TEST_F(Page, PicturesTintedWithTheThemeFollowAThemeChange) {
    auto book = signedInWithPersonalBook();
    MyTheme::apply(&window, ThemeMode::light);
    open();
    // A missing widget gives the same -1 as an empty picture, so one check covers both. The widget
    // is looked up at each call because a theme change may replace it.
    auto label = [&](const char* name) {
        auto* l = window.findChild<QLabel*>(name);
        return l ? inkLightness(l->pixmap().toImage()) : -1;
    };
    auto action = [&](const char* name) {
        auto* a = window.findChild<QAction*>(name);
        return a ? inkLightness(a->icon().pixmap(14, 14).toImage()) : -1;
    };
    struct Case {
        const char* what;
        int tab;
        std::function<int()> ink;
    };
    // The signed-in personal book made at the top is needed for the third case, where the
    // address-book tab has to show a book and its rights.
    const Case cases[] = {
        {"the empty list's face", 0, [&] { return label("peersViewEmptyIcon"); }},
        {"the search bar's glass", 0, [&] { return label("peerSearchIcon"); }},
        {"the book's rights", 3, [&] { return label("abRights"); }},
        {"the group search's glass", 4, [&] { return action("groupSearchIcon"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case goes back to the light theme before its tab is opened, so the first
        // measurement is not taken from a picture tinted for the dark one.
        MyTheme::apply(&window, ThemeMode::light);
        e.tabs().setCurrentTab(c.tab);
        e.run();
        const int light = c.ink();
        ASSERT_GE(light, 0) << "nothing drawn";
        MyTheme::apply(&window, ThemeMode::dark);
        e.run();
        const int dark = c.ink();
        // An untouched picture would give a difference of 0. The margin of 60 keeps small
        // differences in the drawing from passing as a new tint.
        EXPECT_GT(dark, light + 60) << "the picture kept the light theme's colour";
    }
    MyTheme::apply(&window, ThemeMode::light);
}

TEST_F(Page, TheAddTagDialogRefusesTheReservedNameWithARedToastAndStaysOpen) {
    auto book = signedInWithPersonalBook();
    open();
    e.tabs().setCurrentTab(3);
    e.run();
    auto* tab = dynamic_cast<AddressBook*>(page->content());
    ASSERT_NE(tab, nullptr);
    tab->showAddTagDialog();
    e.run();
    QApplication::processEvents();
    auto& dialogs = *e.ffi->dialogManager;
    ASSERT_FALSE(dialogs.tags().empty());
    QWidget* dialog = dialogs.dialogOf(dialogs.tags().back());
    ASSERT_NE(dialog, nullptr);
    // "home" would be acceptable alone, but the reserved name beside it refuses the whole input,
    // so the book must not record an edit for either.
    dialog->findChild<QPlainTextEdit*>("abAddTagField")->setPlainText("home, Untagged");
    dialog->findChild<QPushButton*>("abAddTagOk")->click();
    e.run();
    auto toasts = window.findChildren<QLabel*>("toast");
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0]->text(), "Tag name cannot be \"Untagged\"");
    // The toast carries its colour as a property in alpha-first hex form, so it can be compared
    // without reading pixels.
    EXPECT_EQ(toasts[0]->property("toastColor").toString(), common::kToastRed.name(QColor::HexArgb));
    EXPECT_FALSE(dialogs.tags().empty()) << "the dialog stays open";
    EXPECT_TRUE(book->edits.empty());
    // Closed here, so its opener ends before the engine does.
    dialogs.dismissAll();
    e.run();
}

TEST_F(Page, TheAddIdDialogAddsTheTypedIdWithItsTagsAndCloses) {
    auto book = signedInWithPersonalBook({"work", "lab"});
    QWidget* dialog = openAddIdDialog();
    ASSERT_NE(dialog, nullptr);
    auto& dialogs = *e.ffi->dialogManager;
    // The ID is stored without its spaces and the alias without the blanks around it, which is why
    // the recorded line reads "777888999 Scope".
    dialog->findChild<QLineEdit*>("abAddIdField")->setText("777 888 999");
    dialog->findChild<QLineEdit*>("abAddIdAlias")->setText("  Scope ");
    // Searched inside the dialog, not the window: the tab's own panel has a chip with the same
    // object name.
    auto* chip = dialog->findChild<common::AddressBookTag*>("abTag:lab");
    ASSERT_TRUE(chip) << "the dialog's chips are the book's tag chips";
    chip->click();
    EXPECT_TRUE(chip->selected());
    dialog->findChild<QPushButton*>("abAddIdOk")->click();
    for (int i = 0; i < 3; ++i) {
        e.run();
        QApplication::processEvents();
    }
    EXPECT_TRUE(dialogs.tags().empty()) << "a successful add closes the dialog";
    EXPECT_EQ(book->edits, std::vector<std::string>{R"(add 777888999 Scope ["lab"])"});
}

// The note keeps 300 characters while they are typed or pasted (the user
// sees what will be stored) in one to three lines; the error text takes at
// most five lines.
TEST_F(Page, TheAddIdDialogsNoteStopsAt300CharactersAndItsErrorAtFiveLines) {
    auto book = signedInWithPersonalBook();
    QWidget* dialog = openAddIdDialog();
    ASSERT_NE(dialog, nullptr);
    auto* note = dialog->findChild<QPlainTextEdit*>("abAddIdNote");
    ASSERT_NE(note, nullptr);
    // Setting the text at once stands for a paste: 400 characters come in and 300 remain.
    note->setPlainText(QString(400, 'n'));
    EXPECT_EQ(note->toPlainText().size(), 300);
    // The cursor goes to the end so that the typed letters would be appended; were they to push
    // out existing text, the comparison below would fail too.
    note->moveCursor(QTextCursor::End);
    QTest::keyClicks(note, "more");
    EXPECT_EQ(note->toPlainText(), QString(300, 'n')) << "typing past the limit adds nothing";
    const int line = note->fontMetrics().lineSpacing();
    EXPECT_GE(note->minimumHeight(), line);
    // Four line heights plus 14 is an upper bound that three lines with some frame stay under.
    EXPECT_LT(note->maximumHeight(), line * 4 + 14);
    auto* error = dialog->findChild<QLabel*>("abAddIdError");
    ASSERT_NE(error, nullptr);
    // The text is put into the label directly, so the layout is tested without a failing request.
    // Twelve sentences at a width of 500 need more than five lines, so the limit has to take
    // effect.
    error->setText(QStringList(12, "A long reason of the server that wraps").join(' '));
    error->show();
    dialog->resize(500, 800);
    QApplication::processEvents();
    EXPECT_LE(error->height(), error->fontMetrics().lineSpacing() * 5);
    EXPECT_GT(error->height(), error->fontMetrics().lineSpacing() * 2) << "the error still wraps over its lines";
    e.ffi->dialogManager->dismissAll();
    e.run();
}

TEST_F(Page, TheAddIdDialogOfASharedBookHasAPasswordWithItsEyeAndTheAmberShareWarning) {
    auto& ab = *e.ffi->abModel;
    e.ffi->userModel->userName.set("ann");
    for (bool shared : {false, true}) {
        // Both books are writable and differ in the shared flag alone, so the password field and
        // the warning cannot come from a difference in rights.
        auto book = std::make_shared<RecordingAb>(e.context(), ab, true, shared);
        ab.addressbooks.set({{book->name(), book}});
        ab.currentName.set(book->name());
        QWidget* dialog = openAddIdDialog();
        ASSERT_NE(dialog, nullptr);
        auto& dialogs = *e.ffi->dialogManager;
        auto* password = dialog->findChild<QLineEdit*>("abAddIdPassword");
        auto* icon = dialog->findChild<QLabel*>("abAddIdShareIcon");
        if (!shared) {
            EXPECT_EQ(password, nullptr) << "a personal book keeps no shared password";
            EXPECT_EQ(icon, nullptr);
        } else {
            ASSERT_NE(password, nullptr);
            auto* eye = password->findChild<QAction*>("abAddIdPasswordEye");
            ASSERT_NE(eye, nullptr);
            EXPECT_EQ(password->echoMode(), QLineEdit::Password);
            eye->trigger();
            EXPECT_EQ(password->echoMode(), QLineEdit::Normal) << "the eye shows the characters";
            eye->trigger();
            EXPECT_EQ(password->echoMode(), QLineEdit::Password) << "and hides them again";
            ASSERT_NE(icon, nullptr);
            const QImage drawn = icon->pixmap().toImage();
            // The icon's centre is covered by its letter, so the sample is taken a sixth of the
            // width from the left, at half height.
            const QColor middle = drawn.pixelColor(drawn.width() / 6, drawn.height() / 2);  // left of the "i"
            // Amber (#FFC107) give or take the painter's rounding: an icon, not a text glyph.
            EXPECT_EQ(middle.alpha(), 255);
            EXPECT_EQ(middle.red(), 0xFF);
            EXPECT_NEAR(middle.green(), 0xC1, 2);
            EXPECT_NEAR(middle.blue(), 0x07, 2);
            EXPECT_FALSE(dialog->findChild<QLabel*>("abAddIdShareTip")->text().contains(QChar(0x26A0)));
            shot("peers_add_id_shared_book");
        }
        // The dialog is closed before the next round, since openAddIdDialog() takes the newest one
        // and the book behind this one is about to be replaced.
        dialogs.dismissAll();
        e.run();
        QApplication::processEvents();
    }
}

TEST(AddressBookRefresh, TheLoadingFlagFollowsTheCurrentBook) {
    PeerEngine e;
    auto& ab = *e.ffi->abModel;
    // Both books outlive their turn as the current one, so a flag left over from the book shown
    // before would be noticed.
    auto a = std::make_shared<RecordingAb>(e.context(), ab, true);
    auto b = std::make_shared<RecordingAb>(e.context(), ab, false);
    ab.addressbooks.set({{kPersonalAbName, a}, {"team", b}});
    ab.currentName.set(kPersonalAbName);
    a->abLoading.set(true);
    EXPECT_TRUE(ab.currentAbLoading.get());
    ab.currentName.set("team");
    EXPECT_FALSE(ab.currentAbLoading.get()) << "the other book is not loading";
    a->abLoading.set(false);
    b->abLoading.set(true);
    EXPECT_TRUE(ab.currentAbLoading.get());
    // The current name is still "team" and b is still loading; the flag drops because no book is
    // listed under that name any more.
    ab.addressbooks.set({{kPersonalAbName, a}});
    EXPECT_FALSE(ab.currentAbLoading.get()) << "a book gone from the list no longer counts";
    b->abLoading.set(false);
    b.reset();  // the model lets go of a book it no longer shows
}

// On SIGTERM the engine clears its instances (freeing the session models)
// before it deletes the window: the page's listeners must let go of models
// already gone without touching them.
TEST(PeerTabTeardown, TheEngineEndingFreesTheModelsBeforeTheOpenPageAndThePageLetsGoCleanly) {
    // Freed memory is scribbled over, so whatever still touches a freed model fails here.
    mallopt(M_PERTURB, 0xA5);
    // Switches the scribbling off again even when an ASSERT returns early. Declared before the
    // engine, it is destroyed after it, so the engine's own teardown still runs with the
    // scribbling on.
    struct Unperturb {
        ~Unperturb() { mallopt(M_PERTURB, 0); }
    } unperturb;
    PeerEngine e;
    auto& ab = *e.ffi->abModel;
    e.ffi->userModel->userName.set("ann");
    auto book = std::make_shared<RecordingAb>(e.context(), ab, true);
    book->tags.set({"work"});
    ab.addressbooks.set({{kPersonalAbName, book}});
    ab.currentName.set(kPersonalAbName);
    // Allocated on the heap because the context deletes its root widget; a window on the stack
    // would be destroyed twice.
    auto* window = new QWidget;
    e.context().rootWidget = window;
    auto* page = new PeerTabPage(e.context(), window);
    page->setGeometry(0, 0, 900, 600);
    window->show();
    e.tabs().setCurrentTab(3);
    e.run();
    QApplication::processEvents();
    // These two checks make sure that widgets depending on the models are really there. Without
    // them the teardown could pass on an empty page.
    ASSERT_NE(window->findChild<common::AddressBookTag*>("abTag:work"), nullptr);
    ASSERT_FALSE(window->findChildren<RefreshWidget*>().isEmpty());
    // Weak pointers watch without keeping anything alive. After the test drops its own references,
    // both must have expired, which shows that no listener or widget holds on to a model or a
    // book.
    std::weak_ptr<FFI> models = e.ffi;
    std::weak_ptr<BaseAb> shownBook = book;
    e.ffi.reset();
    book.reset();
    e.engine.context.reset();  // deletes the window last
    EXPECT_TRUE(models.expired());
    EXPECT_TRUE(shownBook.expired());
}

TEST(ColorPicker, TheWheelGivesHueByAngleAndSaturationByDistance) {
    PeerEngine e;
    common::HsvWheel wheel;
    wheel.resize(200, 200);
    wheel.setColor(QColor::fromHsv(0, 0, 255));
    const QPointF centre(100, 100);
    // A hue of -1 marks the centre, where saturation is 0 and a hue has no meaning. Angles run
    // counter-clockwise from the right, and as y grows downwards, -96 points up and gives 90. A
    // distance of 48 is half of 96 and so gives about half of 255, with a tolerance of 2.
    struct Case {
        QPointF at;
        int hue, sat;
    } cases[] = {{centre, -1, 0}, {centre + QPointF(96, 0), 0, 255}, {centre + QPointF(0, -96), 90, 255},
                 {centre + QPointF(-48, 0), 180, 128}};
    for (const auto& c : cases) {
        auto color = wheel.colorAt(c.at);
        ASSERT_TRUE(color) << c.at.x() << "," << c.at.y();
        if (c.hue >= 0) {
            EXPECT_EQ(color->hsvHue(), c.hue);
        }
        EXPECT_NEAR(color->hsvSaturation(), c.sat, 2);
    }
    // This corner is about 139 pixels from the centre, well beyond the disc, so there is no colour
    // to return.
    EXPECT_FALSE(wheel.colorAt(QPointF(2, 2))) << "outside the wheel";
}

TEST(DeviceGroupTab, LabelsBadgeAndSelection) {
    PeerEngine e;
    auto& g = *e.ffi->groupModel;
    auto user = [](std::string name, std::string display) {
        UserPayload u;
        u.name = std::move(name);
        u.displayName = std::move(display);
        return u;
    };
    DeviceGroupPayload annex;
    annex.name = "Annex";
    g.deviceGroups.set({annex});
    // The search looks at the label and ignores case: "ann" is in Annex, in Anna and in bob's
    // display name Joanne, which makes three rows with the group first. A display name used twice
    // gets the user name added, and one made of blanks gives way to the user name.
    g.users.set({user("Anna", ""), user("bob", "Joanne"), user("j1", "John"), user("j2", "John"), user("k", "   ")});
    g.searchAccessibleItemNameText.set("ann");
    auto rows = groupListRows(g, "bob");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].isDeviceGroup);
    EXPECT_EQ(rows[1].label, "Anna");
    EXPECT_EQ(rows[2].label, "Joanne");
    EXPECT_TRUE(rows[2].isMe);
    setGroupSearch(g, "");
    rows = groupListRows(g, "bob");
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[3].label, "John (@j1)");
    EXPECT_EQ(rows[4].label, "John (@j2)");
    EXPECT_EQ(rows[5].label, "k");

    DeviceGroupPayload sales;
    sales.name = "Sales";
    g.deviceGroups.set({sales});
    // A user with the same name as the device group: rows[0] is the group and rows[1] the user. A
    // tap compares names alone, so tapping the user while the group is selected clears the
    // selection instead of moving it.
    g.users.set({user("Sales", "")});
    rows = groupListRows(g, "");
    tapGroupRow(g, rows[0]);
    EXPECT_EQ(g.selectedAccessibleItemName.get(), "Sales");
    EXPECT_TRUE(g.isSelectedDeviceGroup.get());
    EXPECT_TRUE(groupListRows(g, "")[0].highlighted);
    tapGroupRow(g, rows[1]);
    EXPECT_EQ(g.selectedAccessibleItemName.get(), "") << "the same name clears the selection";
    EXPECT_FALSE(g.isSelectedDeviceGroup.get());
    // With nothing selected the same tap selects the user, which gives the search below something
    // to clear.
    tapGroupRow(g, rows[1]);
    setGroupSearch(g, "s");
    EXPECT_EQ(g.selectedAccessibleItemName.get(), "") << "typing clears the selection";
}

}  // namespace
