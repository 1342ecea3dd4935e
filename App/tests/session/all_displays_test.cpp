// Spreading a session over all local screens, through the window machinery's
// own screen list, frame moves and monitor requests (over the window fakes).

#include <gtest/gtest.h>

#include "common/window_position.h"
#include "models/ffi_model.h"
#include "models/peer_info.h"
#include "models/shared_state.h"
#include "session_fakes.h"
#include "utils/session_screens.h"
#include "window_fakes.h"

namespace app::testing {
namespace {

using json = nlohmann::ordered_json;

// Local screens side by side, the second one higher up.
const std::vector<Rect> kScreens = {Rect{0, 0, 1920, 1080}, Rect{1920, -200, 3200, 824}, Rect{3200, 0, 5760, 1440}};

std::string displayList(std::size_t count) {
    json list = json::array();
    for (std::size_t i = 0; i < count; ++i) {
        const Rect& r = kScreens[i];
        list.push_back({{"x", r.left}, {"y", r.top}, {"w", r.width()}, {"h", r.height()}});
    }
    return list.dump();
}

// One session in a remote-desktop window with its own window machinery seams.
struct Rig {
    static constexpr int kOwnWindow = 3;

    explicit Rig(std::size_t screenCount, const std::string& option = "Y", bool multiUi = true, SessionStart start = {}) {
        h.core.answers["session_get_view_style"] = "adaptive";
        if (multiUi) h.core.answers["is_support_multi_ui_session"] = "true";
        if (!option.empty()) h.core.answers["use_all_my_displays"] = option;
        windowCore.displays = displayList(screenCount);
        windows.at(kOwnWindow).frame = Rect::fromLTWH(100, 100, 1280, 720);
        h.window.screens = &screens;
        h.start(std::move(start));
    }

    // "peer_info" of a peer with this many displays, the last one shown.
    void peerInfo(int displays) {
        std::vector<std::pair<int, int>> list(static_cast<std::size_t>(displays), {1280, 720});
        h.core.pushEvent(SessionHarness::peerInfo(list, displays - 1));
        h.settle();
    }

    std::vector<json> monitorRequests() const {
        std::vector<json> out;
        for (const auto& c : transport.calls) {
            if (c.to == 0 && c.method == "open_monitor_session") out.push_back(json::parse(c.args.get<std::string>()));
        }
        return out;
    }

    SessionHarness h;
    windows_test::FakeCore windowCore;
    windows_test::FakeWindows windows;
    windows_test::FakeTransport transport{h.scheduler};
    windows_test::FakeScreens platformScreens;
    std::vector<std::string> windowLog;
    WindowServices services{windowCore, windows, transport, platformScreens, h.scheduler,
                            [this](const std::string& l) { windowLog.push_back(l); }, kOwnWindow,
                            WindowType::RemoteDesktop, false, false};
    common::WindowPositions positions{services};
    SessionScreens screens{services, positions};
};

TEST(UseAllMyDisplays, OneWindowPerLocalScreenAsFarAsThePeerHasDisplays) {
    struct Case {
        std::size_t screens;
        int peerDisplays;
        std::string option;  // "" = unset
        bool multiUi;
        int windowsOpened;  // -1: the session does not spread
    };
    const Case cases[] = {
        {1, 1, "Y", true, -1}, {1, 2, "Y", true, -1}, {1, 3, "Y", true, -1},  // one local screen
        {2, 1, "Y", true, -1}, {2, 2, "Y", true, 1},  {2, 3, "Y", true, 1},   // display 2 has no screen
        {3, 1, "Y", true, -1}, {3, 2, "Y", true, 1},  {3, 3, "Y", true, 2},   // screen 3 stays free with two displays
        {3, 3, "N", true, -1}, {3, 3, "", true, -1},                          // the option off or unset
        {3, 3, "Y", false, -1},                                               // no separate sessions per display
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.screens) + " screens, " + std::to_string(c.peerDisplays) + " displays, option '" +
                     c.option + "', multi " + std::to_string(c.multiUi));
        Rig rig(c.screens, c.option, c.multiUi);
        rig.peerInfo(c.peerDisplays);
        const auto& pi = *rig.h.ffi->ffiModel->pi;
        const auto ownCalls = rig.windows.callsOf(Rig::kOwnWindow);
        if (c.windowsOpened < 0) {
            EXPECT_FALSE(rig.h.core.called("session_switch_display"));
            EXPECT_EQ(pi.currentDisplay, c.peerDisplays - 1);
            EXPECT_TRUE(ownCalls.empty()) << ownCalls.front();
            EXPECT_TRUE(rig.monitorRequests().empty());
            continue;
        }
        // This window shows display 0 on the first screen, full screen once its frame settled.
        EXPECT_EQ(rig.h.core.count("session_switch_display 0,"), 1);
        EXPECT_EQ(pi.currentDisplay, 0);
        EXPECT_EQ(shared_state::currentDisplay(rig.h.registry, "123456789")->get(), 0);
        EXPECT_EQ(ownCalls, (std::vector<std::string>{"setFrame 30,30 600x400"}));
        rig.h.scheduler.advance(common::WindowPositions::kSettleDelay);
        EXPECT_TRUE(rig.windows.at(Rig::kOwnWindow).fullScreen);
        // The main window is asked for display i on screen i.
        auto requests = rig.monitorRequests();
        ASSERT_EQ(static_cast<int>(requests.size()), c.windowsOpened);
        for (std::size_t i = 0; i < requests.size(); ++i) {
            const json& r = requests[i];
            EXPECT_EQ(r["window_id"], Rig::kOwnWindow);
            EXPECT_EQ(r["peer_id"], "123456789");
            EXPECT_EQ(r["display"], static_cast<int>(i + 1));
            EXPECT_EQ(r["display_count"], c.peerDisplays);
            EXPECT_EQ(r["window_type"], windowTypeIndex(WindowType::RemoteDesktop));
            EXPECT_EQ(common::parseParamScreenRect(r), kScreens[i + 1]);
        }
    }
}

TEST(UseAllMyDisplays, AWaylandSessionAsksTheMainWindowForTheScreens) {
    Rig rig(1);
    rig.windowCore.wayland = true;
    std::vector<ScreenInfo> two = {{kScreens[0], kScreens[0], 1.0}, {kScreens[1], kScreens[1], 2.0}};
    rig.transport.handlers[0] = [&two](const std::string& method, const json&) -> json {
        return method == "get_screen_list" ? json(common::screenListJson(two)) : json();
    };
    rig.peerInfo(2);
    EXPECT_EQ(rig.windows.callsOf(Rig::kOwnWindow), (std::vector<std::string>{"setFrame 30,30 600x400"}));
    auto requests = rig.monitorRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(common::parseParamScreenRect(requests[0]), kScreens[1]);
}

TEST(UseAllMyDisplays, AWindowThatTookTheSessionOverDoesNotSpreadAgain) {
    // The window of display 1 (or of a moved tab) hears the peer again; it
    // must not open display 1 once more, window after window.
    SessionStart displayWindow;
    displayWindow.tabWindowId = 1;
    displayWindow.display = 1;
    displayWindow.displays = std::vector<int>{1};
    SessionStart movedTab;
    movedTab.tabWindowId = 1;
    for (const SessionStart& start : {displayWindow, movedTab}) {
        SCOPED_TRACE(start.display ? "display window" : "moved tab");
        Rig rig(2, "Y", true, start);
        rig.h.core.answers["peer_get_sessions_count"] = "2";
        rig.peerInfo(2);
        EXPECT_TRUE(rig.h.ffi->ffiModel->pi->isSet.get());
        EXPECT_FALSE(rig.h.core.called("session_switch_display"));
        EXPECT_TRUE(rig.windows.callsOf(Rig::kOwnWindow).empty());
        EXPECT_TRUE(rig.monitorRequests().empty());
    }
}

TEST(UseAllMyDisplays, ASessionClosedWhileTheScreensAreReadStaysPut) {
    Rig rig(1);
    rig.windowCore.wayland = true;
    std::vector<ScreenInfo> two = {{kScreens[0], kScreens[0], 1.0}, {kScreens[1], kScreens[1], 1.0}};
    rig.transport.handlers[0] = [&two](const std::string&, const json&) { return json(common::screenListJson(two)); };
    rig.h.core.pushEvent(SessionHarness::peerInfo({{1280, 720}, {1280, 720}}, 1));
    // The item "close" arrives before the main window answers.
    rig.h.core.push(EventToUI{EventToUI::Event{"close"}});
    rig.h.settle();
    ASSERT_EQ(rig.transport.methodsTo(0), (std::vector<std::string>{"get_screen_list"}));
    EXPECT_TRUE(rig.windows.callsOf(Rig::kOwnWindow).empty());
    EXPECT_TRUE(rig.monitorRequests().empty());
}

}  // namespace
}  // namespace app::testing
