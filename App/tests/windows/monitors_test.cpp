#include <gtest/gtest.h>

#include "common/monitors.h"
#include "window_fakes.h"

namespace {

using windows_test::json;

struct Session final : app::common::MonitorSession {
    int current = 0;
    int count = 3;
    std::vector<std::string> calls;
    std::string sessionId() const override { return "s"; }
    int currentDisplay() const override { return current; }
    int peerDisplayCount() const override { return count; }
    void recordDisplaySelection(int d) override { calls.push_back("record " + std::to_string(d)); }
    void clearImage() override { calls.push_back("clear"); }
    void switchDisplays(const std::vector<int>& ds) override {
        std::string s = "switch";
        for (int d : ds) s += " " + std::to_string(d);
        calls.push_back(s);
    }
    void onDisplaySwitched(int d, bool cursor) override {
        calls.push_back("switched " + std::to_string(d) + (cursor ? " cursor" : ""));
    }
    QCoro::Task<> refresh(int d) override {
        calls.push_back("refresh " + std::to_string(d));
        co_return;
    }
};

TEST(Monitors, SameTabSwitchesAndClearsWhenLeavingAllDisplays) {
    Session s;
    app::common::openMonitorInTheSameTab(-1, s);
    EXPECT_EQ(s.calls, (std::vector<std::string>{"record -1", "switch 0 1 2", "switched -1 cursor"}));
    s.calls.clear();
    s.current = -1;
    app::common::openMonitorInTheSameTab(1, s, false, false);
    EXPECT_EQ(s.calls, (std::vector<std::string>{"clear", "switch 1", "switched 1"}));
}

TEST(Monitors, RefreshEveryShownDisplay) {
    windows_test::FakeEngine engine;
    Session s;
    s.current = -1;
    engine.run(app::common::sessionRefreshVideo(s));
    EXPECT_EQ(s.calls, (std::vector<std::string>{"refresh 0", "refresh 1", "refresh 2"}));
    s.calls.clear();
    s.current = 2;
    engine.run(app::common::sessionRefreshVideo(s));
    EXPECT_EQ(s.calls, (std::vector<std::string>{"refresh 2"}));
}

TEST(Monitors, NewWindowRequestGoesToTheMainWindow) {
    windows_test::FakeEngine engine;
    engine.services.ownWindowId = 3;
    engine.services.isMainWindow = false;
    engine.services.ownWindowType = app::WindowType::ViewCamera;
    app::common::openMonitorInNewTabOrWindow(engine.services, 1, "77", 2, app::Rect{0, 0, 10, 10});
    ASSERT_EQ(engine.transport.calls.size(), 1u);
    EXPECT_EQ(engine.transport.calls[0].to, 0);
    EXPECT_EQ(engine.transport.calls[0].method, "open_monitor_session");
    EXPECT_EQ(engine.transport.calls[0].args,
              json(R"({"window_id":3,"peer_id":"77","display":1,"display_count":2,"window_type":3,"screen_rect":{"l":0.0,"t":0.0,"r":10.0,"b":10.0}})"));
    engine.services.ownWindowType = app::WindowType::Unknown;
    app::common::openMonitorInNewTabOrWindow(engine.services, 0, "77", 2);
    EXPECT_EQ(engine.transport.calls[1].args,
              json(R"({"window_id":3,"peer_id":"77","display":0,"display_count":2,"window_type":1})"));
    engine.settle();
    EXPECT_EQ(app::common::getIncomingOnlyHomeSize().width, 282);
    EXPECT_EQ(app::common::getIncomingOnlyHomeSize().height, 338);
}

}  // namespace
