#include "desktop/pages/remote_page.h"

#include <QTimer>

#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "common/engine_context.h"
#include "common/widgets/overlay.h"
#include "desktop/pages/session_environment.h"
#include "common/platform_ffi.h"
#include "models/shortcut_model.h"
#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/model.h"
#include "models/quality_monitor.h"
#include "models/session_services.h"
#include "models/shared_state.h"
#include "models/texture_model.h"
#include "models/input_model.h"
#include "desktop/pages/remote_input.h"
#include "desktop/pages/remote_keyboard_grab.h"
#include "desktop/widgets/remote_image_paint.h"
#include "desktop/widgets/toolbar/remote_toolbar.h"
#include "desktop/widgets/toolbar/toolbar_state.h"
#include "ui_engine/pixel_buffer_textures.h"
#include "common/state_global.h"
#include "ui_engine/task_result.h"
#include "ui_engine/window_manager.h"

#include <QGuiApplication>

namespace app {

// The remote-desktop page's side of the keyboard grab: the image view is the
// raw key node, the window's flags live in StateGlobal.
class PageGrabHost final : public KeyboardGrabHost {
public:
    PageGrabHost(EngineContext& context, FFI& ffi, std::string peerId, BlockableOverlayState& overlay)
        : context_(context), ffi_(ffi), peerId_(std::move(peerId)), overlay_(overlay) {}
    QPointer<RemoteImageView> node;

    bool nodeHasPrimaryFocus() const override { return node && node->hasFocus(); }
    void requestNodeFocus() override {
        if (node) node->setFocus(Qt::OtherFocusReason);
    }
    void unfocusNode() override {
        if (node && node->hasFocus()) node->clearFocus();
    }
    void enterOrLeave(bool enter) override { ffi_.inputModel->enterOrLeave(enter); }
    bool windowFocused() const override { return context_.stateGlobal().isFocused.get(); }
    void setWindowFocused(bool focused) override { context_.stateGlobal().isFocused.set(focused); }
    bool fullscreen() const override { return context_.stateGlobal().fullscreen.get(); }
    void setFullscreen(bool on) override { context_.stateGlobal().setFullscreen(on, /*procWnd=*/false); }
    bool overlayMiddleBlocked() const override { return overlay_.middleBlocked.get(); }
    bool isSelectedTab() const override {
        auto tabs = context_.registry().find<DesktopTabController>();
        if (!tabs) return true;
        const auto& state = tabs->state();
        return state.selected >= 0 && state.selected < static_cast<int>(state.tabs.size()) &&
               state.tabs[static_cast<std::size_t>(state.selected)].key == peerId_;
    }
    std::string refreshInputSource() override { return context_.stateGlobal().getInputSource(true); }
    bool relativeMouseMode() const override { return ffi_.inputModel->relativeMouseMode->get(); }
    void relativeMouseWindowFocus(bool focused) override {
        if (focused) {
            ffi_.inputModel->onWindowFocus();
        } else {
            ffi_.inputModel->onWindowBlur();
        }
    }
    void setWakelock(bool) override {}
    void log(const std::string& line) override { context_.log(line); }

private:
    EngineContext& context_;
    FFI& ffi_;
    std::string peerId_;
    BlockableOverlayState& overlay_;
};

namespace {
std::optional<AppLifecycle> lifecycleOf(Qt::ApplicationState state) {
    switch (state) {
        case Qt::ApplicationActive: return AppLifecycle::resumed;
        case Qt::ApplicationInactive: return AppLifecycle::inactive;
        case Qt::ApplicationHidden: return AppLifecycle::hidden;
        case Qt::ApplicationSuspended: return AppLifecycle::paused;
    }
    return std::nullopt;
}
}  // namespace

RemoteImageView::RemoteImageView(std::shared_ptr<FFI> ffi, bool showCursor, QWidget* parent)
    : QWidget(parent), ffi_(std::move(ffi)), showCursor_(showCursor) {
    setObjectName("remoteImageView");
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    quality_ = new QualityMonitor(*ffi_->qualityMonitorModel, this);
    auto repaint = [this] {
        chooseCursor();
        update();
    };
    listeners_.push_back(ffi_->imageModel->listeners.add(repaint));
    listeners_.push_back(ffi_->canvasModel->listeners.add(repaint));
    listeners_.push_back(ffi_->cursorModel->listeners.add(repaint));
    listeners_.push_back(ffi_->textureModel->frames.add([this] { update(); }));
}

RemoteImageView::~RemoteImageView() {
    // The panel listens to the session's model: it goes before the session can.
    delete quality_;
    ffi_->imageModel->listeners.remove(listeners_[0]);
    ffi_->canvasModel->listeners.remove(listeners_[1]);
    ffi_->cursorModel->listeners.remove(listeners_[2]);
    ffi_->textureModel->frames.remove(listeners_[3]);
}

void RemoteImageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    quality_->adjustSize();
    quality_->move(std::max(0, width() - quality_->width() - 10), 10);
    ui_engine::spawn(ffi_->canvasModel->updateViewStyle());
    ffi_->inputModel->updateImageWidgetSize(width(), height());
}

RemoteImageView::Point2 RemoteImageView::windowOffset() const {
    // The model takes window positions and subtracts the canvas insets itself.
    const bool full = ffi_->services().window.fullscreen();
    return Point2{CanvasModel::windowBorderWidth(full), CanvasModel::tabBarHeight(full) + CanvasModel::windowBorderWidth(full)};
}

bool RemoteImageView::event(QEvent* e) {
    // Tab and Backtab belong to the peer, not to focus traversal.
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            ffi_->inputModel->handleKeyEvent(keyEventFromQt(*k));
            return true;
        }
    }
    if (e->type() == QEvent::ShortcutOverride) {
        e->accept();
        return true;
    }
    return QWidget::event(e);
}

void RemoteImageView::keyPressEvent(QKeyEvent* e) { ffi_->inputModel->handleKeyEvent(keyEventFromQt(*e)); }
void RemoteImageView::keyReleaseEvent(QKeyEvent* e) { ffi_->inputModel->handleKeyEvent(keyEventFromQt(*e)); }

void RemoteImageView::mousePressEvent(QMouseEvent* e) {
    if (grab_) {
        grab_->onPointerDown(true);
    } else {
        setFocus(Qt::MouseFocusReason);
    }
    const auto o = windowOffset();
    ffi_->inputModel->onPointDownImage(pointerEventFromQt(*e, Point{o.x, o.y}));
}

void RemoteImageView::mouseReleaseEvent(QMouseEvent* e) {
    const auto o = windowOffset();
    ffi_->inputModel->onPointUpImage(pointerEventFromQt(*e, Point{o.x, o.y}));
}

void RemoteImageView::mouseMoveEvent(QMouseEvent* e) {
    const auto o = windowOffset();
    auto p = pointerEventFromQt(*e, Point{o.x, o.y});
    lastPos_ = Point2{p.position.x, p.position.y};
    // The camera's region only moves the canvas on hover; it sends nothing.
    if (ffi_->connType == ConnType::viewCamera) {
        ffi_->inputModel->handlePointerDevicePos("mouse", true, "", p.position.x, std::max(0.0, p.position.y));
        return;
    }
    // A move without a button is the toolkit's hover.
    if (e->buttons() == Qt::NoButton) {
        ffi_->inputModel->onPointHoverImage(p);
    } else {
        ffi_->inputModel->onPointMoveImage(p);
    }
}

void RemoteImageView::wheelEvent(QWheelEvent* e) {
    const QPointF pos = e->position();
    const auto o = windowOffset();
    PanZoomEvent pz{Point{pos.x() + o.x, pos.y() + o.y}, Point{e->pixelDelta().x() * -1.0, e->pixelDelta().y() * -1.0}, 1.0};
    switch (e->phase()) {
    case Qt::ScrollBegin: ffi_->inputModel->onPointerPanZoomStart(pz); break;
    case Qt::ScrollUpdate:
    case Qt::ScrollMomentum: ffi_->inputModel->onPointerPanZoomUpdate(pz); break;
    case Qt::ScrollEnd: ui_engine::spawn(ffi_->inputModel->onPointerPanZoomEnd(pz)); break;
    default:
        // The toolkit's scroll delta grows downward; Qt's angle grows upward.
        ffi_->inputModel->onPointerSignalImage(-e->angleDelta().x(), -e->angleDelta().y());
        break;
    }
    e->accept();
}

void RemoteImageView::enterEvent(QEnterEvent* e) {
    QWidget::enterEvent(e);
    if (grab_) {
        ffi_->canvasModel->rearmEdgeScroll();
        grab_->onEnterView();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    ffi_->inputModel->enterOrLeave(true);
}

void RemoteImageView::leaveEvent(QEvent* e) {
    QWidget::leaveEvent(e);
    if (grab_) ffi_->canvasModel->disableEdgeScroll();
    ffi_->inputModel->tryMoveEdgeOnExit(Point{lastPos_.x, lastPos_.y});
    if (grab_) {
        grab_->onLeaveView();
        return;
    }
    ffi_->inputModel->enterOrLeave(false);
}

void RemoteImageView::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    if (grab_) grab_->onFocusChange();
}

void RemoteImageView::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    if (grab_) grab_->onFocusChange();
}

void RemoteImageView::chooseCursor() {
    if (!showCursor_) return;
    auto& cursor = *ffi_->cursorModel;
    const double s = 1.0 / std::max(devicePixelRatioF(), 1.0);
    auto keyboard = shared_state::keyboardEnabled(ffi_->services().registry, ffi_->id);
    std::shared_ptr<CursorData> shape;
    if (!keyboard || keyboard->get()) {
        shape = cursor.cache() ? cursor.cache() : preDefaultCursor().cache;
    } else {
        shape = preForbiddenCursor().cache;
    }
    setCursor(custom_cursor::buildCursorOfCache(cursor, shape, s));
}

void RemoteImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x20, 0x20, 0x20));
    auto& fm = *ffi_->ffiModel;
    auto& canvas = *ffi_->canvasModel;
    const auto& pi = *fm.pi;
    const double s = canvas.scale();
    if (s <= 0 || !pi.isSet.get()) return;
    const bool remoteVariant = showCursor_;
    if (ffi_->imageModel->useTextureRender || pi.currentDisplay == -1) {
        paintTextures(painter);
    } else if (const auto& image = ffi_->imageModel->image()) {
        const double sp = image_paint::softwareScale(s, remoteVariant, pi.platform, pi.getCurDisplays());
        ImagePainter{&*image, canvas.x() / sp, canvas.y() / sp, sp}.paint(painter);
    } else {
        return;
    }
    if (showCursor_ && !pi.cursorEmbedded()) {
        auto zoom = shared_state::zoomCursor(ffi_->services().registry, ffi_->id);
        paintCursor(painter, *ffi_, zoom && zoom->get());
    }
}

void RemoteImageView::paintTextures(QPainter& painter) {
    auto& fm = *ffi_->ffiModel;
    auto& canvas = *ffi_->canvasModel;
    const auto& pi = *fm.pi;
    const auto rects = image_paint::textureLayout(pi.currentDisplay, pi.displays.items(), fm.displaysRect(), canvas.scale(),
                                                  canvas.x(), canvas.y(), showCursor_, pi.platform);
    painter.setRenderHint(QPainter::SmoothPixmapTransform,
                          image_paint::filterFor(canvas.viewStyle.style) == image_paint::Filter::bilinear);
    auto& textures = ui_engine::PixelBufferTextures::instance();
    for (const auto& r : rects) {
        auto control = ffi_->textureModel->ensureControl(r.display);
        const int id = control->textureId.get();
        if (id == -1) continue;
        textures.withFrame(id, [&](const QImage& frame) {
            painter.drawImage(QRectF(r.left, r.top, r.width, r.height), frame);
        });
    }
}

namespace {
std::string text(const nlohmann::ordered_json& a, const char* key) {
    auto it = a.find(key);
    return it != a.end() && it->is_string() ? it->get<std::string>() : std::string();
}
bool boolean(const nlohmann::ordered_json& a, const char* key) {
    auto it = a.find(key);
    return it != a.end() && it->is_boolean() && it->get<bool>();
}
std::optional<int> integer(const nlohmann::ordered_json& a, const char* key) {
    auto it = a.find(key);
    if (it == a.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int>();
}
}  // namespace

SessionPage::SessionPage(EngineContext& context, std::shared_ptr<SessionServices> services, const nlohmann::ordered_json& a,
                         bool isViewCamera)
    : context_(context), peerId_(text(a, "id")), isViewCamera_(isViewCamera) {
    std::optional<std::string> sid;
    if (!text(a, "session_id").empty()) sid = text(a, "session_id");
    toolbarState_ = std::make_shared<ToolbarState>(services->core);
    ffi_ = FFI::create(std::move(services), sid);
    auto& registry = context_.registry();
    registry.put<FFI>(ffi_, peerId_);
    initSharedStates(registry, peerId_);
    connection_type_state::init(registry, peerId_);
    SessionStart start;
    start.password = text(a, "password");
    start.loginMethod = text(a, "loginMethod");
    start.forceRelay = boolean(a, "forceRelay");
    start.isSharedPassword = boolean(a, "isSharedPassword");
    start.switchUuid = text(a, "switch_uuid");
    if (!text(a, "connToken").empty()) start.connToken = text(a, "connToken");
    start.isViewCamera = isViewCamera;
    start.tabWindowId = integer(a, "tab_window_id");
    start.display = integer(a, "display");
    if (auto it = a.find("displays"); it != a.end() && it->is_array()) {
        std::vector<int> list;
        for (const auto& d : *it) {
            if (d.is_number_integer()) list.push_back(d.get<int>());
        }
        start.displays = list;
    }
    ffi_->start(peerId_, std::move(start));
    ffi_->ffiModel->updateEventListener(context_.platformFFI(), ffi_->sessionId(), peerId_);
    ui_engine::spawn(ffi_->qualityMonitorModel->checkShowQualityMonitor(ffi_->sessionId()));

    widget_ = new QWidget();
    widget_->setObjectName(isViewCamera ? "viewCameraPage" : "remotePage");
    auto* layout = new QVBoxLayout(widget_);
    // The canvas sits inside the window border, under the window's tab bar.
    layout->setContentsMargins(1, 0, 1, 1);
    layout->setSpacing(0);
    view_ = new RemoteImageView(ffi_, !isViewCamera, widget_);
    layout->addWidget(view_, 1);
    // The session's floating chat window lives over the view; while it is
    // active a middle layer keeps presses from the remote screen.
    overlay_ = std::make_shared<BlockableOverlayState>();
    overlay_->mount(widget_);
    overlay_->applyFfi(*ffi_);
    makeBlockableOverlay(overlay_, widget_);
    // The floating toolbar lies over the image and places itself on its edge.
    RemoteToolbarArgs toolbarArgs;
    toolbarArgs.id = peerId_;
    toolbarArgs.ffi = ffi_;
    toolbarArgs.state = toolbarState_;
    toolbarArgs.onEnterOrLeaveImageSetter = [](int, std::function<void(bool)>) {};
    toolbarArgs.onEnterOrLeaveImageCleaner = [](int) {};
    if (auto* toolbar = createRemoteToolbar(context_, std::move(toolbarArgs), widget_)) toolbar->raise();
    if (!isViewCamera) {
        installKeyboardGrab();
        // After the page's first frame: the session's own shortcut actions.
        std::weak_ptr<FFI> weak = ffi_;
        QTimer::singleShot(0, widget_, [weak, toolbar = toolbarState_, context = &context_] {
            auto session = weak.lock();
            if (!session) return;
            auto tabs = context->registry().find<DesktopTabController>();
            shortcut_model::registerSessionShortcutActions(session, tabs.get(), toolbar);
        });
    }
}

void SessionPage::installKeyboardGrab() {
    grabHost_ = std::make_unique<PageGrabHost>(context_, *ffi_, peerId_, *overlay_);
    grabHost_->node = view_;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    std::optional<AppLifecycle> lifecycle = app ? lifecycleOf(app->applicationState()) : std::nullopt;
    grab_ = std::make_unique<RemoteKeyboardGrab>(*grabHost_, context_.scheduler(), lifecycle);
    view_->setKeyboardGrab(grab_.get());
    if (app) {
        lifecycle_ = QObject::connect(app, &QGuiApplication::applicationStateChanged, view_, [this](Qt::ApplicationState s) {
            if (auto l = lifecycleOf(s)) grab_->onLifecycle(*l);
        });
    }
    if (auto tabs = context_.registry().find<DesktopTabController>()) tabListener_ = tabs->listen([this, alive = grabAlive_] {
        if (*alive) grab_->onTabStateChanged();
    });
    windowListener_ = context_.windowManager().add_listener([this, alive = grabAlive_](ui_engine::WindowEvent event) {
        using ui_engine::WindowEvent;
        if (!*alive) return;
        switch (event) {
            case WindowEvent::focus: grab_->onWindowFocus(); break;
            case WindowEvent::blur: grab_->onWindowBlur(); break;
            case WindowEvent::minimize: grab_->onWindowMinimize(); break;
            case WindowEvent::enter_full_screen: grab_->onWindowEnterFullScreen(); break;
            case WindowEvent::leave_full_screen: grab_->onWindowLeaveFullScreen(); break;
            default: break;
        }
    });
}

void SessionPage::uninstallKeyboardGrab() {
    if (!grab_) return;
    *grabAlive_ = false;
    QObject::disconnect(lifecycle_);
    if (windowListener_) context_.windowManager().remove_listener(*windowListener_);
    if (tabListener_) {
        if (auto tabs = context_.registry().find<DesktopTabController>()) tabs->unlisten(*tabListener_);
    }
    windowListener_.reset();
    tabListener_.reset();
    if (view_) view_->setKeyboardGrab(nullptr);
}

void SessionPage::releaseInputForTabTransfer() {
    if (grab_) grab_->releaseForGood();
}

SessionPage::~SessionPage() {
    const bool closeSession = closeSessionOnDispose_;
    context_.log(std::string(isViewCamera_ ? "VIEW CAMERA PAGE dispose session " : "REMOTE PAGE dispose session ") +
                 ffi_->sessionId() + " " + peerId_);
    if (context_.ending()) {
        // The program ends: the core's sessions end with it, and nothing may
        // wait for the bridge that is going away.
        // Listeners of the ending window may still fire; they find the page gone.
        *grabAlive_ = false;
        QObject::disconnect(lifecycle_);
        if (view_) view_->setKeyboardGrab(nullptr);
        ffi_->closed = true;
        if (widget_) widget_->deleteLater();
        return;
    }
    if (grab_ && closeSession) grab_->releaseForGood();
    uninstallKeyboardGrab();
    ui_engine::spawn(ffi_->textureModel->onRemotePageDispose(closeSession));
    // The image goes with the close, after the close has stored the canvas
    // it shows ("canvas" is written only while an image is held).
    ffi_->cursorModel->disposeImages();
    if (widget_) widget_->deleteLater();
    // The session object outlives the page until its close is done.
    ui_engine::spawn([](std::shared_ptr<FFI> ffi, bool close) -> QCoro::Task<> {
        co_await ffi->close(close);
        ffi->sessionDialogs().dismissAll();
    }(ffi_, closeSession));
    auto& registry = context_.registry();
    if (registry.find<FFI>(peerId_) == ffi_) registry.remove<FFI>(peerId_);
    removeSharedStates(registry, peerId_);
}

std::optional<int> SessionPage::currentDisplay() const { return ffi_->ffiModel->pi->currentDisplay; }
std::string SessionPage::sessionId() const { return ffi_->sessionId(); }

std::optional<std::string> SessionPage::remoteWindowCoords(const std::optional<nlohmann::json>& windowRect) const {
    auto remote = ffi_->ffiModel->displaysRect();
    if (!remote || !windowRect) return std::nullopt;
    ffi_->cursorModel->moveLocal();
    nlohmann::ordered_json j;
    j["canvas"] = CanvasCoords::fromCanvasModel(*ffi_->canvasModel).toJson();
    j["cursor"] = CursorCoords::fromCursorModel(*ffi_->cursorModel).toJson();
    j["windowRect"] = *windowRect;
    j["remoteRect"] = {{"l", remote->left}, {"t", remote->top}, {"r", remote->right}, {"b", remote->bottom}};
    return j.dump();
}

TabInfo makeSessionTab(EngineContext& context, const nlohmann::ordered_json& argument, bool isViewCamera, const std::string& label) {
    TabInfo tab;
    tab.key = text(argument, "id");
    tab.label = label;
    if (auto services = sessionServicesOf(context)) {
        tab.page = std::make_shared<SessionPage>(context, std::move(services), argument, isViewCamera);
    } else {
        context.log("no session can start: the native core is not bound");
    }
    return tab;
}

QWidget* makeSessionTabsScreen(const QString& objectName, QWidget* parent) {
    auto* screen = new QWidget(parent);
    screen->setObjectName(objectName);
    auto* stack = new QStackedLayout(screen);
    stack->setContentsMargins(0, 0, 0, 0);
    return screen;
}

void attachSessionTabsScreen(QWidget* root, DesktopTabController& tabs) {
    auto* stack = root ? qobject_cast<QStackedLayout*>(root->layout()) : nullptr;
    if (!stack) return;
    auto show = [stack, &tabs] {
        const auto& state = tabs.state();
        for (const auto& tab : state.tabs) {
            QWidget* w = tab.page ? tab.page->widget() : nullptr;
            if (w && stack->indexOf(w) < 0) stack->addWidget(w);
        }
        if (state.selected >= 0 && state.selected < static_cast<int>(state.tabs.size())) {
            const auto& page = state.tabs[static_cast<std::size_t>(state.selected)].page;
            if (page && page->widget()) stack->setCurrentWidget(page->widget());
        }
    };
    tabs.listen(show);
    show();
}

}  // namespace app
