#pragma once

#include "models/overlay_state.h"

#include <map>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <nlohmann/json.hpp>

#include "desktop/pages/remote_page_pointer_regions.h"
#include "desktop/pages/remote_page_rules.h"
#include "desktop/pages/remote_touch_gestures.h"
#include "desktop/widgets/remote_image_paint.h"
#include "common/desktop_tab_controller.h"
#include "ui_engine/back_interceptors.h"
#include "ui_engine/observable.h"
#include "utils/window_services.h"

namespace ui_engine {
class InstanceRegistry;
}

class QScrollBar;
class QTimer;
class QTouchEvent;

namespace app {

class EngineContext;
class FFI;
class RemoteKeyboardGrab;
class PageGrabHost;
struct SessionServices;
class QualityMonitor;
class ToolbarState;

// The painted remote screen of a session: the frame under the canvas
// transform with the peer's cursor on top, and the quality panel.
class RemoteImageView : public QWidget {
public:
    RemoteImageView(std::shared_ptr<FFI> ffi, bool showCursor, QWidget* parent);
    ~RemoteImageView() override;

    // The remote-desktop page's keyboard grab decides when this view, its raw
    // key node, holds the focus; the camera page has none.
    void setKeyboardGrab(RemoteKeyboardGrab* grab) { grab_ = grab; }
    // The page's pointer region: mouse and trackpad events over the image,
    // with the page's enter, leave and pointer-down work. None: nothing happens.
    void setPointerRegion(std::unique_ptr<PointerMouseRegion> region) { pointer_ = std::move(region); }
    // Touch-like input of the image: taps, pinches and three-finger scrolls.
    void setTouchRegion(std::unique_ptr<RawTouchGestureDetectorRegion> region, std::unique_ptr<TouchGestureHost> host);
    // The page's per-peer values the cursor over the image follows (the
    // remote-desktop page's; the camera view shows no cursor of its own).
    struct CursorInputs {
        ui_engine::Observable<bool>* cursorOverImage = nullptr;
        std::shared_ptr<ui_engine::Observable<bool>> zoomCursor;
        std::shared_ptr<ui_engine::Observable<bool>> keyboardEnabled;
        std::shared_ptr<ui_engine::Observable<bool>> remoteCursorMoved;
        std::shared_ptr<ui_engine::Observable<bool>> showRemoteCursor;
    };
    void setCursorInputs(CursorInputs inputs);
    // The page shows this display (-1: all of them) from now on; another
    // display than before starts the cursor's display scale at 1.0 again.
    void showDisplay(int display);
    // What the pointer shows over the image now, and at which scale.
    image_paint::CursorChoice cursorChoice() const { return choice_; }
    double cursorScale() const { return cursorScale_; }
    // The remote cursor painted over the image: only while the peer's cursor
    // is shown and it has just moved by itself, never on a display whose
    // frames carry the cursor.
    bool paintsRemoteCursor() const;
    // The quality panel, with its own pointer region.
    QWidget* qualityMonitor() const { return quality_.data(); }
    void setQualityRegion(std::unique_ptr<PointerMouseRegion> region);
    // Each layout pass and each paint of the view reports its size and pixel
    // ratio here (the receiver keeps the last ones it saw).
    std::function<void(double width, double height, double devicePixelRatio)> onLayout;
    // The scroll bars of the scrolled layout (null axis: that axis fits).
    QScrollBar* horizontalBar() const;
    QScrollBar* verticalBar() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Keys, pointer, wheel and the pointer entering or leaving go to the
    // session's input model.
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }
    // The quality panel's pointer events go to its own region.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void chooseCursor();
    void paintTextures(QPainter& painter, double originX, double originY);
    // The layout of the image: fitted (the canvas offsets place it) or, while
    // it overflows with scroll bars or edge scrolling, scrolled under the
    // canvas model's scroll controllers.
    void updateScrollLayout();
    void detachScrollControllers();
    void revealScrollBars();
    struct Scrolled {
        double viewWidth = 0, viewHeight = 0;
        double contentWidth = 0, contentHeight = 0;
    };
    std::optional<Scrolled> scrolled_;
    QScrollBar* hbar_ = nullptr;
    QScrollBar* vbar_ = nullptr;
    QTimer* barFade_ = nullptr;
    struct Point2 {
        double x = 0, y = 0;
    };
    Point2 windowOffset() const;
    Point2 lastPos_;

    std::shared_ptr<FFI> ffi_;
    bool showCursor_;
    bool touchEvent(QTouchEvent* event);
    RemoteKeyboardGrab* grab_ = nullptr;
    // A sibling over the view, not a child: a press on it must not hand the
    // focus (the raw key node) to the view.
    QPointer<QWidget> quality_;
    std::unique_ptr<PointerMouseRegion> qualityRegion_;
    void placeQualityMonitor();
    std::unique_ptr<TouchGestureHost> touchHost_;
    std::unique_ptr<RawTouchGestureDetectorRegion> touch_;
    std::unique_ptr<TouchGestureRecognizer> gestures_;
    std::unique_ptr<PointerMouseRegion> pointer_;
    std::vector<ui_engine::ListenerId> listeners_;
    CursorInputs cursorInputs_;
    std::vector<ui_engine::Subscription> cursorSubscriptions_;
    image_paint::CursorChoice choice_ = image_paint::CursorChoice::deferring;
    double cursorScale_ = 1.0;
    // The state of the cursor rule: hidden because the peer moved its cursor,
    // and the scale of the display under the pointer ("Linux" peers, all displays).
    bool lastRemoteCursorMoved_ = false;
    double cursorDisplayScale_ = 1.0;
    std::optional<int> shownDisplay_;
    void updateCursorDisplayScale(double x, double y);
};

// What the remote-desktop and view-camera pages share: the session of one
// tab, created, registered under the peer ID and started by the page, its
// painted image with the quality panel, the session's dialogs in the page's
// overlay and the floating toolbar over the image. `RemotePage` and
// `ViewCameraPage` add their kind's rules.
class SessionPageBase : public TabPage {
public:
    // Expires when the page object is gone (not merely disposed).
    std::weak_ptr<bool> lifeToken() const { return life_; }
    ~SessionPageBase() override;

    QWidget* widget() override { return widget_; }
    SessionKind sessionKind() const override { return isViewCamera_ ? SessionKind::viewCamera : SessionKind::remoteDesktop; }
    std::optional<int> currentDisplay() const override;
    std::string sessionId() const override;

    const std::string& peerId() const { return args_.id; }
    std::shared_ptr<FFI> ffi() const override { return ffi_; }
    // Kept by the tab, so it outlives rebuilds of the toolbar.
    std::shared_ptr<ToolbarState> toolbarState() const { return toolbarState_; }
    // Before the tab moves to another window: the page gives up its input for good.
    virtual void releaseInputForTabTransfer() {}
    // The tab moves to another window: the page goes without closing the native session.
    virtual void keepSessionOnDispose() = 0;
    // The session's `RemoteWindowCoords` JSON text, while it knows its displays.
    std::optional<std::string> remoteWindowCoords(const std::optional<Rect>& windowRect) const;
    const ToolbarImageHook& toolbarImageHook() const { return toolbarHook_; }
    const std::string& wakelockKey() const { return wakelockKey_; }
    // The pointer over the remote image.
    bool cursorOverImage() const { return cursorOverImage_.get(); }

protected:
    SessionPageBase(EngineContext& context, std::shared_ptr<SessionServices> services, SessionPageArgs args,
                    std::shared_ptr<ToolbarState> toolbarState, bool isViewCamera);
    // The start-up steps, in order; the kind's own steps run from the hooks.
    void start();
    virtual void onFirstImage() = 0;
    virtual void afterStart() {}
    // The common end: textures, images, the close, dialogs, wake lock and the
    // registrations. Each kind calls it from its destructor after its own steps.
    void disposeSession(bool closeSession, const char* logPrefix);
    void detachView();
    void enterView();
    void leaveView(bool moveEdge);
    // A body rebuild after the first image: an old enough privacy toggle
    // lets the session's dialogs go and the overlay start unblocked.
    void onBodyReady();
    // The page's tab is its window's selected tab (true without a tab controller).
    bool isSelectedTab() const;
    // The keyboard-layout question of the first image, when the peer needs it.
    void offerKBLayoutTypeChooser();
    // The window moved, was resized, restored or maximised.
    virtual void onWindowPlaced() {}

    EngineContext& context_;
    SessionPageArgs args_;
    bool isViewCamera_;
    std::shared_ptr<FFI> ffi_;
    std::shared_ptr<ToolbarState> toolbarState_;
    QWidget* widget_ = nullptr;
    QPointer<RemoteImageView> view_;
    std::shared_ptr<BlockableOverlayState> overlay_;
    ToolbarImageHook toolbarHook_;
    std::string wakelockKey_;
    ui_engine::Observable<bool> cursorOverImage_{false};
    // The shown display: the texture model keeps the textures of the displays in view.
    std::shared_ptr<ui_engine::Observable<int>> currentDisplayHolder_;
    std::vector<ui_engine::Subscription> imageSubscriptions_;
    std::optional<ui_engine::ListenerId> windowListener_;
    std::vector<ui_engine::ListenerId> modelListeners_;
    // The page's back guard in the window's back-navigation chain.
    std::shared_ptr<ui_engine::BackInterceptorChain> backChain_;
    std::optional<ui_engine::InterceptorId> backGuard_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<bool> life_ = std::make_shared<bool>(true);
    bool disposed_ = false;
};

// The page of one remote-desktop tab: the session, the keyboard grab, the
// Wayland keyboard mode and the menu and shortcut bindings of the session.
class RemotePage final : public SessionPageBase {
public:
    static std::shared_ptr<RemotePage> create(EngineContext& context, std::shared_ptr<SessionServices> services,
                                              SessionPageArgs args, std::shared_ptr<ToolbarState> toolbarState);
    ~RemotePage() override;

    // Peers whose page leaves the native session open when it goes, one map per window engine.
    static std::map<std::string, bool>& closeSessionOnDispose(ui_engine::InstanceRegistry& registry);
    void keepSessionOnDispose() override;
    void releaseInputForTabTransfer() override;
    RemoteKeyboardGrab* keyboardGrab() const { return grab_.get(); }
    const WaylandKeyboardNormalizer& waylandNormalizer() const { return *wayland_; }

    RemotePage(EngineContext& context, std::shared_ptr<SessionServices> services, SessionPageArgs args,
               std::shared_ptr<ToolbarState> toolbarState);

private:
    void onFirstImage() override;
    void afterStart() override;
    void onWindowPlaced() override;
    void installKeyboardGrab();
    void uninstallKeyboardGrab();

    std::unique_ptr<PageGrabHost> grabHost_;
    std::unique_ptr<RemoteKeyboardGrab> grab_;
    std::unique_ptr<WaylandKeyboardNormalizer> wayland_;
    std::unique_ptr<PointerLockCenterUpdater> pointerLockCenter_;
    std::optional<ui_engine::ListenerId> tabListener_;
    std::optional<ui_engine::ListenerId> grabWindowListener_;
    std::optional<ui_engine::ListenerId> waylandListener_;
    QMetaObject::Connection lifecycle_;
    std::shared_ptr<bool> grabAlive_ = std::make_shared<bool>(true);
};

// The page of one view-camera tab: the peer's camera stream, no keyboard
// grab, no remote cursor and no menu or shortcut bindings.
class ViewCameraPage final : public SessionPageBase {
public:
    static std::shared_ptr<ViewCameraPage> create(EngineContext& context, std::shared_ptr<SessionServices> services,
                                                  SessionPageArgs args, std::shared_ptr<ToolbarState> toolbarState);
    ~ViewCameraPage() override;

    // Peers whose page leaves the native session open when it goes, one map per window engine.
    static std::map<std::string, bool>& closeSessionOnDispose(ui_engine::InstanceRegistry& registry);
    void keepSessionOnDispose() override;

    ViewCameraPage(EngineContext& context, std::shared_ptr<SessionServices> services, SessionPageArgs args,
                   std::shared_ptr<ToolbarState> toolbarState);

private:
    void onFirstImage() override;
};

}  // namespace app
