#include "desktop/widgets/toolbar/remote_toolbar.h"

#include "desktop/widgets/toolbar/remote_toolbar_widget.h"

namespace app {
namespace toolbar_widget {

RemoteToolbar::RemoteToolbar(EngineContext& context, ToolbarEnv& env, RemoteToolbarArgs args, QWidget* parent)
    : QWidget(parent), context_(context), env_(env), args_(std::move(args)), sessionId_(args_.ffi->sessionId()) {
    setObjectName("remoteToolbar");
    setAttribute(Qt::WA_TranslucentBackground);
    preview_ = new DragPreview(parent);
    auto cache = context_.registry().find<ToolbarDockingCache>();
    if (!cache) {
        cache = std::make_shared<ToolbarDockingCache>();
        context_.registry().put<ToolbarDockingCache>(cache, {}, /*permanent=*/true);
    }
    std::weak_ptr<FFI> weak = args_.ffi;
    docking_ = std::make_shared<ToolbarDocking>(
        env_.core, env_.scheduler, *cache, sessionId_,
        [weak] {
            auto f = weak.lock();
            return f && f->ffiModel->pi->isSet.get();
        },
        env_.log);
    docking_->loadDragBounds();
    key_ = static_cast<int>(reinterpret_cast<std::uintptr_t>(this) & 0x7fffffff);
    if (args_.onEnterOrLeaveImageSetter) {
        args_.onEnterOrLeaveImageSetter(key_, [this, serial = serial_](bool entered) {
            // Copies of the callback may outlive the toolbar.
            if (!toolbarLive(serial)) return;
            if (entered) triggerAutoHide();
            cursorOverImage_ = entered;
        });
    }
    const bool force = docking_->restoreCached();
    auto watch = [this](auto& observable) {
        auto id = observable.listen([this] { scheduleRebuild(); });
        unlisten_.push_back([&observable, id] { observable.unlisten(id); });
    };
    watch(args_.state->initialized);
    watch(args_.state->hide);
    watch(args_.state->collapse);
    watch(args_.state->pinValue());
    watch(docking_->dockingReady);
    watch(docking_->edge);
    watch(docking_->fraction);
    watch(args_.ffi->ffiModel->pi->displaysCount);
    watch(context_.stateGlobal().fullscreen);
    if (auto current = shared_state::currentDisplay(context_.registry(), args_.id)) {
        // The monitor buttons and switches show the display in view.
        auto id = current->listen([this] { scheduleRebuild(); });
        unlisten_.push_back([current, id] { current->unlisten(id); });
    }
    unlisten_.push_back(listenToolbarSessionItems(args_.ffi, [this] { scheduleRebuild(); }));
    if (args_.ffi->inputModel) {
        // Relative mouse mode holds the pointer in the image: no toolbar then.
        auto relative = args_.ffi->inputModel->relativeMouseMode;
        auto id = relative->listen([this] { scheduleRebuild(); });
        unlisten_.push_back([relative, id] { relative->unlisten(id); });
    }
    if (auto privacy = shared_state::privacyMode(context_.registry(), args_.id)) {
        // The holder outlives the toolbar only while the page lives; keep it for the unlisten.
        auto id = privacy->listen([this] { scheduleRebuild(); });
        unlisten_.push_back([privacy, id] { privacy->unlisten(id); });
    }
    // The peer's information is what a first synchronisation without a
    // remembered docking waits for: it tries again once that arrives.
    {
        auto& isSet = args_.ffi->ffiModel->pi->isSet;
        auto id = isSet.listen([this, force] {
            if (args_.ffi->closed || !args_.ffi->ffiModel->pi->isSet.get() || docking_->dockingReady.get()) return;
            env_.scheduler.post([this, serial = serial_, force] {
                if (toolbarLive(serial)) ui_engine::spawn(docking_->sync(force));
            });
        });
        unlisten_.push_back([&isSet, id] { isSet.unlisten(id); });
    }
    parent->installEventFilter(this);
    // After the first frame: the first synchronisation, then the stored state.
    env_.scheduler.post([this, serial = serial_, force] {
        if (!toolbarLive(serial)) return;
        ui_engine::spawn([](std::shared_ptr<ToolbarDocking> d, std::shared_ptr<ToolbarState> s, std::string sid,
                            ui_engine::Scheduler& scheduler, bool forced) -> QCoro::Task<> {
            co_await d->sync(forced);
            co_await s->init(sid, scheduler);
        }(docking_, args_.state, sessionId_, env_.scheduler, force));
    });
    rebuild();
}

RemoteToolbar::~RemoteToolbar() {
    liveToolbars().erase(serial_);
    // The automatic collapse must not fire into a toolbar that is gone.
    if (hideTimer_) env_.scheduler.cancel(*hideTimer_);
    for (auto& u : unlisten_) u();
    docking_->dispose();
    if (args_.onEnterOrLeaveImageCleaner) args_.onEnterOrLeaveImageCleaner(key_);
    if (parentWidget()) parentWidget()->removeEventFilter(this);
    delete preview_.data();
}

void RemoteToolbar::scheduleRebuild() {
    // A closed session's late answers build nothing more, nor does a palette
    // change while the engine ends (its frame lets go of the pages): the
    // scheduler and state the toolbar builds from are already gone.
    if (rebuildPosted_ || context_.ending() || args_.ffi->closed) return;
    rebuildPosted_ = true;
    env_.scheduler.post([this, serial = serial_] {
        if (!toolbarLive(serial)) return;
        rebuildPosted_ = false;
        rebuild();
    });
}

void RemoteToolbar::triggerAutoHide() {
    if (hideTimer_) env_.scheduler.cancel(*hideTimer_);
    hideTimer_ = env_.scheduler.call_after(std::chrono::seconds(5), [this, serial = serial_] {
        if (!toolbarLive(serial)) return;
        hideTimer_.reset();
        if (args_.state->pin()) return;
        // Only the shown state collapses: the stored option stays, so the next tab shows it again.
        if (!args_.state->collapse.get() && cursorOverImage_ && !docking_->dragging.get()) args_.state->collapse.set(true);
    });
}

void RemoteToolbar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) scheduleRebuild();
}

bool RemoteToolbar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

void RemoteToolbar::rebuild() {
    // Every rebuild reads the stored docking again after the frame: a change
    // of the multi-edge option during the session docks the toolbar anew. The
    // first one is the start-up's own synchronisation.
    if (built_) {
        env_.scheduler.post([this, serial = serial_] {
            if (toolbarLive(serial)) ui_engine::spawn(docking_->sync(false));
        });
    }
    built_ = true;
    auto& state = *args_.state;
    const bool relative = args_.ffi->inputModel && args_.ffi->inputModel->relativeMouseMode->get();
    const bool shown = state.initialized.get() && docking_->dockingReady.get() && !state.hide.get() && !relative;
    if (content_) {
        content_->hide();
        content_->deleteLater();
        content_ = nullptr;
    }
    delete layout();
    if (!shown) {
        hide();
        return;
    }
    const ToolbarEdge edge = docking_->edge.get();
    const bool horizontal = remote_toolbar::isHorizontal(edge);
    content_ = new QWidget(this);
    // Across the edge: the bar, and the handle on the side facing the page's middle.
    auto* group = new QBoxLayout(horizontal ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, content_);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(0);
    const bool handleFirst = edge == ToolbarEdge::bottom || edge == ToolbarEdge::right;
    const bool collapsed = state.collapse.get();
    QWidget* handle = buildHandle(horizontal);
    QWidget* bar = collapsed ? nullptr : buildBar(horizontal);
    const Qt::Alignment across = horizontal ? Qt::AlignHCenter : Qt::AlignVCenter;
    if (handleFirst) group->addWidget(handle, 0, across);
    if (bar) group->addWidget(bar, 0, across);
    if (!handleFirst) group->addWidget(handle, 0, across);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(content_);
    // Children made after the toolbar was shown are not shown with it.
    content_->show();
    if (!collapsed && !docking_->dragging.get()) triggerAutoHide();
    show();
    raise();
    const QSizeF size(sizeHint());
    if (!docking_->dragging.get() && docking_->toolbarSize.get() != std::optional<QSizeF>(size)) docking_->toolbarSize.set(size);
    place();
}

void RemoteToolbar::place() {
    if (isHidden() || docking_->dragging.get()) return;
    const QSizeF size = sizeHint();
    resize(size.toSize());
    move(remote_toolbar::toolbarOffsetForEdge(docking_->edge.get(), viewport(), size, docking_->fraction.get()).toPoint());
}

IconTile* RemoteToolbar::tile(const char* svg, const char* tooltip, std::function<void(IconTile*)> onPressed, QWidget* parent) {
    return new IconTile(svg, qs(env_.translate(tooltip)), QColor::fromRgba(kAccent), QColor::fromRgba(kAccentHover),
                        std::move(onPressed), parent, 32, 32, tileXMargin(), tileYMargin());
}

QWidget* RemoteToolbar::buildBar(bool horizontal) {
    barHorizontal_ = horizontal;
    const auto& theme = MyTheme::data(MyTheme::modeOf(this));
    auto* bar = new QFrame(content_);
    bar->setObjectName("remoteToolbarBar");
    bar->setStyleSheet(QString("#remoteToolbarBar { background: %1; border: 1px solid %2; border-radius: 4px; }")
                           .arg(theme.menuBarBackground.name(QColor::HexArgb), theme.color.border.name(QColor::HexArgb)));
    auto* layout = new QBoxLayout(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, bar);
    layout->setContentsMargins(horizontal ? 4 : 0, horizontal ? 0 : 4, horizontal ? 4 : 0, horizontal ? 0 : 4);
    layout->setSpacing(0);
    ToolbarItemFacts facts;
    facts.monitorSwitchAllowed = toolbar::monitorSwitchAllowed(env_, *args_.ffi);
    facts.displayCount = args_.ffi->ffiModel->pi->displaysCount.get();
    facts.mainToolbarMonitorSwitch = env_.core.mainGetLocalOption("allow-monitor-switch-main-toolbar") == "Y";
    facts.remoteDesktop = args_.ffi->connType == ConnType::defaultConn;
    for (ToolbarItem item : toolbarItems(facts)) addItem(layout, item);
    return bar;
}

void RemoteToolbar::addItem(QBoxLayout* layout, ToolbarItem item) {
    QWidget* parent = layout->parentWidget();
    switch (item) {
        case ToolbarItem::pin: {
            const bool pinned = args_.state->pin();
            auto* pin = new IconTile(pinned ? ":/assets/pinned.svg" : ":/assets/unpinned.svg", qs(env_.translate(pinned ? "Unpin Toolbar" : "Pin Toolbar")),
                                     QColor::fromRgba(pinned ? kAccent : kInactive), QColor::fromRgba(pinned ? kAccentHover : kInactiveHover),
                                     [state = args_.state](IconTile*) { ui_engine::spawn(state->switchPin()); }, parent, 32, 32,
                                     tileXMargin(), tileYMargin());
            pin->setObjectName(pinned ? "toolbarPinned" : "toolbarPin");
            layout->addWidget(pin);
            break;
        }
        case ToolbarItem::mainMonitorSwitch: {
            const auto cycle = toolbar::monitorCycleOf(*args_.ffi->ffiModel->pi);
            if (cycle.total < 2) break;
            auto* t = tile(":/assets/display_switcher.svg", "Switch display",
                           [this](IconTile*) { toolbar::monitorCycleNext(env_, args_.ffi); }, parent);
            t->setObjectName("mainMonitorSwitch");
            t->setToolTip(common::plainToolTip(qs(cycle.tooltip(env_.translate))));
            const QString label = qs(cycle.label());
            t->overlay = [label](QPainter& p, const QRectF& r) { paintMonitorNumber(p, r, label, Qt::black, 11); };
            layout->addWidget(t);
            break;
        }
        case ToolbarItem::mobileActions:
        case ToolbarItem::voiceCall:
        case ToolbarItem::recording:
            // Placed, but drawn only for Android peers, a call, or recording allowed or in progress.
            if (auto call = toolbarCallTile(item, env_, cmCore(context_), args_.ffi)) {
                layout->addWidget(new IconTile(qs(call->svg), qs(env_.translate(call->tooltip)), QColor::fromRgba(call->color),
                                               QColor::fromRgba(call->hover),
                                               [this, press = call->press, menu = call->menu](IconTile* at) {
                                                   if (menu) openMenu(at, menu);
                                                   else if (press) press();
                                               },
                                               parent, 32, 32, tileXMargin(), tileYMargin()));
            }
            break;
        case ToolbarItem::monitors:
            addMonitorMenu(layout);
            break;
        case ToolbarItem::controlActions:
            layout->addWidget(tile(":/assets/actions.svg", "Control Actions", [this](IconTile* t) {
                openMenu(t, [this] {
                    return [](MenuEntries entries) -> QCoro::Task<MenuEntries> {
                        co_return entries;
                    }(textEntries(toolbar::toolbarControls(env_, args_.id, args_.ffi)));
                });
            }, parent));
            break;
        case ToolbarItem::displaySettings:
            displayTile_ = tile(":/assets/display.svg", "Display Settings",
                                [this](IconTile* t) { openMenu(t, [this] { return displayMenu(); }); }, parent);
            layout->addWidget(displayTile_);
            break;
        case ToolbarItem::keyboard:
            if (!args_.ffi->ffiModel->keyboard()) break;
            layout->addWidget(tile(":/assets/keyboard_mouse.svg", "Keyboard Settings",
                                   [this](IconTile* t) { openMenu(t, [this] { return keyboardMenu(); }); }, parent));
            break;
        case ToolbarItem::chat:
            layout->addWidget(tile(":/assets/chat.svg", "Chat", [this](IconTile* t) {
                QPointer<IconTile> anchor(t);
                openMenu(t, [this, anchor] { return chatMenu(anchor); });
            }, parent));
            break;
        case ToolbarItem::close: {
            auto ffi = args_.ffi;
            layout->addWidget(new IconTile(":/assets/close_session.svg", qs(env_.translate("Close")), QColor::fromRgba(kDanger),
                                           QColor::fromRgba(kDangerHover),
                                           [&env = env_, ffi](IconTile*) { ui_engine::spawn(toolbar::closeSession(env, ffi)); }, parent, 32, 32,
                                           tileXMargin(), tileYMargin()));
            break;
        }
    }
}

QWidget* RemoteToolbar::buildHandle(bool horizontal) {
    const auto& theme = MyTheme::data(MyTheme::modeOf(this));
    const ToolbarEdge edge = docking_->edge.get();
    auto* handle = new QFrame(content_);
    handle->setObjectName("remoteToolbarHandle");
    // Rounded on the side facing the page.
    const char* corners = edge == ToolbarEdge::top      ? "border-bottom-left-radius: 5px; border-bottom-right-radius: 5px;"
                          : edge == ToolbarEdge::right  ? "border-top-left-radius: 5px; border-bottom-left-radius: 5px;"
                          : edge == ToolbarEdge::bottom ? "border-top-left-radius: 5px; border-top-right-radius: 5px;"
                                                        : "border-top-right-radius: 5px; border-bottom-right-radius: 5px;";
    handle->setStyleSheet(QString("#remoteToolbarHandle { background: %1; border: 1px solid %2; %3 }")
                              .arg(theme.menuBarBackground.name(QColor::HexArgb), theme.color.border.name(QColor::HexArgb), corners));
    auto* layout = new QBoxLayout(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, handle);
    layout->setContentsMargins(horizontal ? 4 : 0, horizontal ? 0 : 4, horizontal ? 4 : 0, horizontal ? 0 : 4);
    layout->setSpacing(2);
    auto* grip = new Grip(horizontal, theme.color.dragIndicator, handle);
    grip->setObjectName("remoteToolbarGrip");
    grip->onPress = [this](QMouseEvent* e) {
        docking_->pointerDown(QPointF(parentWidget()->mapFromGlobal(e->globalPosition().toPoint())));
    };
    grip->onMove = [this](QMouseEvent* e) {
        if (!(e->buttons() & Qt::LeftButton)) return;
        const QPointF at(parentWidget()->mapFromGlobal(e->globalPosition().toPoint()));
        if (!docking_->dragging.get()) docking_->dragStart(viewport());
        docking_->dragUpdate(at, viewport());
        const auto pe = docking_->previewEdge.get();
        const auto pf = docking_->previewFraction.get();
        if (pe && pf && preview_) {
            const QSizeF box = remote_toolbar::toolbarSizeForEdge(*pe, docking_->toolbarSize.get());
            preview_->setGeometry(QRectF(remote_toolbar::toolbarOffsetForEdge(*pe, viewport(), box, *pf), box).toRect());
            preview_->show();
            preview_->raise();
        }
        // The dragged toolbar follows the pointer; the box shows where it lands.
        QPoint moved = at.toPoint() - QPoint(width() / 2, height() / 2);
        if (!docking_->allowMultiEdge.get()) moved.setY(pos().y());
        move(moved);
        raise();
    };
    grip->onRelease = [this](QMouseEvent*) {
        if (!docking_->dragging.get()) return;
        if (preview_) preview_->hide();
        docking_->dragEnd();
        scheduleRebuild();
    };
    layout->addWidget(grip);
    if (args_.state->collapse.get() && toolbar::showMinimizedMonitorSwitch(env_, *args_.ffi)) {
        // The collapsed toolbar still switches displays.
        const auto cycle = toolbar::monitorCycleOf(*args_.ffi->ffiModel->pi);
        layout->addWidget(new MinimizedMonitorSwitchButton(qs(cycle.tooltip(env_.translate)), qs(cycle.label()),
                                                           [this] { toolbar::monitorCycleNext(env_, args_.ffi); }, handle));
    }
    const bool full = context_.stateGlobal().fullscreen.get();
    QColor hover = QColor::fromRgba(kAccent);
    hover.setAlphaF(0.15f);
    auto* fullscreen = new IconTile(full ? ":/assets/exit_fullscreen.svg" : ":/assets/fullscreen.svg",
                                    qs(env_.translate(full ? "Exit Fullscreen" : "Fullscreen")), Qt::transparent, hover,
                                    [this](IconTile*) { setFullscreen(!context_.stateGlobal().fullscreen.get()); }, handle, 20, 20, 0, 0);
    layout->addWidget(fullscreen);
    const bool collapsed = args_.state->collapse.get();
    // The arrow points towards the edge while expanded and away from it while collapsed.
    ToolbarEdge towards = edge;
    if (collapsed) {
        towards = edge == ToolbarEdge::top      ? ToolbarEdge::bottom
                  : edge == ToolbarEdge::bottom ? ToolbarEdge::top
                  : edge == ToolbarEdge::left   ? ToolbarEdge::right
                                                : ToolbarEdge::left;
    }
    auto* toggle = new IconTile(qs(":/assets/arrow_" + remote_toolbar::edgeText(towards) + ".svg"),
                                qs(env_.translate(collapsed ? "Show Toolbar" : "Hide Toolbar")), Qt::transparent, hover,
                                [this](IconTile*) { args_.state->switchCollapse(sessionId_); }, handle, 20, 20, 0, 0);
    toggle->setObjectName("toolbarCollapseToggle");
    layout->addWidget(toggle);
    handle->setFixedSize(horizontal ? QSize(layout->sizeHint().width(), 20) : QSize(20, layout->sizeHint().height()));
    return handle;
}

}  // namespace toolbar_widget

QWidget* createRemoteToolbar(EngineContext& context, RemoteToolbarArgs args, QWidget* parent) {
    if (!args.ffi || !args.state || !parent || !args.ffi->ffiModel) return nullptr;
    ToolbarEnv* env = toolbarEnvOf(context);
    if (!env) return nullptr;
    return new toolbar_widget::RemoteToolbar(context, *env, std::move(args), parent);
}

}  // namespace app
