// The start-up sequences over the window machinery: a launch link opens a
// session window while the main window stays hidden, closing windows moves
// them through the active set, and frames are kept as windows move.

#include <gtest/gtest.h>

#include "fake_frame_core.h"
#include "main/start_up.h"
#include "ui_engine/task_result.h"
#include "utils/window_machinery.h"

namespace app {
namespace {

using json = nlohmann::ordered_json;
using testing::TestEngine;

ui_engine::FakeWindowManager& fakeWindow(EngineContext& context) {
    return static_cast<ui_engine::FakeWindowManager&>(context.windowManager());
}

// Lets what the windows still wait for (a window to appear, a placement)
// run out before the engines go.
void finish(TestEngine& e) { e.process->scheduler.advance(std::chrono::seconds(11)); }

TEST(StartUpWindows, ALaunchLinkOpensASessionWindowAndKeepsTheMainWindowHidden) {
    TestEngine e;
    // The session window's own engine: its window comes up once created.
    ui_engine::FakeWindowManager sessionWindow;
    e.process->windows.set_launcher([&](int id, const std::string&) { e.process->windows.attach(id, &sessionWindow); });
    auto done = ui_engine::spawn(appMain(*e.context, {"--connect", "123456789", "--password", "pw-secret"}));
    e.run();
    // Out of sight while the link's request runs: the request goes out on the
    // next turn and creates window 1 for the peer.
    EXPECT_FALSE(fakeWindow(*e.context).is_visible());
    EXPECT_EQ(e.process->windows.arguments_of(1),
              R"({"type":1,"id":"123456789","password":"pw-secret","forceRelay":null})");
    e.process->scheduler.advance(std::chrono::milliseconds(200));
    ASSERT_TRUE(*done);
    EXPECT_TRUE(sessionWindow.is_visible());
    EXPECT_FALSE(fakeWindow(*e.context).is_visible());
    EXPECT_TRUE(e.logHas("[App] main window hidden for a link"));
    EXPECT_FALSE(e.logHas("[App] main window shown"));
    auto& manager = WindowMachinery::of(*e.context).manager();
    EXPECT_FALSE(manager.isActive(0));
    finish(e);
    e.process->windows.detach(1);
    for (const auto& line : e.process->log) EXPECT_EQ(line.find("pw-secret"), std::string::npos) << line;
}

// A link that opens no session leaves the main window shown and active: the
// user always has a window to reach.
TEST(StartUpWindows, ALinkThatOpensNothingLeavesTheMainWindowShown) {
    for (const char* link : {
             "kestrova://",                      // empty: bring the main window up
             "kestrova://xy",                    // unknown authority
             "kestrova://unknown-kind/123456789",
             "kestrova://connection/new/",       // no ID
             "kestrova://connect/",              // bad ID: too short
             "kestrova://file-transfer/",        // file transfer without ID
             "kestrova://connect/123456789",     // a session window is created but never shows
         }) {
        SCOPED_TRACE(link);
        TestEngine e;
        e.process->uriLinks = ui_engine::LocalUriLinkSource(std::string(link));
        auto done = ui_engine::spawn(appMain(*e.context, {}));
        e.run();
        e.process->scheduler.advance(std::chrono::seconds(21));
        ASSERT_TRUE(*done);
        EXPECT_TRUE(fakeWindow(*e.context).is_visible());
        EXPECT_TRUE(WindowMachinery::of(*e.context).manager().isActive(0));
        EXPECT_TRUE(e.logHas("[App] main window shown"));
        EXPECT_FALSE(e.logHas("[App] main window hidden for a link"));
        finish(e);
    }
}

TEST(StartUpWindows, WithoutALinkTheMainWindowShowsAndIsActive) {
    TestEngine e;
    auto done = ui_engine::spawn(appMain(*e.context, {"--password", "x"}));
    e.run();
    EXPECT_TRUE(fakeWindow(*e.context).is_visible());
    EXPECT_TRUE(WindowMachinery::of(*e.context).manager().isActive(0));
    EXPECT_TRUE(e.logHas("initialLink: null"));
    EXPECT_TRUE(e.logHas("[App] main window shown"));
    EXPECT_TRUE(e.process->windows.arguments_of(1).empty());
}

TEST(StartUpWindows, ClosingTheMainWindowEndsTheProgramOnlyWhenNoSessionWindowIsActive) {
    TestEngine main;
    auto a = ui_engine::spawn(appMain(*main.context, {}));
    EngineContext session(main.process->facilities);
    auto b = ui_engine::spawn(appMain(session, {"multi_window", "1", R"({"type":1,"id":"42"})"}));
    main.run();
    auto& manager = WindowMachinery::of(*main.context).manager();
    auto shown = ui_engine::spawn(manager.registerActiveWindow(1));
    main.run();

    fakeWindow(*main.context).simulate(ui_engine::WindowEvent::close_requested);
    main.run();
    EXPECT_FALSE(fakeWindow(*main.context).is_visible());
    EXPECT_FALSE(manager.isActive(0));
    EXPECT_FALSE(manager.isInactive(0));
    EXPECT_EQ(main.process->host.count("terminate"), 0u);

    // The session window is closed by its user: its tab goes, it hides and
    // tells the main window, and with nothing active the program ends.
    auto* tabs = WindowMachinery::of(session).tabs();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->length(), 1);
    fakeWindow(session).simulate(ui_engine::WindowEvent::close_requested);
    for (int i = 0; i < 10; ++i) main.run();
    EXPECT_EQ(tabs->length(), 0);
    // The window's close rule removes its one tab itself; the taskbar's
    // fallback for a window that still has tabs is not needed.
    EXPECT_FALSE(main.logHas("close not empty multiwindow from taskbar"));
    EXPECT_FALSE(fakeWindow(session).is_visible());
    EXPECT_TRUE(manager.isInactive(1));
    EXPECT_GE(main.process->host.count("terminate"), 1u);
    EXPECT_TRUE(main.process->ended.empty());  // the session engine stays for reuse
    finish(main);
    main.process->windows.detach(1);
}

TEST(StartUpWindows, FramesAreKeptAsShownWindowsMoveAndRestoredAtStart) {
    TestEngine e;
    auto done = ui_engine::spawn(appMain(*e.context, {"multi_window", "2", R"({"type":2,"id":"7"})"}));
    e.run();
    auto& wm = fakeWindow(*e.context);
    auto& positions = WindowMachinery::of(*e.context).positions();
    EXPECT_TRUE(e.logHas("No window position saved, trying to center the window."));
    // Alone, without a main window, the window takes the default size.
    EXPECT_EQ(wm.frame().size(), QSize(1280, 720));
    auto moved = ui_engine::spawn(wm.set_frame(QRect(40, 50, 900, 600)));
    wm.simulate(ui_engine::WindowEvent::move);
    e.run();
    auto last = positions.lastPosition(WindowType::FileTransfer, 2);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->offsetWidth, 40.0);
    EXPECT_EQ(last->width, 900.0);
    EXPECT_TRUE(positions.isSavePending(WindowType::FileTransfer, 2));
}

TEST(StartUpWindows, AWindowOfTheMainWindowRestoresItsFrameOverThePlacementOfTheMainWindow) {
    for (bool mainShowsIt : {true, false}) {
        SCOPED_TRACE(mainShowsIt);
        TestEngine main;
        auto a = ui_engine::spawn(appMain(*main.context, {}));
        main.run();
        auto restores = [&] {
            return std::count(main.process->log.begin(), main.process->log.end(),
                              "No window position saved, trying to center the window.");
        };
        ASSERT_EQ(restores(), 1);  // the main window's own
        EngineContext session(main.process->facilities);
        auto b = ui_engine::spawn(appMain(session, {"multi_window", "1", R"({"type":1,"id":"42"})"}));
        main.run();
        EXPECT_EQ(restores(), 1);
        if (mainShowsIt) {
            auto shown = ui_engine::spawn(fakeWindow(session).show());
            main.process->scheduler.advance(std::chrono::milliseconds(10));
        } else {
            // Should the main window never show it, the window goes on by itself.
            main.process->scheduler.advance(std::chrono::milliseconds(1990));
            EXPECT_EQ(restores(), 1);
            main.process->scheduler.advance(std::chrono::milliseconds(10));
        }
        main.run();
        EXPECT_EQ(restores(), 2);
        EXPECT_TRUE(*b);
        EXPECT_TRUE(fakeWindow(session).is_visible());
        main.process->windows.detach(1);
    }
}

TEST(StartUpWindows, AWindowForAChosenScreenRestoresNoSavedFrame) {
    TestEngine e;
    auto done = ui_engine::spawn(appMain(
        *e.context, {"multi_window", "3", R"({"type":1,"id":"7","screen_rect":{"l":0,"t":0,"r":800,"b":600}})"}));
    e.run();
    EXPECT_FALSE(e.logHas("No window position saved, trying to center the window."));
    EXPECT_TRUE(fakeWindow(*e.context).is_visible());
}

}  // namespace
}  // namespace app
