/*
 * Builds, runs and tears down the pages that show a remote screen or a remote camera. A static
 * create function makes the page, builds its widget tree, and then calls start, which opens the
 * session and hooks the page to the window, the tabs and the session's models. The remote page
 * hands its keyboard to the grab object through a host adapter, while the camera page enters and
 * leaves the session straight from its pointer region. Callbacks test a shared life token, because
 * the view and the session can outlive the page. Each page's destructor ends in disposeSession,
 * which closes the session or leaves it running for another window.
 */
#include "desktop/pages/remote_page.h"

#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QTouchEvent>
#include <QPointingDevice>
#include <QScrollBar>
#include <QTimer>
#include <cmath>

#include "common/engine_context.h"
#include "common/dialog_manager.h"
#include "common/widgets/overlay.h"
#include "common/widgets/session_dialogs.h"
#include "desktop/pages/session_environment.h"
#include "common/platform_ffi.h"
#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/model.h"
#include "models/quality_monitor.h"
#include "models/session_services.h"
#include "models/shared_state.h"
#include "models/texture_model.h"
#include "models/input_core.h"
#include "models/input_model.h"
#include "desktop/pages/remote_input.h"
#include "desktop/pages/remote_keyboard_grab.h"
#include "desktop/widgets/kb_layout_type_chooser.h"
#include "desktop/widgets/remote_image_paint.h"
#include "desktop/widgets/toolbar/remote_toolbar.h"
#include "desktop/widgets/toolbar/toolbar_state.h"
#include "ui_engine/gpu_textures.h"
#include "ui_engine/pixel_buffer_textures.h"
#include "common/state_global.h"
#include "ui_engine/task_result.h"
#include "ui_engine/window_manager.h"

#include <QGuiApplication>

#include <atomic>
#include <chrono>

#include "common/bridge_frame_core.h"
#include "common/common.h"
#include "utils/connect.h"
#include "desktop/widgets/toolbar/toolbar_controls.h"
#include "desktop/widgets/toolbar/toolbar_menus.h"
#include "generated_bridge/kestrova_impl.h"
#include "models/session_state.h"
#include "models/shortcut_model.h"
#include "utils/remote_window_coords.h"

namespace app {

// The remote-desktop page's side of the keyboard grab: the image view is the
// raw key node, the window's flags live in StateGlobal.
class PageGrabHost final : public KeyboardGrabHost {
public:
    PageGrabHost(EngineContext& context, FFI& ffi, std::string peerId, BlockableOverlayState& overlay, std::string wakelockKey)
        : context_(context), ffi_(ffi), peerId_(std::move(peerId)), overlay_(overlay), wakelockKey_(std::move(wakelockKey)) {}
    // Turns null by itself when Qt destroys the view, so the focus calls below then do nothing.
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
        // Without a tab controller there is no other tab to compete with, so the page counts as
        // selected.
        if (!tabs) return true;
        const auto& state = tabs->state();
        // The index is checked at both ends before it is used: with selected at -1, or at 2 with
        // two tabs, the answer is false. Otherwise the selected tab's key must equal this peer's
        // id.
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
    void setWakelock(bool on) override {
        if (on) {
            context_.wakelock().enable(wakelockKey_);
        } else {
            context_.wakelock().disable(wakelockKey_);
        }
    }
    void log(const std::string& line) override { context_.log(line); }

private:
    EngineContext& context_;
    FFI& ffi_;
    std::string peerId_;
    BlockableOverlayState& overlay_;
    std::string wakelockKey_;
};

namespace {
// A value outside the four cases gives nullopt. The signal handler then skips the change, and at
// installation the grab starts with no lifecycle, which doesn't hold it back.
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

namespace {

// Whether system key combinations stop reaching the local system; the
// pages ask for it as the pointer enters and leaves them. Nothing waits.
void stopSystemKeyPropagate(EngineContext& context, bool stopped) {
    if (auto* impl = bridgeOf(context.core())) {
        // The task is a parameter of the lambda's coroutine, so it lives in the coroutine's frame
        // until it is done. A capture would die with the temporary lambda at the end of this
        // statement. The result is dropped.
        ui_engine::spawn([](QCoro::Task<bridge::Result<void>> t) -> QCoro::Task<> { (void)co_await std::move(t); }(
            impl->hostStopSystemKeyPropagate(stopped)));
    }
}

// The mouse region over a whole page body: entering it lets system keys
// through to the session, leaving it gives them back to the local system.
class PageBodyRegion final : public QObject {
public:
    // The body is the QObject parent, so it owns the filter and the filter goes with it;
    // eventFilter compares the watched object with the same parent.
    PageBodyRegion(EngineContext& context, QWidget* body) : QObject(body), context_(context) { body->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        // Once the engine is ending no further bridge call is started from here.
        if (watched == parent() && !context_.ending()) {
            if (e->type() == QEvent::Enter) stopSystemKeyPropagate(context_, false);
            if (e->type() == QEvent::Leave) stopSystemKeyPropagate(context_, true);
        }
        // False lets the event go on to the widget; the filter just watches.
        return false;
    }

private:
    EngineContext& context_;
};

// A permission that is missing from the map counts as granted: an empty map gives true, and an
// entry "keyboard" with the value false gives false.
bool keyboardGranted(const FFI& ffi) {
    const auto& permissions = *ffi.ffiModel->permissions;
    auto it = permissions.find("keyboard");
    return it == permissions.end() || it->second;
}

// One counter serves both page kinds, so wakelock keys don't repeat within the process: a first
// remote page gets remote_page_1 and a camera page opened next gets view_camera_page_2. Each page
// can then release its own key without touching another's.
std::atomic<int> nextWakelockKey{1};

}  // namespace

// Prepares the state and the session object but doesn't connect; start does that once the widget
// exists. The args parameter has been moved from by the time the body runs, so the body reads
// args_.
SessionPageBase::SessionPageBase(EngineContext& context, std::shared_ptr<SessionServices> services, SessionPageArgs args,
                                 std::shared_ptr<ToolbarState> toolbarState, bool isViewCamera)
    : context_(context), args_(std::move(args)), isViewCamera_(isViewCamera), toolbarState_(std::move(toolbarState)) {
    // Must come before services is moved into FFI::create below, since the core is read through
    // it.
    if (!toolbarState_) toolbarState_ = std::make_shared<ToolbarState>(services->core);
    wakelockKey_ = std::string(isViewCamera ? "view_camera_page_" : "remote_page_") + std::to_string(nextWakelockKey++);
    // disposeSession removes these states again under the same id.
    initSharedStates(context_.registry(), args_.id);
    ffi_ = FFI::create(std::move(services), args_.sessionId);
}

// Opens the session and registers the callbacks that drive the page. The widget must be built
// first: overlay_ is dereferenced here, and the remote page's afterStart uses view_. Work that
// should wait for the first frame is posted to the scheduler and runs after this method has
// returned.
void SessionPageBase::start() {
    auto& registry = context_.registry();
    auto alive = alive_;
    registry.put<FFI>(ffi_, args_.id);
    // Callbacks test this token in two ways. A failed lock means that the page has been freed; a
    // value of false means that disposeSession has run although the page object still exists. Both
    // tests come before any member is touched.
    std::weak_ptr<bool> weakAlive = alive_;
    ffi_->imageModel->addCallbackOnFirstImage([this, weakAlive](const std::string&) {
        if (auto a = weakAlive.lock(); a && *a) onFirstImage();
    });
    if (!isViewCamera_) ffi_->canvasModel->initializeEdgeScrollFallback();
    // Optional arguments that were not given become an empty string or false here.
    SessionStart start;
    start.password = args_.password.value_or("");
    start.loginMethod = args_.loginMethod;
    start.forceRelay = args_.forceRelay.value_or(false);
    start.isSharedPassword = args_.isSharedPassword.value_or(false);
    start.switchUuid = args_.switchUuid.value_or("");
    start.connToken = args_.connToken;
    start.isViewCamera = isViewCamera_;
    start.tabWindowId = args_.tabWindowId;
    start.display = args_.display;
    start.displays = args_.displays;
    ffi_->start(args_.id, std::move(start));
    auto& services = ffi_->services();
    // "After the first frame": the next turn of the window's event loop.
    auto afterFrame = [&services](std::function<void()> fn) { services.scheduler.post(std::move(fn)); };
    afterFrame([this, weakAlive] {
        auto a = weakAlive.lock();
        if (!a || !*a) return;
        // The peer's picture takes the whole window: no system bars over it.
        if (auto* systemUi = context_.facilities().systemUi) systemUi->set_enabled_overlays({});
        // The peer's information closes the connecting box; had it come
        // before this frame, a box shown now would stay up for good.
        if (ffi_->ffiModel->pi->isSet.get() || !ffi_->ffiModel->cachedPeerData.peerInfo.empty()) return;
        // The callback captures the registry and not the page, so it needs no life token.
        ffi_->sessionDialogs().showLoading(common::translate(context_, "Connecting..."), [&reg = context_.registry()] {
            common::closeConnection(reg);
        });
    });
    context_.wakelock().enable(wakelockKey_);
    ffi_->ffiModel->updateEventListener(context_.platformFFI(), ffi_->sessionId(), args_.id);
    // Spawned and not awaited, so start goes on without the answer.
    ui_engine::spawn(ffi_->qualityMonitorModel->checkShowQualityMonitor(ffi_->sessionId()));
    if (ffi_->dialogManager) ffi_->dialogManager->loadMobileActionsOverlayVisible();
    if (!isViewCamera_) {
        afterFrame([this, weakAlive] {
            auto a = weakAlive.lock();
            if (!a || !*a) return;
            auto& core = ffi_->services().core;
            auto& reg = context_.registry();
            // The core's stored toggles are copied into the shared observables that the cursor
            // drawing reads. The lookup can come back empty, hence the test.
            if (auto show = shared_state::showRemoteCursor(reg, args_.id))
                show->set(core.sessionGetToggleOptionSync(ffi_->sessionId(), "show-remote-cursor"));
            if (auto zoom = shared_state::zoomCursor(reg, args_.id))
                zoom->set(core.sessionGetToggleOptionSync(ffi_->sessionId(), "zoom-cursor"));
        });
    }
    // A remote page's focus and full-screen flags are written by the grab's own window listener
    // through PageGrabHost. A camera page has no grab, so this listener writes them for it.
    windowListener_ = context_.windowManager().add_listener([this, weakAlive](ui_engine::WindowEvent event) {
        using ui_engine::WindowEvent;
        auto a = weakAlive.lock();
        if (!a || !*a) return;
        auto& state = context_.stateGlobal();
        switch (event) {
            case WindowEvent::restore:
            case WindowEvent::maximize:
                // Minimising gives the wakelock up, so coming back has to take it again.
                context_.wakelock().enable(wakelockKey_);
                onWindowPlaced();
                break;
            case WindowEvent::move:
            case WindowEvent::resize: onWindowPlaced(); break;
            case WindowEvent::minimize:
                context_.wakelock().disable(wakelockKey_);
                cursorOverImage_.set(false);
                break;
            case WindowEvent::focus:
                if (isViewCamera_) state.isFocused.set(true);
                break;
            case WindowEvent::blur:
                if (isViewCamera_) state.isFocused.set(false);
                break;
            case WindowEvent::enter_full_screen:
                if (isViewCamera_) state.setFullscreen(true, /*procWnd=*/false);
                break;
            case WindowEvent::leave_full_screen:
                if (isViewCamera_) state.setFullscreen(false, /*procWnd=*/false);
                break;
            default: break;
        }
    });
    overlay_->applyFfi(*ffi_);
    // Posted rather than called, so the tab handler doesn't run in the middle of start. It may be
    // unset, which is tested as well.
    afterFrame([this, weakAlive] {
        auto a = weakAlive.lock();
        if (!a || !*a) return;
        auto tabs = context_.registry().find<DesktopTabController>();
        if (tabs && tabs->onTabSelected) tabs->onTabSelected(args_.id);
    });
    // The back guard: a back action that no dialog above the page takes asks
    // the close question (the note, else "Close") and never leaves the page
    // by itself. Only the selected tab's page answers it.
    backChain_ = backInterceptors(context_);
    backGuard_ = backChain_->add((isViewCamera_ ? "view_camera_page:" : "remote_page:") + args_.id, [this, weakAlive] {
        auto a = weakAlive.lock();
        if (!a || !*a || !isSelectedTab()) return false;
        // The question runs as its own task, and the handler answers true at once: the back action
        // is taken whatever the user then chooses.
        ui_engine::spawn(dialog::clientClose(ffi_->sessionId(), ffi_));
        return true;
    });
    // The image follows the peer's information and the shown display: the
    // texture model keeps textures for the displays in view (all of them
    // while the session shows every display at once).
    currentDisplayHolder_ = shared_state::currentDisplay(registry, args_.id);
    // Does nothing until the peer's information is set. The display comes from the shared
    // observable if there is one, else from the peer's information. The textures are brought up to
    // date before the view is told to show the display.
    auto showDisplay = [this, weakAlive] {
        auto a = weakAlive.lock();
        if (!a || !*a) return;
        const auto& pi = *ffi_->ffiModel->pi;
        if (!pi.isSet.get()) return;
        const int display = currentDisplayHolder_ ? currentDisplayHolder_->get() : pi.currentDisplay;
        ffi_->textureModel->updateCurrentDisplay(display);
        if (view_) {
            view_->showDisplay(display);
            view_->update();
        }
    };
    imageSubscriptions_.push_back(ffi_->ffiModel->pi->isSet.subscribe(showDisplay));
    if (currentDisplayHolder_) imageSubscriptions_.push_back(currentDisplayHolder_->subscribe(showDisplay));
    // The information may have been set before the subscriptions were made, so the display is
    // shown once by hand.
    if (ffi_->ffiModel->pi->isSet.get()) showDisplay();
    // The body takes its overlay once the first image is there.
    modelListeners_.push_back(ffi_->ffiModel->waitForFirstImage.listen([this, weakAlive] {
        auto a = weakAlive.lock();
        // This listener runs on changes of the first-image flag, so it checks that the wait is
        // over and that the peer's information is there too.
        if (a && *a && !ffi_->ffiModel->waitForFirstImage.get() && ffi_->ffiModel->pi->isSet.get()) onBodyReady();
    }));
    // Comes last, so a subclass finds the session started and the base's listeners in place.
    afterStart();
}

void SessionPageBase::offerKBLayoutTypeChooser() {
    (void)ffi_->sessionDialogs();
    if (!ffi_->dialogManager) return;
    auto* input = ffi_->services().input;
    // A null input core stands in when the services carry no input. The manager is passed by
    // reference, which is why it is tested first.
    ui_engine::spawn(showKBLayoutTypeChooserIfNeeded(ffi_->ffiModel->pi->platform, *ffi_->dialogManager,
                                                     input ? input->core : nullInputCore()));
}

// Closes the dialogs shown while connecting and readies the overlay for the session. If the
// privacy mode was switched too recently, it returns early and leaves both the dialogs and the
// overlay as they are.
void SessionPageBase::onBodyReady() {
    // The toolbar's last privacy-mode switch: its dialogs are still settling.
    auto& scheduler = context_.scheduler();
    // Both times must come from the same steady clock, as the check compares them as plain
    // microsecond counts.
    const auto micros = [](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
    };
    const auto toggled = toolbar::togglePrivacyModeTime(context_.registry(), scheduler);
    if (!privacyToggleSettled(micros(scheduler.now()), micros(toggled))) return;
    ffi_->sessionDialogs().dismissAll();
    // A fresh, unblocked overlay for the session's dialogs.
    overlay_->setMiddleBlocked(false);
    overlay_->applyFfi(*ffi_);
}

// The same rule as in PageGrabHost: no tab controller means selected, an index out of range means
// not selected.
bool SessionPageBase::isSelectedTab() const {
    auto tabs = context_.registry().find<DesktopTabController>();
    if (!tabs) return true;
    const auto& state = tabs->state();
    return state.selected >= 0 && state.selected < static_cast<int>(state.tabs.size()) &&
           state.tabs[static_cast<std::size_t>(state.selected)].key == args_.id;
}

void SessionPageBase::enterView() {
    // Leaving the remote image switches edge scrolling off, so entering has to arm it again.
    if (!isViewCamera_) ffi_->canvasModel->rearmEdgeScroll();
    cursorOverImage_.set(true);
    toolbarHook_.call(true);
}

void SessionPageBase::leaveView(bool) {
    cursorOverImage_.set(false);
    toolbarHook_.call(false);
}

// By now a subclass destructor has normally detached the view through disposeSession; a second
// call just sets the region to null again.
SessionPageBase::~SessionPageBase() { detachView(); }

// The view goes later than the page (it is deleted with its widget): its
// enter and leave callbacks must not reach a page that is gone.
void SessionPageBase::detachView() {
    if (!view_) return;
    view_->setPointerRegion(nullptr);
}

// Takes the page out of everything that could call it, then closes the session or leaves it open,
// as closeSession says. The order matters: the life token is cleared first, so a callback that
// fires during the teardown finds the page closed. The widget goes through deleteLater, so it is
// still there while the rest of this method runs.
void SessionPageBase::disposeSession(bool closeSession, const char* logPrefix) {
    // A second call does nothing, so guards, listeners and states are removed once.
    if (disposed_) return;
    disposed_ = true;
    *alive_ = false;
    if (backChain_ && backGuard_) backChain_->remove(*backGuard_);
    backGuard_.reset();
    detachView();
    context_.log(std::string(logPrefix) + ffi_->sessionId() + " " + args_.id);
    if (context_.ending()) {
        // The program ends: the core's sessions end with it, and nothing may
        // wait for the bridge that is going away.
        ffi_->closed = true;
        if (widget_) widget_->deleteLater();
        return;
    }
    if (isViewCamera_) {
        ui_engine::spawn(ffi_->textureModel->onViewCameraPageDispose(closeSession));
        // A remote page leaves the input session through its grab; a camera page has none and does
        // it here, and just when the session is really closing.
        if (closeSession) ffi_->inputModel->enterOrLeave(false);
    } else {
        ui_engine::spawn(ffi_->textureModel->onRemotePageDispose(closeSession));
    }
    if (windowListener_) context_.windowManager().remove_listener(*windowListener_);
    windowListener_.reset();
    // These listeners capture the page, and the session's models live on until the close below is
    // done, so they have to go now.
    for (auto id : modelListeners_) ffi_->ffiModel->waitForFirstImage.unlisten(id);
    modelListeners_.clear();
    imageSubscriptions_.clear();
    if (ffi_->dialogManager) ffi_->dialogManager->setMobileActionsOverlayVisible(false, /*store=*/false);
    // The image goes with the close, after the close has stored the canvas
    // it shows ("canvas" is written only while an image is held).
    ffi_->cursorModel->disposeImages();
    if (widget_) widget_->deleteLater();
    // The session object outlives the page until its close is done, and the
    // engine's end waits for it.
    // The system bars come back once the session has ended; a session handed
    // to another window goes on there without them.
    ui_engine::spawn([](std::shared_ptr<FFI> ffi, bool close, ui_engine::SystemUiOverlays* systemUi,
                        EngineContext::EndHold) -> QCoro::Task<> {
        // The dialogs and the system bars wait for the close to finish. The coroutine owns its
        // parameters, so the shared pointer keeps the session alive and the hold stays in place
        // until the last line has run.
        co_await ffi->close(close);
        ffi->sessionDialogs().dismissAll();
        if (close && systemUi) systemUi->set_enabled_overlays({ui_engine::SystemUiOverlay::top, ui_engine::SystemUiOverlay::bottom});
    }(ffi_, closeSession, context_.facilities().systemUi, context_.holdEnd()));
    context_.wakelock().disable(wakelockKey_);
    auto& registry = context_.registry();
    // The entry is removed just when it is still this page's session. If another page has since
    // registered its own under the same id, that one stays.
    if (registry.find<FFI>(args_.id) == ffi_) registry.remove<FFI>(args_.id);
    removeSharedStates(registry, args_.id);
}

std::optional<int> SessionPageBase::currentDisplay() const { return ffi_->ffiModel->pi->currentDisplay; }
std::string SessionPageBase::sessionId() const { return ffi_->sessionId(); }

// Returns the canvas, the cursor and both rectangles as a JSON string, or nullopt when the display
// rectangle or the caller's window rectangle is missing. The cursor model is moved before its
// coordinates are read, so the string holds the values after that call.
std::optional<std::string> SessionPageBase::remoteWindowCoords(const std::optional<Rect>& windowRect) const {
    auto remote = ffi_->ffiModel->displaysRect();
    if (!remote || !windowRect) return std::nullopt;
    ffi_->cursorModel->moveLocal();
    RemoteWindowCoords coords;
    coords.canvas = CanvasCoords::fromCanvasModel(*ffi_->canvasModel).toJson();
    coords.cursor = CursorCoords::fromCursorModel(*ffi_->cursorModel).toJson();
    coords.windowRect = *windowRect;
    coords.remoteRect = *remote;
    return coords.toJson().dump();
}

namespace {

// The page's widget: the image under the toolbar and the session's overlay.
QWidget* buildPageWidget(SessionPageBase& page, EngineContext& context, const std::shared_ptr<FFI>& ffi,
                         std::shared_ptr<BlockableOverlayState>& overlay, QPointer<RemoteImageView>& view,
                         ToolbarImageHook& hook, bool isViewCamera) {
    auto* widget = new QWidget();
    widget->setObjectName(isViewCamera ? "viewCameraPage" : "remotePage");
    // Not a leak: the region makes the widget its parent and is deleted with it.
    new PageBodyRegion(context, widget);
    auto* layout = new QVBoxLayout(widget);
    // The canvas sits inside the window border, under the window's tab bar.
    layout->setContentsMargins(1, 0, 1, 1);
    layout->setSpacing(0);
    view = new RemoteImageView(ffi, !isViewCamera, widget);
    auto touchHost = makeTouchGestureHost(ffi);
    // The region keeps using the host it is given here, so both are handed to the view together.
    // Moving the owning pointer doesn't change the host's address.
    auto touchRegion = std::make_unique<RawTouchGestureDetectorRegion>(*touchHost, isViewCamera);
    view->setTouchRegion(std::move(touchRegion), std::move(touchHost));
    layout->addWidget(view, 1);
    // The session's floating chat window lives over the view; while it is
    // active a middle layer keeps presses from the remote screen.
    overlay = std::make_shared<BlockableOverlayState>();
    overlay->mount(widget);
    makeBlockableOverlay(overlay, widget);
    showMobileActionsInOverlay(context, ffi, widget);
    // The floating toolbar lies over the image and places itself on its edge.
    RemoteToolbarArgs toolbarArgs;
    toolbarArgs.id = page.peerId();
    toolbarArgs.ffi = ffi;
    toolbarArgs.state = page.toolbarState();
    // The toolbar goes with the page's widget, later than the page and its hook.
    std::weak_ptr<bool> pageLives = page.lifeToken();
    toolbarArgs.onEnterOrLeaveImageSetter = [&hook, pageLives](int key, std::function<void(bool)> cb) {
        if (!pageLives.expired()) hook.set(key, std::move(cb));
    };
    toolbarArgs.onEnterOrLeaveImageCleaner = [&hook, pageLives](int key) {
        if (!pageLives.expired()) hook.clean(key);
    };
    toolbarArgs.requestRebuild = [widget] { widget->update(); };
    // Raised above its sibling widgets so that the image doesn't cover it. The factory's result
    // may be null.
    if (auto* toolbar = createRemoteToolbar(context, std::move(toolbarArgs), widget)) toolbar->raise();
    return widget;
}

}  // namespace

namespace {

// A page kind's map in the window engine's registry, made on first use.
template <typename Kind>
std::map<std::string, bool>& closeMapOf(ui_engine::InstanceRegistry& registry) {
    // A local type of a function template is a separate type for each Kind. The registry looks
    // entries up by type, so remote and camera pages with the same peer id don't share an entry.
    struct Map {
        std::map<std::string, bool> entries;
    };
    auto map = registry.find<Map>();
    if (!map) {
        map = std::make_shared<Map>();
        registry.put(map, {}, /*permanent=*/true);
    }
    // The registry holds the map through a shared pointer, so the reference stays good as long as
    // the registry keeps the entry.
    return map->entries;
}

}  // namespace

std::map<std::string, bool>& RemotePage::closeSessionOnDispose(ui_engine::InstanceRegistry& registry) {
    return closeMapOf<RemotePage>(registry);
}

std::map<std::string, bool>& ViewCameraPage::closeSessionOnDispose(ui_engine::InstanceRegistry& registry) {
    return closeMapOf<ViewCameraPage>(registry);
}

// The page's destructor takes this entry to decide about closing. It must therefore be written
// before the page is released, and under the same id.
void RemotePage::keepSessionOnDispose() { closeSessionOnDispose(context_.registry())[args_.id] = false; }
void ViewCameraPage::keepSessionOnDispose() { closeSessionOnDispose(context_.registry())[args_.id] = false; }

RemotePage::RemotePage(EngineContext& context, std::shared_ptr<SessionServices> services, SessionPageArgs args,
                       std::shared_ptr<ToolbarState> toolbarState)
    : SessionPageBase(context, std::move(services), std::move(args), std::move(toolbarState), /*isViewCamera=*/false) {}

// The steps depend on each other: the grab needs the view and the overlay that buildPageWidget
// sets, and start must find the grab installed so that focus and window events are followed from
// the beginning.
std::shared_ptr<RemotePage> RemotePage::create(EngineContext& context, std::shared_ptr<SessionServices> services,
                                               SessionPageArgs args, std::shared_ptr<ToolbarState> toolbarState) {
    auto page = std::make_shared<RemotePage>(context, std::move(services), std::move(args), std::move(toolbarState));
    page->widget_ = buildPageWidget(*page, context, page->ffi_, page->overlay_, page->view_, page->toolbarHook_, false);
    page->installKeyboardGrab();
    page->start();
    return page;
}

// Wires up what a remote page has beyond the base: the pointer-lock centre, the Wayland keyboard
// check, the pointer regions, the cursor inputs and the layout updates. The view must exist, as it
// is used without a test.
void RemotePage::afterStart() {
    auto* self = this;
    auto weakAlive = std::weak_ptr<bool>(alive_);
    // A weak pointer, so that a pending centre update doesn't keep a closed session alive.
    std::weak_ptr<FFI> weakFfi = ffi_;
    pointerLockCenter_ = std::make_unique<PointerLockCenterUpdater>(
        ffi_->services().scheduler,
        [weakFfi] {
            auto f = weakFfi.lock();
            return f && f->inputModel->relativeMouseMode->get();
        },
        [weakFfi] {
            if (auto f = weakFfi.lock()) f->inputModel->updatePointerLockCenter();
        });
    // Relative mouse mode ended: a pending centre update has nothing left to do.
    ffi_->inputModel->cancelPointerLockCenterDebounce = [self, weakAlive] {
        auto a = weakAlive.lock();
        if (a && *a && self->pointerLockCenter_) self->pointerLockCenter_->cancel();
    };
    wayland_ = std::make_unique<WaylandKeyboardNormalizer>(
        ffi_, [weakAlive] { auto a = weakAlive.lock(); return a && *a; }, [self](const std::string& l) { self->context_.log(l); });
    auto& isSet = ffi_->ffiModel->pi->isSet;
    // The listener covers information that arrives later, the test below covers information that
    // is already there.
    waylandListener_ = isSet.listen([this, weakAlive] {
        auto a = weakAlive.lock();
        if (a && *a && ffi_->ffiModel->pi->isSet.get()) ui_engine::spawn(wayland_->run());
    });
    if (isSet.get()) ui_engine::spawn(wayland_->run());
    // The page's own pointer flag is set before the grab is told, on entering and on leaving. The
    // edge move on leaving needs the keyboard permission, while edge scrolling stops in either
    // case.
    view_->setPointerRegion(std::make_unique<RawPointerMouseRegion>(
        *ffi_->inputModel,
        [this] {
            enterView();
            if (grab_) grab_->onEnterView();
        },
        [this](Point at) {
            ffi_->canvasModel->disableEdgeScroll();
            if (keyboardGranted(*ffi_)) ffi_->inputModel->tryMoveEdgeOnExit(at);
            leaveView(true);
            if (grab_) grab_->onLeaveView();
        },
        // The grab's pointer-down rule: a press over the image takes the keys.
        [this] {
            // The token is tested next to the pointer because uninstallKeyboardGrab clears the
            // token but leaves the grab object in place.
            if (grab_ && *grabAlive_) grab_->onPointerDown(true);
        }));
    // The quality panel's own region: its presses reach the peer as the
    // image's do, but without enter and exit handlers the grab stops at the
    // blurred state and never takes the keys.
    view_->setQualityRegion(std::make_unique<RawPointerMouseRegion>(*ffi_->inputModel, nullptr, nullptr, [this] {
        if (grab_ && *grabAlive_) grab_->onPointerDown(false);
    }));
    auto& reg = context_.registry();
    RemoteImageView::CursorInputs cursor;
    cursor.cursorOverImage = &cursorOverImage_;
    cursor.zoomCursor = shared_state::zoomCursor(reg, args_.id);
    cursor.keyboardEnabled = shared_state::keyboardEnabled(reg, args_.id);
    cursor.remoteCursorMoved = shared_state::remoteCursorMoved(reg, args_.id);
    cursor.showRemoteCursor = shared_state::showRemoteCursor(reg, args_.id);
    view_->setCursorInputs(std::move(cursor));
    // The updater is shared with the view's layout callback, which keeps it alive, and it holds
    // the session weakly. A late update after the session has gone does nothing.
    auto updater = std::make_shared<ViewStyleUpdater>(context_.scheduler(), [ffi = std::weak_ptr<FFI>(ffi_)](double w, double h) {
        auto f = ffi.lock();
        if (!f) return;
        ui_engine::spawn(f->canvasModel->updateViewStyle());
        f->inputModel->updateImageWidgetSize(w, h);
    });
    view_->onLayout = [updater](double w, double h, double dpr) { updater->layout(w, h, dpr); };
}

// Runs when the first picture has arrived. If the view is already gone, the method stops before
// the toolbar controls and the shortcuts, which serve a visible page.
void RemotePage::onFirstImage() {
    ffi_->canvasModel->activateLocalCursor();
    offerKBLayoutTypeChooser();
    ffi_->recordingModel->updateStatus(ffi_->services().core.sessionGetIsRecording(ffi_->sessionId()));
    if (!view_) return;
    (void)toolbar::toolbarControls(context_, args_.id, ffi_);
    // May be empty when the window has no tabs; the null pointer is then passed on.
    auto tabs = context_.registry().find<DesktopTabController>();
    shortcut_model::registerSessionShortcutActions(ffi_, tabs.get(), toolbarState_);
    toolbar::registerToolbarShortcuts(context_, args_.id, ffi_);
}

void RemotePage::onWindowPlaced() {
    // The window listener is registered before afterStart creates the updater, hence the test.
    if (pointerLockCenter_) pointerLockCenter_->request();
}

// Creates the grab and connects its sources: the application state, the tabs and the window. Call
// it after the widget is built, since the overlay is dereferenced and the view takes a pointer to
// the grab. uninstallKeyboardGrab undoes the connections.
void RemotePage::installKeyboardGrab() {
    grabHost_ = std::make_unique<PageGrabHost>(context_, *ffi_, args_.id, *overlay_, wakelockKey_);
    grabHost_->node = view_;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // Qt signals later changes of the state and not the present one, so the starting value is read
    // here.
    std::optional<AppLifecycle> lifecycle = app ? lifecycleOf(app->applicationState()) : std::nullopt;
    grab_ = std::make_unique<RemoteKeyboardGrab>(*grabHost_, context_.scheduler(), lifecycle);
    // The grab's pointer flag is the page's: a press, a recovery or a
    // minimise that changes it changes the cursor over the image too.
    grab_->onCursorOverImageChanged = [this, alive = grabAlive_](bool over) {
        // The flag is captured by value as a shared pointer, so it can be tested even when the
        // page's members are gone.
        if (*alive) cursorOverImage_.set(over);
    };
    view_->setKeyboardGrab(grab_.get());
    if (app) {
        // The view is the connection's context object, so Qt drops the connection when the view is
        // destroyed, even without the explicit disconnect.
        lifecycle_ = QObject::connect(app, &QGuiApplication::applicationStateChanged, view_, [this](Qt::ApplicationState s) {
            if (auto l = lifecycleOf(s)) grab_->onLifecycle(*l);
        });
    }
    if (auto tabs = context_.registry().find<DesktopTabController>()) tabListener_ = tabs->listen([this, alive = grabAlive_] {
        if (*alive) grab_->onTabStateChanged();
    });
    grabWindowListener_ = context_.windowManager().add_listener([this, alive = grabAlive_](ui_engine::WindowEvent event) {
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

// Cuts the grab off from its event sources but keeps the object, which goes with the page. The
// token is cleared first, so an event that arrives during the teardown is ignored.
void RemotePage::uninstallKeyboardGrab() {
    if (!grab_) return;
    *grabAlive_ = false;
    QObject::disconnect(lifecycle_);
    if (grabWindowListener_) context_.windowManager().remove_listener(*grabWindowListener_);
    if (tabListener_) {
        // The controller is looked up again rather than kept, as it may have left the registry by
        // now.
        if (auto tabs = context_.registry().find<DesktopTabController>()) tabs->unlisten(*tabListener_);
    }
    grabWindowListener_.reset();
    tabListener_.reset();
    // The view holds a raw pointer to the grab and can outlive it, because the widget is deleted
    // later.
    if (view_) view_->setKeyboardGrab(nullptr);
}

void RemotePage::releaseInputForTabTransfer() {
    // The release is final for this page: its grab can't take the keys again, even though the
    // session itself goes on.
    if (grab_) grab_->releaseForGood();
}

RemotePage::~RemotePage() {
    // Read before anything is torn down, as both branches of the teardown and the final close
    // depend on the answer.
    const bool closeSession = takeCloseSessionOnDispose(closeSessionOnDispose(context_.registry()), args_.id);
    // While the program is ending, callbacks and the view are cut off from the grab, but no leave
    // is sent and no bridge call is made.
    if (context_.ending()) {
        *grabAlive_ = false;
        QObject::disconnect(lifecycle_);
        if (view_) view_->setKeyboardGrab(nullptr);
    } else {
        // Comes before the uninstall, while the grab, its host and the session's input model are
        // all still usable. When the session is kept, this step is left out.
        if (grab_ && closeSession) grab_->releaseForGood();
        uninstallKeyboardGrab();
        // Leaves the system-key setting as it is after the pointer has left the page body, since a
        // page closed under the pointer may not get that event.
        stopSystemKeyPropagate(context_, true);
        if (pointerLockCenter_) pointerLockCenter_->cancel();
        if (waylandListener_) ffi_->ffiModel->pi->isSet.unlisten(*waylandListener_);
        // The callback refers to this page, while the input model lives until the session is
        // closed.
        ffi_->inputModel->cancelPointerLockCenterDebounce = nullptr;
    }
    if (closeSession) toolbar::clearWaylandKeyboardPromptSuppressedForConnection(ffi_->sessionId());
    disposeSession(closeSession, "REMOTE PAGE dispose session ");
}

ViewCameraPage::ViewCameraPage(EngineContext& context, std::shared_ptr<SessionServices> services, SessionPageArgs args,
                               std::shared_ptr<ToolbarState> toolbarState)
    : SessionPageBase(context, std::move(services), std::move(args), std::move(toolbarState), /*isViewCamera=*/true) {}

std::shared_ptr<ViewCameraPage> ViewCameraPage::create(EngineContext& context, std::shared_ptr<SessionServices> services,
                                                       SessionPageArgs args, std::shared_ptr<ToolbarState> toolbarState) {
    // Unlike the remote page, this one installs no keyboard grab. Its pointer region gives the
    // view the focus and enters or leaves the input session directly.
    auto page = std::make_shared<ViewCameraPage>(context, std::move(services), std::move(args), std::move(toolbarState));
    page->widget_ = buildPageWidget(*page, context, page->ffi_, page->overlay_, page->view_, page->toolbarHook_, true);
    // The view's regions capture a raw pointer. A shared pointer there would keep the page alive
    // for as long as its view, and its destructor would not run when the owner lets go. The
    // pointer region is taken off again when the page is disposed.
    auto* raw = page.get();
    auto focusView = [raw] {
        // A view that already has the focus is left alone, so repeated presses cause no further
        // focus request.
        if (raw->view_ && !raw->view_->hasFocus()) raw->view_->setFocus(Qt::MouseFocusReason);
    };
    page->view_->setPointerRegion(std::make_unique<CameraRawPointerMouseRegion>(
        *page->ffi_->inputModel,
        [raw, focusView] {
            // The page's flag and the toolbar hear of it first, then the view takes the focus, and
            // last the session is entered.
            raw->enterView();
            focusView();
            raw->ffi_->inputModel->enterOrLeave(true);
        },
        [raw](Point at) {
            if (keyboardGranted(*raw->ffi_)) raw->ffi_->inputModel->tryMoveEdgeOnExit(at);
            raw->leaveView(false);
            raw->ffi_->inputModel->enterOrLeave(false);
        },
        focusView));
    // The quality panel's region has no enter and exit handlers.
    page->view_->setQualityRegion(std::make_unique<CameraRawPointerMouseRegion>(*page->ffi_->inputModel, nullptr, nullptr, focusView));
    // A layout pass that changed the size or the pixel ratio asks for a
    // view-style update; a paint alone (every frame) asks nothing.
    auto updater = std::make_shared<ViewStyleUpdater>(context.scheduler(), [ffi = std::weak_ptr<FFI>(page->ffi_)](double, double) {
        // Just the view style is updated here; the remote page's updater also passes the image
        // size to the input model.
        if (auto f = ffi.lock()) ui_engine::spawn(f->canvasModel->updateViewStyle());
    });
    page->view_->onLayout = [updater](double w, double h, double dpr) { updater->layout(w, h, dpr); };
    page->start();
    return page;
}

void ViewCameraPage::onFirstImage() {
    // Also brings the recording status up to date; the toolbar controls and shortcuts that a
    // remote page registers at this point are not set up here.
    offerKBLayoutTypeChooser();
    ffi_->recordingModel->updateStatus(ffi_->services().core.sessionGetIsRecording(ffi_->sessionId()));
}

ViewCameraPage::~ViewCameraPage() {
    // Taken from the camera pages' own map, so a remote page kept for the same peer has no say in
    // it.
    const bool closeSession = takeCloseSessionOnDispose(closeSessionOnDispose(context_.registry()), args_.id);
    disposeSession(closeSession, "VIEW CAMERA PAGE dispose session ");
}

}  // namespace app
