#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "models/input_services.h"
#include "models/local_ui_shortcut_dispatcher.h"
#include "models/relative_mouse_model.h"
#include "ui_engine/observable.h"
#include "ui_engine/scheduler.h"
#include "utils/remote_window_coords.h"
#include "utils/window_services.h"

namespace app {

class FFI;
struct CanvasCoords;

// A key event of the toolkit: physical key by USB HID usage, logical key
// by its id, the typed text (never logged: it may be a password).
struct KeyEvent {
    enum class Kind { down, repeat, up };
    Kind kind = Kind::down;
    std::uint32_t physicalKey = 0;
    std::uint64_t logicalKey = 0;
    std::optional<std::string> character;
    std::chrono::milliseconds timeStamp{0};
    std::string label;  // the logical key's label, for legacy names
};

enum class RawPlatform { macos, windows, linux, android, other };

// A raw key event with its platform data, the modifiers it reports and the
// keys the raw keyboard holds as it arrives.
struct RawKeyEvent {
    bool down = true;  // raw key down (repeat or not) or raw key up
    bool repeat = false;
    std::optional<std::string> character;
    RawPlatform platform = RawPlatform::macos;
    std::uint32_t physicalKey = 0;
    std::uint64_t logicalKey = 0;
    std::string label;
    bool alt = false, ctrl = false, shift = false, meta = false;
    int keyCode = 0, scanCode = 0, virtualKeyCode = 0;
    bool gtk = false;
    int gtkModifiers = 0;
    std::set<std::uint32_t> heldPhysical;
    std::set<std::uint64_t> heldLogical;
};

enum class PointerKind { mouse, touch, stylus, trackpad };

// A pointer event over the remote image: window and image-local positions.
struct PointerEvent {
    PointerKind kind = PointerKind::mouse;
    Point position;
    Point localPosition;
    int buttons = 0;
};

struct PanZoomEvent {
    Point position;
    Point panDelta;
    double scale = 1.0;
};

enum class MouseButtons { left, right, wheel, back, forward };
const char* mouseButtonName(MouseButtons b);

// The input side of one session: keys, mouse, wheel, trackpad and touch
// become the native core's messages; relative mouse mode and the local
// shortcut dispatcher live here.
class InputModel {
public:
    explicit InputModel(std::weak_ptr<FFI> parent);
    ~InputModel();
    InputModel(const InputModel&) = delete;
    InputModel& operator=(const InputModel&) = delete;

    // ---- keyboard
    std::string keyboardMode;
    bool shift = false, ctrl = false, alt = false, command = false;
    bool keyboardInputEnabled = true;

    bool handleKeyEvent(const KeyEvent& e);
    bool handleRawKeyEvent(const RawKeyEvent& e);
    void enterOrLeave(bool enter);
    void resetModifiers();
    QCoro::Task<> updateKeyboardMode();
    void inputKey(const std::string& name, bool down = false, bool press = true);
    void newKeyboardMode(const std::string& character, int usage, bool down);
    void exitRelativeMouseModeWithKeyRelease();
    bool keyboardPerm() const;
    bool isViewOnly() const;
    int buildLockModes() const;
    // The name of a key for legacy mode and the release sequence.
    static std::string legacyKeyName(std::uint32_t physicalKey, std::uint64_t logicalKey, const std::string& label);
    // Filled slots of the nine release slots (left Shift ... Super).
    int heldReleaseSlots() const;

    // ---- mouse, wheel, trackpad
    Point lastMousePos;
    ui_engine::Observable<bool> isPhysicalMouse{false};
    std::shared_ptr<ui_engine::Observable<bool>> relativeMouseMode = std::make_shared<ui_engine::Observable<bool>>(false);
    std::function<void()> cancelPointerLockCenterDebounce;
    int trackpadSpeed = 100;

    void onPointHoverImage(const PointerEvent& e);
    void onPointDownImage(const PointerEvent& e);
    void onPointUpImage(const PointerEvent& e);
    void onPointMoveImage(const PointerEvent& e);
    void onPointerSignalImage(double dx, double dy);
    void onPointerPanZoomStart(const PanZoomEvent& e);
    void onPointerPanZoomUpdate(const PanZoomEvent& e);
    QCoro::Task<> onPointerPanZoomEnd(PanZoomEvent e);
    std::optional<nlohmann::ordered_json> handleMouse(const nlohmann::ordered_json& evt, Point position, bool edgeScroll = false,
                                                      bool moveCanvas = true, bool onExit = false);
    std::optional<nlohmann::ordered_json> processEventToPeer(const nlohmann::ordered_json& evt, Point position,
                                                             bool edgeScroll = false, bool moveCanvas = true, bool onExit = false);
    std::optional<Point> handlePointerDevicePos(const std::string& kind, bool isMove, const std::string& type, double x, double y,
                                                int buttons = 1, bool edgeScroll = false, bool moveCanvas = true,
                                                bool onExit = false);
    static std::optional<Point> getPointInRemoteRect(bool localDesktop, const std::string& peerPlatform, const std::string& kind,
                                                     const std::string& type, const Rect& rect, int buttons, double x, double y);
    static Point setNearestEdge(const Rect& rect, double x, double y);
    static const RemoteWindowCoords* findRemoteCoords(double x, double y, const std::vector<RemoteWindowCoords>& list);
    QCoro::Task<std::optional<Rect>> fillRemoteCoordsAndGetCurFrame(std::vector<RemoteWindowCoords>& list);
    void refreshMousePos();
    void tryMoveEdgeOnExit(Point position);
    nlohmann::ordered_json modify(nlohmann::ordered_json msg) const;
    QCoro::Task<> updateTrackpadSpeed();
    QCoro::Task<> waitLastFlingDone();
    bool flingRunning() const { return fling_; }

    // ---- relative mouse mode (forwarded)
    bool setRelativeMouseMode(bool on);
    void toggleRelativeMouseMode();
    bool isRelativeMouseModeSupported() const;
    void updatePointerLockCenter();
    void updateImageWidgetSize(double width, double height);
    void onWindowBlur();
    void onWindowFocus();
    void disposeRelativeMouseMode();
    void disposeSideButtonTracking();
    RelativeMouseModel& relativeMouse() { return *relativeMouse_; }

    // ---- touch and mobile
    void handlePointerEvent(const std::string& type, Point p);
    QCoro::Task<> sendMouse(std::string type, MouseButtons button);
    QCoro::Task<> tap(MouseButtons button);
    QCoro::Task<> tapDown(MouseButtons button) { return sendMouse("down", button); }
    QCoro::Task<> tapUp(MouseButtons button) { return sendMouse("up", button); }
    QCoro::Task<> moveMouse(double x, double y);
    void scroll(int steps);
    void sendMobileRelativeMouseMove(double dx, double dy);
    QCoro::Task<> onMobileHome();
    QCoro::Task<> onMobileBack();
    void onMobileApps();
    void onMobilePower() { tapHidKey(0x66); }
    void onMobileVolumeUp() { tapHidKey(0x80); }
    void onMobileVolumeDown() { tapHidKey(0x81); }
    void tapHidKey(int usage);

    // Stops a running fling: closing a session must not leave one sending.
    void stopFling();

    LocalUiShortcutDispatcher& localUiShortcuts();

private:
    struct Slot {
        std::optional<KeyEvent> up;
    };
    struct RawSlot {
        std::optional<RawKeyEvent> down;
    };

    std::shared_ptr<FFI> ffi() const { return parent_.lock(); }
    InputServices& services() const;
    bool isViewCamera() const;
    bool inputSourceUi() const;
    std::string peerPlatform() const;
    void sendUiKey(const std::string& character, int usage, bool down);
    void fireInputKey(const std::string& name, bool down, bool press, bool alt, bool ctrl, bool shift, bool command);
    void sendMouseText(std::string text);
    void sendPointerText(const std::string& text);
    void log(const std::string& line) const;

    // keyboard steps
    std::optional<std::string> matchUiShortcut(std::uint32_t physicalKey, bool alt, bool meta, bool ctrl, bool shift) const;
    void syncUiShortcutModifiersAfterViewOnly(std::uint32_t physicalKey, const std::set<std::uint32_t>& held);
    void restoreUiShortcutModifiers(std::uint32_t physicalKey, bool downOrRepeat, const std::set<std::uint32_t>& held,
                                    bool raw, bool mapMode);
    void handleKeyDownEventModifiers(const KeyEvent& e);
    void handleKeyUpEventModifiers(const KeyEvent& e);
    void mapKeyboardModeRaw(const RawKeyEvent& e);
    void legacyKeyboardModeRaw(const RawKeyEvent& e);
    void trackUiShortcutKey(std::uint32_t physicalKey, std::uint64_t logicalKey, const std::string& label, bool down, bool up);
    QCoro::Task<> releaseUiShortcutModifiers(std::set<std::uint64_t> held);
    QCoro::Task<> sendShortcutMenuControl(bool down, const std::set<std::uint64_t>& held, bool swap);
    static int slotOfKeyEvent(std::uint64_t logicalKey);
    static std::optional<int> rawSlotOf(std::uint64_t logicalKey, const RawKeyEvent& e);

    // mouse steps: the event map as two fields, the message as four texts
    struct MouseEvt {
        int buttons = 0;
        std::string type;
    };
    struct MouseMessage {
        std::string buttons, type, x, y;
    };
    MouseEvt getMouseEventFields(const PointerEvent& e, const std::string& type);
    nlohmann::ordered_json getMouseEvent(const PointerEvent& e, const std::string& type);
    std::optional<MouseMessage> processEvent(const MouseEvt& evt, Point position, bool edgeScroll, bool moveCanvas, bool onExit);
    bool sendMouseEvent(const MouseEvt& evt, Point position, bool edgeScroll = false, bool moveCanvas = true, bool onExit = false);
    std::string messageText(const MouseMessage& m) const;
    bool checkPeerControlProtected(double x, double y);
    bool edgeScrollOn() const;
    void scheduleFling(double vx, double vy);
    void sendTrackpad(int sx, int sy);
    void queryOtherWindowCoords();

    std::weak_ptr<FFI> parent_;
    std::string sessionId_;
    Slot toReleaseKeys_[9];
    RawSlot toReleaseRawKeys_[9];
    std::unique_ptr<LocalUiShortcutDispatcher> localUiShortcuts_;

    int lastButtons_ = 0;
    int pressedButtons_ = 0;
    bool pointerMovedAfterEnter_ = false;
    bool pointerInsideImage_ = false;
    std::unique_ptr<RelativeMouseModel> relativeMouse_;
    ui_engine::ListenerId relativeWatcher_ = 0;
    double trackpadSpeedInner_ = 1.0;
    Point trackpadLastDelta_;
    Point trackpadScrollRemainder_;
    double lastScale_ = 1.0;
    bool stopFling_ = true;
    bool fling_ = false;
    std::optional<ui_engine::TimerId> flingTimer_;
    bool queryOtherWindowCoords_ = false;
    std::optional<Rect> windowRect_;
    std::vector<RemoteWindowCoords> remoteWindowCoords_;
    Point relativeMoveRemainder_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app
