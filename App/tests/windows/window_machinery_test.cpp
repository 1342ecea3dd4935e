// The window machinery inside real engine contexts (over the frame's fakes):
// one per engine, the main window's hub, a session window's tabs, and the end
// of the program through the host channel.

#include <gtest/gtest.h>

#include "common/engine_context.h"
#include "fake_frame_core.h"
#include "ui_engine/task_result.h"
#include "utils/window_machinery.h"

namespace {

using app::WindowType;
using json = nlohmann::ordered_json;

TEST(WindowMachinery, OnePerEngineWithTheMainWindowAsHub) {
    app::testing::TestEngine main;
    auto& process = *main.process;
    auto& machinery = app::WindowMachinery::of(*main.context);
    EXPECT_EQ(&machinery, &app::WindowMachinery::of(*main.context));
    EXPECT_TRUE(machinery.services().isMainWindow);
    process.windows.attach(0, &main.context->windowManager());
    machinery.installMainWindowHub();
    ui_engine::spawn(machinery.manager().registerActiveWindow(0));

    // A session engine of the same process, with its own machinery.
    app::EngineContext session(process.facilities);
    session.values().windowId = 1;
    session.values().windowType = WindowType::RemoteDesktop;
    auto& sessionMachinery = app::WindowMachinery::of(session);
    EXPECT_NE(&sessionMachinery, &machinery);
    EXPECT_FALSE(sessionMachinery.services().isMainWindow);
    process.windows.attach(1, &session.windowManager());
    app::SessionWindowMethods::Hooks hooks;
    hooks.makeTab = [](const json& a) {
        app::TabInfo tab;
        tab.key = a.value("id", "");
        return tab;
    };
    auto& tabs = sessionMachinery.installSessionWindow(json::parse(R"({"type":1,"id":"111","windowId":1})"), hooks);
    EXPECT_EQ(tabs.length(), 1);
    EXPECT_EQ(session.registry().find<app::DesktopTabController>().get(), &tabs);

    auto list = ui_engine::spawn(process.windows.invoke_method(0, 1, "get_remote_list"));
    auto shown = ui_engine::spawn(process.windows.invoke_method(1, 0, "show", json{{"id", 1}}));
    for (int i = 0; i < 20; ++i) main.run();
    ASSERT_TRUE(list->has_value() && (*list)->ok);
    EXPECT_EQ((*list)->value, json("111"));
    ASSERT_TRUE(shown->has_value() && (*shown)->ok);
    EXPECT_TRUE(machinery.manager().isActive(1));

    // The last tab closes: the session window hides and leaves the active set.
    tabs.closeBy();
    for (int i = 0; i < 20; ++i) main.run();
    EXPECT_TRUE(machinery.manager().isInactive(1));
    EXPECT_FALSE(session.windowManager().is_visible());

    // The main window closes: nothing is active, the host is asked to end the process.
    ui_engine::spawn(machinery.manager().unregisterActiveWindow(0));
    for (int i = 0; i < 20; ++i) main.run();
    EXPECT_GE(process.host.count("terminate"), 1u);
    process.windows.detach(1);
}

}  // namespace
