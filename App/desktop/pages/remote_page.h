#pragma once

#include "common/widgets/overlay_state.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <nlohmann/json.hpp>

#include "desktop/widgets/tabbar/desktop_tab_controller.h"
#include "ui_engine/observable.h"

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
    bool focusNextPrevChild(bool) override { return false; }

private:
    void chooseCursor();
    void paintTextures(QPainter& painter);
    struct Point2 {
        double x = 0, y = 0;
    };
    Point2 windowOffset() const;
    Point2 lastPos_;

    std::shared_ptr<FFI> ffi_;
    bool showCursor_;
    RemoteKeyboardGrab* grab_ = nullptr;
    QualityMonitor* quality_ = nullptr;
    std::vector<ui_engine::ListenerId> listeners_;
};

// The page of one remote-desktop or view-camera tab. It creates the
// session's FFI, registers it under the peer ID, starts it, shows it and
// closes it when the page goes. The tab pages complete it (toolbar,
// overlays, input regions, focus).
class SessionPage : public TabPage {
public:
    SessionPage(EngineContext& context, std::shared_ptr<SessionServices> services, const nlohmann::ordered_json& argument,
                bool isViewCamera);
    ~SessionPage() override;

    QWidget* widget() override { return widget_; }
    SessionKind sessionKind() const override { return isViewCamera_ ? SessionKind::viewCamera : SessionKind::remoteDesktop; }
    std::optional<int> currentDisplay() const override;
    std::string sessionId() const override;

    const std::string& peerId() const { return peerId_; }
    std::shared_ptr<FFI> ffi() const { return ffi_; }
    // Kept by the tab, so it outlives rebuilds of the toolbar.
    std::shared_ptr<ToolbarState> toolbarState() const { return toolbarState_; }
    // A tab that moves to another window leaves its native session open.
    void setCloseSessionOnDispose(bool value) { closeSessionOnDispose_ = value; }
    // Before the tab moves to another window: the page gives up its input for good.
    void releaseInputForTabTransfer();
    RemoteKeyboardGrab* keyboardGrab() const { return grab_.get(); }
    // The session's `RemoteWindowCoords` JSON text, while it knows its displays.
    std::optional<std::string> remoteWindowCoords(const std::optional<nlohmann::json>& windowRect) const;

private:
    void installKeyboardGrab();
    void uninstallKeyboardGrab();

    EngineContext& context_;
    std::string peerId_;
    bool isViewCamera_;
    bool closeSessionOnDispose_ = true;
    std::shared_ptr<FFI> ffi_;
    std::shared_ptr<ToolbarState> toolbarState_;
    QWidget* widget_ = nullptr;
    QPointer<RemoteImageView> view_;
    std::shared_ptr<BlockableOverlayState> overlay_;
    std::unique_ptr<PageGrabHost> grabHost_;
    std::unique_ptr<RemoteKeyboardGrab> grab_;
    std::optional<ui_engine::ListenerId> windowListener_;
    std::optional<ui_engine::ListenerId> tabListener_;
    QMetaObject::Connection lifecycle_;
    std::shared_ptr<bool> grabAlive_ = std::make_shared<bool>(true);
};

// The tab of a window argument, for the remote-desktop and view-camera windows.
TabInfo makeSessionTab(EngineContext& context, const nlohmann::ordered_json& argument, bool isViewCamera,
                       const std::string& label);

// The root screen of a remote-desktop or view-camera window: the selected tab's page.
QWidget* makeSessionTabsScreen(const QString& objectName, QWidget* parent);
void attachSessionTabsScreen(QWidget* root, DesktopTabController& tabs);

}  // namespace app
