#include "desktop/pages/terminal_window.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

#include "common/bridge_frame_core.h"
#include "common/common.h"
#include "common/engine_context.h"
#include "common/frame_core.h"
#include "common/msg_box.h"
#include "common/option_helpers.h"
#include "common/plain_text.h"
#include "common/widgets/audit_dialogs.h"
#include "common/window_titles.h"
#include "desktop/pages/session_environment.h"
#include "desktop/pages/terminal_page.h"
#include "desktop/pages/terminal_tab_page.h"
#include "desktop/widgets/material_mod_popup_menu.h"
#include "desktop/widgets/popup_menu.h"
#include "desktop/widgets/tabbar/tabbar_glyphs.h"
#include "desktop/widgets/tabbar/desktop_tab.h"
#include "desktop/widgets/tabbar/desktop_tab_window_actions.h"
#include "generated_bridge/kestrova_impl.h"
#include "models/bridge_terminal_core.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "models/session_services.h"
#include "models/terminal_clipboard_writer.h"
#include "models/terminal_connection_manager.h"
#include "models/terminal_model.h"
#include "ui_engine/platform_facilities.h"
#include "ui_engine/task_result.h"
#include "utils/window_machinery.h"

namespace app {
namespace {

using json = nlohmann::ordered_json;

// The terminal side of an engine: the bridge's terminal calls, the services
// the terminal models reach through their session, and the shared sessions.
struct TerminalEnvironment {
    std::unique_ptr<TerminalCore> core;
    std::unique_ptr<TerminalServices> services;
    std::unique_ptr<TerminalConnectionManager> manager;
    std::shared_ptr<SessionServices> sessionServices;
};

class NullTerminalCore final : public TerminalCore {
    QCoro::Task<Done> fail() { co_return std::unexpected(std::string("the native core is not bound")); }

public:
    QCoro::Task<Done> sessionOpenTerminal(std::string, int, int, int) override { return fail(); }
    QCoro::Task<Done> sessionResizeTerminal(std::string, int, int, int) override { return fail(); }
    QCoro::Task<Done> sessionSendTerminalInput(std::string, int, std::string) override { return fail(); }
    QCoro::Task<Done> sessionCloseTerminal(std::string, int) override { return fail(); }
    QCoro::Task<Done> sessionAddPortForward(std::string, int, std::string, int) override { return fail(); }
    QCoro::Task<Done> sessionRemovePortForward(std::string, int) override { return fail(); }
    QCoro::Task<Done> sessionNewRdp(std::string) override { return fail(); }
};

std::shared_ptr<TerminalEnvironment> terminalEnvironmentOf(EngineContext& context) {
    if (auto env = context.registry().find<TerminalEnvironment>()) return env;
    auto env = std::make_shared<TerminalEnvironment>();
    env->core = makeBridgeTerminalCore(context);
    if (!env->core) env->core = std::make_unique<NullTerminalCore>();
    auto alive = context.aliveToken();
    env->services = std::unique_ptr<TerminalServices>(new TerminalServices{
        *env->core, context.facilities().clipboard,
        [&context, alive](std::function<void()> fn) {
            // The next frame: a turn of the loop later, once layout ran.
            if (*alive) context.scheduler().call_after(std::chrono::milliseconds(16), std::move(fn));
        },
        context.values().windowId,
        [&context, alive](int windowId, std::string method, json argument) {
            if (!*alive) return;
            ui_engine::spawn(context.facilities().windows.invoke_method(context.engineWindowId(), windowId,
                                                                        std::move(method), std::move(argument)));
        }});
    env->sessionServices = sessionServicesOf(context);
    if (env->sessionServices) env->sessionServices->terminal = env->services.get();
    env->manager = std::make_unique<TerminalConnectionManager>(env->sessionServices);
    context.registry().put<TerminalEnvironment>(env, {}, /*permanent=*/true);
    return env;
}

// Two overlapping sheets: the content-copy mark of the notice.
QPixmap copyIcon() {
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xE6, 0xE6, 0xE6), 1.5));
    p.drawRoundedRect(QRectF(2.5, 2.5, 9, 11), 1.5, 1.5);
    p.setBrush(QColor(0x2B, 0x2D, 0x31));
    p.drawRoundedRect(QRectF(6.5, 5.5, 9, 11), 1.5, 1.5);
    return pixmap;
}

// The notice at the top of the window: the tip and two buttons.
class ClipboardNoticeBanner final : public QWidget {
public:
    ClipboardNoticeBanner(EngineContext& context, TerminalTabPage& page, const TerminalNoticeRequest& request, QWidget* parent)
        : QWidget(parent), page_(page), pageAlive_(page.aliveToken()) {
        setObjectName("terminalClipboardNotice");
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet("#terminalClipboardNotice { background: #2B2D31; border: 1px solid #4A4D55; border-radius: 6px; }"
                      "QLabel { color: #E6E6E6; } QPushButton { color: #8AB4F8; background: transparent; border: none;"
                      " padding: 4px 10px; } QPushButton:disabled { color: #6B6F78; }");
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 6, 8, 6);
        row->setSpacing(8);
        auto* icon = common::plainLabel(this);
        icon->setPixmap(copyIcon());
        row->addWidget(icon);
        auto* tip = common::plainLabel(QString::fromStdString(common::translate(context, "terminal-clipboard-write-tip")), this);
        tip->setObjectName("tip");
        tip->setWordWrap(true);
        row->addWidget(tip, 1);
        const bool asks = request.asksPermission;
        negative_ = new QPushButton(QString::fromStdString(common::translate(context, asks ? "Decline" : "Dismiss")), this);
        positive_ = new QPushButton(QString::fromStdString(common::translate(context, asks ? "Enable" : "Copy to clipboard")), this);
        negative_->setObjectName("negative");
        positive_->setObjectName("positive");
        // Typing stays with the terminal while the notice is open.
        negative_->setFocusPolicy(Qt::NoFocus);
        positive_->setFocusPolicy(Qt::NoFocus);
        row->addWidget(negative_);
        row->addWidget(positive_);
        connect(negative_, &QPushButton::clicked, this, [this] {
            if (listening_.active()) ui_engine::spawn(page_.negativeAction());
        });
        connect(positive_, &QPushButton::clicked, this, [this] {
            if (listening_.active()) ui_engine::spawn(page_.positiveAction());
        });
        listening_ = page_.notice().subscribe([self = QPointer<ClipboardNoticeBanner>(this)] {
            if (self) self->refresh();
        });
        refresh();
    }
    // A banner that goes without the page's close (a rebuild deletes it with
    // the old screen) tells the page, or no notice would open again; a page
    // that went first (the process ends) is not reached.
    ~ClipboardNoticeBanner() override {
        if (!listening_.active()) return;
        listening_.reset();
        if (auto alive = pageAlive_.lock(); alive && *alive) page_.noticeClosed();
    }
    // The page closes the notice before it goes, and the banner itself may go
    // later (deleteLater, or with its window in a teardown): from then on it
    // touches the page no more.
    void detach() {
        listening_.reset();
        negative_->setEnabled(false);
        positive_->setEnabled(false);
        hide();
    }
    void refresh() {
        if (!listening_.active()) return;
        const bool on = page_.notice().actionsEnabled();
        negative_->setEnabled(on);
        positive_->setEnabled(on);
    }
    void place() {
        if (!parentWidget()) return;
        const int w = std::min(640, parentWidget()->width() - 24);
        resize(w, sizeHint().height());
        move((parentWidget()->width() - w) / 2, DesktopTab::kBarHeight + 8);
    }

private:
    TerminalTabPage& page_;
    std::weak_ptr<bool> pageAlive_;
    QPushButton* negative_ = nullptr;
    QPushButton* positive_ = nullptr;
    ui_engine::Subscription listening_;
};

class EngineTerminalHost final : public TerminalWindowHost {
public:
    EngineTerminalHost(EngineContext& context, std::shared_ptr<TerminalEnvironment> env)
        : context_(context), env_(std::move(env)), alive_(context.aliveToken()) {}

    TerminalTabPage* tabPage = nullptr;
    std::shared_ptr<DesktopTabController> tabs;
    QPointer<QWidget> noticeHost;

    void log(const std::string& line) override { context_.log(line); }
    void windowOnTop() override {
        auto& m = WindowMachinery::of(context_);
        ui_engine::spawn(app::windowOnTop(m.services(), m.manager(), context_.engineWindowId()));
    }
    void closeWindow() override {
        auto& windows = context_.facilities().windows;
        if (!windows.window(ui_engine::MultiWindowEngine::kMainWindowId)) {
            // A window started on its own has no main window to go back to.
            if (context_.facilities().endEngine) context_.facilities().endEngine(context_, 0);
            return;
        }
        ui_engine::spawn(WindowMachinery::of(context_).closeSessionWindow());
    }
    void setTitleFor(const std::string& key) override {
        auto& m = WindowMachinery::of(context_);
        std::string title = common::getWindowNameWithId(m.services().core, key, WindowType::Terminal,
                                                        [this](const std::string& l) { context_.log(l); });
        ui_engine::spawn(m.services().windows.setTitle(context_.engineWindowId(), std::move(title)));
    }
    void reloadWindow() override { common::reloadCurrentWindow(context_); }
    std::string peerAlias(const std::string& peerId) override {
        FrameCore* core = context_.core();
        return core ? core->mainGetPeerOptionSync(peerId, "alias").value_or("") : std::string();
    }
    std::shared_ptr<TabPage> makePage(const TerminalTabArgs& args, int terminalId, const std::string& tabKey,
                                      std::function<void(const std::string&)> blocked,
                                      std::function<void(const std::string&)> succeeded) override {
        if (!env_->sessionServices) {
            context_.log("no terminal can start: the native core is not bound");
            return nullptr;
        }
        EngineContext& context = context_;
        TerminalPageDeps deps{*env_->manager, context_.scheduler(), context_.facilities().clipboard, tabs,
                              env_->services->afterNextFrame, [&context](const std::string& l) { context.log(l); },
                              [&context](FFI& ffi) {
                                  ffi.sessionDialogs().dismissAll();
                                  common::closeConnection(context.registry(), std::nullopt,
                                                          [&context](const std::string& l) { context.log(l); });
                              }};
        return std::make_shared<TerminalPage>(std::move(deps), args, terminalId, tabKey, std::move(blocked),
                                              std::move(succeeded));
    }
    std::optional<TerminalTabArgs> pageArgs(const TabPage& page) override {
        auto* terminal = dynamic_cast<const TerminalPage*>(&page);
        if (!terminal) return std::nullopt;
        return terminal->args();
    }
    QCoro::Task<bool> auditCloseCancelled(std::string key) override {
        co_return co_await dialog::desktopTryShowTabAuditDialogCloseCancelled(context_, std::move(key), tabs);
    }
    QCoro::Task<bool> confirmCloseTabs() override { co_return co_await closeConfirmDialog(context_); }
    std::string localOption(const std::string& key) override {
        FrameCore* core = context_.core();
        return core ? core->mainGetLocalOption(key).value_or("") : std::string();
    }
    QCoro::Task<std::optional<std::string>> setLocalOption(std::string key, std::string value) override {
        FrameCore* core = context_.core();
        if (!core) co_return std::string("the native core is not bound");
        auto done = co_await core->mainSetLocalOption(std::move(key), std::move(value));
        if (!done) co_return done.error();
        co_return std::nullopt;
    }
    std::shared_ptr<FFI> session(const std::string& peer) { return env_->manager->getExistingConnection(peer); }
    bool hasSession(const std::string& peer) override { return session(peer) != nullptr; }
    bool sessionToggle(const std::string& peer, const std::string& option) override {
        auto ffi = session(peer);
        return ffi && ffi->hasServices() && ffi->services().core.sessionGetToggleOptionSync(ffi->sessionId(), option);
    }
    void toggleSessionOption(const std::string& peer, const std::string& option) override {
        auto ffi = session(peer);
        auto* impl = bridgeOf(context_.core());
        if (!ffi || !impl) return;
        ui_engine::spawn([](bridge::KestrovaImpl* i, QUuid id, std::string o) -> QCoro::Task<> {
            (void)co_await i->sessionToggleOption(id, o);
        }(impl, QUuid::fromString(QString::fromStdString(ffi->sessionId())), option));
    }
    bool sessionHasTerminal(const std::string& peer, int id) override {
        auto ffi = session(peer);
        return ffi && ffi->terminalModels.count(id) != 0;
    }
    bool sessionAllowsClipboard(const std::string& peer) override {
        auto ffi = session(peer);
        if (!ffi || !ffi->ffiModel || !ffi->ffiModel->permissions) return true;
        auto it = ffi->ffiModel->permissions->find("clipboard");
        return it == ffi->ffiModel->permissions->end() || it->second;
    }
    QCoro::Task<> closeTerminal(std::string peer, int id) override {
        auto ffi = session(peer);
        if (!ffi) co_return;
        auto it = ffi->terminalModels.find(id);
        if (it == ffi->terminalModels.end()) co_return;
        auto model = it->second;
        co_await model->closeTerminal();
    }
    void clearToasts() override { common::clearToasts(context_); }
    bool canConfigureClipboardPermission() override {
        FrameCore* core = context_.core();
        if (!core) return false;
        if (core->isDisableSettings().value_or(false)) return false;
        return !core->mainIsOptionFixed("allow-terminal-clipboard-write").value_or(false);
    }
    std::function<void()> showNotice(const TerminalNoticeRequest& request) override {
        if (!noticeHost || !tabPage) return nullptr;
        auto* banner = new ClipboardNoticeBanner(context_, *tabPage, request, noticeHost);
        banner->place();
        banner->show();
        banner->raise();
        QPointer<ClipboardNoticeBanner> weak(banner);
        TerminalTabPage* p = tabPage;
        return [weak, p] {
            if (weak) {
                weak->detach();
                weak->deleteLater();
            }
            p->noticeClosed();
        };
    }
    QCoro::Task<bool> completeClipboardWrite(bool canWrite, std::string text,
                                             std::function<QCoro::Task<>()> onWritten) override {
        const bool done = co_await completeTerminalClipboardWrite(context_.facilities().clipboard, canWrite,
                                                                  std::move(text), std::move(onWritten));
        co_return done;
    }

private:
    EngineContext& context_;
    std::shared_ptr<TerminalEnvironment> env_;
    std::shared_ptr<const bool> alive_;
};

// The window's state: the host and the tab logic, kept for the engine's life.
struct TerminalWindowState {
    std::unique_ptr<EngineTerminalHost> host;
    std::unique_ptr<TerminalTabPage> page;
};

// Sees every key of the window before the focused view.
class TerminalKeyFilter final : public QObject {
public:
    TerminalKeyFilter(TerminalTabPage& page, QWidget* root) : QObject(root), page_(page), root_(root) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || !root_ || w->window() != root_->window()) return false;
        auto* k = static_cast<QKeyEvent*>(event);
        TerminalWindowKey key;
        key.key = k->key();
        key.down = true;
        key.command = (k->modifiers() & Qt::MetaModifier) != 0;
        key.alt = (k->modifiers() & Qt::AltModifier) != 0;
        key.shift = (k->modifiers() & Qt::ShiftModifier) != 0;
        key.ctrl = (k->modifiers() & Qt::ControlModifier) != 0;
        if (event->type() == QEvent::ShortcutOverride) {
            // Answered once, on the key press itself.
            return false;
        }
        return page_.handleKeyEvent(key);
    }

private:
    TerminalTabPage& page_;
    QPointer<QWidget> root_;
};

// Keeps the notice at the top when the window changes size.
class NoticePlacer final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            // The banner has no meta-object of its own, so a typed findChildren
            // would take every child widget (the tabs too) for one.
            for (auto* child : watched->children())
                if (auto* banner = dynamic_cast<ClipboardNoticeBanner*>(child)) banner->place();
        }
        return false;
    }
};

}  // namespace

TerminalCore& terminalCoreOf(EngineContext& context) { return *terminalEnvironmentOf(context)->core; }

TerminalTabPage& installTerminalWindow(EngineContext& context, const json& argument) {
    auto env = terminalEnvironmentOf(context);
    auto& machinery = WindowMachinery::of(context);
    // The machinery keeps the tabs, the registry entry and the window's hide
    // on close; the tabs and methods themselves are the terminal window's.
    DesktopTabController& tabs = machinery.installSessionWindow(json::object(), SessionWindowMethods::Hooks{});
    auto shared = context.registry().find<DesktopTabController>();
    auto state = std::make_shared<TerminalWindowState>();
    state->host = std::make_unique<EngineTerminalHost>(context, env);
    state->host->tabs = shared ? shared : std::shared_ptr<DesktopTabController>(&tabs, [](DesktopTabController*) {});
    context.registry().put<TerminalWindowState>(state, {}, /*permanent=*/true);
    state->page = std::make_unique<TerminalTabPage>(*state->host, context.scheduler(), state->host->tabs, argument);
    state->host->tabPage = state->page.get();
    TerminalTabPage* page = state->page.get();
    context.facilities().windows.set_method_handler(context.engineWindowId(), [page](ui_engine::MethodCall call) {
        return page->handleMethod(call.method, call.arguments, call.from_window_id);
    });
    return *page;
}

QWidget* makeDesktopTerminalScreen(EngineContext& context, TerminalTabPage& page, QWidget* parent) {
    auto state = context.registry().find<TerminalWindowState>();
    auto* root = new QWidget(parent);
    root->setObjectName("desktopTerminalScreen");
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    DesktopTab::Options options;
    options.onWindowCloseButton = [&page] {
        return [](TerminalTabPage& p) -> QCoro::Task<std::optional<bool>> {
            co_return co_await p.handleWindowCloseButton();
        }(page);
    };
    options.selectedBorderColor = QColor::fromRgba(0xFF0071FF);
    options.labelGetter = DesktopTab::sessionLabelGetter(context);
    options.tabMenuBuilder = [&context, &page](const std::string& key, std::function<void()> cancel, QWidget* menuParent) -> QWidget* {
        auto peer = parseTerminalTabKey(key);
        if (!peer) return nullptr;
        MenuEntries entries;
        entries.push_back(std::make_shared<MenuEntryButton>(
            MenuEntryButton::textLabel(common::translate(context, "New tab")),
            [&page, key, cancel] {
                page.newTabFromMenu(key);
                if (cancel) cancel();
            },
            QMargins(8, 0, 5, 0), /*dismissOnClicked=*/true));
        entries.push_back(std::make_shared<MenuEntryDivider>());
        entries.push_back(std::make_shared<MenuEntrySwitch>(
            [&page, key] { return [](bool on) -> QCoro::Task<bool> { co_return on; }(page.keepSessionsSwitch(key)); },
            [&page, key](bool) {
                page.toggleKeepSessions(key);
                return []() -> QCoro::Task<> { co_return; }();
            },
            common::translate(context, "Keep terminal sessions on disconnect"), /*dismissOnClicked=*/false, ObservableBool{},
            // The same insets as "New tab": the label does not touch the menu's edge.
            QMargins(8, 0, 5, 0)));
        auto menuContext = MenuContext::of(context, menuParent);
        auto* menu = new PopupMenu(buildMenuItems(entries, menuContext, {}), menuParent);
        menu->setObjectName("tabMenu:" + QString::fromStdString(key));
        return menu;
    };
    auto* add = new ActionIcon(context, "New tab", static_cast<int>(TabbarGlyph::add),
                               [&page] { page.addNewTerminalForCurrentPeer(); }, false, 12, 27, nullptr);
    add->setObjectName("newTerminalTab");
    options.tail = add;
    auto* frame = new DesktopTab(context, page.tabs(), std::move(options), root);
    layout->addWidget(frame);

    if (state) state->host->noticeHost = root;
    root->installEventFilter(new NoticePlacer(root));
    qApp->installEventFilter(new TerminalKeyFilter(page, root));
    return root;
}

}  // namespace app
