/*
 * Tests how window frames are stored, checked and put back. The first tests call the pure helpers
 * for record texts, option keys, size and offset limits and screen lists. The `Positions` fixture
 * then runs `WindowPositions` over the fakes: a test seeds a stored record or a window frame, runs
 * a restore or save, and compares the window's calls or the stored text. Records live under a key
 * per window kind, and for some sessions also per peer. Delayed steps happen when the test
 * advances the virtual clock. The last test covers window titles and tab labels.
 */
#include <gtest/gtest.h>

#include "common/window_position.h"
#include "common/window_titles.h"
#include "window_fakes.h"

namespace {

using namespace app::common;
using app::Rect;
using app::WindowType;
using windows_test::FakeEngine;
using windows_test::json;

// The text is stored and compared literally, so unset values are written as null instead of being
// dropped, and whole numbers carry ".0". Reading it back must give an equal record.
TEST(LastWindowPositionText, FixedKeyOrderAndNulls) {
    LastWindowPosition pos;
    pos.width = 1280;
    pos.height = 720.5;
    pos.isMaximized = false;
    EXPECT_EQ(pos.toString(),
              R"({"width":1280.0,"height":720.5,"offsetWidth":null,"offsetHeight":null,"isMaximized":false,"isFullscreen":null})");
    auto back = LastWindowPosition::loadFromString(pos.toString());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->equals(pos));
}

TEST(LastWindowPositionText, BadTextsYieldNothingWithAReason) {
    EXPECT_FALSE(LastWindowPosition::loadFromString(""));
    // One text is not valid JSON, two are valid but not objects, and two have a value of the wrong
    // type. Each must give a reason, because that reason is what explains a lost position.
    for (const char* bad : {"{", "[1,2]", "12", R"({"width":"wide"})", R"({"isMaximized":1})"}) {
        std::string error;
        EXPECT_FALSE(LastWindowPosition::loadFromString(bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    // Integers are read as reals; missing keys are absent.
    auto pos = LastWindowPosition::loadFromString(R"({"width":800,"offsetWidth":-5})");
    // The integer 800 is accepted as 800.0. The missing height does not reject the record; it is
    // simply unset.
    ASSERT_TRUE(pos);
    EXPECT_EQ(pos->width, 800.0);
    EXPECT_EQ(pos->offsetWidth, -5.0);
    EXPECT_FALSE(pos->height);
}

TEST(WindowFrameKeys, PrefixByBuild) {
    EXPECT_EQ(windowFramePrefix(WindowType::Main, false, false), "wm_Main");
    EXPECT_EQ(windowFramePrefix(WindowType::RemoteDesktop, false, false), "wm_RemoteDesktop");
    // The first flag gives "incoming" and the second "outgoing". When both are set, the first
    // wins.
    EXPECT_EQ(windowFramePrefix(WindowType::Terminal, true, true), "wm_incoming_Terminal");
    EXPECT_EQ(windowFramePrefix(WindowType::FileTransfer, false, true), "wm_outgoing_FileTransfer");
}

TEST(RestoreRules, SizeAndOffsetFallbacks) {
    // Width and height are judged separately, and a value out of range is replaced by its own
    // default: 0 becomes 1280 and 9000 becomes 720.
    auto s = adjustRestoreWindowSize(0.0, 9000.0);
    EXPECT_EQ(s.width, 1280);
    EXPECT_EQ(s.height, 720);
    // A missing width takes the default while the valid height of 600 is kept, so the result can
    // mix stored and default values.
    s = adjustRestoreWindowSize(std::nullopt, 600.0);
    EXPECT_EQ(s.width, 1280);
    EXPECT_EQ(s.height, 600);
    // Very large and very small values still pass: 6480 is accepted as a width and 1 as a height.
    s = adjustRestoreWindowSize(6480.0, 1.0);
    EXPECT_EQ(s.width, 6480);
    EXPECT_EQ(s.height, 1);

    std::vector<app::ScreenInfo> screens{{Rect{0, 0, 1920, 1080}, Rect{0, 25, 1920, 1080}, 1}};
    EXPECT_TRUE(adjustRestoreWindowOffset(100.0, 100.0, {1280, 720}, screens));
    // Overlap of exactly 10 x 10 is enough; 9 is not.
    EXPECT_TRUE(adjustRestoreWindowOffset(1910.0, 1070.0, {800, 600}, screens));
    // At left 1911 just 1920 - 1911 = 9 px of the width remain on the screen. The case before has
    // 1920 - 1910 = 10 and 1080 - 1070 = 10.
    EXPECT_FALSE(adjustRestoreWindowOffset(1911.0, 1070.0, {800, 600}, screens));
    EXPECT_FALSE(adjustRestoreWindowOffset(5000.0, 100.0, {800, 600}, screens));
    // An offset needs both parts. With one missing the answer is no, even though the other is
    // valid.
    EXPECT_FALSE(adjustRestoreWindowOffset(std::nullopt, 100.0, {800, 600}, screens));
    // No screen known: roughly within 3840 x 3840.
    EXPECT_TRUE(adjustRestoreWindowOffset(3830.0, 0.0, {800, 600}, {}));
    // The same 10 px margin applies to the assumed area: 3840 - 3831 = 9 is too little.
    EXPECT_FALSE(adjustRestoreWindowOffset(3831.0, 0.0, {800, 600}, {}));
    // A top of -1 is refused although 599 of the 600 px in height would lie inside the area.
    EXPECT_FALSE(adjustRestoreWindowOffset(0.0, -1.0, {800, 600}, {}));
    // On the left, -791 + 800 leaves 9 px of the window, one too few.
    EXPECT_FALSE(adjustRestoreWindowOffset(-791.0, 0.0, {800, 600}, {}));
}

TEST(RestoreRules, ARestoredFrameStaysInsideTheScreenItMostlyLiesOn) {
    // The second screen has a different height and no reserved strip, so a case placed on the
    // wrong screen shows in its numbers.
    std::vector<app::ScreenInfo> screens{{Rect{0, 0, 1920, 1080}, Rect{0, 25, 1920, 1080}, 1},
                                         {Rect{1920, 0, 3200, 1024}, Rect{1920, 0, 3200, 1024}, 1}};
    struct Case {
        const char* name;
        Rect in;
        Rect out;
        bool withScreens = true;
    };
    // The screen with the largest overlap wins, the size is cut to its visible frame, and then the
    // frame is shifted inside. For "below the bottom", 589 + 1340 = 1929 passes 1920, so left
    // becomes 580, and 449 + 780 = 1229 passes 1080, so top becomes 300. For "mostly on the second
    // screen", 120 px of the width lie on the first and 680 on the second, so left becomes 1920.
    // The oversized frame shrinks to 1920 x 1055, the height below the 25 px strip.
    const Case cases[] = {
        {"inside already", Rect::fromLTWH(100, 100, 800, 600), Rect::fromLTWH(100, 100, 800, 600)},
        {"below the bottom", Rect::fromLTWH(589, 449, 1340, 780), Rect::fromLTWH(580, 300, 1340, 780)},
        {"above and left of the visible frame", Rect::fromLTWH(-50, 0, 800, 600), Rect::fromLTWH(0, 25, 800, 600)},
        {"mostly on the second screen", Rect::fromLTWH(1800, 100, 800, 600), Rect::fromLTWH(1920, 100, 800, 600)},
        {"larger than its screen", Rect::fromLTWH(0, 0, 2500, 1200), Rect::fromLTWH(0, 25, 1920, 1055)},
        {"no screen known", Rect::fromLTWH(589, 449, 1340, 780), Rect::fromLTWH(589, 449, 1340, 780), false},
    };
    for (const auto& c : cases) {
        // An empty screen list must return offset and size untouched, since there is nothing to
        // fit them to.
        auto [offset, size] = keepInsideScreen({c.in.left, c.in.top}, {c.in.width(), c.in.height()},
                                               c.withScreens ? screens : std::vector<app::ScreenInfo>{});
        EXPECT_EQ(Rect::fromLTWH(offset.x, offset.y, size.width, size.height), c.out) << c.name;
    }
}

TEST(Screens, DisplayListAndScreenRects) {
    std::vector<std::string> log;
    auto rects = parseDisplayList(R"([{"x":0,"y":0,"w":1920,"h":1080},{"x":1920,"y":-200,"w":1280,"h":1024}])",
                                  [&](const std::string& l) { log.push_back(l); });
    ASSERT_EQ(rects.size(), 2u);
    // The extra parentheses are needed: without them the preprocessor would split the braced list
    // at its commas into several macro arguments.
    EXPECT_EQ(rects[0], (Rect{0, 0, 1920, 1080}));
    // Position and size become edges: 1920 + 1280 = 3200 and -200 + 1024 = 824. A screen above the
    // origin keeps its negative top.
    EXPECT_EQ(rects[1], (Rect{1920, -200, 3200, 824}));
    // An empty text gives an empty list, here without a log callback.
    EXPECT_TRUE(parseDisplayList("", {}).empty());
    auto partial = parseDisplayList(R"([{"x":0,"y":0,"w":10,"h":10},{"x":"bad"}])",
                                    [&](const std::string& l) { log.push_back(l); });
    // The valid entry before the bad one is kept, so one broken display does not lose the list.
    EXPECT_EQ(partial.size(), 1u);
    // Both earlier calls with a callback share this log, so a size of 1 also shows that the valid
    // list logged nothing.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("Failed to parse displays: ", 0), 0u);

    std::vector<app::ScreenInfo> screens{{Rect{0, 0, 100, 50}, Rect{0, 5, 100, 50}, 2}};
    EXPECT_EQ(screenListJson(screens),
              R"([{"frame":{"l":0.0,"t":0.0,"r":100.0,"b":50.0},"visibleFrame":{"l":0.0,"t":5.0,"r":100.0,"b":50.0},"scaleFactor":2.0}])");
    auto back = parseScreenListReply(screenListJson(screens), {});
    ASSERT_EQ(back.size(), 1u);
    // The reply is reduced to the full frames. The visible frame, whose top is 5, is not what
    // comes back.
    EXPECT_EQ(back[0], (Rect{0, 0, 100, 50}));

    EXPECT_EQ(parseParamScreenRect(json::parse(R"({"screen_rect":{"l":1,"t":2,"r":3,"b":4}})")), (Rect{1, 2, 3, 4}));
    // A null rect and a missing key both mean that no screen was asked for.
    EXPECT_FALSE(parseParamScreenRect(json::parse(R"({"screen_rect":null})")));
    EXPECT_FALSE(parseParamScreenRect(json::parse(R"({"id":"1"})")));

    // The right and bottom edges count as inside, so a point exactly on the corner belongs to the
    // rect.
    EXPECT_TRUE(isPointInRect(100, 50, Rect{0, 0, 100, 50}));
    EXPECT_FALSE(isPointInRect(100.5, 50, Rect{0, 0, 100, 50}));
}

// gtest builds a new fixture for each test, so options, windows and virtual time start fresh.
// `engine` is declared first because `positions` is built from its services.
class Positions : public ::testing::Test {
protected:
    FakeEngine engine;
    WindowPositions positions{engine.services};

    // Writes to the map directly, so seeded records do not count in `localUiWrites`.
    void store(const std::string& key, const std::string& text) { engine.core.localUi[key] = text; }
};

TEST_F(Positions, MainWindowRestoresSizeFallbackAtItsOffset) {
    store("wm_Main", R"({"width":0,"height":9000,"offsetWidth":100,"offsetHeight":100,"isMaximized":false,"isFullscreen":false})");
    EXPECT_TRUE(engine.run(positions.restoreWindowPosition(WindowType::Main)));
    // The main window, id 0, is sized and moved in two steps, whereas the session windows below
    // get one `setFrame`. The unusable size falls back to 1280x720 while the valid offset is kept.
    EXPECT_EQ(engine.windows.callsOf(0), (std::vector<std::string>{"setSize 1280x720", "moveTo 100,100"}));
    EXPECT_TRUE(engine.logged("restore lpos: 1280.0/720.0, offset:100.0/100.0, isMaximized: false, isFullscreen: false"));
}

TEST_F(Positions, OffScreenRecordsAreCentered) {
    store("wm_Main", R"({"width":900,"height":700,"offsetWidth":9000,"offsetHeight":9000,"isMaximized":false,"isFullscreen":false})");
    store("wm_FileTransfer", R"({"width":900,"height":700,"offsetWidth":9000,"offsetHeight":9000,"isMaximized":false,"isFullscreen":false})");
    engine.run(positions.restoreWindowPosition(WindowType::Main));
    // The main window still gets its stored size before it is centered.
    EXPECT_EQ(engine.windows.callsOf(0), (std::vector<std::string>{"setSize 900x700", "center"}));
    // Other windows are centered without taking the stored size, and the result is false.
    EXPECT_FALSE(engine.run(positions.restoreWindowPosition(WindowType::FileTransfer, 4)));
    EXPECT_EQ(engine.windows.callsOf(4), (std::vector<std::string>{"center"}));
}

TEST_F(Positions, SessionWindowsStepByIdAndDisplay) {
    store("wm_RemoteDesktop", R"({"width":800,"height":600,"offsetWidth":100,"offsetHeight":50,"isMaximized":false,"isFullscreen":false})");
    engine.run(positions.restoreWindowPosition(WindowType::RemoteDesktop, 2, "peer", 1));
    // A record of the kind moves by 30 px for each step of window id plus display: (2 + 1) * 30 =
    // 90, so 100,50 becomes 190,140. This keeps windows restored from one record from covering
    // each other.
    EXPECT_EQ(engine.windows.callsOf(2), (std::vector<std::string>{"setFrame 190,140 800x600"}));

    // A peer's own record moves by the display only.
    engine.core.peerUi[{"peer", "wm_RemoteDesktop"}] =
        R"({"width":700,"height":500,"offsetWidth":300,"offsetHeight":200,"isMaximized":false,"isFullscreen":false})";
    engine.run(positions.restoreWindowPosition(WindowType::RemoteDesktop, 5, "peer", 1));
    // Display 1 gives one step, so 300,200 becomes 330,230. Window id 5 plays no part, because the
    // record belongs to this peer alone.
    EXPECT_EQ(engine.windows.callsOf(5), (std::vector<std::string>{"setFrame 330,230 700x500"}));
}

TEST_F(Positions, SessionWindowsRestoredRunAfterRunStayOnTheirScreen) {
    // A camera window saved low on a 1080-high screen: each run it restores
    // 30 px further and saves the moved place again.
    store("wm_ViewCamera", R"({"width":1340,"height":780,"offsetWidth":559,"offsetHeight":419,"isMaximized":false,"isFullscreen":false})");
    const Rect visible = engine.screens.list[0].visibleFrame;
    for (int run = 0; run < 5; ++run) {
        // Cleared so that the frame checked below can come from nowhere but this restore.
        engine.windows.at(1).frame = std::nullopt;
        engine.run(positions.restoreWindowPosition(WindowType::ViewCamera, 1));
        auto placed = engine.windows.at(1).frame;
        ASSERT_TRUE(placed) << run;
        EXPECT_GE(placed->left, visible.left) << run;
        EXPECT_GE(placed->top, visible.top) << run;
        EXPECT_LE(placed->right, visible.right) << run;
        EXPECT_LE(placed->bottom, visible.bottom) << run;
        // The flush writes at once, so the next round starts from the place just restored. Without
        // it the loop would read the same record five times and could not show any drift.
        engine.run(positions.saveWindowPosition(WindowType::ViewCamera, 1, true));
    }
    // The step for id 1 gives 589,449, which is pulled back to 580,300. The next round steps to
    // 610,330 and is pulled back to the same place, so the position is stable.
    EXPECT_EQ(engine.windows.callsOf(1).front(), "setFrame 580,300 1340x780");
}

TEST_F(Positions, FramesRestoredAsSavedGoBackWhereTheUserLeftThem) {
    // Partly off the 1920 x 1080 screen, still overlapping it by more than 10 x 10.
    const std::string off =
        R"({"width":1280,"height":720,"offsetWidth":1500,"offsetHeight":600,"isMaximized":false,"isFullscreen":false})";
    store("wm_Main", off);
    store("wm_FileTransfer", off);
    engine.core.peerUi[{"peer", "wm_RemoteDesktop"}] = off;
    engine.run(positions.restoreWindowPosition(WindowType::Main));
    // The right edge would be at 1500 + 1280 = 2780, but 420 x 480 px still overlap the screen. A
    // frame that took no step is not pulled inside; that correction would undo the user's own
    // placement.
    EXPECT_EQ(engine.windows.callsOf(0), (std::vector<std::string>{"setSize 1280x720", "moveTo 1500,600"}));
    engine.run(positions.restoreWindowPosition(WindowType::FileTransfer, 4));
    // File transfer windows take no step by id, so window 4 gets the stored offset as it is.
    EXPECT_EQ(engine.windows.callsOf(4), (std::vector<std::string>{"setFrame 1500,600 1280x720"}));
    // A peer's own record on its first display takes no step.
    engine.run(positions.restoreWindowPosition(WindowType::RemoteDesktop, 6, "peer", 0));
    EXPECT_EQ(engine.windows.callsOf(6), (std::vector<std::string>{"setFrame 1500,600 1280x720"}));
}

TEST_F(Positions, FullScreenAndMaximizedWaitForTheFrameToSettle) {
    store("wm_ViewCamera", R"({"width":800,"height":600,"offsetWidth":0,"offsetHeight":30,"isMaximized":false,"isFullscreen":true})");
    store("wm_PortForward", R"({"width":800,"height":600,"offsetWidth":0,"offsetHeight":30,"isMaximized":true,"isFullscreen":false})");
    // Without a handler the fake transport would answer the call with a failure.
    engine.transport.handlers[3] = [](const std::string&, const json&) { return json(nullptr); };
    engine.run(positions.restoreWindowPosition(WindowType::ViewCamera, 3));
    EXPECT_TRUE(engine.windows.callsOf(3).empty());  // not placed first
    // Full screen is requested 300 ms after the restore. Advancing starts the call, and `settle`
    // then lets the transport deliver it.
    engine.scheduler.advance(std::chrono::milliseconds(300));
    engine.settle();
    // Another window's full screen goes as a method to it.
    ASSERT_EQ(engine.transport.calls.size(), 1u);
    EXPECT_EQ(engine.transport.calls[0].method, "set_fullscreen");
    // The argument is the string "true", not a JSON boolean, so the receiving window has to
    // compare text.
    EXPECT_EQ(engine.transport.calls[0].args, json("true"));

    engine.run(positions.restoreWindowPosition(WindowType::PortForward, 6));
    // A maximized record is placed at its normal frame first, so the window has that frame before
    // it is maximized.
    EXPECT_EQ(engine.windows.callsOf(6), (std::vector<std::string>{"setFrame 0,30 800x600"}));
    engine.scheduler.advance(std::chrono::milliseconds(299));
    // At 299 ms the placement is still the single call; the next millisecond brings the maximize.
    // Unlike full screen, it goes straight to the window and not through the transport.
    EXPECT_EQ(engine.windows.callsOf(6).size(), 1u);
    engine.scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(engine.windows.callsOf(6).back(), "maximize");
}

TEST_F(Positions, EnvironmentSwitchAndMissingRecords) {
    store("wm_Main", R"({"width":900,"height":700,"offsetWidth":1,"offsetHeight":1,"isMaximized":false,"isFullscreen":false})");
    // With this value in the environment, restoring stops before any window is touched, even
    // though a usable record is stored.
    engine.core.env = "1";
    EXPECT_FALSE(engine.run(positions.restoreWindowPosition(WindowType::Main)));
    EXPECT_TRUE(engine.windows.calls.empty());
    engine.core.env = "";
    engine.core.localUi.clear();
    // With no record the main window still reports true, while a sub window without an id reports
    // false.
    EXPECT_TRUE(engine.run(positions.restoreWindowPosition(WindowType::Main)));
    EXPECT_TRUE(engine.logged("No window position saved, trying to center the window."));
    EXPECT_FALSE(engine.run(positions.restoreWindowPosition(WindowType::Terminal)));
    EXPECT_TRUE(engine.logged("Error: windowId cannot be null when saving positions for sub window"));
    store("wm_Main", "not json");
    // An unreadable record is logged with its text and does not fail the main window's restore.
    EXPECT_TRUE(engine.run(positions.restoreWindowPosition(WindowType::Main)));
    EXPECT_TRUE(engine.logged("Failed to load LastWindowPosition \"not json\" "));
    EXPECT_TRUE(engine.windows.calls.empty());
}

TEST_F(Positions, SavesAreDebouncedAndFlushCancelsThePendingOne) {
    engine.windows.at(0).frame = Rect::fromLTWH(10, 20, 800, 600);
    engine.run(positions.saveWindowPosition(WindowType::Main));
    engine.windows.at(0).frame = Rect::fromLTWH(30, 40, 800, 600);
    engine.scheduler.advance(std::chrono::milliseconds(500));
    // Restarts the wait. The first save was due at 1000 ms and would have been written within the
    // next 999 ms; with the restart nothing is due until 1500 ms.
    engine.run(positions.saveWindowPosition(WindowType::Main));
    engine.scheduler.advance(std::chrono::milliseconds(999));
    EXPECT_TRUE(engine.core.localUiWrites.empty());
    engine.scheduler.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(engine.core.localUiWrites.size(), 1u);
    // One write holds the later frame, 30,40. The first position, 10,20, is never stored.
    EXPECT_EQ(engine.core.localUiWrites[0].second,
              R"({"width":800.0,"height":600.0,"offsetWidth":30.0,"offsetHeight":40.0,"isMaximized":false,"isFullscreen":false})");
    // The "null" is the window id, which the main window does not pass.
    EXPECT_TRUE(engine.logged("Saving frame: null: 800.0/600.0, offset:30.0/40.0, isMaximized:false, isFullscreen:false"));

    // Unchanged and nothing pending: nothing, even flushed.
    engine.run(positions.saveWindowPosition(WindowType::Main, std::nullopt, true));
    EXPECT_EQ(engine.core.localUiWrites.size(), 1u);

    engine.windows.at(0).frame = Rect::fromLTWH(50, 60, 800, 600);
    engine.run(positions.saveWindowPosition(WindowType::Main));
    // The flush stores the frame at once and drops the save still waiting from the line before.
    engine.run(positions.saveWindowPosition(WindowType::Main, std::nullopt, true));
    EXPECT_EQ(engine.core.localUiWrites.size(), 2u);
    EXPECT_FALSE(positions.isSavePending(WindowType::Main, std::nullopt));
    // Time passes well beyond the dropped save's due time. A timer left running would show up as a
    // third write.
    engine.scheduler.advance(std::chrono::milliseconds(2000));
    EXPECT_EQ(engine.core.localUiWrites.size(), 2u);
}

TEST_F(Positions, MaximizedSessionWindowKeepsNormalFramesOfKindAndPeers) {
    store("wm_RemoteDesktop", R"({"width":1000,"height":700,"offsetWidth":40,"offsetHeight":50,"isMaximized":false,"isFullscreen":false})");
    engine.core.peerUi[{"111", "wm_RemoteDesktop"}] =
        R"({"width":640,"height":480,"offsetWidth":5,"offsetHeight":6,"isMaximized":false,"isFullscreen":false})";
    // The current frame is the size of the screen. Storing it would lose the size to return to, so
    // the normal frame has to come from earlier records.
    engine.windows.at(7).maximized = true;
    engine.windows.at(7).frame = Rect::fromLTWH(0, 0, 1920, 1080);
    // The window answers with its peer ids joined by commas, and a record is written for each of
    // the two.
    engine.transport.handlers[7] = [](const std::string& m, const json&) {
        return m == "get_remote_list" ? json("111,222") : json(nullptr);
    };
    engine.run(positions.saveWindowPosition(WindowType::RemoteDesktop, 7, true));
    // The kind's record keeps its earlier numbers and just the maximized flag changes.
    EXPECT_EQ(engine.core.localUi["wm_RemoteDesktop"],
              R"({"width":1000.0,"height":700.0,"offsetWidth":40.0,"offsetHeight":50.0,"isMaximized":true,"isFullscreen":false})");
    // Peer 111 has its own earlier record, so its own 640 x 480 frame is kept and not the kind's.
    EXPECT_EQ((engine.core.peerUi[{"111", "wm_RemoteDesktop"}]),
              R"({"width":640.0,"height":480.0,"offsetWidth":5.0,"offsetHeight":6.0,"isMaximized":true,"isFullscreen":false})");
    // Peer 222 has none and takes the kind's normal frame.
    EXPECT_EQ((engine.core.peerUi[{"222", "wm_RemoteDesktop"}]),
              R"({"width":1000.0,"height":700.0,"offsetWidth":40.0,"offsetHeight":50.0,"isMaximized":true,"isFullscreen":false})");
}

TEST_F(Positions, AStoredTextThatIsNoRecordIsLoggedWherePreviousFramesAreRead) {
    // The kind's own record, read for the last normal frame of a maximized window.
    store("wm_RemoteDesktop", "[1,2]");
    // A peer's own record, read for the per-peer frames.
    engine.core.peerUi[{"111", "wm_RemoteDesktop"}] = R"({"width":"wide"})";
    // A maximized window makes the save look up earlier frames, which is where the two unreadable
    // texts are met.
    engine.windows.at(7).maximized = true;
    engine.windows.at(7).frame = Rect::fromLTWH(0, 0, 1920, 1080);
    engine.transport.handlers[7] = [](const std::string& m, const json&) {
        return m == "get_remote_list" ? json("111") : json(nullptr);
    };
    engine.run(positions.saveWindowPosition(WindowType::RemoteDesktop, 7, true));
    EXPECT_TRUE(engine.logged("Failed to load LastWindowPosition \"[1,2]\" "));
    EXPECT_TRUE(engine.logged("Failed to load LastWindowPosition \"{\"width\":\"wide\"}\" "));
    // With no earlier frame to keep, the four numbers are null, but the state is still saved. The
    // maximized frame of 1920 x 1080 is not used in their place.
    EXPECT_EQ(engine.core.localUi["wm_RemoteDesktop"],
              R"({"width":null,"height":null,"offsetWidth":null,"offsetHeight":null,"isMaximized":true,"isFullscreen":false})");
}

TEST_F(Positions, HiddenSessionWindowIsNotSaved) {
    // Without a frame there is nothing to store, so the save ends with a log line and leaves any
    // earlier record as it is.
    engine.windows.at(3).frame = std::nullopt;
    engine.run(positions.saveWindowPosition(WindowType::FileTransfer, 3, true));
    EXPECT_TRUE(engine.logged("Failed to get frame of window 3, it may be hidden"));
    EXPECT_TRUE(engine.core.localUiWrites.empty());
    // A sub window needs an id even for a flushed save; without one the error is logged and
    // nothing is written.
    engine.run(positions.saveWindowPosition(WindowType::FileTransfer, std::nullopt, true));
    EXPECT_TRUE(engine.logged("Error: windowId cannot be null when saving positions for sub window"));
}

TEST_F(Positions, MoveToScreenThenFullScreen) {
    // The call acts on the engine's own window, so full screen is set on window 4 directly and not
    // sent as a method.
    engine.services.ownWindowId = 4;
    engine.services.isMainWindow = false;
    engine.run(positions.tryMoveToScreenAndSetFullscreen(Rect{1920, 0, 3840, 1080}));
    // The window first goes 30 px inside the target screen at 600x400, so that it is on that
    // screen when full screen follows 300 ms later.
    EXPECT_EQ(engine.windows.callsOf(4), (std::vector<std::string>{"setFrame 1950,30 600x400"}));
    engine.scheduler.advance(std::chrono::milliseconds(300));
    EXPECT_EQ(engine.windows.callsOf(4).back(), "setFullScreen true");
    // Already full screen there: nothing more.
    engine.windows.at(4).frame = Rect::fromLTWH(1920, 0, 1920, 1080);
    // The fake does not resize on full screen, so the frame was set by hand above. Being full
    // screen with exactly the target's frame is what makes the call do nothing.
    engine.run(positions.tryMoveToScreenAndSetFullscreen(Rect{1920, 0, 3840, 1080}));
    EXPECT_EQ(engine.windows.callsOf(4).size(), 2u);
    // No target screen means no move and no change of state.
    engine.run(positions.tryMoveToScreenAndSetFullscreen(std::nullopt));
    EXPECT_EQ(engine.windows.callsOf(4).size(), 2u);
}

TEST_F(Positions, NewConnectFrameOnlyForTheFirstTab) {
    store("wm_RemoteDesktop", R"({"width":800,"height":600,"offsetWidth":100,"offsetHeight":100,"isMaximized":false,"isFullscreen":false})");
    // With 2 tabs already open the window is in use, and moving it would disturb them.
    engine.run(positions.setNewConnectWindowFrame(1, "p", 2, WindowType::RemoteDesktop));
    EXPECT_TRUE(engine.windows.callsOf(1).empty());
    engine.run(positions.setNewConnectWindowFrame(1, "p", 0, WindowType::RemoteDesktop));
    // Peer "p" has no record of its own, so the kind's applies with one step for window id 1: 100
    // + 30 = 130 on both axes.
    EXPECT_EQ(engine.windows.callsOf(1), (std::vector<std::string>{"setFrame 130,130 800x600"}));
}

TEST_F(Positions, ScreenListInOtherWindowsComesFromTheMainWindow) {
    engine.core.wayland = true;
    // On Wayland, a window that cannot read the screens itself asks window 0 with
    // `get_screen_list`, so the handler is scripted for that id.
    engine.services.readsScreensDirectly = false;
    engine.transport.handlers[0] = [](const std::string& m, const json&) {
        return m == "get_screen_list" ? json(R"([{"frame":{"l":0,"t":0,"r":10,"b":20},"visibleFrame":{"l":0,"t":0,"r":10,"b":20},"scaleFactor":1}])")
                                      : json(nullptr);
    };
    auto list = engine.run(positions.getScreenRectList());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], (Rect{0, 0, 10, 20}));
    // Off Wayland the list comes from the core's display text instead, which holds sizes and not
    // edges: 1 + 3 = 4 and 2 + 4 = 6.
    engine.core.wayland = false;
    engine.core.displays = R"([{"x":1,"y":2,"w":3,"h":4}])";
    list = engine.run(positions.getScreenRectList());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], (Rect{1, 2, 4, 6}));
}

TEST(WindowTitles, NamesAndTabLabels) {
    FakeEngine engine;
    auto& core = engine.core;
    EXPECT_EQ(getWindowName(core, WindowType::RemoteDesktop), "Remote Desktop - Kestrova");
    EXPECT_EQ(getWindowName(core, WindowType::FileTransfer), "File Transfer - Kestrova");
    // This kind has no title of its own, so the application name stands alone without a separator.
    EXPECT_EQ(getWindowName(core, WindowType::Terminal), "Kestrova");
    // With no alias and no stored peer, the id is the label.
    EXPECT_EQ(getDesktopTabLabel(core, "123", ""), "123");
    core.peers["123"] = R"({"info":{"hostname":"Office"}})";
    EXPECT_EQ(getDesktopTabLabel(core, "123", "Anna"), "Anna@Office");
    // The alias already contains the host name when case is ignored, so the host is not appended a
    // second time.
    EXPECT_EQ(getDesktopTabLabel(core, "123", "my OFFICE box"), "my OFFICE box");
    core.peerOptions[{"123", "alias"}] = "Anna";
    // Here the alias is read from the peer's options instead of being passed in, and the label
    // comes before the kind and the application name.
    EXPECT_EQ(getWindowNameWithId(core, "123", WindowType::ViewCamera), "Anna@Office - View Camera - Kestrova");
    core.peers["123"] = "{broken";
    std::vector<std::string> log;
    // A stored peer that cannot be parsed costs the host name alone: the label falls back to the
    // id and the reason is logged once.
    EXPECT_EQ(getDesktopTabLabel(core, "123", "", [&](const std::string& l) { log.push_back(l); }), "123");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("Failed to get hostname:", 0), 0u);
}

}  // namespace
