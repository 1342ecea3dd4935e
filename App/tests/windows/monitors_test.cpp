#include <gtest/gtest.h>

#include "common/monitors.h"
#include "window_fakes.h"

namespace {

using windows_test::json;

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
