#include <gtest/gtest.h>

#include "common/desktop_tab_controller.h"
#include "ui_engine/scheduler.h"

namespace {

using app::DesktopTabController;
using app::DesktopTabType;
using app::TabInfo;
using app::TabPage;

TabInfo tabOf(std::string key, std::shared_ptr<TabPage> page = nullptr, std::string label = {}) {
    TabInfo tab;
    tab.label = label.empty() ? key : label;
    tab.key = std::move(key);
    tab.page = std::move(page);
    return tab;
}

class DisplayPage final : public TabPage {
public:
    DisplayPage(SessionKind kind, int display) : kind_(kind), display_(display) {}
    SessionKind sessionKind() const override { return kind_; }
    std::optional<int> currentDisplay() const override { return display_; }

private:
    SessionKind kind_;
    int display_;
};

class Tabs : public ::testing::Test {
protected:
    ui_engine::ManualScheduler scheduler;
    bool incomingOnly = false;
    DesktopTabController tabs{DesktopTabType::remoteScreen, scheduler,
                              {[this] { return incomingOnly; }, [] { return false; }}};
    std::vector<std::string> selected;
    std::vector<std::pair<int, std::string>> removed;

    void SetUp() override {
        tabs.onTabSelected = [this](const std::string& key) { selected.push_back(key); };
        tabs.onTabRemoved = [this](int index, const std::string& key) { removed.emplace_back(index, key); };
    }
    void addKeys(std::initializer_list<const char*> keys) {
        for (const char* k : keys) tabs.add(tabOf(k));
    }
    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        for (const auto& t : tabs.state().tabs) out.push_back(t.key);
        return out;
    }
};

TEST_F(Tabs, AddSelectsTheNewOrExistingTabWithoutCallback) {
    addKeys({"A", "B"});
    EXPECT_EQ(tabs.state().selected, 1);
    EXPECT_EQ(tabs.state().scrollItemCount, 2);
    tabs.add(tabOf("A", nullptr, "other label"));
    EXPECT_EQ(tabs.length(), 2);
    EXPECT_EQ(tabs.state().selected, 0);
    EXPECT_EQ(tabs.state().tabs[0].label, "A");  // the new tab is dropped
    EXPECT_TRUE(selected.empty());
}

TEST_F(Tabs, IncomingOnlyBuildsCallBackEvenOnAdd) {
    incomingOnly = true;
    addKeys({"A"});
    EXPECT_EQ(selected, (std::vector<std::string>{"A"}));
}

TEST_F(Tabs, JumpToBounds) {
    addKeys({"A", "B"});
    EXPECT_FALSE(tabs.jumpTo(-1));
    EXPECT_EQ(tabs.state().selected, 1);
    EXPECT_TRUE(tabs.jumpTo(5));
    EXPECT_EQ(tabs.state().selected, 5);
    EXPECT_TRUE(selected.empty());
    EXPECT_TRUE(tabs.jumpToByKey("A"));
    EXPECT_EQ(selected, (std::vector<std::string>{"A"}));
    EXPECT_FALSE(tabs.jumpToByKey("Z"));
}

TEST_F(Tabs, TheDelayedPartUsesItsOwnIndex) {
    std::vector<int> pages, scrolls;
    tabs.attachedPageView = [&](int i) { pages.push_back(i); };
    tabs.attachedTabBarScroll = [&](int i) { scrolls.push_back(i); };
    addKeys({"A", "B", "C"});
    tabs.jumpTo(7);
    scheduler.advance(std::chrono::milliseconds(99));
    EXPECT_TRUE(pages.empty());
    scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(pages, (std::vector<int>{0, 1, 2, 7}));
    EXPECT_EQ(scrolls, (std::vector<int>{0, 1, 2}));  // 7 is beyond the tabs
}

TEST_F(Tabs, RemovalSelectionRules) {
    struct Case {
        int selectedBefore;
        const char* remove;
        int selectedAfter;
        std::vector<std::string> left;
    } cases[] = {
        {2, "A", 1, {"B", "C"}},  // C stays selected
        {2, "C", 1, {"A", "B"}},  // B
        {0, "B", 0, {"A", "C"}},  // A, by the last rule
    };
    for (const auto& c : cases) {
        DesktopTabController t(DesktopTabType::remoteScreen, scheduler);
        std::vector<std::pair<int, std::string>> gone;
        t.onTabRemoved = [&](int i, const std::string& k) { gone.emplace_back(i, k); };
        for (const char* k : {"A", "B", "C"}) t.add(tabOf(k));
        t.jumpTo(c.selectedBefore);
        t.closeBy(std::string(c.remove));
        EXPECT_EQ(t.state().selected, c.selectedAfter) << c.remove;
        std::vector<std::string> left;
        for (const auto& tab : t.state().tabs) left.push_back(tab.key);
        EXPECT_EQ(left, c.left);
        ASSERT_EQ(gone.size(), 1u);
        EXPECT_EQ(gone[0].second, c.remove);
    }
}

TEST_F(Tabs, RemovingTheOnlyTabAndMisses) {
    addKeys({"A"});
    tabs.closeBy(std::string("Z"));
    EXPECT_TRUE(removed.empty());
    tabs.remove(3);
    EXPECT_TRUE(removed.empty());
    tabs.closeBy();  // the selected tab
    EXPECT_EQ(tabs.length(), 0);
    EXPECT_EQ(tabs.state().selected, 0);
    EXPECT_EQ(removed, (std::vector<std::pair<int, std::string>>{{0, "A"}}));
    EXPECT_EQ(selected.size(), 0u);  // no tab at index 0 any more
    tabs.closeBy();                  // nothing selected
    EXPECT_EQ(removed.size(), 1u);
}

TEST_F(Tabs, ClearCallsNoCallback) {
    addKeys({"A", "B"});
    int changes = 0, heard = 0;
    tabs.onStateChanged = [&] { ++changes; };
    auto id = tabs.listen([&] { ++heard; });
    tabs.clear();
    EXPECT_EQ(tabs.length(), 0);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(heard, 1);
    tabs.unlisten(id);
    tabs.clear();
    EXPECT_EQ(heard, 1);
    EXPECT_TRUE(selected.empty());
    EXPECT_TRUE(removed.empty());
}

TEST_F(Tabs, JumpToByKeyAndDisplay) {
    using Kind = TabPage::SessionKind;
    tabs.add(tabOf("P", std::make_shared<DisplayPage>(Kind::remoteDesktop, 0)));
    // A second tab of the same key cannot be added; key lookups find the first.
    auto t = tabOf("Q", std::make_shared<DisplayPage>(Kind::remoteDesktop, 1));
    tabs.add(t);
    EXPECT_TRUE(tabs.jumpToByKeyAndDisplay("Q", 1));
    EXPECT_EQ(tabs.state().selected, 1);
    EXPECT_FALSE(tabs.jumpToByKeyAndDisplay("P", 1));
    EXPECT_FALSE(tabs.jumpToByKeyAndDisplay("P", 0, /*isCamera=*/true));
    EXPECT_TRUE(tabs.jumpToByKeyAndDisplay("P", 0));
    EXPECT_EQ(tabs.pageOf("Q"), t.page);
    EXPECT_EQ(tabs.pageOf("none"), nullptr);
}

}  // namespace
