// Matching, sorting and filtering of the peers views, their lazy cards and
// the online queries in virtual time.

#include <QApplication>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "common/widgets/peer_card.h"
#include "common/widgets/peers_view.h"
#include "fake_peer_tab_core.h"
#include "models/ab_books.h"
#include "ui_engine/window_manager.h"

namespace {

using namespace app;
using app::testing::PeerEngine;
using app::testing::peer;
using Tab = common::PeerTabIndex;
using namespace std::chrono_literals;

std::string ids(const PeerList& list) {
    std::string out;
    for (const auto& p : list) out += (out.empty() ? "" : ",") + p.id;
    return out;
}

PeerList sample() {
    auto a = peer("a");
    a.hostname = "Zeta";
    a.username = "bob";
    auto b = peer("B");
    b.hostname = "alpha";
    b.username = "Carl";
    b.online = true;
    auto c = peer("c", "A-alias");
    c.hostname = "mid";
    c.username = "amy";
    c.note = "quarterly report";
    return {a, b, c};
}

TEST(MatchPeers, SortOrdersRecentOrderAndNoteSearchByTab) {
    struct Case {
        std::string search, sort;
        Tab tab;
        bool recent;
        std::string expected;
    };
    std::vector<Case> cases = {
        {"", "Remote ID", Tab::fav, false, "c,B,a"},  // by alias else id, by character codes: "A-alias" < "B" < "a"
        {"", "Remote Host", Tab::fav, false, "B,c,a"},
        {"", "Username", Tab::fav, false, "c,a,B"},
        {"", "Status", Tab::fav, false, "B,a,c"},
        {"", "Status", Tab::recent, true, "a,B,c"},  // the recent list keeps the core's order
        {"  REPORT ", "Remote ID", Tab::ab, false, "c"},
        {"report", "Remote ID", Tab::group, false, "c"},
        {"report", "Remote ID", Tab::recent, true, ""},
        {"ALP", "Remote ID", Tab::fav, false, "B"},
    };
    for (const auto& c : cases) {
        auto got = matchPeers(c.search, c.sort, sample(), c.tab, c.recent);
        EXPECT_EQ(ids(got), c.expected) << c.search << " / " << c.sort;
    }
    std::string repaired;
    auto got = matchPeers("", "Colour", sample(), Tab::fav, false, [&](const std::string& s) { repaired = s; });
    EXPECT_EQ(repaired, "Remote ID");
    EXPECT_EQ(ids(got), "c,B,a");
}

TEST(MatchPeers, TagFilterWithUntaggedAndIntersection) {
    struct Case {
        std::vector<std::string> selected;
        nlohmann::json tags;
        bool intersection, shown;
    };
    auto none = nlohmann::json::array();
    std::vector<Case> cases = {
        {{}, {"x"}, false, true},
        {{"Untagged"}, none, false, true},
        {{"Untagged"}, {"x"}, false, false},
        {{"Untagged", "x"}, {"x"}, false, true},
        {{"Untagged", "x"}, {"y"}, false, false},
        {{"x", "y"}, {"y"}, false, true},
        {{"x", "y"}, {"y"}, true, false},
        {{"x", "y"}, {"y", "x"}, true, true},
        {{"x"}, none, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hitTag(c.selected, c.tags, c.intersection), c.shown) << nlohmann::json(c.selected) << c.tags;
}

TEST(MatchPeers, GroupFilterBySearchAndSelection) {
    PeerEngine e;
    auto& g = *e.ffi->groupModel;
    UserPayload ann;
    ann.name = "anna";
    UserPayload bob;
    bob.name = "bob";
    bob.displayName = "Joanne";
    g.users.set({ann, bob});
    DeviceGroupPayload sales;
    sales.name = "Sales";
    g.deviceGroups.set({sales});
    auto p1 = peer("1");
    p1.loginName = "bob";
    auto p2 = peer("2");
    p2.deviceGroupName = "Sales";
    auto p3 = peer("3");
    p3.loginName = "carl";
    p3.deviceGroupName = "Salesfloor";  // not a listed group
    auto shown = [&] {
        std::string out;
        for (auto* p : {&p1, &p2, &p3})
            if (myGroupFilter(g, *p)) out += p->id;
        return out;
    };
    EXPECT_EQ(shown(), "123");
    g.searchAccessibleItemNameText.set("JOAN");
    EXPECT_EQ(shown(), "1");
    g.searchAccessibleItemNameText.set("sal");
    EXPECT_EQ(shown(), "2");
    g.searchAccessibleItemNameText.set("");
    g.selectedAccessibleItemName.set("Sales");
    g.isSelectedDeviceGroup.set(true);
    EXPECT_EQ(shown(), "2");
    g.selectedAccessibleItemName.set("bob");
    g.isSelectedDeviceGroup.set(false);
    EXPECT_EQ(shown(), "1");
}

struct ViewFixture : ::testing::Test {
    PeerEngine e;
    void load(Peers& list, const std::string& event, int count) {
        nlohmann::json peers = nlohmann::json::array();
        for (int i = 0; i < count; ++i) peers.push_back({{"id", std::to_string(100000 + i)}});
        ui_engine::spawn(e.context().platformFFI().tryHandle({{"name", event}, {"peers", peers.dump()}}));
        e.run();
        (void)list;
    }
};

// A book kept on a "server" list: a pull takes that list, an alias change
// writes it there.
class ServerBook final : public app::testing::StubAb {
public:
    using StubAb::StubAb;
    PeerList server;
    QCoro::Task<bool> pullAbImpl(bool) override {
        setPeers(server);
        co_return true;
    }
    QCoro::Task<bool> changeAlias(std::string alias, std::string id) override {
        for (auto& p : server)
            if (p.id == id) p.alias = alias;
        co_return true;
    }
};

// A rename in the address book re-pulls the book and shows the new alias at
// once, without the tab being left and entered again.
TEST_F(ViewFixture, ARenamedAddressBookPeerShowsItsNewAliasAtOnce) {
    auto& ab = *e.ffi->abModel;
    auto book = std::make_shared<ServerBook>(e.context(), ab);
    book->server = {peer("123456789"), peer("987654321", "Lab")};
    ab.addressbooks.set({{kPersonalAbName, book}});
    ab.currentName.set(kPersonalAbName);
    ui_engine::spawn(book->pullAb());
    e.run();
    AddressBookPeersView view(e.context());
    view.resize(700, 500);
    ui_engine::spawn(e.context().platformFFI().tryHandle({{"name", "load_address_book_peers"}}));
    e.run();
    ASSERT_EQ(ids(view.shownPeers()), "123456789,987654321");

    auto done = ui_engine::spawn(ab.changeAlias("Front desk", "123456789"));
    e.run();
    ASSERT_TRUE(*done);
    std::string shown;
    for (const auto& p : view.shownPeers()) shown += (shown.empty() ? "" : ",") + p.id + " " + p.alias;
    EXPECT_EQ(shown, "123456789 Front desk,987654321 Lab");
}

TEST_F(ViewFixture, AThousandOfFifteenHundredAreShownAndOnlyCardsOnScreenAreWidgets) {
    FavoritePeersView view(e.context());
    view.resize(700, 500);
    view.show();
    load(*e.ffi->favoritePeersModel, "load_fav_peers", 1500);
    ASSERT_EQ(view.shownPeers().size(), 1000u);
    EXPECT_EQ(view.shownPeers().front().id, "100000");
    // 700 wide: three 220-wide columns; 500 high: four rows of 152 reach into view.
    EXPECT_EQ(view.cardWidgetCount(), 12u);
    auto* first = view.cardAt(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->size(), QSize(220, 140));
    e.tabs().setMultiSelectionMode(true);
    e.tabs().selectAll();
    EXPECT_EQ(e.tabs().selectedPeers.size(), 1000u);

    QApplication::processEvents();
    view.verticalScrollBar()->setValue(152 * 100);
    EXPECT_EQ(view.cardAt(0), nullptr);
    EXPECT_NE(view.cardAt(300), nullptr);
    EXPECT_LE(view.cardWidgetCount(), 15u);

    peerViewValues(e.context()).peerCardUiType.set(PeerUiType::list);
    ASSERT_NE(view.cardAt(view.verticalScrollBar()->value() / 45), nullptr);
    EXPECT_EQ(view.cardAt(view.verticalScrollBar()->value() / 45)->height(), 45);
    peerViewValues(e.context()).peerCardUiType.set(PeerUiType::grid);
}

TEST_F(ViewFixture, EmptyTextsByListAndLoadsOnBuild) {
    {
        DiscoveredPeersView lan(e.context());
        e.run();
        EXPECT_TRUE(lan.showsEmptyText());
        auto* face = lan.findChild<QLabel*>("peersViewEmptyIcon");
        ASSERT_TRUE(face);
        EXPECT_EQ(face->pixmap().deviceIndependentSize().toSize(), QSize(40, 40)) << "a drawn 40-pixel face, not a glyph";
        EXPECT_EQ(lan.findChild<QLabel*>("peersViewEmptyText")->text(), "empty_lan_tip");
        EXPECT_EQ(e.core->calls, (std::vector<std::string>{"main_load_lan_peers", "main_discover"}));
    }
    EXPECT_EQ(PeersView::emptyTextKey("load_recent_peers"), "empty_recent_tip");
    EXPECT_EQ(PeersView::emptyTextKey("load_address_book_peers"), "empty_address_book_tip");
    EXPECT_EQ(PeersView::emptyTextKey("load_group_peers"), "Empty");
}

TEST_F(ViewFixture, SearchTextFiltersAndEmptySearchShowsAllAgain) {
    RecentPeersView view(e.context());
    view.resize(700, 500);
    load(*e.ffi->recentPeersModel, "load_recent_peers", 30);
    auto& values = peerViewValues(e.context());
    values.peerSearchText.set("10002");
    EXPECT_EQ(view.shownPeers().size(), 10u);
    EXPECT_FALSE(view.showsEmptyText());
    values.peerSearchText.set("nothing");
    EXPECT_TRUE(view.shownPeers().empty());
    EXPECT_FALSE(view.showsEmptyText()) << "a list that filters to nothing shows an empty area";
    values.peerSearchText.set("");
    EXPECT_EQ(view.shownPeers().size(), 30u);
}

TEST_F(ViewFixture, QueriesAfterALoadThenTheCardsOnScreenThenPeriodically) {
    auto queries = [&] { return e.core->callsStarting("query_onlines"); };
    OnlineQueryLoop loop(e.scheduler(), [&](std::vector<std::string> ids) {
        e.core->calls.push_back("query_onlines " + app::testing::FakePeerTabCore::join(ids));
    });
    std::vector<std::string> thirty;
    for (int i = 0; i < 30; ++i) thirty.push_back(std::to_string(10 + i));
    loop.onLoad(thirty);
    auto first = queries();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(std::count(first[0].begin(), first[0].end(), ','), 29);
    loop.setCardVisible("10", false);
    loop.setCardVisible("99", true);
    e.scheduler().advance(900ms);
    EXPECT_EQ(queries().size(), 1u) << "not before the change has been still for a second";
    e.scheduler().advance(600ms);
    // The changed set at once, then once more on the next pass of the loop.
    auto second = queries();
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[2], second[1]);
    EXPECT_EQ(second[1].find("10,"), std::string::npos);
    EXPECT_NE(second[1].find("99"), std::string::npos);
    // Public server, focused: at most three periodic queries after the reset.
    e.scheduler().advance(120s);
    EXPECT_EQ(queries().size(), 5u);
    loop.onWindowBlur();
    e.scheduler().advance(60s);
    EXPECT_EQ(queries().size(), 5u);
    loop.onWindowFocus();
    e.scheduler().advance(19s);
    EXPECT_EQ(queries().size(), 6u) << "periodic queries resume with the focus";
}

TEST_F(ViewFixture, TheViewFollowsItsOwnWindowsFocusAndBlur) {
    // The main window's engine reports its window's focus and blur; the
    // application's state (another window of the process in front) is not it.
    auto& window = static_cast<ui_engine::FakeWindowManager&>(e.context().windowManager());
    auto queries = [&] { return e.core->callsStarting("query_onlines").size(); };
    FavoritePeersView view(e.context());
    view.resize(700, 500);
    view.show();
    load(*e.ffi->favoritePeersModel, "load_fav_peers", 3);
    e.scheduler().advance(120s);
    const auto spent = queries();  // the load's query and three periodic ones
    EXPECT_EQ(spent, 4u);
    window.simulate(ui_engine::WindowEvent::focus);
    e.scheduler().advance(19s);
    EXPECT_EQ(queries(), spent + 1) << "the focus resets the count: periodic queries resume";
    window.simulate(ui_engine::WindowEvent::blur);
    e.scheduler().advance(120s);
    EXPECT_EQ(queries(), spent + 1) << "none while the window is in the background";
    window.simulate(ui_engine::WindowEvent::focus);
    e.scheduler().advance(120s);
    EXPECT_EQ(queries(), spent + 4);
}

TEST_F(ViewFixture, AnotherServerKeepsQueryingEverySixSecondsWhileFocused) {
    int count = 0;
    OnlineQueryLoop loop(e.scheduler(), [&](std::vector<std::string>) { ++count; });
    loop.setUsingPublicServer(false);
    loop.onLoad({"1"});
    e.scheduler().advance(60s);
    EXPECT_GE(count, 10);
    loop.onWindowBlur();
    int before = count;
    e.scheduler().advance(60s);
    EXPECT_EQ(count, before);
}

}  // namespace
