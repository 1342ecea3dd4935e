/*
 * Decides when the session owns the local keyboard. Window, pointer, tab, lifecycle and focus
 * events update a few flags and then mostly go through sync, which works out the wanted state from
 * those flags and the host and enters or leaves the session. When the key node lacks the focus,
 * sync asks for it, and the focus-change handler calls sync again to finish the grab. Full-screen
 * changes take a slower path: a token is queued in recovery_, two scheduler turns pass, and the
 * grab is tried if that token is still pending.
 */
#include "desktop/pages/remote_keyboard_grab.h"

namespace app {

RemoteKeyboardGrab::RemoteKeyboardGrab(KeyboardGrabHost& host, ui_engine::Scheduler& scheduler,
                                       std::optional<AppLifecycle> lifecycle)
    : host_(host), scheduler_(scheduler), lifecycleState_(lifecycle), mounted_(std::make_shared<bool>(true)) {}

// Posted lambdas hold their own copy of the shared flag, so they can still read false from it
// after this object is gone.
RemoteKeyboardGrab::~RemoteKeyboardGrab() { *mounted_ = false; }

bool RemoteKeyboardGrab::isKeyboardContextActive() const {
    return host_.windowFocused() && !windowBlurred_ && host_.isSelectedTab();
}

void RemoteKeyboardGrab::setCursorOverImage(bool over) {
    if (cursorOverImage_ == over) return;
    cursorOverImage_ = over;
    if (onCursorOverImageChanged) onCursorOverImageChanged(over);
}

void RemoteKeyboardGrab::sync(bool reassert, bool allowInactiveLifecycle) {
    // An unset lifecycle counts as resumed.
    const bool lifecycleOk =
        allowInactiveLifecycle || !lifecycleState_ || *lifecycleState_ == AppLifecycle::resumed;
    const bool shouldGrab = lifecycleOk && isKeyboardContextActive() && !remoteInputReleased_ &&
                            !host_.overlayMiddleBlocked() && cursorOverImage_ && !keyboardGrabSuspended_;
    const bool focused = host_.nodeHasPrimaryFocus();
    const bool enter = shouldGrab && focused;
    // With reassert the enter is repeated for a session that is already entered; without it a call
    // that changes nothing sends nothing. A leave is sent on the change from grabbed to not
    // grabbed.
    if (enter != keyboardGrabbed_ || (enter && reassert)) host_.enterOrLeave(enter);
    keyboardGrabbed_ = enter;
    if (!shouldGrab) {
        pendingFocusAllowsInactive_ = false;
        if (focused) host_.unfocusNode();
    } else if (focused) {
        pendingFocusAllowsInactive_ = false;
    } else {
        // The grab happens in the focus-change rule once the focus arrives.
        pendingFocusAllowsInactive_ = allowInactiveLifecycle;
        // The pending flag is set before this request because the focus may arrive inside the
        // call, and onFocusChange reads the flag at once.
        host_.requestNodeFocus();
    }
}

void RemoteKeyboardGrab::leaveIfGrabbed() {
    if (!keyboardGrabbed_) return;
    host_.enterOrLeave(false);
    keyboardGrabbed_ = false;
}

void RemoteKeyboardGrab::onFocusChange() {
    const bool focused = host_.nodeHasPrimaryFocus();
    host_.log(std::string("onFocusChange(window active:") + (windowBlurred_ ? "false" : "true") + ") " +
              (focused ? "true" : "false"));
    if (focused) {
        const bool allow = pendingFocusAllowsInactive_;
        pendingFocusAllowsInactive_ = false;
        // The suspension is lifted when sync asked for this focus with the inactive allowance.
        // Focus that came another way leaves a suspended grab suspended, and the sync below then
        // gives the focus up again.
        if (allow && isKeyboardContextActive()) keyboardGrabSuspended_ = false;
        sync(false, allow);
        return;
    }
    leaveIfGrabbed();
    // The focus moved elsewhere inside the focused window.
    if (isKeyboardContextActive()) keyboardGrabSuspended_ = true;
}

void RemoteKeyboardGrab::onEnterView() {
    setCursorOverImage(true);
    keyboardGrabSuspended_ = false;
    host_.refreshInputSource();
    sync(true, true);
}

void RemoteKeyboardGrab::onLeaveView() {
    setCursorOverImage(false);
    sync();
}

void RemoteKeyboardGrab::onPointerDown(bool regionHasEnterAndExit) {
    if (windowBlurred_) {
        host_.log("Unexpected status: onPointerDown is triggered while the remote window is in blur status");
        windowBlurred_ = false;
    }
    if (!regionHasEnterAndExit) return;
    if (!host_.windowFocused()) host_.setWindowFocused(true);
    setCursorOverImage(true);
    keyboardGrabSuspended_ = false;
    const std::string source = host_.refreshInputSource();
    // With the toolkit's own key input an entered session is not entered again.
    sync(source != "Input source 2", true);
}

void RemoteKeyboardGrab::onLifecycle(AppLifecycle state) {
    if (lifecycleState_ == state) return;
    lifecycleState_ = state;
    if (state == AppLifecycle::resumed) {
        sync(true);
    } else {
        leaveIfGrabbed();
    }
    // A full-screen recovery that is still pending gets another try after this change, or is
    // dropped when the application is paused or detached.
    auto token = recovery_.pendingToken();
    if (!token) return;
    switch (state) {
        case AppLifecycle::inactive:
        case AppLifecycle::resumed: scheduleAfterFullScreen(*token, false); break;
        case AppLifecycle::paused:
        case AppLifecycle::detached: recovery_.cancel(); break;
        case AppLifecycle::hidden: break;
    }
}

void RemoteKeyboardGrab::onTabStateChanged() {
    if (host_.isSelectedTab()) {
        // After the tab switch has finished.
        scheduler_.call_after(std::chrono::milliseconds(0), [this, mounted = mounted_] {
            if (*mounted) sync(true);
        });
        return;
    }
    recovery_.cancel();
    sync();
}

void RemoteKeyboardGrab::queueAfterFullScreen(bool allowHiddenLifecycle) {
    const int token = recovery_.queue();
    if (lifecycleState_ == AppLifecycle::paused || lifecycleState_ == AppLifecycle::detached) {
        recovery_.cancel();
        return;
    }
    scheduleAfterFullScreen(token, allowHiddenLifecycle);
}

void RemoteKeyboardGrab::scheduleAfterFullScreen(int token, bool allowHiddenLifecycle) {
    // The frame, then a zero-delay timer: two posts.
    scheduler_.call_after(std::chrono::milliseconds(0), [this, mounted = mounted_, token, allowHiddenLifecycle] {
        if (!*mounted) return;
        scheduler_.call_after(std::chrono::milliseconds(0), [this, mounted, token, allowHiddenLifecycle] {
            if (*mounted) restoreAfterFullScreen(allowHiddenLifecycle, token);
        });
    });
}

void RemoteKeyboardGrab::restoreAfterFullScreen(bool allowHiddenLifecycle, int token) {
    // A timer whose token is no longer the pending one ends here, for instance after a blur
    // cancelled the recovery.
    if (recovery_.pendingToken() != token) return;
    // A hidden application keeps the token; its next lifecycle change schedules it again.
    if (!allowHiddenLifecycle && lifecycleState_ == AppLifecycle::hidden) return;
    const bool active = isKeyboardContextActive();
    // After a transition the pointer can rest on the image without an enter event.
    const bool assumeOver = active && !cursorOverImage_ && allowHiddenLifecycle && host_.fullscreen();
    const bool canGrab = active && !host_.overlayMiddleBlocked() && (cursorOverImage_ || assumeOver);
    // consume stands first in the test, so the token is handed in even when no grab is possible.
    if (!recovery_.consume(token) || !canGrab) return;
    if (assumeOver) setCursorOverImage(true);
    keyboardGrabSuspended_ = false;
    host_.refreshInputSource();
    sync(true, true);
}

void RemoteKeyboardGrab::onWindowFocus() {
    windowBlurred_ = false;
    host_.refreshInputSource();
    host_.setWindowFocused(true);
    const bool relative = host_.relativeMouseMode();
    if (host_.fullscreen() && !relative) queueAfterFullScreen(true);
    if (relative) {
        if (!host_.overlayMiddleBlocked()) {
            setCursorOverImage(true);
            keyboardGrabSuspended_ = false;
        }
        host_.relativeMouseWindowFocus(true);
    }
    // A blur left keyboardGrabSuspended_ set, so unless relative mode cleared it above, this sync
    // takes no grab. The keys come back when the pointer enters, a button is pressed or the
    // full-screen recovery runs.
    sync(true, true);
}

void RemoteKeyboardGrab::onWindowBlur() {
    windowBlurred_ = true;
    recovery_.cancel();
    keyboardGrabSuspended_ = true;
    host_.setWindowFocused(false);
    sync();
    if (host_.relativeMouseMode()) host_.relativeMouseWindowFocus(false);
}

void RemoteKeyboardGrab::onWindowMinimize() {
    host_.setWakelock(false);
    recovery_.cancel();
    windowBlurred_ = true;
    setCursorOverImage(false);
    host_.setWindowFocused(false);
    sync();
    if (host_.relativeMouseMode()) host_.relativeMouseWindowFocus(false);
}

void RemoteKeyboardGrab::onWindowEnterFullScreen() {
    host_.setFullscreen(true);
    queueAfterFullScreen(false);
}

void RemoteKeyboardGrab::onWindowLeaveFullScreen() {
    host_.setFullscreen(false);
    queueAfterFullScreen(false);
}

void RemoteKeyboardGrab::releaseForGood() {
    recovery_.cancel();
    pendingFocusAllowsInactive_ = false;
    // Nothing in this class sets the flag back, and shouldGrab needs it to be false, so later
    // events can't enter the session again.
    remoteInputReleased_ = true;
    keyboardGrabSuspended_ = true;
    // Sent even when no grab is held, unlike in leaveIfGrabbed.
    host_.enterOrLeave(false);
    keyboardGrabbed_ = false;
    host_.unfocusNode();
}

}  // namespace app
