/*
 * Covers the session pages from the arguments a window passes in, through the rules for closing,
 * layout and keyboard mode, to the widgets painted on screen. Page tests run over two sets of
 * fakes, a SessionHarness for the session core and a TestEngine for the window, and each has its
 * own queue. A test therefore settles the harness and runs the engine before it reads a result,
 * and advances a manual clock where time matters. A page is torn down in order: release it,
 * settle, run the engine, then deliver Qt's deferred deletes while the engine still exists.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <QLabel>
#include <QLayout>
#include <QScrollBar>

#include "common/dialog_manager.h"
#include "common/widgets/overlay.h"
#include "desktop/pages/connection_tab_page.h"
#include "desktop/pages/remote_page.h"
#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "models/image_model.h"
#include "models/input_model.h"
#include "desktop/pages/remote_page_rules.h"
#include "models/ffi_model.h"
#include "models/peer_info.h"
#include "models/shared_state.h"
#include "fake_frame_core.h"
#include "session_fakes.h"
#include "ui_engine/window_manager.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

using json = nlohmann::ordered_json;

// A wrong type rejects the whole argument map instead of falling back to a default, even inside a
// list such as displays. A null member is treated as if it were missing, so just the absent or
// malformed id fails.
TEST(SessionPageArgs, WindowArgumentsAreCheckedAndReadPerPageKind) {
    struct Case {
        const char* name;
        json argument;
        bool camera;
        bool ok;
    };
    const Case cases[] = {
        {"minimal", {{"id", "123"}}, false, true},
        {"no peer", json::object(), false, false},
        {"not a map", json::array({1}), false, false},
        {"id of the wrong type", {{"id", 123}}, false, false},
        {"session_id no UUID", {{"id", "123"}, {"session_id", "not-a-uuid"}}, false, false},
        {"display as text", {{"id", "123"}, {"display", "1"}}, false, false},
        {"displays with text", {{"id", "123"}, {"displays", json::array({0, "1"})}}, false, false},
        {"forceRelay as text", {{"id", "123"}, {"forceRelay", "true"}}, true, false},
        {"null members count as absent", {{"id", "123"}, {"password", nullptr}, {"display", nullptr}}, false, true},
    };
    for (const auto& c : cases) {
        auto args = parseSessionPageArgs(c.argument, c.camera);
        EXPECT_EQ(args.has_value(), c.ok) << c.name;
        if (!args) {
            // The check runs for the failing rows, but the session_id row is the one whose value
            // could show up in the message.
            EXPECT_EQ(args.error().find("not-a-uuid"), std::string::npos) << "the error names members, not values";
        }
    }

    // One map holds the members of both page kinds, so the difference between the two results
    // comes from the flag alone.
    const json full = {{"id", "123"},           {"session_id", "{3F2504E0-4F89-11D3-9A0C-0305E82C3301}"},
                       {"tab_window_id", 4},     {"display", 1},
                       {"displays", {0, 1}},     {"password", "pw"},
                       {"isSharedPassword", true}, {"forceRelay", true},
                       {"switch_uuid", "sw"},    {"connToken", "tok"}};
    auto remote = parseSessionPageArgs(full, false);
    ASSERT_TRUE(remote);
    // The identifier is brought to one form, without braces and in lower case, so the same session
    // written in two ways compares equal.
    EXPECT_EQ(remote->sessionId, "3f2504e0-4f89-11d3-9a0c-0305e82c3301");
    EXPECT_EQ(remote->displays, (std::vector<int>{0, 1}));
    // A text member that is not in the map reads as empty, not as an error.
    EXPECT_EQ(remote->loginMethod, "");
    EXPECT_EQ(remote->switchUuid, "sw");
    EXPECT_FALSE(remote->connToken) << "the remote-desktop tab does not read the token";
    auto camera = parseSessionPageArgs(full, true);
    ASSERT_TRUE(camera);
    // The camera page takes the token and skips switch_uuid, the reverse of the remote-desktop
    // page above.
    EXPECT_EQ(camera->connToken, "tok");
    EXPECT_FALSE(camera->switchUuid);
}

// A missing entry means close, so the map needs entries only for exceptions. Taking an entry
// erases it: "moved" first gives false and then the default true, and a later page for the same
// peer does not inherit the old decision.
TEST(SessionPageRules, CloseOnDisposeEntriesAreTakenOnce) {
    std::map<std::string, bool> map{{"moved", false}, {"kept", true}};
    EXPECT_FALSE(takeCloseSessionOnDispose(map, "moved"));
    EXPECT_TRUE(takeCloseSessionOnDispose(map, "moved")) << "the entry went with the first page";
    EXPECT_TRUE(takeCloseSessionOnDispose(map, "kept"));
    EXPECT_TRUE(takeCloseSessionOnDispose(map, "never"));
    EXPECT_TRUE(map.empty());
}

TEST(SessionPageRules, EachWindowEngineAndPageKindHasItsOwnCloseOnDisposeMap) {
    ui_engine::InstanceRegistry first, second;
    // The function hands back the stored map itself, not a copy, so this write is seen by the next
    // lookup with the same registry.
    RemotePage::closeSessionOnDispose(first)["123"] = false;
    EXPECT_EQ(RemotePage::closeSessionOnDispose(first).count("123"), 1u);
    EXPECT_TRUE(RemotePage::closeSessionOnDispose(second).empty()) << "another window's pages do not see the entry";
    EXPECT_TRUE(ViewCameraPage::closeSessionOnDispose(first).empty()) << "nor do the camera pages of the same window";
}

// A later set replaces the earlier one, so "first" is never called. A call with nothing
// registered, before the first set or after the matching clean, does nothing.
TEST(SessionPageRules, ToolbarHookKeepsTheLatestRegistrationAndSwallowsItsFaults) {
    ToolbarImageHook hook;
    std::vector<std::string> seen;
    hook.call(true);  // nothing registered: nothing happens
    hook.set(1, [&seen](bool on) { seen.push_back(std::string("first ") + (on ? "in" : "out")); });
    hook.set(2, [&seen](bool on) { seen.push_back(std::string("second ") + (on ? "in" : "out")); });
    hook.call(true);
    // The key guards against late cleanup: an old owner that goes after a new one has registered
    // must not remove the new one's callback.
    hook.clean(1);  // another key: the registration stays
    hook.call(false);
    hook.clean(2);
    hook.call(true);
    EXPECT_EQ(seen, (std::vector<std::string>{"second in", "second out"}));
    // A fault in the toolbar's callback is caught inside call, so it cannot reach the caller,
    // which has its own work to finish.
    hook.set(3, [](bool) { throw std::runtime_error("toolbar gone"); });
    EXPECT_NO_THROW(hook.call(true));
}

TEST(SessionPageRules, PrivacyToggleSettlesAfterMoreThanThreeSeconds) {
    // Times are in microseconds, so 3'000'000 is 3 s, and the comparison is strict: one
    // microsecond more is needed.
    const std::int64_t t = 10'000'000;
    EXPECT_FALSE(privacyToggleSettled(t + 2'999'999, t));
    EXPECT_FALSE(privacyToggleSettled(t + 3'000'000, t)) << "exactly 3 s is not enough";
    EXPECT_TRUE(privacyToggleSettled(t + 3'000'001, t));
    // A last toggle of 0 needs no special case as long as the clock is past 3 s; here the
    // difference is 10 s.
    EXPECT_TRUE(privacyToggleSettled(t, 0)) << "never toggled";
}

TEST(SessionPageRules, ViewStyleUpdatesAtMostOncePerTurn) {
    ui_engine::ManualScheduler scheduler;
    std::vector<std::pair<double, double>> updates;
    auto updater = std::make_unique<ViewStyleUpdater>(scheduler, [&updates](double w, double h) { updates.emplace_back(w, h); });
    // Four layouts in one turn give one update. 810 x 600 replaces 800 x 600, while the NaN and
    // infinite sizes are dropped and do not displace the last good one.
    updater->layout(800, 600, 1);
    updater->layout(810, 600, 1);
    updater->layout(NAN, 600, 1);
    updater->layout(820, INFINITY, 1);
    scheduler.run_ready();
    EXPECT_EQ(updates, (std::vector<std::pair<double, double>>{{810, 600}})) << "the last finite size of the turn";
    // The comparison is with the last values delivered, so a repaint that reports the same layout
    // costs no update.
    updater->layout(810, 600, 1);
    scheduler.run_ready();
    EXPECT_EQ(updates.size(), 1u) << "the same size and ratio ask for nothing";
    updater->layout(810, 600, 2);
    scheduler.run_ready();
    EXPECT_EQ(updates.size(), 2u) << "a new pixel ratio does";
    updater->layout(900, 700, 2);
    // The task posted by the layout above outlives the updater and must find that it is gone;
    // running it would otherwise use a destroyed object.
    updater.reset();  // gone before its turn
    scheduler.run_ready();
    EXPECT_EQ(updates.size(), 2u);
}

TEST(SessionPageRules, PointerLockCentreFollowsTheWindowOnceAfterABurstAndOnlyInRelativeMode) {
    using namespace std::chrono_literals;
    ui_engine::ManualScheduler scheduler;
    bool relative = false;
    int updates = 0;
    auto updater = std::make_unique<PointerLockCenterUpdater>(scheduler, [&relative] { return relative; }, [&updates] { ++updates; });
    // Nothing is scheduled at all here, which pending shows; a timer that merely did nothing on
    // firing would fail this check.
    updater->request();
    EXPECT_FALSE(updater->pending()) << "outside relative mouse mode a window change asks for nothing";
    relative = true;
    // Ten requests 9 ms apart span 81 ms, and each restarts the wait. The update is due 100 ms
    // after the last one, hence none after 99 ms and one after the next millisecond.
    for (int i = 0; i < 10; ++i) {
        if (i > 0) scheduler.advance(9ms);
        updater->request();
    }
    scheduler.advance(99ms);
    EXPECT_EQ(updates, 0);
    scheduler.advance(1ms);
    EXPECT_EQ(updates, 1) << "ten moves within 100 ms give one update, 100 ms after the last";
    struct Case {
        const char* name;
        std::function<void()> between;
    };
    // The three ways to stop a waiting update differ in timing: cancel drops the timer, the mode
    // is read again when the timer fires, and destroying the updater ends it as well.
    const Case ends[] = {
        {"relative mouse mode ended: its hook cancels", [&] { updater->cancel(); }},
        {"relative mouse mode off when the timer fires", [&] { relative = false; }},
        {"the page went", [&] { updater.reset(); }},
    };
    for (const auto& c : ends) {
        // The second case leaves the mode off, and a request made then would be ignored, so the
        // case after it would prove nothing.
        relative = true;
        if (!updater) updater = std::make_unique<PointerLockCenterUpdater>(scheduler, [&relative] { return relative; }, [&updates] { ++updates; });
        updater->request();
        c.between();
        scheduler.advance(200ms);
        // The count stays at the 1 from the burst above for the whole loop, so a late update from
        // an earlier case would be noticed as well.
        EXPECT_EQ(updates, 1) << c.name;
    }
}

// A remote page on a window engine of the frame's fakes, over the session fakes.
struct PageOnAWindow : ::testing::Test {
    testing::SessionHarness h;
    testing::TestEngine e;
    std::shared_ptr<RemotePage> page;
    // Settling here lets the work started by create finish, so the tests begin with a page whose
    // start is behind it.
    PageOnAWindow() {
        SessionPageArgs args;
        args.id = "123456789";
        page = RemotePage::create(*e.context, h.services, args, nullptr);
        h.settle();
    }
    // Releasing the page starts work in both queues, so each is run afterwards. The tests run no
    // event loop of their own, so the deferred delete has to be delivered by hand.
    ~PageOnAWindow() override {
        page.reset();
        h.settle();
        e.run();
        // The page's widget goes with a deferred delete; its event filter
        // holds the engine, which goes with this fixture.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The cast is unchecked and relies on TestEngine having put the fake manager into its context.
    ui_engine::FakeWindowManager& wm() { return static_cast<ui_engine::FakeWindowManager&>(e.context->windowManager()); }
    InputModel& input() { return *page->ffi()->inputModel; }
    // Empty while no centre has been worked out, and such a value compares unequal to a real
    // point.
    std::optional<Point> centre() { return input().relativeMouse().lockCenterGlobal(); }
};

// The lock centre is the middle of the window frame here: 100 + 1000 / 2 = 600 across and 50 + 700
// / 2 = 400 down. The first centre is computed directly, and the later ones only through window
// events and the 100 ms wait.
TEST_F(PageOnAWindow, InRelativeMouseModeThePointerLockCentreFollowsTheWindow) {
    using namespace std::chrono_literals;
    using ui_engine::WindowEvent;
    input().updateImageWidgetSize(800, 600);
    input().relativeMouseMode->set(true);
    h.windowFrame = Rect::fromLTWH(100, 50, 1000, 700);
    input().updatePointerLockCenter();
    h.settle();
    ASSERT_EQ(centre(), (Point{600, 400}));
    for (auto event : {WindowEvent::move, WindowEvent::resize, WindowEvent::restore, WindowEvent::maximize}) {
        SCOPED_TRACE(ui_engine::window_event_name(event));
        // The new frame is placed relative to the current centre, so every event has to move it.
        // With the centre at 600 the left edge becomes 200 and the new centre 200 + 500 = 700,
        // which is the old one plus 100; vertically it is 150 + 350 = 500.
        h.windowFrame = Rect::fromLTWH(centre()->x - 400, 150, 1000, 700);
        const Point moved{centre()->x + 100, 500};
        wm().simulate(event);
        h.scheduler.advance(99ms);
        // The old centre must still stand after 99 ms, which shows that the event starts a wait
        // and does not update at once.
        EXPECT_NE(centre(), moved) << "100 ms after the window changed, not before";
        h.scheduler.advance(1ms);
        EXPECT_EQ(centre(), moved);
    }
    // Relative mouse mode ends while an update waits: its hook cancels the update.
    const auto before = centre();
    h.windowFrame = Rect::fromLTWH(0, 0, 1000, 700);
    wm().simulate(WindowEvent::move);
    // The mode goes off and on again before the timer is due. Checking the mode at firing time
    // would find it on and let the old update through, so only a real cancel passes this test.
    input().relativeMouse().setRelativeMouseMode(false);
    input().updateImageWidgetSize(800, 600);
    input().relativeMouseMode->set(true);
    input().updatePointerLockCenter();
    h.settle();
    const auto again = centre();
    // The frame moves again without an event. If the cancelled update ran after all, it would read
    // this frame and give 700, 550 instead of the 500, 350 computed above.
    h.windowFrame = Rect::fromLTWH(200, 200, 1000, 700);
    h.scheduler.advance(200ms);
    EXPECT_EQ(centre(), again) << "the cancelled update did not run";
    // Shows that the direct update did take the frame at 0, 0; otherwise the equality above would
    // hold for a centre that nothing had touched.
    EXPECT_NE(before, again);
}

// The system bars go once the page's first frame is up, before the
// connecting box, and come back only after the session's close and its
// dialogs, unless the session moved on to another window.
TEST(SystemUiOverlays, OffAfterTheFirstFrameAndOnAgainOnlyWhenThePageEndsItsSession) {
    using ui_engine::SystemUiOverlay;
    // The expected lists are compared whole, so an extra request, a missing one or a changed order
    // fails as much as a wrong text.
    struct Case {
        const char* name;
        bool camera;
        bool movedAway;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"remote desktop", false, false, {"off, no box yet", "top+bottom, closed, no box"}},
        {"remote desktop moved to another window", false, true, {"off, no box yet"}},
        {"view camera", true, false, {"off, no box yet", "top+bottom, closed, no box"}},
        {"view camera moved to another window", true, true, {"off, no box yet"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::SessionHarness h;
        testing::TestEngine e;
        std::vector<std::string> seen;
        // Each entry records the state at the very moment of the request: which bars are asked
        // for, whether the session was closed, and whether a dialog is up. Reading these after the
        // test had settled could not show the order.
        e.process->systemUi.on_request = [&](const std::vector<SystemUiOverlay>& overlays) {
            std::string entry;
            for (auto o : overlays) entry += std::string(entry.empty() ? "" : "+") + (o == SystemUiOverlay::top ? "top" : "bottom");
            // An empty list of overlays is the request to hide the bars, written here as "off".
            if (entry.empty()) entry = "off";
            if (!overlays.empty()) entry += h.core.called("session_close") ? ", closed" : ", open";
            // The dialogs may not exist yet when the first request comes, which counts as no box.
            const bool box = h.dialogs && !h.dialogs->shown().empty();
            entry += overlays.empty() ? (box ? ", box shown" : ", no box yet") : (box ? ", box still up" : ", no box");
            seen.push_back(entry);
        };
        SessionPageArgs args;
        args.id = "123456789";
        std::shared_ptr<SessionPageBase> page;
        if (c.camera) {
            page = ViewCameraPage::create(*e.context, h.services, args, nullptr);
        } else {
            page = RemotePage::create(*e.context, h.services, args, nullptr);
        }
        // Creating the page must not request anything itself; the request comes while the work
        // settles below.
        EXPECT_TRUE(seen.empty()) << "not before the first frame";
        h.settle();
        ASSERT_TRUE(h.dialogs && !h.dialogs->shown().empty()) << "the connecting box";
        // Keeping the session means no close on release, so the bars stay hidden for the window
        // that goes on showing it and the list ends after its first entry.
        if (c.movedAway) page->keepSessionOnDispose();
        page.reset();
        h.settle();
        e.run();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(seen, c.expected);
    }
}

// A camera stream repaints with every frame; only a layout pass that changed
// the size or the pixel ratio asks the core for the view style again.
TEST(SessionPageRules, TheCameraPageAsksForTheViewStyleOnlyWhenItsSizeChanges) {
    testing::SessionHarness h;
    testing::TestEngine e;
    SessionPageArgs args;
    args.id = "123456789";
    auto page = ViewCameraPage::create(*e.context, h.services, args, nullptr);
    // Resized before it is shown, so the first layout pass already has the final size.
    page->widget()->resize(800, 600);
    page->widget()->show();
    QCoreApplication::processEvents();
    e.run();
    h.settle();
    auto* view = page->widget()->findChild<RemoteImageView*>();
    ASSERT_NE(view, nullptr);
    // The baseline is read after the first layout, which may itself have asked; only what comes on
    // top of it counts.
    const int asked = h.core.count("session_get_view_style");
    for (int frame = 0; frame < 5; ++frame) {
        // repaint paints before it returns, unlike update, which could merge the five requests
        // into one paint.
        view->repaint();
        e.run();
        h.settle();
    }
    EXPECT_EQ(h.core.count("session_get_view_style"), asked) << "painted frames ask nothing";
    page->widget()->resize(900, 600);
    QCoreApplication::processEvents();
    e.run();
    h.settle();
    // The view reports a layout with every paint as well as with the resize, yet the core is asked
    // just one more time.
    EXPECT_EQ(h.core.count("session_get_view_style"), asked + 1) << "a new size asks once";
    page.reset();
    h.settle();
    e.run();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The bar follows the session's peer information: shown for an Android peer
// once its first frame came, gone when the session's state is cleared at its
// close, back with the next peer information; the overlay, which outlives
// the clear, takes it away cleanly.
TEST(MobileActions, TheKeptBarFollowsThePeerInformationAcrossAClear) {
    testing::SessionHarness h;
    testing::TestEngine e;
    h.start();
    auto session = h.ffi;
    // As the session's page makes it.
    if (!session->dialogManager) session->dialogManager = std::make_unique<OverlayDialogManager>(*e.context);
    // The overlay is a separate widget that can go while the session lives on, as the end of this
    // test has it.
    auto overlay = std::make_unique<QWidget>();
    overlay->resize(800, 600);
    showMobileActionsInOverlay(*e.context, session, overlay.get());
    auto& model = *session->ffiModel;
    auto& dialogs = *session->dialogManager;
    dialogs.setMobileActionsOverlayVisible(true, false);
    // The bar waits for the first picture too, so this must be cleared before the peer information
    // can bring it up.
    model.waitForFirstImage.set(false);
    // The platform is written before isSet, because setting isSet wakes the listeners and they
    // must already find "Android". The peer object is looked up anew on each call, so the lambda
    // still works after clear.
    auto peerArrives = [&] {
        model.pi->platform = "Android";
        model.pi->isSet.set(true);
    };
    peerArrives();
    ASSERT_TRUE(dialogs.mobileActionsOverlayEntry()) << "an Android peer gets the bar";
    // The visible wish set above is not repeated after this, so the bar's return below depends on
    // the peer information alone.
    model.clear();
    EXPECT_FALSE(dialogs.mobileActionsOverlayEntry()) << "a bar for a session without a peer";
    peerArrives();
    EXPECT_TRUE(dialogs.mobileActionsOverlayEntry()) << "the next peer information was not heard";
    // Destroying the overlay must also remove the entry from the dialog manager, which outlives it
    // and would otherwise hold on to a bar without a parent.
    overlay.reset();
    EXPECT_FALSE(dialogs.mobileActionsOverlayEntry());
}

// Sets up a started session whose peer reports Linux with Wayland, the case in which the
// normalizer has something to do.
class WaylandKeyboard : public ::testing::Test {
protected:
    WaylandKeyboard() {
        testing::qtApp();
        h.start();
        auto& pi = *h.ffi->ffiModel->pi;
        pi.platform = "Linux";
        pi.platformAdditions["is_wayland"] = true;
    }
    // The count includes the mode in its text, so a change to another mode would not be mistaken
    // for the wanted one.
    int modeChanges() const { return h.core.count("session_set_keyboard_mode map"); }
    // The first run is settled before the second starts, so this tests a repeat after completion
    // and not two runs at once.
    void runTwice() {
        ui_engine::spawn(normalizer.run());
        h.settle();
        ui_engine::spawn(normalizer.run());
        h.settle();
    }
    testing::SessionHarness h;
    bool mounted = true;
    std::vector<std::string> logs;
    // Declared last because its callbacks use mounted and logs: it is built after them and
    // destroyed before them.
    WaylandKeyboardNormalizer normalizer{h.ffi, [this] { return mounted; }, [this](const std::string& l) { logs.push_back(l); }};
};

// Two complete runs make one change: the finished first run is remembered in normalized, and a
// finished run is no longer running.
TEST_F(WaylandKeyboard, AWaylandPeerGetsMapOnce) {
    h.core.answers["session_get_keyboard_mode"] = "legacy";
    runTwice();
    EXPECT_EQ(modeChanges(), 1);
    EXPECT_TRUE(normalizer.normalized());
    EXPECT_FALSE(normalizer.running());
}

// Two outcomes without a change must be kept apart. A peer already on map counts as normalized,
// while the wrong platform, X11 or a missing map mode leaves it open, because later information
// may alter the answer.
TEST_F(WaylandKeyboard, PeersThatNeedNoChangeOrCannotTakeMapKeepTheirMode) {
    struct Case {
        const char* name;
        std::string platform;
        bool wayland;
        std::string mode;
        bool mapSupported;
        bool normalized;
    };
    const Case cases[] = {
        {"already map", "Linux", true, "map", true, true},
        {"X11 peer", "Linux", false, "legacy", true, false},
        {"not Linux", "Windows", true, "legacy", true, false},
        {"map unsupported", "Linux", true, "legacy", false, false},
    };
    for (const auto& c : cases) {
        // A separate session per row, so that modes and call counts do not carry over.
        testing::SessionHarness rig;
        rig.start();
        rig.ffi->ffiModel->pi->platform = c.platform;
        rig.ffi->ffiModel->pi->platformAdditions["is_wayland"] = c.wayland;
        rig.core.answers["session_get_keyboard_mode"] = c.mode;
        if (!c.mapSupported) rig.core.unsupportedModes.insert("map");
        WaylandKeyboardNormalizer n{rig.ffi, [] { return true; }, [](const std::string&) {}};
        ui_engine::spawn(n.run());
        rig.settle();
        // Counted without a mode name, so a change to any mode at all fails the row.
        EXPECT_EQ(rig.core.count("session_set_keyboard_mode"), 0) << c.name;
        EXPECT_EQ(n.normalized(), c.normalized) << c.name;
        EXPECT_FALSE(n.running()) << c.name << ": a later peer information may try again";
    }
}

// An error from the core ends up in the log and not with the caller. It must not mark the peer as
// normalized, or the second run would skip the change that it is expected to make.
TEST_F(WaylandKeyboard, AFailedReadIsLoggedAndTriedAgain) {
    h.core.errors["session_get_keyboard_mode"] = "bridge down";
    ui_engine::spawn(normalizer.run());
    h.settle();
    EXPECT_FALSE(normalizer.normalized());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0], "Failed to normalize Wayland keyboard mode: bridge down");
    // Both steps are needed for the retry: the error is lifted, and the mode read back must be one
    // that needs changing.
    h.core.errors.clear();
    h.core.answers["session_get_keyboard_mode"] = "legacy";
    ui_engine::spawn(normalizer.run());
    h.settle();
    EXPECT_EQ(modeChanges(), 1);
}

// Initialising again is what happens when a peer's page is opened while its state still exists.
// Settings of the view go back to their defaults, while privacy mode and the connection type
// describe the running connection and keep their values.
TEST(SharedStateHolders, InitResetsAllButPrivacyModeAndConnectionType) {
    ui_engine::InstanceRegistry registry;
    initSharedStates(registry, "111");
    initSharedStates(registry, "222");
    connection_type_state::init(registry, "111");
    // Every value set here differs from its default, so a skipped reset and a kept value can be
    // told apart after the second init.
    shared_state::privacyMode(registry, "111")->set("privacy_mode_impl_mag");
    shared_state::keyboardEnabled(registry, "111")->set(false);
    shared_state::currentDisplay(registry, "111")->set(2);
    shared_state::fingerprint(registry, "111")->set("ab cd");
    connection_type_state::find(registry, "111")->setSecure(true);
    initSharedStates(registry, "111");
    connection_type_state::init(registry, "111");
    EXPECT_EQ(shared_state::privacyMode(registry, "111")->get(), "privacy_mode_impl_mag");
    EXPECT_EQ(connection_type_state::find(registry, "111")->secure.get(), "secure");
    // The default is enabled, so a reset brings back true, not merely a cleared flag.
    EXPECT_TRUE(shared_state::keyboardEnabled(registry, "111")->get());
    EXPECT_EQ(shared_state::currentDisplay(registry, "111")->get(), 0);
    EXPECT_EQ(shared_state::fingerprint(registry, "111")->get(), "");
    EXPECT_EQ(shared_state::privacyMode(registry, "222")->get(), "") << "peers are independent";

    removeSharedStates(registry, "111");
    // A lookup after removal gives null instead of creating the state anew, so callers have to
    // check for it.
    EXPECT_EQ(shared_state::keyboardEnabled(registry, "111"), nullptr);
    EXPECT_NE(shared_state::keyboardEnabled(registry, "222"), nullptr);
    connection_type_state::remove(registry, "111");
    connection_type_state::remove(registry, "111");  // twice: nothing
    EXPECT_EQ(connection_type_state::find(registry, "111"), nullptr);

    // Reading the counter before it was ever set gives 0, which differs from the 1 that init
    // stores.
    EXPECT_EQ(RemoteCountState::get(registry), 0);
    RemoteCountState::set(registry, 3);
    RemoteCountState::init(registry);
    EXPECT_EQ(RemoteCountState::get(registry), 1) << "init sets an existing counter back to 1";
    EXPECT_EQ(RemoteCountState::tag(), "remote_count_");
}

TEST(RelativeMouseHint, ShownOnlyForTheSelectedPeerInRelativeMode) {
    DesktopTabState state;
    for (const char* key : {"111", "222"}) {
        TabInfo tab;
        tab.key = key;
        state.tabs.push_back(tab);
    }
    // The index selects "222", so the same map shape gives true for that key and false for "111",
    // and an entry that is present but false does not show the hint either.
    state.selected = 1;
    EXPECT_TRUE(RelativeMouseModeHint::shownFor(state, {{"222", true}}));
    EXPECT_FALSE(RelativeMouseModeHint::shownFor(state, {{"111", true}}));
    EXPECT_FALSE(RelativeMouseModeHint::shownFor(state, {{"222", false}}));
    // With two tabs the index 5 is out of range, which must mean no hint and not a read past the
    // end of the list.
    state.selected = 5;
    EXPECT_FALSE(RelativeMouseModeHint::shownFor(state, {{"222", true}}));
}

// The hint is an orange badge: orange at 20 % behind a 50 % border, a mouse
// and the text in orange 700, 11 high, padded 8 by 4, with 8 to its right.
TEST(RelativeMouseHint, AnOrangeBadgeWithAMouseAndTheText) {
    testing::TestEngine e;
    DesktopTabController tabs{DesktopTabType::remoteScreen, e.context->scheduler()};
    QWidget bar;
    // The bar owns the hint and deletes it, and it is declared after the tab controller, so the
    // hint goes before the controller it was given.
    auto* hint = new RelativeMouseModeHint(*e.context, tabs, &bar);
    hint->setVisible(true);
    // No parent layout gives the hint a size here, so it has to take its own before it is painted
    // into the picture.
    hint->adjustSize();
    const QImage shot = hint->grab().toImage();
    auto* text = hint->findChild<QLabel*>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->font().pixelSize(), 11);
    EXPECT_EQ(text->text().toStdString(), "rel-mouse-exit-{Cmd+G}-tip");
    // The right margin is 16: 8 of padding inside the badge and 8 that stay clear outside it.
    EXPECT_EQ(hint->layout()->contentsMargins(), QMargins(8, 4, 16, 4));
    auto* mouse = hint->findChild<QWidget*>("relativeMouseIcon");
    ASSERT_NE(mouse, nullptr);
    EXPECT_EQ(mouse->size(), QSize(14, 14));
    // Orange 700 strokes in the mouse; the badge's inside tinted orange; nothing right of it.
    const QImage glyph = mouse->grab().toImage();
    int orange = 0;
    for (int y = 0; y < glyph.height(); ++y)
        for (int x = 0; x < glyph.width(); ++x) {
            const QColor c = glyph.pixelColor(x, y);
            // The ranges are wide enough to accept softened edges of the strokes, and more than 10
            // of the icon's 14 x 14 = 196 pixels must match.
            orange += c.red() > 200 && c.green() > 90 && c.green() < 160 && c.blue() < 60 ? 1 : 0;
        }
    EXPECT_GT(orange, 10) << "the mouse is not drawn in orange 700";
    // The point 3 pixels from the left at mid height lies in the padding of 8, so it meets the
    // tinted background and neither the border nor the icon. A tint over any grey shows as more
    // red than blue.
    const QColor inside = shot.pixelColor(3, shot.height() / 2);
    EXPECT_GT(inside.red(), inside.blue() + 20) << "the badge is not tinted orange";
    // This point lies in the outer 8 pixels. The colour of the bar behind is not fixed; the test
    // just asks that red and blue are nearly equal.
    const QColor right = shot.pixelColor(shot.width() - 3, shot.height() / 2);
    EXPECT_LT(std::abs(right.red() - right.blue()), 8) << "the 8 to the right stay clear";
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// The image view over a session whose 1920 x 1080 display overflows a
// 998 x 670 view at "original".
class ScrolledImage : public ::testing::Test {
protected:
    // The answers are in place before the session starts and the peer information has settled
    // before the styles are read, because the canvas works out the overflow from both. The view is
    // sized last, which makes the 1920 x 1080 picture larger than it.
    ScrolledImage() {
        testing::qtApp();
        h.core.answers["session_get_view_style"] = "original";
        h.core.answers["session_get_scroll_style"] = "scrollbar";
        h.start();
        h.core.pushEvent(testing::SessionHarness::peerInfo({{1920, 1080}}, 0));
        h.settle();
        ui_engine::spawn(canvas().updateScrollStyle());
        ui_engine::spawn(canvas().updateViewStyle());
        h.settle();
        view.resize(998, 670);
        view.show();  // a hidden widget gets its resize only when shown
    }
    CanvasModel& canvas() { return *h.ffi->canvasModel; }
    // Changing the answer alone has no effect; the canvas has to read the style again, and the
    // read is asynchronous, so it is settled before returning.
    void style(const std::string& scroll) {
        h.core.answers["session_get_scroll_style"] = scroll;
        ui_engine::spawn(canvas().updateScrollStyle());
        h.settle();
    }
    // The remote-desktop page's holders, as the page hands them to its view.
    void giveCursorInputs() {
        // The pointer flag is passed by address and the other holders are shared, so a test
        // changes them afterwards and the view follows without a second call.
        RemoteImageView::CursorInputs in;
        in.cursorOverImage = &over;
        in.zoomCursor = zoom;
        in.keyboardEnabled = keyboard;
        in.remoteCursorMoved = moved;
        in.showRemoteCursor = show;
        view.setCursorInputs(in);
    }
    testing::SessionHarness h;
    RemoteImageView view{h.ffi, true, nullptr};
    // The starting values of these holders are pointer elsewhere, no zoom, keyboard allowed and
    // nothing moved or shown, so each test raises what it needs.
    ui_engine::Observable<bool> over{false};
    std::shared_ptr<shared_state::BoolState> zoom = std::make_shared<shared_state::BoolState>(false);
    std::shared_ptr<shared_state::BoolState> keyboard = std::make_shared<shared_state::BoolState>(true);
    std::shared_ptr<shared_state::BoolState> moved = std::make_shared<shared_state::BoolState>(false);
    std::shared_ptr<shared_state::BoolState> show = std::make_shared<shared_state::BoolState>(false);
};

// The pointer over the image shows, in rule order: whatever lies beneath
// while it is elsewhere, nothing in relative mouse mode or while the peer
// moves its cursor, the peer's cursor, or the forbidden one without the
// keyboard; a view-only session always shows the system's.
TEST_F(ScrolledImage, TheCursorOverTheImageFollowsItsRule) {
    using Choice = image_paint::CursorChoice;
    giveCursorInputs();
    struct Case {
        const char* name;
        bool over, relative, keyboard, moved, viewOnly;
        Choice choice;
        std::optional<Qt::CursorShape> shape;  // none: no cursor of its own
    };
    const Case cases[] = {
        {"elsewhere", false, false, true, false, false, Choice::deferring, std::nullopt},
        {"relative mouse mode", true, true, true, false, false, Choice::none, Qt::BlankCursor},
        {"the peer moves its cursor", true, false, true, true, false, Choice::none, Qt::BlankCursor},
        {"the peer's cursor", true, false, true, false, false, Choice::remote, Qt::BitmapCursor},
        {"no keyboard", true, false, false, false, false, Choice::forbidden, Qt::BitmapCursor},
        {"view-only", true, false, true, false, true, Choice::deferring, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This is a plain field, unlike the observable values below it, so the view learns of it
        // through the notify at the end.
        h.ffi->ffiModel->viewOnly = c.viewOnly;
        h.ffi->inputModel->relativeMouseMode->set(c.relative);
        keyboard->set(c.keyboard);
        moved->set(c.moved);
        over.set(c.over);
        h.ffi->ffiModel->notify();
        EXPECT_EQ(view.cursorChoice(), c.choice);
        // Without a cursor of its own the view (a window here) shows the arrow.
        if (!c.shape) EXPECT_EQ(view.cursor().shape(), Qt::ArrowCursor);
        // The peer's and the forbidden cursor come from the cursor facility
        // (the fake's own shape); a hidden cursor is the blank one.
        if (c.shape == Qt::BlankCursor) EXPECT_EQ(view.cursor().shape(), Qt::BlankCursor);
        // The exact shape belongs to the fake cursor facility, so the row can only demand that the
        // cursor is not hidden.
        if (c.shape == Qt::BitmapCursor) EXPECT_NE(view.cursor().shape(), Qt::BlankCursor);
    }
    // The last row leaves the session view-only, which would keep the view from having a cursor of
    // its own in the scale checks below.
    h.ffi->ffiModel->viewOnly = false;
    h.ffi->inputModel->relativeMouseMode->set(false);
    moved->set(false);
    // The scale: the peer's own size (a Mac peer, "original") until the
    // cursor zooms with an adaptive picture, then the canvas scale.
    EXPECT_DOUBLE_EQ(view.cursorScale(), 1.0);
    h.core.answers["session_get_view_style"] = "adaptive";
    ui_engine::spawn(canvas().updateViewStyle());
    h.settle();
    zoom->set(true);
    // Makes the next comparison meaningful: at a canvas scale of 1 it would also hold if the zoom
    // were ignored.
    ASSERT_LT(canvas().scale(), 1.0);
    EXPECT_DOUBLE_EQ(view.cursorScale(), canvas().scale());
}

// The peer's cursor image is painted over the picture only while the
// remote cursor is shown and the peer has just moved it; around the picture
// the page is black.
TEST_F(ScrolledImage, TheRemoteCursorIsPaintedOnlyWhileShownAndMovedByThePeer) {
    EXPECT_EQ(view.grab().toImage().pixelColor(5, 5), QColor(Qt::black)) << "no picture yet: black";
    giveCursorInputs();
    QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    // On a black frame the bright blue pixels counted below can come from the cursor alone.
    frame.fill(Qt::black);
    ui_engine::spawn(h.ffi->imageModel->update(frame));
    h.settle();
    // The point lies inside the 998 x 670 view while the bars are at their start, so a missing
    // cursor cannot be put down to scrolling.
    h.ffi->cursorModel->x = 600;
    h.ffi->cursorModel->y = 400;
    auto cursorPixels = [this] {
        const QImage shot = view.grab().toImage();
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) n += shot.pixelColor(x, y).blue() > 128 ? 1 : 0;
        return n;
    };
    // The four combinations show that both flags are needed. The pixels are counted as well as the
    // rule asked, so the paint code is held to the same answer.
    for (auto [shown, byPeer] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
        SCOPED_TRACE(::testing::Message() << "shown " << shown << ", moved " << byPeer);
        show->set(shown);
        moved->set(byPeer);
        EXPECT_EQ(view.paintsRemoteCursor(), shown && byPeer);
        EXPECT_EQ(cursorPixels() > 0, shown && byPeer);
    }
}

TEST_F(ScrolledImage, OverflowWithScrollBarsAttachesBothAxesToTheCanvasControllers) {
    ASSERT_TRUE(canvas().imageOverflow.get());
    ASSERT_TRUE(view.horizontalBar() && view.verticalBar());
    // A bar's range is what does not fit: 1920 - 998 = 922 across and 1080 - 670 = 410 down.
    EXPECT_EQ(view.horizontalBar()->maximum(), 1920 - 998);
    EXPECT_EQ(view.verticalBar()->maximum(), 1080 - 670);
    EXPECT_TRUE(canvas().horizontal.attached && canvas().vertical.attached);
    // Edge scrolling moves the same bars, and the fractions follow for the input mapping.
    canvas().performEdgeScroll(192, 41);
    EXPECT_EQ(view.horizontalBar()->value(), 192);
    EXPECT_EQ(view.verticalBar()->value(), 41);
    // The fraction is of the whole content, 192 / 1920 = 0.1, and not of the bar's range, where
    // 192 / 922 would give about 0.21.
    EXPECT_DOUBLE_EQ(canvas().scrollX(), 0.1);
    EXPECT_DOUBLE_EQ(canvas().scrollY(), 41.0 / 1080);
    // A drag of the bar itself moves the controller.
    view.horizontalBar()->setValue(922);
    // The link works in both directions: above, the canvas moved the bars, and here the bar, set
    // to its maximum, moves the controller.
    EXPECT_DOUBLE_EQ(canvas().horizontal.position, 922);
    EXPECT_DOUBLE_EQ(canvas().getScrollInfo().mx, 922);
}

TEST_F(ScrolledImage, EdgeStyleScrollsTooButAutomaticFitsAndLetsTheControllersGo) {
    style("scrolledge");
    EXPECT_TRUE(view.horizontalBar() && canvas().horizontal.attached);
    style("scrollauto");
    // Fitting leaves nothing to scroll, so the bars go. The controllers must be detached with
    // them, or the canvas would go on treating the old positions as real.
    EXPECT_FALSE(view.horizontalBar() || view.verticalBar());
    EXPECT_FALSE(canvas().horizontal.attached || canvas().vertical.attached);
}

// Each axis decides for itself: 800 fits into 998, so there is no horizontal bar, while 1080
// exceeds 670 and leaves 410 to scroll.
TEST_F(ScrolledImage, ANarrowerButTallerImageScrollsVerticallyOnly) {
    h.core.pushEvent(testing::SessionHarness::peerInfo({{800, 1080}}, 0));
    h.settle();
    // The canvas has to take up the new display size through its view style before the axes can be
    // judged.
    ui_engine::spawn(canvas().updateViewStyle());
    h.settle();
    EXPECT_FALSE(view.horizontalBar());
    ASSERT_TRUE(view.verticalBar());
    EXPECT_FALSE(canvas().horizontal.attached);
    EXPECT_EQ(view.verticalBar()->maximum(), 1080 - 670);
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// Every pointer event through each page kind's region: the camera's sends
// nothing to the peer, both run the page's enter, down and exit work.
// The painted cursor sits on the image where the bars put it, in every
// scrolled style: the centre of its (blue) dot is the cursor's point minus
// the bars' values.
TEST_F(ScrolledImage, TheCursorIsPaintedWhereTheBarsPutTheImage) {
    // The painter shows only with the remote cursor on and moved by the peer.
    giveCursorInputs();
    show->set(true);
    moved->set(true);
    QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::black);
    ui_engine::spawn(h.ffi->imageModel->update(frame));
    h.settle();
    for (const char* scroll : {"scrollbar", "scrolledge"}) {
        style(scroll);
        h.ffi->cursorModel->x = 600;
        h.ffi->cursorModel->y = 400;
        // Set after the style, since a change of style may rebuild the bars; that is also why the
        // bars are looked up in each round and not kept.
        view.horizontalBar()->setValue(192);
        view.verticalBar()->setValue(41);
        const QImage shot = view.grab().toImage();
        // The position is measured as the average of the matching pixels. Expected are 600 - 192 =
        // 408 across and 400 - 41 = 359 down.
        double sx = 0, sy = 0, n = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // Blue must be strong and red weak, so white or grey pixels, which are strong in
                // both, do not pull the average away.
                if (c.blue() > 128 && c.red() < 100) sx += x, sy += y, ++n;
            }
        }
        // Stops the test here when nothing matched, before the sums are divided by zero.
        ASSERT_GT(n, 0) << scroll;
        // Two pixels of tolerance cover the rounding of the dot's outline and of its placement.
        EXPECT_NEAR(sx / n, 600 - 192, 2) << scroll;
        EXPECT_NEAR(sy / n, 400 - 41, 2) << scroll;
    }
}

TEST(PointerRegions, TheCameraRegionSendsNothingAndTheRemoteOneSendsEveryEvent) {
    testing::qtApp();
    // The same gestures go to both kinds of region in the same order, between one enter and one
    // exit, so a difference in the outcome comes from the region.
    auto drive = [](PointerMouseRegion& region) {
        PointerEvent e;
        e.position = Point{200, 150};
        e.localPosition = Point{200, 150};
        e.buttons = 1;
        region.enter();
        region.hover(e);
        region.down(e);
        region.move(e);
        region.up(e);
        region.signal(0, 120);
        region.panZoomStart(PanZoomEvent{Point{200, 150}, Point{0, 0}, 1});
        region.panZoomUpdate(PanZoomEvent{Point{200, 150}, Point{0, 40}, 1});
        region.panZoomEnd(PanZoomEvent{Point{200, 150}, Point{0, 40}, 1});
        region.exit(Point{200, 150});
    };
    for (bool camera : {true, false}) {
        SCOPED_TRACE(camera ? "camera" : "remote");
        testing::SessionHarness h;
        h.start();
        h.core.pushEvent(testing::SessionHarness::peerInfo({{1920, 1080}}, 0));
        h.settle();
        // Starting the session may already have sent input, which must not be counted against the
        // camera.
        h.input.calls.clear();
        std::vector<std::string> page;
        auto& input = *h.ffi->inputModel;
        auto onEnter = [&page] { page.push_back("enter"); };
        auto onExit = [&page](Point) { page.push_back("exit"); };
        auto onDown = [&page] { page.push_back("down"); };
        std::unique_ptr<PointerMouseRegion> region;
        if (camera) {
            region = std::make_unique<CameraRawPointerMouseRegion>(input, onEnter, onExit, onDown);
        } else {
            region = std::make_unique<RawPointerMouseRegion>(input, onEnter, onExit, onDown);
        }
        drive(*region);
        h.settle();
        // The page's callbacks run for both kinds, and once each: hover, move, up, the wheel and
        // the trackpad add no entry.
        EXPECT_EQ(page, (std::vector<std::string>{"enter", "down", "exit"}));
        if (camera) {
            // The first call is named in the message only when the check fails, that is when the
            // list has one; on success front is not evaluated.
            EXPECT_TRUE(h.input.calls.empty()) << h.input.calls.front();
        } else {
            const auto mouse = h.input.with("mouse ");
            auto has = [&mouse](const std::string& part) {
                return std::any_of(mouse.begin(), mouse.end(), [&part](const std::string& m) { return m.find(part) != std::string::npos; });
            };
            // The parts are matched as literal text, so the spacing counts: "down" and "up" have
            // no space after the colon, while "wheel" and "trackpad" have one.
            EXPECT_TRUE(has(R"("type":"down")") && has(R"("type":"up")") && has(R"("type": "wheel")") && has(R"("type": "trackpad")"))
                << "presses, the wheel and the trackpad reach the peer";

        }
    }
}

}  // namespace
}  // namespace app
