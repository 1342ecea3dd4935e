#include "desktop/pages/connection_tab_page.h"

#include <QPainter>

#include <QUuid>

#include "common/bridge_frame_core.h"
#include "common/plain_text.h"
#include "generated_bridge/kestrova_impl.h"
#include "models/session_services.h"
#include "common/builder_widgets.h"
#include "common/builders.h"
#include "common/common.h"
#include "common/msg_box.h"
#include "common/engine_context.h"
#include "common/widgets/audit_dialogs.h"
#include "common/widgets/session_option_dialogs.h"
#include "desktop/pages/remote_page.h"
#include "desktop/widgets/tabbar/desktop_tab.h"
#include "desktop/widgets/toolbar/toolbar_state.h"
#include "common/window_titles.h"
#include "common/state_global.h"
#include "desktop/widgets/tabbar/desktop_tab_window_actions.h"
#include "desktop/pages/session_environment.h"
#include "common/window_position.h"
#include "utils/session_window_methods.h"
#include <QHBoxLayout>
#include "desktop/widgets/material_mod_popup_menu.h"
#include "desktop/widgets/popup_menu.h"
#include "common/desktop_tab_controller.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "models/peer_info.h"
#include "models/session_state.h"
#include "models/shared_state.h"
#include "ui_engine/task_result.h"
#include "utils/window_machinery.h"

namespace app::connection_tab {

std::string fingerprintLines(const std::string& fingerprint) {
    if (fingerprint.size() <= 40) return fingerprint;
    const std::string head = fingerprint.substr(0, 39);
    const char fortieth = fingerprint[39];
    const std::string rest = fingerprint.substr(40);
    if (fortieth == ' ') return head + "\n" + rest;
    return head + std::string(1, fortieth) + "\n" + rest;
}

std::string securityIconName(const ConnectionType& type) { return type.secure.get() + type.direct.get(); }

std::optional<std::string> tooltip(const ConnectionType& type, const std::string& fingerprint,
                                   const std::function<std::string(const std::string&)>& translate) {
    if (!type.isValid()) return std::nullopt;
    auto tr = [&translate](const std::string& key) { return translate ? translate(key) : key; };
    const bool secure = type.secure.get() == "secure";
    const bool direct = type.direct.get().empty();
    std::string text = common::getConnectionText(secure, direct, type.streamType.get(), tr);
    text += "\n" + tr("Fingerprint") + ":\n";
    text += fingerprint.empty() ? std::string("N/A") : fingerprintLines(fingerprint);
    return text;
}

std::vector<TabMenuEntry> tabMenuEntries(const TabMenuFacts& f) {
    auto granted = [&f](const char* name) {
        auto it = f.permissions.find(name);
        return it == f.permissions.end() || it->second;
    };
    std::vector<TabMenuEntry> entries{TabMenuEntry::toggleToolbar};
    if (f.tabCount > 1) entries.push_back(TabMenuEntry::moveToNewWindow);
    if (!f.viewCamera) {
        if (granted("restart") && (f.platform == "Linux" || f.platform == "Windows" || f.platform == "Mac OS"))
            entries.push_back(TabMenuEntry::restart);
        if (granted("keyboard") && !f.viewOnly) {
            entries.push_back(TabMenuEntry::insertLock);
            if (f.platform == "Linux" || f.sasEnabled) entries.push_back(TabMenuEntry::insertCtrlAltDel);
        }
    }
    entries.push_back(TabMenuEntry::divider);
    entries.push_back(TabMenuEntry::copyFingerprint);
    entries.push_back(TabMenuEntry::close);
    return entries;
}

std::string moveTabArgument(int windowId, const std::string& peerId, const std::string& sessionId, bool viewCamera) {
    return std::to_string(windowId) + "," + peerId + "," + sessionId + (viewCamera ? ",ViewCamera" : ",RemoteDesktop");
}

namespace {

QCoro::Task<> moveTab(EngineContext& context, std::string argument, std::function<void()> cancel) {
    auto alive = context.aliveToken();
    auto& services = WindowMachinery::of(context).services();
    (void)co_await services.transport.invokeMethod(0, "move_tab_to_new_window", argument);
    if (*alive && cancel) cancel();
}

QCoro::Task<> closeTabAfterAudit(EngineContext& context, std::shared_ptr<FFI> ffi, std::string key,
                                 std::function<void()> cancel) {
    auto alive = context.aliveToken();
    const bool cancelled = co_await dialog::showConnEndAuditDialogCloseCanceled(ffi);
    if (!*alive) co_return;
    if (!cancelled) {
        if (auto* tabs = WindowMachinery::of(context).tabs()) tabs->closeBy(key);
    }
    if (cancel) cancel();
}

}  // namespace

QWidget* buildTabMenu(EngineContext& context, DesktopTabController& tabs, const std::string& key,
                      std::function<void()> cancel, QWidget* parent) {
    auto page = std::dynamic_pointer_cast<SessionPageBase>(tabs.pageOf(key));
    if (!page) return nullptr;
    auto ffi = page->ffi();
    // The menu needs the peer's facts.
    if (!ffi->ffiModel->pi->isSet.get()) return nullptr;
    const auto& pi = *ffi->ffiModel->pi;
    TabMenuFacts facts;
    facts.viewCamera = page->sessionKind() == TabPage::SessionKind::viewCamera;
    facts.tabCount = tabs.length();
    facts.permissions = *ffi->ffiModel->permissions;
    facts.platform = pi.platform;
    facts.viewOnly = ffi->ffiModel->viewOnly;
    facts.sasEnabled = pi.sasEnabled;
    const std::string sessionId = ffi->sessionId();
    auto tr = [&context](const std::string& k) { return common::translate(context, k); };

    MenuEntries entries;
    auto button = [&](const std::string& label, std::function<void()> action) {
        entries.push_back(std::make_shared<MenuEntryButton>(MenuEntryButton::textLabel(tr(label)), std::move(action),
                                                            QMargins(8, 0, 5, 0), /*dismissOnClicked=*/true));
    };
    for (TabMenuEntry entry : tabMenuEntries(facts)) {
        switch (entry) {
            case TabMenuEntry::toggleToolbar: {
                auto state = page->toolbarState();
                const bool hidden = state && state->hide.get();
                button(hidden ? "Show Toolbar" : "Hide Toolbar", [state, sessionId, cancel] {
                    if (state) state->switchHide(sessionId);
                    if (cancel) cancel();
                });
                break;
            }
            case TabMenuEntry::moveToNewWindow: {
                const int windowId = context.engineWindowId();
                const std::string argument = moveTabArgument(windowId, key, sessionId, facts.viewCamera);
                button("Move tab to new window", [&context, argument, page, cancel] {
                    page->releaseInputForTabTransfer();
                    ui_engine::spawn(moveTab(context, argument, cancel));
                });
                break;
            }
            case TabMenuEntry::restart:
                button("Restart remote device", [ffi, key, sessionId, cancel] {
                    if (ffi->dialogManager)
                        ui_engine::spawn(dialog::showRestartRemoteDevice(*ffi->ffiModel->pi, key, sessionId, *ffi->dialogManager));
                    if (cancel) cancel();
                });
                break;
            case TabMenuEntry::insertLock: entries.push_back(RemoteMenuEntry::insertLock(context, sessionId, cancel)); break;
            case TabMenuEntry::insertCtrlAltDel:
                entries.push_back(RemoteMenuEntry::insertCtrlAltDel(context, sessionId, cancel));
                break;
            case TabMenuEntry::divider: entries.push_back(std::make_shared<MenuEntryDivider>()); break;
            case TabMenuEntry::copyFingerprint:
                button("Copy Fingerprint", [&context, key, tr, cancel] {
                    auto fp = shared_state::fingerprint(context.registry(), key);
                    common::onCopyFingerprint(fp ? fp->get() : std::string(), context.facilities().clipboard,
                                              [&context](const std::string& t) { common::showToast(context, t); }, tr);
                    if (cancel) cancel();
                });
                break;
            case TabMenuEntry::close:
                button("Close", [&context, ffi, key, cancel] { ui_engine::spawn(closeTabAfterAudit(context, ffi, key, cancel)); });
                break;
        }
    }
    auto menuContext = MenuContext::of(context, parent);
    auto* menu = new PopupMenu(buildMenuItems(entries, menuContext, {}), parent);
    menu->setObjectName("tabMenu:" + QString::fromStdString(key));
    return menu;
}

std::function<void()> closeAfterAudit(EngineContext& context, std::string key) {
    return [&context, key = std::move(key)] {
        ui_engine::spawn([](EngineContext& ctx, std::string k) -> QCoro::Task<> {
            auto shared = ctx.registry().find<DesktopTabController>();
            if (!shared) co_return;
            const auto cancelled = co_await dialog::desktopTryShowTabAuditDialogCloseCancelled(ctx, k, shared);
            if (cancelled) co_return;
            if (auto again = ctx.registry().find<DesktopTabController>()) again->closeBy(k);
        }(context, key));
    };
}

QCoro::Task<std::optional<bool>> closeWindowRule(EngineContext& context, DesktopTabController& tabs) {
    if (tabs.length() == 1) {
        auto shared = context.registry().find<DesktopTabController>();
        const std::string key = tabs.state().tabs.front().key;
        if (shared) {
            const auto cancelled = co_await dialog::desktopTryShowTabAuditDialogCloseCancelled(context, key, shared);
            if (cancelled) co_return false;
        }
    }
    if (tabs.length() <= 1) {
        tabs.clear();
        co_return true;
    }
    std::string option;
    if (FrameCore* core = context.core()) option = core->mainGetLocalOption("enable-confirm-closing-tabs").value_or("");
    bool answer = true;
    if (option != "N") answer = co_await closeConfirmDialog(context);
    if (answer) tabs.clear();
    co_return answer;
}

}  // namespace app::connection_tab

namespace app {

using json = nlohmann::ordered_json;

SessionTabPage::SessionTabPage(EngineContext& context, json params, bool isViewCamera)
    : context_(context), params_(std::move(params)), isViewCamera_(isViewCamera) {
    if (params_.is_object()) {
        if (auto it = params_.find("id"); it != params_.end() && it->is_string()) peerId_ = it->get<std::string>();
        if (auto it = params_.find("display"); it != params_.end() && it->is_number_integer()) display_ = it->get<int>();
        isScreenRectSet_ = common::parseParamScreenRect(params_).has_value();
    }
}

SessionTabPage::~SessionTabPage() {
    *alive_ = false;
    for (auto& off : unsubscribe_) off();
    if (tabController_) {
        tabController_->onTabSelected = nullptr;
        tabController_->onTabRemoved = nullptr;
    }
}

int SessionTabPage::windowId() const {
    auto it = params_.is_object() ? params_.find("windowId") : params_.end();
    if (it != params_.end() && it->is_number_integer()) return it->get<int>();
    return context_.engineWindowId();
}

void SessionTabPage::install() {
    auto& machinery = WindowMachinery::of(context_);
    RemoteCountState::init(context_.registry());
    SessionWindowMethods::Hooks hooks;
    hooks.makeTab = [this, alive = std::weak_ptr<bool>(alive_)](const json& a) {
        auto live = alive.lock();
        return live && *live ? makeTab(a) : TabInfo{};
    };
    hooks.cachedSessionData = [&machinery](const std::string& peerId, bool close) -> std::optional<std::string> {
        auto* tabs = machinery.tabs();
        auto page = tabs ? std::dynamic_pointer_cast<SessionPageBase>(tabs->pageOf(peerId)) : nullptr;
        if (!page) return std::nullopt;
        std::string data = page->ffi()->ffiModel->cachedPeerDataText();
        if (close) {
            // The session moves to another window: this page gives up its input
            // and goes without closing the native session.
            page->releaseInputForTabTransfer();
            page->keepSessionOnDispose();
            tabs->closeBy(peerId);
        }
        return data;
    };
    hooks.remoteWindowCoords = [&machinery]() -> std::optional<std::string> {
        auto* tabs = machinery.tabs();
        if (!tabs || tabs->state().tabs.empty()) return std::nullopt;
        const auto& state = tabs->state();
        const auto& tab = state.tabs[static_cast<std::size_t>(std::clamp(state.selected, 0, tabs->length() - 1))];
        auto page = std::dynamic_pointer_cast<SessionPageBase>(tab.page);
        if (!page) return std::nullopt;
        auto& services = machinery.services();
        auto frame = services.windows.frame(services.ownWindowId);
        if (!frame) {
            services.print("Failed to get frame of window " + std::to_string(services.ownWindowId) + ", it may be hidden");
            return std::nullopt;
        }
        return page->remoteWindowCoords(*frame);
    };
    hooks.rebuild = [&context = context_] { common::reloadCurrentWindow(context); };
    hooks.afterCall = [this, alive = std::weak_ptr<bool>(alive_)] {
        if (auto a = alive.lock(); a && *a) updateRemoteCount();
    };
    DesktopTabController& tabs = machinery.installSessionWindow(params_, std::move(hooks));
    tabController_ = &tabs;
    if (auto shared = context_.registry().find<DesktopTabController>(); shared.get() == &tabs) keepTabs_ = std::move(shared);
    tabs.onTabSelected = [this](const std::string& key) { onTabSelected(key); };
    auto closeEmpty = std::move(tabs.onTabRemoved);
    tabs.onTabRemoved = [this, closeEmpty](int index, const std::string& key) {
        onTabRemoved(key);
        if (closeEmpty) closeEmpty(index, key);
    };
    updateRemoteCount();
    auto listener = tabs.listen([this] { watchDecorations(); });
    unsubscribe_.push_back([&tabs, listener] { tabs.unlisten(listener); });
    watchDecorations();
}

int SessionTabPage::updateRemoteCount() {
    const int count = tabController_ ? tabController_->length() : 0;
    RemoteCountState::set(context_.registry(), count);
    return count;
}

TabInfo SessionTabPage::makeTab(const json& argument) {
    TabInfo tab;
    auto args = parseSessionPageArgs(argument, isViewCamera_);
    if (!args) {
        context_.log("no session tab is added: " + args.error());
        return tab;
    }
    auto& registry = context_.registry();
    connection_type_state::init(registry, args->id);
    tab.key = args->id;
    // A second connect to a peer selects its tab; no second session starts.
    auto tabs = registry.find<DesktopTabController>();
    if (tabs && tabs->indexOfKey(tab.key) >= 0) return tab;
    // The peer ID; the frame shows it through `DesktopTab::tablabelGetter` (alias, host name).
    tab.label = tab.key;
    tab.selectedIcon = "desktop_windows_sharp";
    tab.unselectedIcon = "desktop_windows_outlined";
    tab.onTabCloseButton = connection_tab::closeAfterAudit(context_, tab.key);
    auto sessionServices = sessionServicesOf(context_);
    if (!sessionServices) {
        context_.log("no session can start: the native core is not bound");
        return tab;
    }
    auto toolbarState = std::make_shared<ToolbarState>(sessionServices->core);
    if (isViewCamera_) {
        tab.page = ViewCameraPage::create(context_, std::move(sessionServices), std::move(*args), std::move(toolbarState));
    } else {
        tab.page = RemotePage::create(context_, std::move(sessionServices), std::move(*args), std::move(toolbarState));
    }
    return tab;
}

std::optional<TabDecoration> SessionTabPage::decorationOf(const std::string& key) const {
    auto& registry = context_.registry();
    TabDecoration d;
    if (auto unread = shared_state::unreadChatCount(registry, key)) d.unreadCount = unread->get();
    auto type = connection_type_state::find(registry, key);
    if (type && type->isValid()) {
        d.securityIcon = QString::fromStdString(":/assets/" + connection_tab::securityIconName(*type) + ".svg");
        auto fp = shared_state::fingerprint(registry, key);
        auto text = connection_tab::tooltip(*type, fp ? fp->get() : std::string(),
                                            [this](const std::string& k) { return common::translate(context_, k); });
        if (text) d.tooltip = QString::fromStdString(*text);
    }
    return d;
}

void SessionTabPage::watchDecorations() {
    // Drop the old watches but the tab list's own (the first one).
    while (unsubscribe_.size() > 1) {
        unsubscribe_.back()();
        unsubscribe_.pop_back();
    }
    auto& registry = context_.registry();
    auto refresh = [this, alive = std::weak_ptr<bool>(alive_), pending = std::make_shared<bool>(false)] {
        if (*pending) return;
        *pending = true;
        context_.scheduler().post([this, alive, pending] {
            *pending = false;
            auto a = alive.lock();
            if (!a || !*a) return;
            if (auto* frame = qobject_cast<DesktopTab*>(frame_.data())) frame->refreshTabs();
        });
    };
    auto watch = [this](auto holder, auto fn) {
        if (!holder) return;
        auto id = holder->listen(fn);
        unsubscribe_.push_back([holder, id] { holder->unlisten(id); });
    };
    for (const auto& tab : tabController_->state().tabs) {
        if (auto type = connection_type_state::find(registry, tab.key)) {
            auto keep = type;
            watch(std::shared_ptr<ui_engine::Observable<std::string>>(keep, &keep->secure), refresh);
            watch(std::shared_ptr<ui_engine::Observable<std::string>>(keep, &keep->direct), refresh);
            watch(std::shared_ptr<ui_engine::Observable<std::string>>(keep, &keep->streamType), refresh);
        }
        watch(shared_state::fingerprint(registry, tab.key), refresh);
        watch(shared_state::unreadChatCount(registry, tab.key), refresh);
    }
}

void SessionTabPage::onTabSelected(const std::string& key) {
    auto& services = WindowMachinery::of(context_).services();
    auto page = std::dynamic_pointer_cast<SessionPageBase>(tabController_->pageOf(key));
    if (page) {
        if (auto* impl = bridgeOf(context_.core())) {
            const QUuid uuid = QUuid::fromString(QString::fromStdString(page->sessionId()));
            ui_engine::spawn([](QCoro::Task<bridge::Result<void>> t) -> QCoro::Task<> { (void)co_await std::move(t); }(
                impl->setCurSessionId(uuid)));
        }
    }
    const WindowType type = isViewCamera_ ? WindowType::ViewCamera : WindowType::RemoteDesktop;
    ui_engine::spawn(services.windows.setTitle(services.ownWindowId, common::getWindowNameWithId(services.core, key, type, services.log)));
    if (auto unread = shared_state::unreadChatCount(context_.registry(), key)) unread->set(0);
}

void SessionTabPage::onTabRemoved(const std::string& key) {
    connection_type_state::remove(context_.registry(), key);
    if (!isViewCamera_) {
        auto& map = context_.stateGlobal().relativeMouseMode;
        auto value = map.get();
        if (value.erase(key) > 0) map.set(value);
    }
    updateRemoteCount();
}

QCoro::Task<std::optional<bool>> SessionTabPage::handleWindowCloseButton() {
    return connection_tab::closeWindowRule(context_, *tabController_);
}

QWidget* SessionTabPage::build(QWidget* parent) {
    DesktopTab::Options options;
    options.fallbackPage = new QWidget();
    options.fallbackPage->setObjectName(isViewCamera_ ? "emptyViewCameraPage" : "emptyRemotePage");
    options.onWindowCloseButton = [this] { return handleWindowCloseButton(); };
    options.selectedBorderColor = QColor::fromRgba(0xFF0071FF);
    DesktopTabController& tabs = *tabController_;
    EngineContext& context = context_;
    options.tabMenuBuilder = [&context, &tabs](const std::string& key, std::function<void()> cancel, QWidget* menuParent) {
        return connection_tab::buildTabMenu(context, tabs, key, std::move(cancel), menuParent);
    };
    // The menu needs the peer's facts: no pop-up before they arrived.
    options.tabMenuEnabled = [&tabs](const std::string& key) {
        auto page = std::dynamic_pointer_cast<SessionPageBase>(tabs.pageOf(key));
        return page && page->ffi()->ffiModel->pi->isSet.get();
    };
    options.tabDecoration = [this](const std::string& key) { return decorationOf(key); };
    options.labelGetter = DesktopTab::sessionLabelGetter(context);
    if (isViewCamera_) {
        options.tail = makeAddButton(context, nullptr);
    } else {
        auto* tail = new QWidget();
        tail->setObjectName("remoteTabTail");
        auto* row = new QHBoxLayout(tail);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        row->addWidget(new RelativeMouseModeHint(context, tabs, tail));
        row->addWidget(makeAddButton(context, tail));
        options.tail = tail;
    }
    auto* frame = new DesktopTab(context, tabs, std::move(options), parent);
    frame_ = frame;
    return frame;
}

ConnectionTabPage::ConnectionTabPage(EngineContext& context, json params)
    : SessionTabPage(context, std::move(params), /*isViewCamera=*/false) {
    install();
}

ViewCameraTabPage::ViewCameraTabPage(EngineContext& context, json params)
    : SessionTabPage(context, std::move(params), /*isViewCamera=*/true) {
    install();
}

namespace {

// A mouse drawn in one colour, 14 by 14: its body and its wheel.
class MouseGlyph final : public QWidget {
public:
    MouseGlyph(QColor colour, QWidget* parent) : QWidget(parent), colour_(colour) { setFixedSize(14, 14); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(colour_, 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(3.2, 1.2, 7.6, 11.6), 3.8, 3.8);
        p.drawLine(QPointF(7, 3.4), QPointF(7, 5.8));
    }

private:
    QColor colour_;
};

}  // namespace

RelativeMouseModeHint::RelativeMouseModeHint(EngineContext& context, DesktopTabController& tabs, QWidget* parent)
    : QWidget(parent), context_(context), tabs_(tabs) {
    setObjectName("relativeMouseModeHint");
    if (auto shared = context_.registry().find<DesktopTabController>(); shared.get() == &tabs) keepTabs_ = std::move(shared);
    // Padding 8 by 4 inside the badge, 8 to its right.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8 + 8, 4);
    row->setSpacing(4);
    auto* icon = new MouseGlyph(QColor::fromRgba(kOrange700), this);
    icon->setObjectName("relativeMouseIcon");
    row->addWidget(icon, 0, Qt::AlignVCenter);
    text_ = common::plainLabel(QString::fromStdString(common::translate(context_, "rel-mouse-exit-{Cmd+G}-tip")), this);
    QFont f = text_->font();
    f.setPixelSize(11);
    text_->setFont(f);
    text_->setStyleSheet(QString("color: %1;").arg(QColor::fromRgba(kOrange700).name()));
    row->addWidget(text_, 0, Qt::AlignVCenter);
    tabListener_ = tabs_.listen([this] { refresh(); });
    modeListener_ = context_.stateGlobal().relativeMouseMode.listen([this] { refresh(); });
    refresh();
}

RelativeMouseModeHint::~RelativeMouseModeHint() {
    tabs_.unlisten(tabListener_);
    context_.stateGlobal().relativeMouseMode.unlisten(modeListener_);
}

bool RelativeMouseModeHint::shownFor(const DesktopTabState& tabs, const std::map<std::string, bool>& relativeMouseMode) {
    if (tabs.selected < 0 || tabs.selected >= static_cast<int>(tabs.tabs.size())) return false;
    auto it = relativeMouseMode.find(tabs.tabs[static_cast<std::size_t>(tabs.selected)].key);
    return it != relativeMouseMode.end() && it->second;
}

void RelativeMouseModeHint::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = QColor::fromRgba(kOrange);
    fill.setAlphaF(0.2);
    QColor border = QColor::fromRgba(kOrange);
    border.setAlphaF(0.5);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -8.5, -0.5), 4, 4);
}

void RelativeMouseModeHint::refresh() { setVisible(shownFor(tabs_.state(), context_.stateGlobal().relativeMouseMode.get())); }

}  // namespace app
