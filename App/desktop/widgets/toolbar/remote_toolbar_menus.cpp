// The toolbar's menus: the entries of its text, toggle and radio lists, the
// display menu (monitors, resolutions, virtual displays, scale), the keyboard
// and chat menus, and the monitor buttons of the bar and the menu.

#include "desktop/widgets/toolbar/remote_toolbar_widget.h"

namespace app::toolbar_widget {

MenuPointerTracker::MenuPointerTracker(std::weak_ptr<FFI> ffi, QWidget* window) : ffi_(std::move(ffi)), window_(window) {
    QCoreApplication::instance()->installEventFilter(this);
}

MenuPointerTracker::~MenuPointerTracker() { QCoreApplication::instance()->removeEventFilter(this); }

bool MenuPointerTracker::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseMove || !menu_ || !window_ || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    // An entry of one of the open menus, not a menu's own frame.
    auto* route = qobject_cast<PopupMenuRoute*>(widget->window());
    if (!route || widget == route) return false;
    auto f = ffi_.lock();
    if (!f || !f->inputModel) return false;
    const QPointF at = window_->mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition());
    f->inputModel->lastMousePos = Point{at.x(), at.y()};
    return false;
}

std::function<void()> RemoteToolbar::dismissThen(std::function<void()> action) {
    std::weak_ptr<FFI> weak = args_.ffi;
    return [weak, action = std::move(action)] {
        // The peer sees the pointer where it was before the menu took it.
        if (auto f = weak.lock(); f && f->inputModel) f->inputModel->refreshMousePos();
        if (action) action();
    };
}

MenuEntries RemoteToolbar::textEntries(const std::vector<TTextMenu>& list, int indent) {
    MenuEntries entries;
    for (const auto& e : list) {
        if (e.divider) {
            entries.push_back(std::make_shared<MenuEntryDivider>());
            continue;
        }
        QString label = e.child;
        if (e.actionId) {
            const QString shortcut = shortcutTextFor(context_, args_.ffi, *e.actionId);
            if (!shortcut.isEmpty()) label += "    " + shortcut;
        }
        MenuEntryButton::LabelBuilder labelBuilder = MenuEntryButton::textLabel(label.toStdString());
        if (e.trailingIcon) {
            // The label, then the icon at the row's end.
            labelBuilder = [text = labelBuilder, icon = e.trailingIcon](const MenuTextStyle& style) -> QWidget* {
                auto* row = new QWidget;
                auto* layout = new QHBoxLayout(row);
                layout->setContentsMargins(0, 0, 0, 0);
                layout->addWidget(text(style), 1);
                layout->addWidget(icon(row));
                return row;
            };
        }
        auto entry = std::make_shared<MenuEntryButton>(labelBuilder, e.onPressed ? dismissThen(e.onPressed) : std::function<void()>(),
                                                       QMargins(16 + indent, 0, 16, 0), true);
        if (!e.onPressed) entry->enabled = observableBool(false);
        entries.push_back(entry);
    }
    return entries;
}

MenuEntries RemoteToolbar::toggleEntries(const std::vector<TToggleMenu>& list, int indent) {
    MenuEntries entries;
    for (const auto& e : list) {
        auto value = observableBool(e.value);
        auto handler = e.onChanged;
        auto dismiss = dismissThen({});
        entries.push_back(std::make_shared<MenuEntrySwitchSync>(
            [handler, value, dismiss](bool v) {
                return [](decltype(handler) onChanged, decltype(value) current, decltype(dismiss) close,
                          bool on) -> QCoro::Task<> {
                    close();
                    if (onChanged) onChanged(on);
                    current->set(on);
                    co_return;
                }(handler, value, dismiss, v);
            },
            value, e.child.toStdString(), true, observableBool(static_cast<bool>(handler)), QMargins(16 + indent, 0, 16, 0)));
    }
    return entries;
}

MenuEntries RemoteToolbar::radioEntries(const std::vector<TRadioMenu>& list, std::function<bool(const TRadioMenu&)> keepOpen) {
    MenuEntries entries;
    for (const auto& e : list) {
        auto handler = e.onChanged;
        const std::string value = e.value;
        const bool open = keepOpen && keepOpen(e);
        std::function<void()> action;
        if (handler) {
            action = [handler, value] { handler(value); };
            if (!open) action = dismissThen(action);
        }
        auto entry = std::make_shared<MenuEntryButton>(MenuEntryButton::textLabel((radioMark(e.value == e.groupValue) + e.child).toStdString()),
                                                       action, QMargins(16, 0, 16, 0), !open);
        if (!handler) entry->enabled = observableBool(false);
        entries.push_back(entry);
    }
    return entries;
}

void RemoteToolbar::openMenu(IconTile* anchor, std::function<QCoro::Task<MenuEntries>()> build) {
    // The frame holds plain numbers only; the anchor is kept by the toolbar.
    menuAnchor_ = anchor;
    ui_engine::spawn([](RemoteToolbar* self, std::uint64_t serial, std::uint64_t request,
                        std::function<QCoro::Task<MenuEntries>()> make) -> QCoro::Task<> {
        MenuEntries entries = co_await make();
        if (!toolbarLive(serial) || request != self->menuRequest_ || entries.empty()) co_return;
        IconTile* button = self->menuAnchor_.data();
        if (!button) co_return;
        QWidget* window = button->window();
        const MenuContext menu = MenuContext::of(self->context_, window);
        MenuConfig config;
        config.accentColor = MyTheme::data(MyTheme::modeOf(button)).primary;
        config.itemHeight = 28;
        ShowMenuOptions options;
        options.elevation = 8;
        auto* route = showMenu(menu, buildMenuItems(entries, menu, config),
                               RelativeRect::fromGlobalPoint(window, button->mapToGlobal(QPoint(2, button->height()))), options);
        if (!self->menuTracker_) self->menuTracker_ = std::make_unique<MenuPointerTracker>(self->args_.ffi, window);
        self->menuTracker_->opened(route);
    }(this, serial_, ++menuRequest_, std::move(build)));
}

std::vector<QWidget*> RemoteToolbar::monitorButtons(bool menuMode, QWidget* parent, std::function<void()> dismiss) {
    std::vector<QWidget*> out;
    const auto& pi = *args_.ffi->ffiModel->pi;
    const auto map = toolbar::monitorMap(pi);
    for (int index : toolbar::monitorButtonIndexes(pi)) {
        const bool selected = index == pi.currentDisplay;
        std::function<void(IconTile*)> press = [this, index, menuMode, dismiss](IconTile*) {
            if (menuMode) {
                if (auto f = args_.ffi; f->inputModel) f->inputModel->refreshMousePos();
            }
            toolbar::chooseMonitor(env_, args_.ffi, index, menuMode);
            // The menu goes after the press has been handled: the button is part of it.
            if (dismiss) env_.scheduler.post(dismiss);
        };
        int width = index == -1 && map ? static_cast<int>(std::ceil(map->width)) : 32;
        int height = 32;
        const int hMargin = menuMode ? 6 : tileXMargin();
        const int vMargin = menuMode ? 12 : tileYMargin();
        // On a side edge the bar's buttons are turned: a quarter on the left, three on the right.
        const int turns = menuMode ? 0 : sideTurns();
        if (turns % 2 != 0) std::swap(width, height);
        std::string tooltip;
        if (menuMode) {
            // One key with the number in it, so each language places the number.
            tooltip = env_.translate(index == -1 ? "All monitors" : "#{" + std::to_string(index + 1) + "} monitor");
        }
        auto* b = new IconTile(":/assets/screen.svg", qs(tooltip), QColor::fromRgba(selected ? kAccent : kInactive),
                               QColor::fromRgba(selected ? kAccentHover : kInactiveHover), press, parent, width, height, hMargin, vMargin);
        b->quarterTurns = turns;
        b->setObjectName(index == -1 ? "allMonitors" : QString("monitor%1").arg(index + 1));
        if (index == -1) {
            if (map) {
                b->paintIcon = [map = *map](QPainter& p, const QRectF& r) {
                    paintMonitorMap(p, map, r, QColor::fromRgba(kAccent), QColor::fromRgba(kInactive));
                };
            }
        } else {
            const QString number = QString::number(index + 1);
            const QColor color = QColor::fromRgba(selected ? kAccent : kInactive);
            b->paintIcon = [number, color](QPainter& p, const QRectF& r) { paintScreenWithNumber(p, r, number, color); };
        }
        out.push_back(b);
    }
    return out;
}

void RemoteToolbar::addMonitorMenu(QBoxLayout* layout) {
    QWidget* parent = layout->parentWidget();
    if (env_.core.mainGetUserDefaultOption("show_monitors_toolbar") == "Y") {
        // Toolbar mode: the buttons stand in the bar, along its direction.
        for (QWidget* b : monitorButtons(false, parent)) layout->addWidget(b);
        return;
    }
    const auto map = toolbar::monitorMap(*args_.ffi->ffiModel->pi);
    int width = map ? static_cast<int>(std::ceil(map->width)) : 32;
    int height = 32;
    const int turns = sideTurns();
    if (turns % 2 != 0) std::swap(width, height);
    auto* t = new IconTile(":/assets/screen.svg", qs(env_.translate("Select Monitor")), QColor::fromRgba(kAccent),
                           QColor::fromRgba(kAccentHover), [this](IconTile* at) {
                               openMenu(at, [this] {
                                   return [](MenuEntries entries) -> QCoro::Task<MenuEntries> {
                                       co_return entries;
                                   }(monitorsMenu());
                               });
                           },
                           parent, width, height, tileXMargin(), tileYMargin());
    t->quarterTurns = turns;
    t->setObjectName("selectMonitor");
    if (map) {
        QColor others(Qt::black);
        others.setAlphaF(0.38f);
        t->paintIcon = [map = *map, others](QPainter& p, const QRectF& r) {
            paintMonitorMap(p, map, r, others, others);
        };
    }
    layout->addWidget(t);
}

MenuEntries RemoteToolbar::monitorsMenu() {
    MenuEntries entries;
    entries.push_back(std::make_shared<MonitorRowEntry>([this, serial = serial_] {
        return monitorButtons(true, nullptr, [this, serial] {
            if (!toolbarLive(serial)) return;
            auto& navigator = PopupMenuNavigator::of(context_);
            if (navigator.canPop()) navigator.pop();
        });
    }));
    if (auto individual = toolbar::monitorIndividualWindowsEntry(env_, args_.ffi)) {
        entries.push_back(std::make_shared<MenuEntryDivider>());
        for (auto& e : toggleEntries({*individual})) entries.push_back(e);
    }
    return entries;
}

QCoro::Task<MenuEntries> RemoteToolbar::chatMenu(QPointer<IconTile> anchor) {
    MenuEntries entries;
    auto ffi = args_.ffi;
    const std::string peer = args_.id;
    entries.push_back(std::make_shared<MenuEntryButton>(
        MenuEntryButton::textLabel(env_.translate("Text chat")), dismissThen([ffi, peer, anchor] {
            if (!ffi->chatModel) return;
            std::optional<ChatPoint> at;
            if (anchor) {
                const QPoint g = anchor->mapToGlobal(QPoint(0, 0));
                at = ChatPoint{static_cast<double>(g.x()), static_cast<double>(g.y() + 12)};
            }
            ffi->chatModel->changeCurrentKey(MessageKey{peer, ChatModel::clientModeID});
            ffi->chatModel->toggleChatOverlay(at);
        }),
        QMargins(16, 0, 16, 0), true));
    entries.push_back(std::make_shared<MenuEntryButton>(
        MenuEntryButton::textLabel(env_.translate("Voice call")),
        dismissThen([this] { ui_engine::spawn(env_.core.sessionRequestVoiceCall(sessionId_)); }), QMargins(16, 0, 16, 0), true));
    co_return entries;
}

QCoro::Task<MenuEntries> RemoteToolbar::keyboardMenu() {
    const std::uint64_t serial = serial_;
    const auto menu = co_await toolbar::toolbarKeyboardMenu(env_, args_.id, args_.ffi);
    if (!toolbarLive(serial)) co_return MenuEntries{};
    MenuEntries entries = radioEntries(menu.modes);
    auto append = [&entries](MenuEntries more) {
        for (auto& e : more) entries.push_back(std::move(e));
    };
    auto divider = [&entries] { entries.push_back(std::make_shared<MenuEntryDivider>()); };
    if (menu.layoutType) {
        divider();
        append(textEntries({*menu.layoutType}));
    }
    if (!menu.inputSources.empty()) {
        divider();
        append(radioEntries(menu.inputSources));
    }
    divider();
    append(toggleEntries({menu.viewMode}));
    if (menu.showMyCursor) append(toggleEntries({*menu.showMyCursor}, 26));
    divider();
    if (!menu.toggles.empty()) {
        append(toggleEntries(menu.toggles));
        divider();
    }
    if (menu.trackpadSpeed) append(textEntries({*menu.trackpadSpeed}, 26));
    if (!menu.androidKeys.empty()) {
        divider();
        append(textEntries(menu.androidKeys));
    }
    // No divider closes the menu.
    while (!entries.empty() && std::dynamic_pointer_cast<MenuEntryDivider>(entries.back())) entries.pop_back();
    co_return entries;
}

void RemoteToolbar::changeResolution(int width, int height) {
    const int display = args_.ffi->ffiModel->pi->currentDisplay;
    if (display == -1) return;
    ui_engine::spawn([](RemoteToolbar* self, std::uint64_t serial, int d, int w, int h) -> QCoro::Task<> {
        ToolbarEnv& env = self->env_;
        (void)co_await env.core.sessionChangeResolution(self->sessionId_, d, w, h);
        if (!toolbarLive(serial)) co_return;
        // Once the peer has switched, the window is fitted to the new size.
        co_await ui_engine::sleep_for(env.scheduler, std::chrono::seconds(3));
        if (!toolbarLive(serial) || !self->adjustor_) co_return;
        const auto& rect = self->args_.ffi->ffiModel->rect;
        if (!rect || static_cast<int>(rect->width()) != w || static_cast<int>(rect->height()) != h) co_return;
        const bool adjustable = co_await self->adjustor_->isWindowCanBeAdjusted();
        if (!toolbarLive(serial) || !adjustable || self->context_.stateGlobal().fullscreen.get()) co_return;
        const auto maximized = co_await self->adjustor_->isWindowMaximized();
        if (!toolbarLive(serial) || maximized == std::optional<bool>(true)) co_return;
        co_await self->adjustor_->doAdjustWindow();
    }(this, serial_, display, width, height));
}

MenuEntries RemoteToolbar::resolutionsMenu() {
    MenuEntries entries;
    auto ffi = args_.ffi;
    const auto& pi = *ffi->ffiModel->pi;
    ResolutionFacts facts;
    facts.keyboard = ffi->ffiModel->keyboard();
    facts.currentDisplay = pi.currentDisplay;
    facts.supported = pi.resolutions;
    facts.display = pi.tryGetDisplayIfNotAllDisplay();
    facts.isOriginalResolutionSet = ffi->ffiModel->isOriginalResolutionSet();
    facts.isOriginalResolution = ffi->ffiModel->isOriginalResolution();
    facts.isVirtualDisplay = ffi->ffiModel->isVirtualDisplayResolution();
    facts.rect = ffi->ffiModel->rect;
    facts.displayScale = pi.scaleOfDisplay(pi.currentDisplay);
    std::string error;
    const std::string mainDisplay = env_.core.mainGetMainDisplay();
    facts.local = parseMainDisplay(mainDisplay, &error);
    if (!error.empty()) env_.log("Failed to decode " + mainDisplay + ", " + error);
    facts.lastGroupValue = context_.stateGlobal().getLastResolutionGroupValue(args_.id, pi.currentDisplay);
    const ResolutionMenuModel model = buildResolutionMenu(facts);
    if (!model.shown) return entries;
    if (!customResolution_) {
        customResolution_ = std::make_shared<ResolutionFields>();
        if (facts.rect) *customResolution_ = {std::to_string(model.scaled.width), std::to_string(model.scaled.height)};
    }
    const std::string peer = args_.id;
    const int display = pi.currentDisplay;
    auto fields = customResolution_;
    auto onChanged = [this, facts, peer, display, fields](const std::string& value) {
        context_.stateGlobal().setLastResolutionGroupValue(peer, display, value);
        if (auto r = resolutionForChoice(value, fields->first, fields->second, facts)) changeResolution(r->width, r->height);
    };
    MenuEntries children;
    auto action = [&](const std::string& label, std::function<void()> run) {
        children.push_back(std::make_shared<MenuEntryButton>(MenuEntryButton::textLabel(label), dismissThen(std::move(run)),
                                                             QMargins(16, 0, 16, 0), true));
    };
    if (model.original) {
        const Resolution r = *model.original;
        action(env_.translate("resolution_original_tip") + " " + resolutionValue(r), [this, r] { changeResolution(r.width, r.height); });
    }
    if (model.fitLocal) {
        action(env_.translate("resolution_fit_local_tip") + " " + resolutionValue(*model.fitLocal), [this, facts] {
            if (auto best = bestFitResolution(facts)) changeResolution(best->width, best->height);
        });
    }
    if (model.custom) {
        children.push_back(std::make_shared<CustomResolutionEntry>(radioMark(model.groupValue == "custom") +
                                                                       qs(env_.translate("resolution_custom_tip")),
                                                                   fields, [onChanged] { onChanged("custom"); }));
    }
    if (model.original || model.fitLocal || model.custom) children.push_back(std::make_shared<MenuEntryDivider>());
    std::vector<TRadioMenu> radios;
    for (const auto& r : model.list) {
        radios.push_back(TRadioMenu{qs(resolutionValue(r)), resolutionValue(r), model.groupValue,
                                    [onChanged](std::optional<std::string> v) {
                                        if (v) onChanged(*v);
                                    },
                                    std::nullopt});
    }
    for (auto& e : radioEntries(radios)) children.push_back(e);
    entries.push_back(std::make_shared<MenuEntrySubMenu>(env_.translate("Resolution"), std::move(children), QMargins(16, 0, 8, 0)));
    return entries;
}

namespace {
// A flag that is true while the peer's privacy-mode holder is empty, for as
// long as the entries holding it live.
ObservableBool followPrivacyOff(const std::shared_ptr<shared_state::TextState>& holder, bool builtOff) {
    if (!holder) return observableBool(builtOff);
    return toolbar::followingFlag(*holder, [](const std::string& key) { return key.empty(); });
}
}  // namespace

MenuEntries RemoteToolbar::virtualDisplayMenu() {
    MenuEntries entries;
    const auto vd = toolbar::getVirtualDisplayMenuChildren(env_, args_.ffi);
    if (vd.kind == toolbar::VirtualDisplayMenu::Kind::none) return entries;
    // The entries follow privacy mode while the menu is open.
    auto privacyOff = followPrivacyOff(shared_state::privacyMode(context_.registry(), args_.id), vd.privacyOff);
    MenuEntries children;
    auto button = [&](const std::string& label, std::function<void()> run, bool dismiss) {
        auto e = std::make_shared<MenuEntryButton>(MenuEntryButton::textLabel(label), run ? dismissThen(run) : std::function<void()>(),
                                                   QMargins(16, 0, 16, 0), dismiss);
        e->enabled = run ? privacyOff : observableBool(false);
        children.push_back(e);
    };
    if (vd.kind == toolbar::VirtualDisplayMenu::Kind::own) {
        children = toggleEntries(vd.displays);
        for (auto& e : children) e->enabled = privacyOff;
    } else {
        auto row = std::make_shared<VirtualDisplayCountEntry>(vd.count, vd.onMinus, vd.onPlus);
        row->enabled = privacyOff;
        children.push_back(row);
    }
    children.push_back(std::make_shared<MenuEntryDivider>());
    button(vd.plugOutAllLabel.toStdString(), vd.plugOutAll, true);
    entries.push_back(std::make_shared<MenuEntrySubMenu>(env_.translate("Virtual display"), std::move(children), QMargins(16, 0, 8, 0)));
    return entries;
}


QCoro::Task<MenuEntries> RemoteToolbar::displayMenu() {
    const std::uint64_t serial = serial_;
    auto ffi = args_.ffi;
    const bool desktop = ffi->connType == ConnType::defaultConn;
    if (!adjustor_) adjustor_ = std::make_unique<ScreenAdjustor>(context_, env_.core, ffi, this, [this] { setFullscreen(false); });
    MenuEntries entries;
    auto append = [&entries](MenuEntries more) {
        for (auto& e : more) entries.push_back(std::move(e));
    };
    const bool adjustable = co_await adjustor_->isWindowCanBeAdjusted();
    if (!toolbarLive(serial)) co_return MenuEntries{};
    if (adjustable) {
        entries.push_back(std::make_shared<MenuEntryButton>(MenuEntryButton::textLabel(env_.translate("Adjust Window")),
                                                            dismissThen([this] { ui_engine::spawn(adjustor_->doAdjustWindow()); }),
                                                            QMargins(16, 0, 16, 0), true));
        entries.push_back(std::make_shared<MenuEntryDivider>());
    }
    auto styles = co_await toolbar::toolbarViewStyle(env_, ffi);
    if (!toolbarLive(serial)) co_return MenuEntries{};
    const std::string style = styles.empty() ? std::string() : styles.front().groupValue;
    // Choosing "custom" from another style keeps the menu open and builds it
    // again, so the custom scale row shows at once.
    for (auto& e : styles) {
        if (e.value != "custom" || style == "custom" || !e.onChanged) continue;
        e.onChanged = [this, serial, chosen = e.onChanged](std::optional<std::string> value) {
            chosen(value);
            if (toolbarLive(serial)) reopenDisplayMenu();
        };
    }
    append(radioEntries(styles, [style](const TRadioMenu& e) { return e.value == "custom" && style != "custom"; }));
    // The custom scale row carries its own divider below it.
    if (style != "custom") entries.push_back(std::make_shared<MenuEntryDivider>());
    if (style == "custom") {
        entries.push_back(std::make_shared<CustomScaleEntry>(env_, ffi));
        entries.push_back(std::make_shared<MenuEntryDivider>());
    }
    // The menu shows the new scroll choice: it is built again under its button.
    std::function<void()> reopen = [this, serial] {
        if (toolbarLive(serial)) reopenDisplayMenu();
    };
    const auto scroll = co_await toolbar::toolbarScrollStyle(env_, ffi, std::move(reopen));
    if (!toolbarLive(serial)) co_return MenuEntries{};
    if (scroll.visible) {
        std::vector<std::string> staysOpen;
        for (std::size_t i = 0; i < scroll.styles.size(); ++i) {
            if (!scroll.closesMenu[i]) staysOpen.push_back(scroll.styles[i].value);
        }
        auto scrollEntries = radioEntries(scroll.styles, [staysOpen](const TRadioMenu& e) {
            return std::find(staysOpen.begin(), staysOpen.end(), e.value) != staysOpen.end();
        });
        for (auto& e : scrollEntries) e->enabled = scroll.overflow;
        append(std::move(scrollEntries));
        if (scroll.edgeThickness) entries.push_back(std::make_shared<ThicknessEntry>(*scroll.edgeThickness, scroll.onThickness));
        entries.push_back(std::make_shared<MenuEntryDivider>());
    }
    auto quality = co_await toolbar::toolbarImageQuality(env_, args_.id, ffi);
    if (!toolbarLive(serial)) co_return MenuEntries{};
    entries.push_back(std::make_shared<MenuEntrySubMenu>(env_.translate("Image Quality"), radioEntries(quality), QMargins(16, 0, 8, 0)));
    auto codecs = co_await toolbar::toolbarCodec(env_, ffi);
    if (!toolbarLive(serial)) co_return MenuEntries{};
    if (!codecs.empty())
        entries.push_back(std::make_shared<MenuEntrySubMenu>(env_.translate("Codec"), radioEntries(codecs), QMargins(16, 0, 8, 0)));
    if (desktop) {
        append(resolutionsMenu());
        append(virtualDisplayMenu());
        auto cursor = co_await toolbar::toolbarCursor(env_, args_.id, ffi);
        if (!toolbarLive(serial)) co_return MenuEntries{};
        if (!cursor.empty()) {
            entries.push_back(std::make_shared<MenuEntryDivider>());
            append(toggleEntries(cursor));
        }
    }
    entries.push_back(std::make_shared<MenuEntryDivider>());
    auto toggles = co_await toolbar::toolbarDisplayToggle(env_, args_.id, ffi);
    if (!toolbarLive(serial)) co_return MenuEntries{};
    append(toggleEntries(toggles));
    const auto privacy = shared_state::privacyMode(context_.registry(), args_.id);
    const bool privacyOn = privacy && !privacy->get().empty();
    if (desktop && (privacyOn || (ffi->ffiModel->pi->privacyModeFeature && ffi->ffiModel->keyboard()))) {
        auto list = toolbar::toolbarPrivacyMode(env_, ffi);
        if (list.size() == 1) {
            append(toggleEntries(list));
        } else if (list.size() > 1) {
            entries.push_back(std::make_shared<MenuEntryDivider>());
            entries.push_back(std::make_shared<MenuEntrySubMenu>(env_.translate("Privacy mode"), toggleEntries(list), QMargins(16, 0, 8, 0)));
        }
    }
    co_return entries;
}

// The open menu is replaced on a later loop turn: the entry whose handler
// asks for it belongs to that menu and is still running.
void RemoteToolbar::reopenDisplayMenu() {
    env_.scheduler.post([this, serial = serial_] {
        if (!toolbarLive(serial)) return;
        auto& navigator = PopupMenuNavigator::of(context_);
        if (navigator.canPop()) navigator.pop();
        if (displayTile_) openMenu(displayTile_, [this] { return displayMenu(); });
    });
}

}  // namespace app::toolbar_widget
