#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/pages/macos_full_screen_focus_recovery.h"
#include "ui_engine/scheduler.h"

namespace app {

// The application's lifecycle as the page sees it. Qt's Active, Inactive,
// Hidden and Suspended map to resumed, inactive, hidden and paused.
enum class AppLifecycle { resumed, inactive, hidden, paused, detached };

// What the grab rules read and change around them: the raw key focus node,
// the session's input model, the window's flags and the page's overlay.
class KeyboardGrabHost {
public:
    virtual ~KeyboardGrabHost() = default;
    virtual bool nodeHasPrimaryFocus() const = 0;
    virtual void requestNodeFocus() = 0;
    virtual void unfocusNode() = 0;
    // `InputModel::enterOrLeave`.
    virtual void enterOrLeave(bool enter) = 0;
    virtual bool windowFocused() const = 0;
    virtual void setWindowFocused(bool focused) = 0;
    virtual bool fullscreen() const = 0;
    virtual void setFullscreen(bool on) = 0;
    virtual bool overlayMiddleBlocked() const = 0;
    virtual bool isSelectedTab() const = 0;
    // Re-reads the window's input source (forced) and answers it.
    virtual std::string refreshInputSource() = 0;
    virtual bool relativeMouseMode() const = 0;
    virtual void relativeMouseWindowFocus(bool focused) = 0;
    virtual void setWakelock(bool on) = 0;
    virtual void log(const std::string& line) = 0;
};

// When the remote page's session takes the local keyboard: only while the
// window is focused, the tab selected, the pointer over the image, no dialog
// layer blocks the page and the user has not clicked elsewhere since. The
// session is entered only while the raw key node holds the primary focus.
// "After the next frame" and microtasks are zero-delay posts on the scheduler.
class RemoteKeyboardGrab {
public:
    RemoteKeyboardGrab(KeyboardGrabHost& host, ui_engine::Scheduler& scheduler, std::optional<AppLifecycle> lifecycle);
    ~RemoteKeyboardGrab();
    RemoteKeyboardGrab(const RemoteKeyboardGrab&) = delete;
    RemoteKeyboardGrab& operator=(const RemoteKeyboardGrab&) = delete;

    bool isKeyboardContextActive() const;
    void sync(bool reassert = false, bool allowInactiveLifecycle = false);

    // The raw key node's focus changed.
    void onFocusChange();
    // Pointer enter and leave of the image (the page sets the pointer flag first).
    void onEnterView();
    void onLeaveView();
    // A button goes down on a raw pointer region; the quality monitor's region
    // has no enter and exit handlers.
    void onPointerDown(bool regionHasEnterAndExit);
    void onLifecycle(AppLifecycle state);
    void onTabStateChanged();
    void onWindowFocus();
    void onWindowBlur();
    void onWindowMinimize();
    void onWindowEnterFullScreen();
    void onWindowLeaveFullScreen();
    // The tab moves to another window or the page closes its session: no
    // grab is possible afterwards.
    void releaseForGood();

    bool cursorOverImage() const { return cursorOverImage_; }
    void setCursorOverImage(bool over);
    // Told when the pointer flag changes (the page's observable).
    std::function<void(bool)> onCursorOverImageChanged;

    bool windowBlurred() const { return windowBlurred_; }
    bool grabbed() const { return keyboardGrabbed_; }
    bool suspended() const { return keyboardGrabSuspended_; }
    bool released() const { return remoteInputReleased_; }
    const MacOSFullScreenFocusRecovery& recovery() const { return recovery_; }

private:
    void queueAfterFullScreen(bool allowHiddenLifecycle);
    void scheduleAfterFullScreen(int token, bool allowHiddenLifecycle);
    void restoreAfterFullScreen(bool allowHiddenLifecycle, int token);
    void leaveIfGrabbed();

    KeyboardGrabHost& host_;
    ui_engine::Scheduler& scheduler_;
    bool windowBlurred_ = false;
    std::optional<AppLifecycle> lifecycleState_;
    bool keyboardGrabSuspended_ = false;
    bool keyboardGrabbed_ = false;
    bool remoteInputReleased_ = false;
    MacOSFullScreenFocusRecovery recovery_;
    bool pendingFocusAllowsInactive_ = false;
    bool cursorOverImage_ = false;
    // Posted work checks that the page is still there.
    std::shared_ptr<bool> mounted_;
};

}  // namespace app
