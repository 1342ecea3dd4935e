/*
 * Checks how display data from a peer is parsed, sorted and joined into one rectangle, and how
 * peer events change the display a session shows. The first tests call the parsing and rectangle
 * functions directly. The others run a session over the fakes: an event enters through the fake
 * core, the scheduler runs the work it queued, and the checks then read PeerInfo, the recorded
 * core calls and the log. Checks made before that work has run would see the old state, so most
 * tests send events through a helper that settles at once.
 */
#include <gtest/gtest.h>

#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/input_model.h"
#include "models/relative_mouse_model.h"
#include "models/peer_info.h"
#include "models/shared_state.h"
#include "models/shortcut_model.h"
#include "session_fakes.h"

namespace app::testing {
namespace {

TEST(EvtToDisplay, ReadsEachKeyWithItsDefault) {
    struct Case {
        const char* json;
        Display want;
    };
    // The scale is width divided by scaled_width, so 3840 over "1920" gives 2.0. Text that is no
    // number, or a quotient below 1 such as 0 / 50, gives 1.0. For cursor_embedded 1 counts as
    // true and 2 does not, and an original size of 0 is kept apart from the missing one, which is
    // -1.
    const Case cases[] = {
        {R"({})", Display{0, 0, 1080, 720, false, -1, -1, 1.0}},
        {R"({"x":-1920.5,"y":10,"width":3840,"height":2160,"cursor_embedded":1,"original_width":1920,"original_height":1080,"scaled_width":"1920"})",
         Display{-1920.5, 10, 3840, 2160, true, 1920, 1080, 2.0}},
        {R"({"width":100,"scaled_width":200})", Display{0, 0, 100, 720, false, -1, -1, 1.0}},  // scale at least 1
        {R"({"width":100,"scaled_width":"abc"})", Display{0, 0, 100, 720, false, -1, -1, 1.0}},
        {R"({"width":0,"scaled_width":"50"})", Display{0, 0, 0, 720, false, -1, -1, 1.0}},
        {R"({"cursor_embedded":2,"original_width":0,"original_height":0})", Display{0, 0, 1080, 720, false, 0, 0, 1.0}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> log;
        Display d = evtToDisplay(nlohmann::json::parse(c.json), [&log](const std::string& l) { log.push_back(l); });
        EXPECT_EQ(d, c.want) << c.json;
        // Compared on their own as well, so that the test does not depend on which fields the
        // equality of Display covers.
        EXPECT_EQ(d.originalWidth, c.want.originalWidth) << c.json;
        EXPECT_DOUBLE_EQ(d.scale, c.want.scale) << c.json;
    }
    std::vector<std::string> log;
    evtToDisplay(nlohmann::json::parse(R"({"width":100,"scaled_width":"abc"})"), [&log](const std::string& l) { log.push_back(l); });
    // The bad text is reported once, with both values in the line, and parsing still returns a
    // display.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "Invalid scaled_width (abc) or width (100), using default scale 1.0");
}

// Larger widths come first and equal widths are ordered by the larger height, so 1920x1200
// precedes 1920x1080. An entry with a zero, textual or fractional width is dropped without failing
// the rest, while text that is not JSON or a list that is no array gives no result at all.
TEST(Resolutions, SortByWidthThenHeightAndDropBadEntries) {
    auto r = parseResolutions(
        R"({"resolutions":[{"width":1920,"height":1080},{"width":2560,"height":1440},{"width":1920,"height":1200},{"width":0,"height":5},{"width":"800","height":600},{"width":1.5,"height":2}]})");
    ASSERT_TRUE(r);
    std::vector<std::string> got;
    for (const auto& x : *r) got.push_back(x.toString());
    EXPECT_EQ(got, (std::vector<std::string>{"Resolution(2560,1440)", "Resolution(1920,1200)", "Resolution(1920,1080)"}));
    EXPECT_FALSE(parseResolutions("not json"));
    EXPECT_FALSE(parseResolutions(R"({"resolutions":5})"));
}

// Without scale the right edge is 3840 + 1280 = 5120 and the bottom is the larger of 2160 and 100
// + 720. With scale the first display shrinks to 1920x1080, so the bottom becomes 1080, but the
// origins are not divided and the right edge stays at 5120.
TEST(DisplaysRect, CoversTheDisplaysWithOrWithoutTheirScale) {
    std::vector<Display> two = {Display{0, 0, 3840, 2160, false, -1, -1, 2.0}, Display{3840, 100, 1280, 720, false, -1, -1, 1.0}};
    EXPECT_EQ(getDisplaysRect(two, false), (Rect{0, 0, 5120, 2160}));
    EXPECT_EQ(getDisplaysRect(two, true), (Rect{0, 0, 5120, 1080}));
    EXPECT_FALSE(getDisplaysRect({}, false));
    PeerInfo pi;
    pi.displays.assign(two);
    // Here -1 selects all displays, while an index past the end, such as 5, selects none.
    pi.currentDisplay = -1;
    EXPECT_EQ(pi.getCurDisplays().size(), 2u);
    pi.currentDisplay = 5;
    EXPECT_TRUE(pi.getCurDisplays().empty());
    EXPECT_EQ(pi.tryGetDisplay()->width, 3840);  // falls back to the first
    // The rectangle of a single display has no answer for -1, and the scale of an unknown index is
    // the neutral 1.0.
    EXPECT_FALSE(pi.getDisplayRect(-1));
    EXPECT_DOUBLE_EQ(pi.scaleOfDisplay(9), 1.0);
}

class PeerInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before start() so that a read of the view style finds it however early it happens.
        h.core.answers["session_get_view_style"] = "adaptive";
        h.start();
    }
    // Settles after pushing, because handlers may leave part of their work to queued tasks; a test
    // can check right after the call.
    void send(const nlohmann::json& e) {
        h.core.pushEvent(e);
        h.settle();
    }
    PeerInfo& pi() { return *h.ffi->ffiModel->pi; }
    SessionHarness h;
};

// The harness puts displays side by side, so display 1 starts at x = 1920 and its rectangle ends
// at 1920 + 1280 = 3200. The current display reaches both PeerInfo and the shared holder, and the
// cached event keeps its name but loses its resolutions.
TEST_F(PeerInfoTest, PeerInfoSetsDisplaysSizesAndTheCurrentDisplayHolder) {
    send(SessionHarness::peerInfo({{1920, 1080}, {1280, 720}}, 1));
    EXPECT_TRUE(pi().isSet.get());
    EXPECT_EQ(pi().displaysCount.get(), 2);
    EXPECT_EQ(pi().currentDisplay, 1);
    EXPECT_EQ(pi().primaryDisplay, 1);
    EXPECT_EQ(shared_state::currentDisplay(h.registry, "123456789")->get(), 1);
    EXPECT_EQ(h.ffi->ffiModel->rect, (Rect{1920, 0, 3200, 720}));
    EXPECT_TRUE(h.core.called("session_set_size 1 1280x720"));
    EXPECT_TRUE(h.core.called("main_load_recent_peers"));
    EXPECT_TRUE(h.ffi->ffiModel->waitForFirstImage.get());
    EXPECT_TRUE(pi().privacyModeFeature);
    EXPECT_FALSE(h.ffi->ffiModel->cachedPeerData.peerInfo.contains("resolutions"));
    EXPECT_EQ(h.ffi->ffiModel->cachedPeerData.peerInfo["name"], "peer_info");
}

// With two sessions counted, the display named by the peer is stored only as the primary one; the
// tab stays on display 0.
TEST_F(PeerInfoTest, AnotherSessionOfTheSameKindKeepsTheTabsDisplay) {
    h.core.answers["peer_get_sessions_count"] = "2";
    send(SessionHarness::peerInfo({{1920, 1080}, {1280, 720}}, 1));
    EXPECT_EQ(pi().currentDisplay, 0);
    EXPECT_EQ(pi().primaryDisplay, 1);
}

TEST_F(PeerInfoTest, SwitchDisplayReplacesTheEntryAndIgnoresAnIndexOutsideTheList) {
    send(SessionHarness::peerInfo({{1920, 1080}, {1280, 720}}, 0));
    // Event values arrive as text. An original_width that is no number falls back to -1 and does
    // not spoil the rest of the entry.
    send({{"name", "switch_display"}, {"display", "1"}, {"x", "1920"}, {"y", "0"}, {"width", "2560"}, {"height", "1440"},
          {"cursor_embedded", "1"}, {"original_width", "x"}, {"resolutions", "[]"}});
    EXPECT_EQ(pi().currentDisplay, 1);
    EXPECT_EQ(pi().displays[1].width, 2560);
    EXPECT_TRUE(pi().displays[1].cursorEmbedded);
    EXPECT_EQ(pi().displays[1].originalWidth, -1);
    // Index 7 is outside a list of two, so neither the list nor the current display changes and
    // only a log line is left. A negative index is treated the same way below.
    send({{"name", "switch_display"}, {"display", "7"}, {"width", "10"}, {"height", "10"}});
    EXPECT_EQ(pi().displays.size(), 2u);
    EXPECT_EQ(pi().currentDisplay, 1);
    EXPECT_TRUE(h.logged("switch_display for display 7 of 2 ignored"));
    send({{"name", "follow_current_display"}, {"display_idx", "-3"}});
    EXPECT_EQ(pi().currentDisplay, 1);
    EXPECT_TRUE(h.logged("follow_current_display for display -3 of 2 ignored"));
    send({{"name", "follow_current_display"}, {"display_idx", "0"}});
    EXPECT_EQ(pi().currentDisplay, 0);
    EXPECT_TRUE(h.core.called("session_switch_display 0,"));
}

TEST_F(PeerInfoTest, UnpluggingTheShownDisplayFallsBackToThePrimaryOne) {
    send(SessionHarness::peerInfo({{1920, 1080}, {1280, 720}, {800, 600}}, 0));
    // Index 2 is valid in the list of three and falls outside the list of two that follows. The
    // primary display is 0, from the first event, and that is where the session must go.
    h.ffi->ffiModel->pi->currentDisplay = 2;
    send({{"name", "sync_peer_info"}, {"displays", R"([{"width":1920,"height":1080},{"x":1920,"width":1280,"height":720}])"}});
    EXPECT_EQ(pi().displaysCount.get(), 2);
    EXPECT_TRUE(h.core.called("session_switch_display 0,"));
    EXPECT_TRUE(h.logged("display_is_plugged_out_msg"));
    // The cached displays stay JSON text as in the original event, not a parsed array.
    EXPECT_EQ(h.ffi->ffiModel->cachedPeerData.peerInfo["displays"].get<std::string>().substr(0, 2), "[{");
    send({{"name", "sync_peer_info"}, {"displays", "[]"}});
    EXPECT_TRUE(h.logged("No Displays"));
}

// Every road that switches this tab's display: the toolbar's monitor
// buttons, the display shortcuts and the restore of a remembered choice.
TEST_F(PeerInfoTest, LeavingAllDisplaysForOneDropsTheImageOnEveryRoad) {
    send(SessionHarness::peerInfo({{64, 32}, {64, 32}, {64, 32}}, 0));
    // Shows all displays with an image in place. The buffer needs 64 * 32 * 4 bytes and must be
    // stored before the push, since the push names only the display. A failing ASSERT_TRUE leaves
    // this lambda, not the whole test.
    const auto showAllWithAnImage = [&] {
        pi().currentDisplay = -1;
        h.core.frames[0] = std::vector<std::uint8_t>(64 * 32 * 4, 9);
        h.core.push(EventToUI{EventToUI::Rgba{0}});
        h.settle();
        ASSERT_TRUE(h.ffi->imageModel->image());
    };
    struct Road {
        const char* name;
        std::function<void(int)> go;
    } roads[] = {
        {"toolbar", [&](int d) { common::openMonitorInTheSameTab(d, *h.ffi, true, true); }},
        {"shortcut", [&](int d) { shortcut_model::openDisplay(*h.ffi, d); }},
        {"restore", [&](int d) {
             // This road takes its display from the pending field, so the field is set before the
             // restore is applied.
             h.ffi->ffiModel->pendingMonitorRestoreDisplay = d;
             h.ffi->applyPendingMonitorRestore();
         }},
    };
    for (const auto& road : roads) {
        showAllWithAnImage();
        int notified = 0;
        // Added after the image has arrived, so that its own notifications are not counted, and
        // removed before settling, so that only the switch itself must stay silent.
        auto listening = h.ffi->imageModel->listeners.add([&] { ++notified; });
        road.go(1);
        EXPECT_FALSE(h.ffi->imageModel->image()) << road.name;
        EXPECT_EQ(notified, 0) << road.name;
        h.ffi->imageModel->listeners.remove(listening);
        h.settle();
        EXPECT_TRUE(h.core.called("session_switch_display 1,")) << road.name;
        EXPECT_EQ(pi().currentDisplay, 1) << road.name;
        // One display to another, or to all of them, keeps the image until the next frame.
        showAllWithAnImage();
        pi().currentDisplay = 1;
        road.go(2);
        road.go(-1);
        h.settle();
        EXPECT_TRUE(h.ffi->imageModel->image()) << road.name;
    }
}

// With display 2 shown one refresh is sent; with -1 one goes out for each of the three displays,
// in index order. Both runs share the call log, which gives 2 and then 0, 1, 2.
TEST_F(PeerInfoTest, ARefreshAsksAFrameOfEveryShownDisplay) {
    send(SessionHarness::peerInfo({{64, 32}, {64, 32}, {64, 32}}, 2));
    ui_engine::spawn(common::sessionRefreshVideo(h.core, h.ffi->sessionId(), pi()));
    pi().currentDisplay = -1;
    ui_engine::spawn(common::sessionRefreshVideo(h.core, h.ffi->sessionId(), pi()));
    h.settle();
    std::vector<std::string> refreshes;
    for (const auto& c : h.core.calls) {
        if (c.rfind("session_refresh ", 0) == 0) refreshes.push_back(c);
    }
    EXPECT_EQ(refreshes, (std::vector<std::string>{"session_refresh 2", "session_refresh 0", "session_refresh 1", "session_refresh 2"}));
}

// The empty text removes the virtual display list and count but leaves idd_impl, so the driver
// kind is still known afterwards.
TEST_F(PeerInfoTest, PlatformAdditionsMergeAndAnEmptyTextDropsTheVirtualDisplays) {
    send(SessionHarness::peerInfo({{1920, 1080}}, 0));
    send({{"name", "sync_platform_additions"}, {"platform_additions", R"({"kestrova_virtual_displays":[1,2],"amyuni_virtual_displays":1,"idd_impl":"kestrova_idd"})"}});
    EXPECT_EQ(pi().KestrovaVirtualDisplays(), (std::vector<int>{1, 2}));
    EXPECT_EQ(pi().amyuniVirtualDisplayCount(), 1);
    send({{"name", "sync_platform_additions"}, {"platform_additions", ""}});
    EXPECT_TRUE(pi().KestrovaVirtualDisplays().empty());
    EXPECT_TRUE(pi().isKestrovaIdd());
    EXPECT_FALSE(pi().platformAdditions.contains("amyuni_virtual_displays"));
}

// The stored option stays "true" for both events and only the version differs: 1.1.9 leaves the
// model alone, 1.2.0 applies the option and also shows the remote cursor.
TEST_F(PeerInfoTest, ViewOnlyIsLeftAloneForOldPeers) {
    h.core.answers["session_get_toggle_option_sync view-only"] = "true";
    auto info = SessionHarness::peerInfo({{1920, 1080}}, 0);
    info["version"] = "1.1.9";
    send(info);
    EXPECT_FALSE(h.ffi->ffiModel->viewOnly);
    info["version"] = "1.2.0";
    send(info);
    EXPECT_TRUE(h.ffi->ffiModel->viewOnly);
    EXPECT_TRUE(shared_state::showRemoteCursor(h.registry, "123456789")->get());
}

TEST_F(PeerInfoTest, ANewDisplayRectMovesThePointerLockCentreOnlyInRelativeMouseMode) {
    InputModel& input = *h.ffi->inputModel;
    // The widget size does not decide the result: the centre comes from the harness's window
    // frame, 100 + 1000 / 2 = 600 and 50 + 700 / 2 = 400.
    input.updateImageWidgetSize(800, 600);
    send(SessionHarness::peerInfo({{1920, 1080}}, 0));
    EXPECT_FALSE(input.relativeMouse().lockCenterGlobal()) << "outside relative mouse mode the centre is left alone";
    input.relativeMouseMode->set(true);
    send(SessionHarness::peerInfo({{1280, 720}}, 0));
    EXPECT_EQ(input.relativeMouse().lockCenterGlobal(), (Point{600, 400})) << "the window's middle";
}

}  // namespace
}  // namespace app::testing
