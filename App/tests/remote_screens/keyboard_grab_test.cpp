/*
 * Drives RemoteKeyboardGrab through pointer, window, lifecycle and tab events and checks when the
 * session is entered and left. The grab acts on the outside through FakeGrabHost, which keeps the
 * window and focus state as plain fields and records the enter, leave and log calls. Focus changes
 * flow back from the host into the grab at once, as nested calls. Deferred work goes to a
 * ManualScheduler and waits until a test calls run_ready, so the state before and after it can be
 * told apart. The last test exercises the full-screen recovery tokens alone.
 */
#include <gtest/gtest.h>

#include "desktop/pages/remote_keyboard_grab.h"

namespace app {
namespace {

// The raw key node takes a requested focus at once, as Qt's setFocus does in
// an active window, and tells the grab about each change.
class FakeGrabHost final : public KeyboardGrabHost {
public:
    // Null until a test or the fixture links the two; the focus methods check it before calling
    // back.
    RemoteKeyboardGrab* grab = nullptr;
    bool focus = false;
    // False makes requestNodeFocus do nothing, as when the focus comes later. The test then sets
    // focus itself and calls onFocusChange.
    bool focusArrives = true;
    bool focusedWindow = true;
    bool full = false;
    // The defaults of this and the other state fields allow a grab, so a test changes just the one
    // it is about.
    bool blocked = false;
    bool selected = true;
    bool relative = false;
    std::string source = "Input source 1";
    std::vector<bool> enters;
    std::vector<std::string> logs;
    std::vector<bool> relativeFocus;

    bool nodeHasPrimaryFocus() const override { return focus; }
    // The field changes before the callback, because the grab reads nodeHasPrimaryFocus inside it.
    // Returning early when the focus is already held keeps a repeated request from reporting a
    // change that did not happen, and from recursing.
    void requestNodeFocus() override {
        if (!focusArrives || focus) return;
        focus = true;
        if (grab) grab->onFocusChange();
    }
    // Mirrors the request: a node without focus reports nothing, so a second release adds neither
    // a log line nor a leave.
    void unfocusNode() override {
        if (!focus) return;
        focus = false;
        if (grab) grab->onFocusChange();
    }
    void enterOrLeave(bool enter) override { enters.push_back(enter); }
    bool windowFocused() const override { return focusedWindow; }
    void setWindowFocused(bool f) override { focusedWindow = f; }
    bool fullscreen() const override { return full; }
    void setFullscreen(bool on) override { full = on; }
    bool overlayMiddleBlocked() const override { return blocked; }
    bool isSelectedTab() const override { return selected; }
    std::string refreshInputSource() override { return source; }
    bool relativeMouseMode() const override { return relative; }
    void relativeMouseWindowFocus(bool f) override { relativeFocus.push_back(f); }
    void setWakelock(bool) override {}
    void log(const std::string& line) override { logs.push_back(line); }
};

class KeyboardGrab : public ::testing::Test {
protected:
    // Members are built in declaration order, so grab already exists here, and it was itself given
    // a host and a scheduler that exist. Reordering the members would break that.
    KeyboardGrab() { host.grab = &grab; }
    // Pointer over the image, session entered.
    void entered() {
        // Clearing the record afterwards lets the tests compare enters with just the calls that
        // follow. It may be called again while grabbed, as the pointer-down test does.
        grab.onEnterView();
        ASSERT_TRUE(grab.grabbed());
        host.enters.clear();
    }
    FakeGrabHost host;
    ui_engine::ManualScheduler scheduler;
    RemoteKeyboardGrab grab{host, scheduler, AppLifecycle::resumed};
};

TEST_F(KeyboardGrab, EnterGrabsWithFocusAndLeaveGivesBoth) {
    grab.onEnterView();
    EXPECT_TRUE(host.focus);
    EXPECT_TRUE(grab.grabbed());
    EXPECT_EQ(host.enters, (std::vector<bool>{true}));
    grab.onLeaveView();
    EXPECT_FALSE(host.focus);
    EXPECT_FALSE(grab.grabbed());
    EXPECT_EQ(host.enters, (std::vector<bool>{true, false}));
}

// Each condition of the grab rule alone keeps the session left.
TEST_F(KeyboardGrab, EveryConditionOfTheRuleHoldsTheGrabBack) {
    struct Case {
        const char* name;
        std::function<void(FakeGrabHost&)> set;
    };
    const std::vector<Case> cases = {
        {"window not focused", [](FakeGrabHost& h) { h.focusedWindow = false; }},
        {"tab not selected", [](FakeGrabHost& h) { h.selected = false; }},
        {"overlay blocks", [](FakeGrabHost& h) { h.blocked = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A host per case keeps one broken condition from leaking into the next. The condition is
        // set before the pointer enters, and nothing is recorded, not even a leave, because the
        // session was never entered.
        FakeGrabHost h;
        ui_engine::ManualScheduler s;
        RemoteKeyboardGrab g(h, s, AppLifecycle::resumed);
        h.grab = &g;
        c.set(h);
        g.onEnterView();
        EXPECT_FALSE(g.grabbed());
        EXPECT_FALSE(h.focus);
        EXPECT_TRUE(h.enters.empty());
    }
}

// Every focus change of the raw key node is written to the debug log first:
// whether the window is active and whether the node now has the focus.
TEST_F(KeyboardGrab, EachFocusChangeIsLogged) {
    grab.onEnterView();
    grab.onWindowBlur();
    // The second line says active:false because the blur marks the window unfocused before it
    // takes the focus from the node. The other order would log active:true.
    const std::vector<std::string> want{"onFocusChange(window active:true) true", "onFocusChange(window active:false) false"};
    EXPECT_EQ(host.logs, want);
}

TEST_F(KeyboardGrab, FocusArrivingLaterGrabsThenAndLosingItSuspends) {
    host.focusArrives = false;
    grab.onEnterView();
    EXPECT_FALSE(grab.grabbed());
    // The field is set directly, so the callback has to be called by hand, as the next line does.
    host.focus = true;
    grab.onFocusChange();
    EXPECT_TRUE(grab.grabbed());
    // Focus moves to another control of the same focused window.
    host.focus = false;
    grab.onFocusChange();
    EXPECT_FALSE(grab.grabbed());
    EXPECT_TRUE(grab.suspended());
    EXPECT_EQ(host.enters, (std::vector<bool>{true, false}));
    // Only re-entering (or a click) clears the suspension.
    host.focusArrives = true;
    // The pointer is still over the image and a request would now succeed, but the suspension
    // outranks both.
    grab.sync(true, true);
    EXPECT_FALSE(grab.grabbed());
    grab.onEnterView();
    EXPECT_TRUE(grab.grabbed());
}

TEST_F(KeyboardGrab, PointerDownReassertsOnlyWithTheCoresInputSource) {
    for (const auto* source : {"Input source 1", "Input source 2"}) {
        SCOPED_TRACE(source);
        host.source = source;
        entered();
        grab.onPointerDown(true);
        // With "Input source 1" a click sends enter again although the session is already entered;
        // with "Input source 2" it sends nothing.
        EXPECT_EQ(host.enters, std::string(source) == "Input source 2" ? std::vector<bool>{} : std::vector<bool>{true});
    }
}

TEST_F(KeyboardGrab, ClickOnTheQualityMonitorClearsBlurButNeverGrabs) {
    grab.onWindowBlur();
    host.focusedWindow = false;
    // The false argument stands for a click beside the image. It ends the blurred state but leaves
    // the window marked unfocused and the session left.
    grab.onPointerDown(false);
    EXPECT_FALSE(grab.windowBlurred());
    EXPECT_FALSE(grab.grabbed());
    EXPECT_FALSE(host.focusedWindow);
    // The node never had the focus, so no focus change is logged and the warning stands alone.
    ASSERT_EQ(host.logs.size(), 1u);
    EXPECT_EQ(host.logs[0], "Unexpected status: onPointerDown is triggered while the remote window is in blur status");
    // A click on the image itself marks the window focused and grabs.
    grab.onPointerDown(true);
    EXPECT_TRUE(host.focusedWindow);
    EXPECT_TRUE(grab.grabbed());
}

TEST_F(KeyboardGrab, BlurAndMinimizeLeaveAndRefocusRegrabs) {
    entered();
    grab.onWindowBlur();
    EXPECT_FALSE(grab.grabbed());
    EXPECT_TRUE(grab.suspended());
    EXPECT_FALSE(host.focusedWindow);
    EXPECT_EQ(host.enters, (std::vector<bool>{false}));
    grab.onWindowFocus();
    EXPECT_TRUE(host.focusedWindow);
    // Suspended by the blur until the pointer comes back.
    EXPECT_FALSE(grab.grabbed());
    grab.onEnterView();
    EXPECT_TRUE(grab.grabbed());
    // Minimizing also forgets that the pointer was over the image, which a blur by itself is not
    // shown to do.
    grab.onWindowMinimize();
    EXPECT_FALSE(grab.cursorOverImage());
    EXPECT_FALSE(grab.grabbed());
}

// In relative mouse mode the focus alone brings the grab back, without the pointer entering again
// as the test above needs. The host is told of the lost and regained focus even when an overlay
// blocks the grab.
TEST_F(KeyboardGrab, WindowFocusInRelativeMouseModeGrabsUnlessBlocked) {
    for (bool blocked : {false, true}) {
        SCOPED_TRACE(blocked);
        FakeGrabHost h;
        ui_engine::ManualScheduler s;
        RemoteKeyboardGrab g(h, s, AppLifecycle::resumed);
        h.grab = &g;
        h.relative = true;
        g.onWindowBlur();
        // Set after the blur, so both cases lose the focus in the same way and differ only in
        // regaining it.
        h.blocked = blocked;
        g.onWindowFocus();
        EXPECT_EQ(g.grabbed(), !blocked);
        EXPECT_EQ(h.relativeFocus, (std::vector<bool>{false, true}));
    }
}

TEST_F(KeyboardGrab, OnlyTheSecondOfTwoQuickFullScreenTransitionsRuns) {
    entered();
    host.focus = false;  // the transition took the focus away
    grab.onFocusChange();
    host.enters.clear();
    grab.onWindowEnterFullScreen();
    grab.onWindowLeaveFullScreen();
    // The two transitions queue tokens 1 and 2, and the newer replaces the older. Both posted
    // attempts still run below; the one holding 1 finds 2 pending and gives up, which leaves a
    // single enter.
    EXPECT_EQ(grab.recovery().pendingToken(), 2);
    scheduler.run_ready();
    EXPECT_FALSE(grab.recovery().pendingToken());
    // One attempt (the second token) grabs; the first finds another token.
    EXPECT_EQ(host.enters, (std::vector<bool>{true}));
    EXPECT_TRUE(grab.grabbed());
    EXPECT_FALSE(host.full);
}

TEST_F(KeyboardGrab, HiddenLifecycleKeepsTheTokenUntilTheNextChange) {
    // Setting the flag alone does not grab, unlike onEnterView, so the later grab must come from
    // the recovery.
    grab.setCursorOverImage(true);
    grab.onLifecycle(AppLifecycle::hidden);
    grab.onWindowEnterFullScreen();
    scheduler.run_ready();
    // The posted attempt ran while hidden and left token 1 in place. Leaving the hidden state
    // starts another attempt, which uses it up and grabs although the state is only inactive.
    EXPECT_EQ(grab.recovery().pendingToken(), 1);
    EXPECT_FALSE(grab.grabbed());
    grab.onLifecycle(AppLifecycle::inactive);
    scheduler.run_ready();
    EXPECT_FALSE(grab.recovery().pendingToken());
    EXPECT_TRUE(grab.grabbed());

    // Unlike the change to inactive, these two states drop the waiting token, so no attempt is
    // left for later.
    for (auto end : {AppLifecycle::paused, AppLifecycle::detached}) {
        FakeGrabHost h;
        ui_engine::ManualScheduler s;
        RemoteKeyboardGrab g(h, s, AppLifecycle::hidden);
        h.grab = &g;
        g.onWindowEnterFullScreen();
        g.onLifecycle(end);
        EXPECT_FALSE(g.recovery().pendingToken());
        // A transition while paused cancels at once.
        g.onWindowLeaveFullScreen();
        EXPECT_FALSE(g.recovery().pendingToken());
    }
}

TEST_F(KeyboardGrab, WindowFocusInFullScreenAssumesThePointerOverTheImage) {
    for (bool full : {true, false}) {
        SCOPED_TRACE(full);
        FakeGrabHost h;
        ui_engine::ManualScheduler s;
        RemoteKeyboardGrab g(h, s, AppLifecycle::resumed);
        h.grab = &g;
        h.full = full;
        // No enter event is sent: in full screen the focus itself sets the pointer flag, and the
        // grab follows once the scheduler has run. Outside full screen both stay false.
        g.onWindowFocus();
        s.run_ready();
        EXPECT_EQ(g.cursorOverImage(), full);
        EXPECT_EQ(g.grabbed(), full);
    }
}

TEST_F(KeyboardGrab, LifecycleLeavesOnAnyStateButResumed) {
    entered();
    grab.onLifecycle(AppLifecycle::resumed);  // the same state: nothing
    EXPECT_TRUE(host.enters.empty());
    // The grab is given up but the node is not unfocused, which is why no new pointer or focus
    // event is needed on resuming.
    grab.onLifecycle(AppLifecycle::inactive);
    EXPECT_FALSE(grab.grabbed());
    EXPECT_EQ(host.enters, (std::vector<bool>{false}));
    // The node kept its focus: resuming enters again.
    grab.onLifecycle(AppLifecycle::resumed);
    EXPECT_TRUE(grab.grabbed());
}

TEST_F(KeyboardGrab, TabSelectionRegrabsInAMicrotaskAndDeselectionLeaves) {
    entered();
    host.selected = false;
    grab.onTabStateChanged();
    EXPECT_FALSE(grab.grabbed());
    host.selected = true;
    // Deselecting leaves at once, while selecting again only posts the work, so nothing is grabbed
    // until run_ready.
    grab.onTabStateChanged();
    EXPECT_FALSE(grab.grabbed());
    scheduler.run_ready();
    EXPECT_TRUE(grab.grabbed());
}

TEST_F(KeyboardGrab, ReleasedForGoodNothingGrabsAgain) {
    entered();
    // A token is waiting when the release comes, so the test also covers work already posted. The
    // calls after it try the usual ways back in, and run_ready flushes what they may have posted.
    grab.onWindowEnterFullScreen();
    grab.releaseForGood();
    EXPECT_FALSE(host.focus);
    EXPECT_FALSE(grab.recovery().pendingToken());
    EXPECT_EQ(host.enters, (std::vector<bool>{false}));
    grab.onEnterView();
    grab.onPointerDown(true);
    grab.onWindowFocus();
    grab.onLifecycle(AppLifecycle::inactive);
    grab.onLifecycle(AppLifecycle::resumed);
    scheduler.run_ready();
    EXPECT_FALSE(grab.grabbed());
    EXPECT_FALSE(host.focus);
}

TEST_F(KeyboardGrab, PostedWorkOfAGonePageDoesNothing) {
    auto g = std::make_unique<RemoteKeyboardGrab>(host, scheduler, AppLifecycle::resumed);
    host.grab = g.get();
    g->setCursorOverImage(true);
    g->onWindowEnterFullScreen();
    g->onTabStateChanged();
    // The host must not call back into the grab once it is destroyed. The scheduler still holds
    // the tasks posted above, and they have to notice by themselves that their object is gone.
    host.grab = nullptr;
    g.reset();
    scheduler.run_ready();
    EXPECT_TRUE(host.enters.empty());
}

// Trying the stale token a fails without using up b. After its one success b is spent, and cancel
// makes c worthless before its first use.
TEST(FullScreenFocusRecovery, NewerTokensInvalidateOlderOnesAndEachRunsOnce) {
    MacOSFullScreenFocusRecovery r;
    const int a = r.queue();
    const int b = r.queue();
    EXPECT_FALSE(r.consume(a));
    EXPECT_TRUE(r.consume(b));
    EXPECT_FALSE(r.consume(b));
    const int c = r.queue();
    r.cancel();
    EXPECT_FALSE(r.consume(c));
}

}  // namespace
}  // namespace app
