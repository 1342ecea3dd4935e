/*
 * Runs one file transfer session as a tab: a local pane, a remote pane and the job list over a
 * shared file model. The page starts the session in its constructor, registers it and holds a
 * wakelock; its destructor hands session and model to a task that closes them after the page is
 * gone. Widgets, timers and tasks can outlive the page, so callbacks check a shared alive flag or
 * a weak pointer first. The free functions open such a tab, send dropped files and decide whether
 * a tab or the whole window may close, asking the user where needed.
 */
#include "desktop/pages/file_manager_page.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QPainterPath>
#include <QScrollArea>
#include <QString>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>

#include "common/bridge_frame_core.h"
#include "common/builders.h"
#include "common/common.h"
#include "utils/connect.h"
#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "common/msg_box.h"
#include "common/plain_text.h"
#include "common/state_global.h"
#include "common/theme.h"
#include "common/widgets/audit_dialogs.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/theme_style.h"
#include "desktop/pages/file_manager_view.h"
#include "desktop/pages/session_environment.h"
#include "desktop/widgets/file_list.h"
#include "desktop/widgets/file_list_logic.h"
#include "desktop/widgets/shared_controls.h"
#include "desktop/widgets/tabbar/desktop_tab_window_actions.h"
#include "generated_bridge/kestrova_impl.h"
#include "models/ffi_model.h"
#include "models/file_model.h"
#include "models/model.h"
#include "models/session_services.h"
#include "ui_engine/task_result.h"

namespace app {

std::string enumText(ListSearchAction value) {
    return value == ListSearchAction::search ? "ListSearchAction.search" : "ListSearchAction.next";
}

TimeoutStringBuffer::TimeoutStringBuffer(const ui_engine::Scheduler& clock) : clock_(clock), last_(clock.now()) {}

// Type-to-search: after a pause "a" starts a new search, and a second "a" soon after asks for the
// next match, since it equals the whole buffer. A "b" instead makes the buffer "ab" and searches
// again. Text is compared in lower case, so "A" counts as "a".
ListSearchAction TimeoutStringBuffer::input(const std::string& text) {
    const std::string lower = QString::fromStdString(text).toLower().toStdString();
    const auto now = clock_.now();
    const bool timedOut = now - last_ > kTimeout;
    // The pause is measured from the last key and not from the start of the word, so slow steady
    // typing keeps adding to the buffer.
    last_ = now;
    if (timedOut) {
        buffer_ = lower;
        return ListSearchAction::search;
    }
    if (lower == buffer_) return ListSearchAction::next;
    buffer_ += lower;
    return ListSearchAction::search;
}

namespace {

// A missing key and a value of another type both give an empty string, so a caller that must tell
// them apart has to look at the parameter itself.
std::string text(const nlohmann::ordered_json& a, const char* key) {
    auto it = a.find(key);
    return it != a.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Nothing means the parameter was absent or no boolean, which stays distinct from an explicit
// false.
std::optional<bool> flag(const nlohmann::ordered_json& a, const char* key) {
    auto it = a.find(key);
    if (it == a.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Hands the dropped local paths of a pane to the page.
class DropFilter final : public QObject {
public:
    DropFilter(QObject* parent, std::function<void(std::vector<std::string>)> onDrop)
        : QObject(parent), onDrop_(std::move(onDrop)) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove) {
            // Enter and move events derive from the drop event in Qt, so this cast holds for both.
            auto* d = static_cast<QDropEvent*>(e);
            if (d->mimeData() && d->mimeData()->hasUrls()) d->acceptProposedAction();
            // Returning true keeps the event from the pane even when the drag carries no URLs; it
            // is then just not accepted.
            return true;
        }
        if (e->type() == QEvent::Drop) {
            auto* d = static_cast<QDropEvent*>(e);
            std::vector<std::string> paths;
            if (d->mimeData()) {
                for (const QUrl& u : d->mimeData()->urls()) {
                    // URLs that are not local files are skipped, so the handler can receive fewer
                    // paths than were dropped, or none.
                    if (u.isLocalFile()) paths.push_back(u.toLocalFile().toStdString());
                }
            }
            d->acceptProposedAction();
            onDrop_(std::move(paths));
            return true;
        }
        return false;
    }

private:
    std::function<void(std::vector<std::string>)> onDrop_;
};

// Which platform a side of the session runs, as the core tells it ("" when it cannot).
QCoro::Task<std::string> sessionPlatform(EngineContext& context, std::weak_ptr<FFI> ffi, bool isRemote,
                                         std::shared_ptr<bool> alive) {
    auto f = ffi.lock();
    bridge::KestrovaImpl* impl = f ? bridgeOf(context.core()) : nullptr;
    if (!impl) co_return std::string();
    // The id is read while the session is held, and the hold is given up before the wait, so an
    // answer that takes long does not keep a closed session in memory.
    const QUuid id = QUuid::fromString(QString::fromStdString(f->sessionId()));
    f.reset();
    auto answer = co_await impl->sessionGetPlatform(id, isRemote);
    // The page may have gone during the wait; its destructor sets this flag to false. A late
    // answer then counts as no answer.
    if (!*alive || !answer) co_return std::string();
    co_return std::move(*answer);
}

}  // namespace

FileManagerPage::Args FileManagerPage::argsFrom(const nlohmann::ordered_json& params, DesktopTabController* tabs) {
    Args a;
    a.id = text(params, "id");
    // The field is assigned only when a string was given, so an absent password keeps its default
    // and is not replaced by an empty text. The token below is treated the same way.
    if (params.contains("password") && params["password"].is_string()) a.password = text(params, "password");
    a.isSharedPassword = flag(params, "isSharedPassword");
    a.loginMethod = text(params, "loginMethod");
    a.forceRelay = flag(params, "forceRelay");
    if (params.contains("connToken") && params["connToken"].is_string()) a.connToken = text(params, "connToken");
    a.tabController = tabs;
    // The tab key is the peer id, which is why a peer has at most one tab per window:
    // makeFileTransferTab looks for this key first.
    a.key = a.id;
    return a;
}

FileManagerPage::FileManagerPage(EngineContext& context, std::shared_ptr<SessionServices> services, Args args)
    : context_(context), args_(std::move(args)) {
    ffi_ = FFI::create(std::move(services));
    SessionStart start;
    start.password = args_.password;
    start.loginMethod = args_.loginMethod;
    start.forceRelay = args_.forceRelay.value_or(false);
    start.isSharedPassword = args_.isSharedPassword.value_or(false);
    start.connToken = args_.connToken;
    start.isFileTransfer = true;
    // The start options must be complete here, as they are moved into the session.
    ffi_->start(args_.id, std::move(start));
    ffi_->ffiModel->updateEventListener(context_.platformFFI(), ffi_->sessionId(), args_.id);
    model_ = ffi_->fileModel;

    // The page's own overlay carries the session's dialogs.
    (void)ffi_->sessionDialogs();
    widget_ = new QWidget();
    widget_->setObjectName("fileManagerPage");
    widget_->setAutoFillBackground(true);

    auto& registry = context_.registry();
    registry.put<FFI>(ffi_, "ft_" + args_.id);
    // The registry entry is named after the peer, but the wakelock after the session. A closing
    // session and a new one to the same peer thus do not switch off each other's wakelock.
    wakelockKey_ = "ft_" + ffi_->sessionId();
    context_.wakelock().enable(wakelockKey_);
    context_.log("File manager page init success with id " + args_.id);
    if (ffi_->dialogManager) ffi_->dialogManager->setOverlayState(OverlayKeyState(widget_));
    // The connecting box goes up now, before any event of the session can
    // run: shown after the first frame it could come after the peer's
    // information, which closes it, and then stay up for good.
    ffi_->sessionDialogs().showLoading("Connecting...",
                                       [&reg = context_.registry(), id = args_.id] { common::closeConnection(reg, id); });

    auto* row = new QHBoxLayout(widget_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto translate = [&context](const std::string& key) { return common::translate(context, key); };
    if (model_) {
        // The callbacks below hold the session weakly, so they do not extend its life by
        // themselves. Once it is gone they return null or an empty string.
        std::weak_ptr<FFI> weak = ffi_;
        dialogs_ = makeFileActionDialogs(context_, [weak]() -> OverlayDialogManager* {
            auto f = weak.lock();
            return f ? f->dialogManager.get() : nullptr;
        });
        // The model gets a plain pointer while the page owns the dialogs, so the destructor must
        // clear it before they go.
        model_->setDialogs(dialogs_.get());
        // The version is empty until the peer's information has arrived, and the panes ask again
        // when they need it.
        auto peerVersion = [weak]() -> std::string {
            auto f = weak.lock();
            return f && f->ffiModel && f->ffiModel->pi ? f->ffiModel->pi->version : std::string();
        };
        // The outer call fixes the side, the inner one starts a new query each time it is run.
        auto platformOf = [&context, weak, alive = alive_](bool isRemote) {
            return [&context, weak, alive, isRemote] { return sessionPlatform(context, weak, isRemote, alive); };
        };
        auto versionCmp = [&context](const std::string& a, const std::string& b) { return common::versionCmp(context, a, b); };
        auto doubleClick = [&context]() -> int {
            if (auto* core = context.core()) {
                // The core's interval is used only when it is above zero; otherwise the toolkit's
                // own setting applies.
                if (auto t = core->getDoubleClickTime(); t && *t > 0) return *t;
            }
            return QApplication::doubleClickInterval();
        };
        auto dialogs = [weak]() -> OverlayDialogManager* {
            auto f = weak.lock();
            return f ? f->dialogManager.get() : nullptr;
        };
        auto log = [&context](const std::string& l) { context.log(l); };
        // The panes use this plain pointer and references into the model, so the model has to live
        // as long as they do. The destructor sees to that.
        FileModel* m = model_.get();
        // Each pane is given the directory of the opposite side as a function, so it gets the
        // folder open there at the time of the call.
        FileManagerView::Deps local{m->localController, m->fileFetcher,
                                    [m]() -> std::optional<DirectoryData> { return m->remoteController.directoryData(); },
                                    dialogs, platformOf(false), context_.scheduler(), translate,
                                    peerVersion, versionCmp, doubleClick, log, &context_};
        FileManagerView::Deps remote{m->remoteController, m->fileFetcher,
                                     [m]() -> std::optional<DirectoryData> { return m->localController.directoryData(); },
                                     dialogs, platformOf(true), context_.scheduler(), translate,
                                     peerVersion, versionCmp, doubleClick, log, &context_};
        local_ = new FileManagerView(std::move(local), widget_);
        remote_ = new FileManagerView(std::move(remote), widget_);
        jobs_ = new FileJobList(m->jobController, translate, widget_);
        // The stretch factors 3, 3 and 2 split a window 800 wide into about 300, 300 and 200.
        row->addWidget(local_, 3);
        row->addWidget(remote_, 3);
        row->addWidget(jobs_, 2);
        installDropTarget(local_);
        installDropTarget(remote_);
    } else {
        auto* none = common::plainLabel(qs(translate("File transfer is not available")), widget_);
        none->setAlignment(Qt::AlignCenter);
        row->addWidget(none);
    }

    // After the first frame: the window title.
    std::weak_ptr<bool> alive = alive_;
    // The timer belongs to the widget, which is deleted later than the page, so the widget being
    // there does not prove that the page is. The weak flag does: it expires with the page's own
    // pointer unless something else still holds it.
    QTimer::singleShot(0, widget_, [this, alive] {
        if (alive.expired()) return;
        if (args_.tabController && args_.tabController->onTabSelected) args_.tabController->onTabSelected(args_.id);
    });
    // Under an application without a GUI the cast gives null and no resume handling is set up.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        lifecycle_ = QObject::connect(app, &QGuiApplication::applicationStateChanged, widget_, [this, alive](Qt::ApplicationState s) {
            if (!alive.expired() && s == Qt::ApplicationActive) onResumed();
        });
    }
}

FileManagerPage::~FileManagerPage() {
    *alive_ = false;
    // The widget that carries this connection can live past the destructor, so it is cut here by
    // hand.
    QObject::disconnect(lifecycle_);
    if (model_) model_->setDialogs(nullptr);
    if (widget_) {
        // The panes listen to the model until the widget really goes (later,
        // outside whatever event removed the tab): they keep it until then.
        QObject::connect(widget_, &QObject::destroyed, [keep = model_, ffi = ffi_] { (void)keep; (void)ffi; });
        widget_->deleteLater();
    }
    auto& registry = context_.registry();
    if (context_.ending()) {
        // At the engine's end there is no event loop to rely on for an asynchronous close, so the
        // session is only marked closed. The entry is removed only if it is still this session, as
        // another page for the same peer may have replaced it.
        ffi_->closed = true;
        if (registry.find<FFI>("ft_" + args_.id) == ffi_) registry.remove<FFI>("ft_" + args_.id);
        return;
    }
    // The session object outlives the page until its close is done, and the
    // engine's end waits for it: the folders it stores are the next run's.
    ui_engine::spawn([](EngineContext& context, std::shared_ptr<FFI> ffi, std::shared_ptr<FileModel> model, std::string tag,
                        std::string key, std::weak_ptr<const bool> engine, EngineContext::EndHold) -> QCoro::Task<> {
        // The token is checked after a wait and before the context or registry is used, since the
        // engine can end while the task is suspended. An expired token and a false one both stop
        // the task. The unnamed last parameter sits in the coroutine's frame, so the hold on the
        // engine's end is released when the task finishes.
        auto running = [&engine] {
            auto e = engine.lock();
            return e && *e;
        };
        if (model) {
            try {
                // The model closes first, while the session is still open. If it throws, the error
                // is logged and the session is closed regardless.
                co_await model->close();
            } catch (const std::exception& e) {
                context.log(std::string("file model close failed: ") + e.what());
            }
        }
        if (!running()) co_return;
        co_await ffi->close();
        if (!running()) co_return;
        ffi->sessionDialogs().dismissAll();
        context.wakelock().disable(key);
        auto& reg = context.registry();
        // A new tab to the same peer may have registered under this name during the waits above;
        // comparing first keeps its entry.
        if (reg.find<FFI>(tag) == ffi) reg.remove<FFI>(tag);
    }(context_, ffi_, model_, "ft_" + args_.id, wakelockKey_, context_.aliveToken(), context_.holdEnd()));
}

std::string FileManagerPage::sessionId() const { return ffi_ ? ffi_->sessionId() : std::string(); }

void FileManagerPage::onResumed() {
    if (model_) model_->jobController.jobTable.refresh();
}

void installFileDropTarget(QWidget* pane, std::function<void(std::vector<std::string>)> onDrop) {
    pane->setAcceptDrops(true);
    // The filter is a child of the pane and is deleted with it, so nobody else has to keep it.
    pane->installEventFilter(new DropFilter(pane, std::move(onDrop)));
}

void handleFileDrop(FileModel& model, const std::vector<std::string>& paths, bool isLocal,
                    const std::function<void(const std::string&)>& failed) {
    // A drop on the local pane does nothing; only one on the remote pane sends files.
    if (isLocal) return;
    auto entries = file_list::dropEntries(paths);
    if (!entries) {
        // One entry that fails ends the whole drop, so nothing is sent in part.
        if (failed) failed(entries.error());
        return;
    }
    auto items = std::make_shared<SelectedItems>(true);
    items->items.assign(*entries);
    // The model must be owned by a shared pointer, or shared_from_this throws. Model and selection
    // are passed as parameters and so stay alive in the coroutine's frame until the sending call
    // returns.
    ui_engine::spawn([](std::shared_ptr<FileModel> fm, std::shared_ptr<SelectedItems> sel) -> QCoro::Task<> {
        co_await fm->localController.sendFiles(*sel, fm->remoteController.directoryData());
    }(model.shared_from_this(), items));
}

void FileManagerPage::installDropTarget(FileManagerView* pane) {
    const bool isLocal = pane->isLocal();
    installFileDropTarget(pane, [this, isLocal](std::vector<std::string> paths) { handleDragDone(paths, isLocal); });
}

void FileManagerPage::handleDragDone(const std::vector<std::string>& paths, bool isLocal) {
    if (!model_) return;
    // A length that cannot be read ends the drop; the user learns why.
    handleFileDrop(*model_, paths, isLocal, [this](const std::string& error) {
        context_.log("drop failed: " + error);
        ffi_->sessionDialogs().showToast(error);
    });
}

// True means that the window may close and its tabs are cleared. One tab is asked about through
// its audit dialog, two or more through a single confirmation for them all, and an empty window
// closes without a question.
QCoro::Task<bool> handleFileWindowClose(DesktopTabController& tabs, FileWindowCloseSteps steps) {
    if (tabs.length() == 1) {
        // The key is copied, because the tab list can change while the dialog is open.
        const std::string key = tabs.state().tabs.front().key;
        if (steps.auditCancelled) {
            const auto cancelled = co_await steps.auditCancelled(key);
            if (cancelled) co_return false;
        }
        tabs.clear();
        co_return true;
    }
    if (tabs.length() == 0) co_return true;
    // Only "N" switches the question off. An unset option comes as an empty string and still asks,
    // and so does a missing option callback.
    const bool ask = !steps.confirmOption || steps.confirmOption() != "N";
    // The answer starts as true, so with the question switched off the tabs are cleared directly.
    bool answer = true;
    if (ask && steps.confirmCloseTabs) answer = co_await steps.confirmCloseTabs();
    if (answer) tabs.clear();
    co_return answer;
}

FileWindowCloseSteps fileWindowCloseSteps(EngineContext& context, DesktopTabController& tabs) {
    FileWindowCloseSteps steps;
    // The steps keep references to the context and the tab controller, so both must outlive them
    // and a close in progress.
    steps.auditCancelled = [&context, &tabs](std::string key) { return fileTabAuditCancelled(context, tabs, std::move(key)); };
    steps.confirmOption = [&context]() -> std::string {
        FrameCore* core = context.core();
        return core ? core->mainGetLocalOption("enable-confirm-closing-tabs").value_or("") : std::string();
    };
    steps.confirmCloseTabs = [&context] { return closeConfirmDialog(context); };
    return steps;
}

QCoro::Task<bool> fileTabAuditCancelled(EngineContext& context, DesktopTabController& tabs, std::string key) {
    auto page = std::dynamic_pointer_cast<FileManagerPage>(tabs.pageOf(key));
    if (!page || !page->ffi()) {
        context.log("Failed to show audit dialog: no session for the tab " + key);
        // False stands for not cancelled: a tab without a session has nothing to ask about and can
        // still be closed. A page of another type ends here too, as the cast gives null.
        co_return false;
    }
    // The shared pointer to the page lies in this coroutine's frame, so the page stays alive while
    // the dialog is open even if its tab goes.
    co_return co_await dialog::showConnEndAuditDialogCloseCanceled(page->ffi());
}

void closeFileTransferTab(EngineContext& context, DesktopTabController& tabs, std::string key) {
    ui_engine::spawn([](EngineContext& ctx, DesktopTabController& t, std::string k, std::weak_ptr<const bool> engine) -> QCoro::Task<> {
        const bool cancelled = co_await fileTabAuditCancelled(ctx, t, k);
        // The engine may have ended while the dialog was open, so the tab controller is touched
        // only after the token has been found alive. The token is taken by the caller, before the
        // first wait.
        auto alive = engine.lock();
        if (!cancelled && alive && *alive) t.closeBy(k);
    }(context, tabs, std::move(key), context.aliveToken()));
}

TabInfo makeFileTransferTab(EngineContext& context, const nlohmann::ordered_json& params, DesktopTabController* tabs) {
    TabInfo tab;
    tab.key = text(params, "id");
    tab.label = tab.key;
    tab.selectedIcon = "file_copy_sharp";
    tab.unselectedIcon = "file_copy_outlined";
    // An open tab of the peer is selected instead; the new arguments are dropped.
    if (tabs && tabs->indexOfKey(tab.key) >= 0) return tab;
    // The page starts its session on creation, so it is made only after the check for an open tab.
    // Without services the tab is returned with no page and the reason is logged.
    if (auto services = sessionServicesOf(context)) {
        tab.page = std::make_shared<FileManagerPage>(context, std::move(services), FileManagerPage::argsFrom(params, tabs));
    } else {
        context.log("no session can start: the native core is not bound");
    }
    return tab;
}

}  // namespace app
