// The peer tabs' stored choices, their repair, reordering, visibility and
// the multi-selection with Shift ranges.

#include <gtest/gtest.h>

#include "fake_peer_tab_core.h"

namespace {

using namespace app;
using app::testing::PeerEngine;
using Orders = std::array<int, kPeerTabCount>;

// Each case seeds the fake core's stores through the callback handed to PeerEngine, then reads the
// tab model without a further load step. An empty string in a case means the key is left unset, so
// the "nothing stored" path is exercised too.
TEST(PeerTabModel, StoredChoicesAreTakenOrRepairedFieldByField) {
    struct Case {
        std::string order, visible, index, discovery;
        Orders orders;
        std::array<bool, 5> isVisible;
        int current;
    };
    const Orders straight{0, 1, 2, 3, 4};
    const std::array<bool, 5> all{true, true, true, true, true};
    // The order is taken whole or not at all: a duplicate (3 twice, 4 missing), a short list or a
    // string among the numbers falls back to 0 to 4. Visibility is more lenient: in a list of the
    // right length the non-boolean 1 becomes true, while a list of two falls back to all shown. An
    // index that is out of range, not a number, or of a hidden or disabled tab gives the first
    // shown tab.
    std::vector<Case> cases = {
        {"[4,3,2,1,0]", "", "", "", {4, 3, 2, 1, 0}, all, 0},
        {"[0,1,2,3,3]", "", "", "", straight, all, 0},
        {"[0,1,2,3]", "", "", "", straight, all, 0},
        {R"([0,1,"2",3,4])", "", "", "", straight, all, 0},
        {"not json", "[true,false,1,true,true]", "", "", straight, {true, false, true, true, true}, 0},
        {"", "[false,false]", "9", "", straight, all, 0},
        {"", "", "2", "Y", straight, all, 0},    // the discovered tab is gone: the first shown tab
        {"", "", "x", "", straight, all, 0},
        {"", "[false,true,true,true,true]", "0", "", straight, {false, true, true, true, true}, 1},
        {"", "", "4", "", straight, all, 4},
    };
    for (const auto& c : cases) {
        PeerEngine e([&](auto& core) {
            if (!c.order.empty()) core.ui["peer-tab-order"] = c.order;
            if (!c.visible.empty()) core.ui["peer-tab-visible"] = c.visible;
            if (!c.index.empty()) core.ui["peer-tab-index"] = c.index;
            if (!c.discovery.empty()) core.local["disable-discovery-panel"] = c.discovery;
        });
        auto& m = e.tabs();
        EXPECT_EQ(m.orders, c.orders) << c.order;
        EXPECT_EQ(m.isVisible, c.visible.empty() ? all : c.isVisible) << c.visible;
        EXPECT_EQ(m.currentTab, c.current) << c.index << " " << c.discovery;
        if (c.discovery == "Y") {
            EXPECT_FALSE(m.isEnabled[2]);
        }
    }
    // Without accounts tabs 3 and 4 are disabled but not hidden, so they drop out of the
    // visible-and-enabled list although no visibility option is stored.
    PeerEngine noAccount([](auto& core) { core.disableAccount = true; });
    EXPECT_EQ(noAccount.tabs().isEnabled, (std::array<bool, 5>{true, true, true, false, false}));
    EXPECT_EQ(noAccount.tabs().visibleEnabledOrderedIndexs(), (std::vector<int>{0, 1, 2}));
}

// Both arguments are positions among the shown tabs, not tab numbers, and the second names the gap
// before the tab standing there. From 0 to 3 in 0,1,2,3,4 therefore takes tab 0 out and puts it
// before tab 3, giving 1,2,0,3,4. With tab 2 hidden the gap 3 lies before tab 4, and tab 2 keeps
// its place between 1 and 3.
TEST(PeerTabModel, ReorderMovesAmongShownTabsAndKeepsHiddenOnesInPlace) {
    struct Case {
        std::vector<int> hidden;
        int from, to;
        Orders expected;
    };
    std::vector<Case> cases = {
        {{}, 0, 3, {1, 2, 0, 3, 4}},
        {{}, 3, 0, {3, 0, 1, 2, 4}},
        {{2}, 0, 3, {1, 2, 3, 0, 4}},  // shown: fav, ab, recent, group
        {{}, 5, 0, {0, 1, 2, 3, 4}},   // out of range: nothing
        {{}, 0, 6, {0, 1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        PeerEngine e([&](auto& core) {
            nlohmann::json v = {true, true, true, true, true};
            for (int h : c.hidden) v[h] = false;
            core.ui["peer-tab-visible"] = v.dump();
        });
        // Clearing the record first keeps calls made while the engine was built out of the count,
        // so a refused move must show zero writes of the order and an accepted one exactly one.
        e.core->calls.clear();
        e.tabs().reorder(c.from, c.to);
        e.run();
        EXPECT_EQ(e.tabs().orders, c.expected) << c.from << "->" << c.to;
        bool moved = c.expected != Orders{0, 1, 2, 3, 4};
        EXPECT_EQ(e.core->callsStarting("set_local_ui_option peer-tab-order").size(), moved ? 1u : 0u);
    }
    PeerEngine e;
    e.tabs().reorder(0, 3);
    e.run();
    EXPECT_EQ(e.core->ui["peer-tab-order"], "[1,2,0,3,4]");
}

TEST(PeerTabModel, HidingAndShowingTabsMovesTheCurrentTab) {
    PeerEngine e;
    auto& m = e.tabs();
    int notified = 0;
    m.addListener([&] { ++notified; });
    m.setCurrentTab(1);
    m.setTabVisible(1, false);
    EXPECT_EQ(m.currentTab, 0);
    e.run();
    EXPECT_EQ(e.core->ui["peer-tab-visible"], "[true,false,true,true,true]");
    // The current tab moves on to the first one still shown as its own tab goes: 0 to 2, then 3,
    // then 4. Hiding 4 leaves no candidate.
    for (int i : {0, 2, 3, 4}) m.setTabVisible(i, false);
    EXPECT_TRUE(m.visibleEnabledOrderedIndexs().empty());
    int stays = m.currentTab;
    EXPECT_EQ(stays, 4);  // hiding the last shown tab leaves the current one where it was
    m.setTabVisible(3, true);
    EXPECT_EQ(m.currentTab, 3) << "the only shown tab becomes current";
    m.setTabVisible(3, true);  // no change: no notification
    m.setTabVisible(7, true);
    // One notification for the switch to tab 1, one for hiding it, four for the loop and one for
    // showing tab 3 make seven. Repeating a state or naming an unknown tab adds none.
    EXPECT_EQ(notified, 7);
    EXPECT_EQ(m.tabTooltip(4), "Accessible devices");
    EXPECT_EQ(m.tabTooltip(9), "9");
}

TEST(PeerTabModel, ShiftRangesSelectAndDeselectWholeRanges) {
    PeerEngine e;
    auto& m = e.tabs();
    auto list = app::testing::peers({"A", "B", "C", "D"});
    m.setCurrentTabCachedPeers(list);
    EXPECT_TRUE(m.currentTabCachedPeers.empty()) << "deferred to the next turn";
    e.run();
    ASSERT_EQ(m.currentTabCachedPeers.size(), 4u);
    auto ids = [&] {
        std::string out;
        for (auto& p : m.selectedPeers) out += p.id;
        return out;
    };
    // Outside the mode a selection is dropped rather than remembered, so the same call has to be
    // made again once the mode is on.
    m.select(list[1]);
    EXPECT_EQ(ids(), "") << "nothing outside multi-selection mode";
    m.setMultiSelectionMode(true);
    m.select(list[1]);
    m.setShiftDown(true);
    // With Shift down the range runs from the last touched peer to this one, here B to D, both
    // ends included. The state of the clicked peer decides the direction: D was unselected, so the
    // range is added.
    m.select(list[3]);
    EXPECT_EQ(ids(), "BCD");
    EXPECT_EQ(m.lastId, "D");
    m.select(list[2]);  // selected: the range C..D goes
    EXPECT_EQ(ids(), "B");
    m.setShiftDown(false);
    m.select(list[1]);
    EXPECT_EQ(ids(), "");
    m.selectAll();
    EXPECT_EQ(ids(), "ABCD");
    m.setMultiSelectionMode(false);
    EXPECT_EQ(ids(), "");
    EXPECT_EQ(m.lastId, "");

    // This listener is added only now, so the notifications of the steps above do not count.
    int notified = 0;
    m.addListener([&] { ++notified; });
    m.setShiftDown(true);
    EXPECT_TRUE(m.isShiftDown);
    EXPECT_EQ(notified, 0) << "Shift outside multi-selection mode changes the flag quietly";
}

// Two lists set before the queue runs collapse into one update with the second list. The listener
// hears about the change from empty to filled and back, not about the number of peers.
TEST(PeerTabModel, CachedPeersNotifyOnlyWhenEmptinessChangesAndTheLastListWins) {
    PeerEngine e;
    auto& m = e.tabs();
    int notified = 0;
    m.addListener([&] { ++notified; });
    m.setCurrentTabCachedPeers(app::testing::peers({"1"}));
    m.setCurrentTabCachedPeers(app::testing::peers({"1", "2"}));
    e.run();
    EXPECT_EQ(m.currentTabCachedPeers.size(), 2u);
    EXPECT_EQ(notified, 1);
    m.setCurrentTabCachedPeers({});
    e.run();
    EXPECT_EQ(notified, 2);
}

}  // namespace
