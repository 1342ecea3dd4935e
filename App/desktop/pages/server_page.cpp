#include "desktop/pages/server_page.h"

#include <QApplication>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>

#include "common/avatar_loader.h"
#include "common/bridge_frame_core.h"
#include "common/builder_widgets.h"
#include "common/builders.h"
#include "common/common.h"
#include "common/engine_context.h"
#include "common/focus_exclusion.h"
#include "common/plain_text.h"
#include "common/platform_ffi.h"
#include "common/remote_block.h"
#include "common/theme.h"
#include "common/window_titles.h"
#include "common/widgets/chat_page.h"
#include "desktop/pages/cm_control_panel.h"
#include "desktop/pages/cm_file_log_page.h"
#include "desktop/widgets/tabbar/desktop_tab.h"
#include "desktop/widgets/file_list.h"
#include "desktop/widgets/tabbar/desktop_tab_window_actions.h"
#include "desktop/widgets/tabbar/tabbar_glyphs.h"
#include "models/cm_core.h"
#include "models/cm_events.h"
#include "models/model.h"
#include "ui_engine/task_result.h"
#include "utils/window_machinery.h"

namespace app {

namespace {
constexpr int kCardWidth = 300;
constexpr int kOpenWidth = 700;
constexpr std::chrono::milliseconds kClickGuard{120};

QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string trans(EngineContext& c, const std::string& key) { return common::translate(c, key); }

std::shared_ptr<FFI> globalFFI(EngineContext& context) { return context.registry().find<FFI>(); }

// The tab bar's close glyph at 18 px, without hover or press colours.
QPushButton* closeGlyphButton(const char* name, QWidget* parent) {
    auto* close = new QPushButton(parent);
    close->setObjectName(name);
    close->setFlat(true);
    close->setFixedSize(28, 28);
    close->setIcon(tabbarGlyphIcon(TabbarGlyph::close, QApplication::palette().color(QPalette::WindowText), 18));
    close->setIconSize(QSize(18, 18));
    close->setStyleSheet("QPushButton{border:none;background:transparent;}");
    return close;
}
}  // namespace

CmPageLayout cmPageLayout(int w) {
    int d = w > kCardWidth ? kOpenWidth - w : kCardWidth - w;
    if (d < 0 || d > 50) d = 0;
    const int card = kCardWidth - d;
    return CmPageLayout{card, w > kCardWidth ? w - card : 0};
}

bool allowRemoteCMModification(EngineContext& context) {
    return cmCore(context).mainGetLocalOption("allow-remote-cm-modification").value_or("") == "Y";
}

QCoro::Task<> checkClickTime(EngineContext& context, int connId, std::function<void()> action) {
    if (allowRemoteCMModification(context)) {
        action();
        co_return;
    }
    auto& core = cmCore(context);
    auto alive = context.aliveToken();
    const double noted = static_cast<double>(QDateTime::currentMSecsSinceEpoch());
    auto checked = co_await core.cmCheckClickTime(connId);
    if (!*alive || !checked) co_return;
    co_await ui_engine::sleep_for(context.scheduler(), kClickGuard);
    if (!*alive) co_return;
    auto clickTime = co_await core.cmGetClickTime();
    if (!*alive || !clickTime) co_return;
    if (noted - *clickTime > static_cast<double>(kClickGuard.count())) action();
}

AvatarSource avatarSource(const Client& client) {
    constexpr std::size_t kMaxInline = 1024 * 1024 * 4 / 3 + 64;  // 1 MiB of picture, in base64
    const std::string& a = client.avatar;
    AvatarSource source;
    if (a.rfind("data:image/", 0) == 0 && a.size() <= kMaxInline) source.inlinePicture = a;
    if (client.authorized && a.rfind("https://", 0) == 0) source.address = a;
    return source;
}

namespace {

// One line of the header, its type scaled down until the text fits the
// width (never up); below half its size it is cut with an ellipsis instead.
class FitLabel final : public QLabel {
public:
    FitLabel(int pixelSize, bool bold, QWidget* parent) : QLabel(parent), pixelSize_(pixelSize), bold_(bold) {
        common::makePlain(this);
        setMinimumWidth(1);  // the column's width decides
        fit();
    }
    void setFullText(const QString& text) {
        full_ = text;
        fit();
    }
    const QString& fullText() const { return full_; }
    // The pixel size the text is drawn at now.
    int shownPixelSize() const { return font().pixelSize(); }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        fit();
    }

private:
    void fit() {
        QFont f = font();
        f.setBold(bold_);
        f.setPixelSize(pixelSize_);
        const int room = std::max(1, width());
        const int needed = QFontMetrics(f).horizontalAdvance(full_);
        if (needed > room) f.setPixelSize(std::max(pixelSize_ / 2, pixelSize_ * room / needed));
        setFont(f);
        setText(QFontMetrics(f).elidedText(full_, Qt::ElideRight, room));
    }
    int pixelSize_;
    bool bold_;
    QString full_;
};

// The header of a connection: avatar, name, peer ID, kind, state and time.
class CmHeader final : public QFrame {
public:
    CmHeader(EngineContext& context, ServerModel& model, ChatModel& chat, std::shared_ptr<Client> client, QWidget* parent)
        : QFrame(parent), context_(context), model_(model), chat_(chat), client_(std::move(client)) {
        setObjectName("cmHeader");
        setStyleSheet("#cmHeader{border-radius:15px;background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 #1E5FD9,stop:1 #4C8DF5);}"
                      "QLabel{color:white;background:transparent;}");
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 10, 10, 10);
        avatarBox_ = new QWidget(this);
        avatarBox_->setObjectName("cmAvatar");
        avatarBox_->setFixedSize(70, 70);
        auto* avatarLayout = new QHBoxLayout(avatarBox_);
        avatarLayout->setContentsMargins(0, 0, 0, 0);
        showAvatar(avatarSource(*client_).inlinePicture);
        row->addWidget(avatarBox_, 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        // Each line is scaled down to fit the column rather than wrapped.
        name_ = new FitLabel(20, true, this);
        name_->setObjectName("cmName");
        name_->setFullText(qs(client_->name));
        name_->setToolTip(common::plainToolTip(qs(client_->name)));
        peer_ = new FitLabel(14, false, this);
        peer_->setObjectName("cmPeerId");
        peer_->setFullText("(" + qs(client_->peerId) + ")");
        kind_ = new FitLabel(12, false, this);
        kind_->setObjectName("cmKind");
        kind_->setStyleSheet("color:rgba(255,255,255,0.7);");
        status_ = new FitLabel(14, false, this);
        status_->setObjectName("cmStatus");
        column->addWidget(name_);
        column->addWidget(peer_);
        column->addWidget(kind_);
        column->addSpacing(10);
        column->addWidget(status_);
        column->addStretch();
        row->addLayout(column, 1);
        chatButton_ = new QPushButton(this);
        chatButton_->setObjectName("cmChatButton");
        chatButton_->setFlat(true);
        chatButton_->setFixedSize(40, 40);
        chatButton_->setStyleSheet("QPushButton{border:none;border-radius:20px;}"
                                   "QPushButton:hover{background:rgba(255,255,255,0.15);}");
        chatButton_->setIconSize(QSize(24, 24));
        row->addWidget(chatButton_, 0, Qt::AlignTop);
        connect(chatButton_, &QPushButton::clicked, this, [this] {
            std::shared_ptr<Client> c = client_;
            ChatModel* target = &chat_;
            ui_engine::spawn(checkClickTime(context_, c->id, [c, target] {
                if (c->type() == ClientType::file) {
                    ui_engine::spawn(target->toggleCMFilePage());
                } else {
                    ui_engine::spawn(target->toggleCMChatPage(MessageKey{c->peerId, c->id}));
                }
            }));
        });
        timer_ = context_.scheduler().call_every(std::chrono::seconds(1), [this] {
            if (client_->authorized && !client_->disconnected) {
                ++elapsedSeconds_;
                refresh();
            }
        });
        listener_ = model_.listeners.add([this] { refresh(); });
        refresh();
        // The first frame selects the header's own client (its conversation and file log).
        std::weak_ptr<bool> alive = alive_;
        context_.scheduler().post([this, alive] {
            if (alive.expired()) return;
            if (model_.tabController.onTabSelected) model_.tabController.onTabSelected(std::to_string(client_->id));
        });
    }
    ~CmHeader() override {
        *alive_ = false;
        context_.scheduler().cancel(timer_);
        model_.listeners.remove(listener_);
    }

private:
    // Shows an inline picture (at most 1 MiB) or the name's letter.
    void showAvatar(const std::string& a) {
        auto* layout = avatarBox_->layout();
        while (QLayoutItem* item = layout->takeAt(0)) {
            if (item->widget()) item->widget()->deleteLater();
            delete item;
        }
        auto* letter = common::plainLabel();
        QString name = qs(client_->name);
        letter->setText(name.isEmpty() ? "?" : name.left(1));
        letter->setAlignment(Qt::AlignCenter);
        const QColor colour = QColor::fromRgba(common::str2color(client_->name));
        letter->setStyleSheet(QString("background:%1;border-radius:15px;color:white;font-weight:bold;font-size:55px;")
                                  .arg(colour.name()));
        letter->setFixedSize(70, 70);
        QWidget* w = common::buildAvatarWidget(a, 70, 15.0, letter, nullptr, avatarBox_);
        if (!w) w = letter;
        w->setParent(avatarBox_);
        w->setFixedSize(70, 70);
        layout->addWidget(w);
    }
    // An address is fetched only once the local user accepted the peer, over
    // https, within the loader's limits; until then the letter shows.
    void loadAvatarAddress() {
        if (avatarRequested_) return;
        const std::string a = avatarSource(*client_).address;
        if (a.empty()) return;
        avatarRequested_ = true;
        avatarLoaderOf(context_.registry(), context_.scheduler())->load(qs(a), this, [this](std::optional<QByteArray> bytes) {
            if (!bytes || bytes->isEmpty()) return;
            showAvatar("data:image/;base64," + bytes->toBase64().toStdString());
        });
    }
    void refresh() {
        loadAvatarAddress();
        const ClientType type = client_->type();
        QStringList kind;
        if (type == ClientType::terminal) kind << qs(trans(context_, "Terminal"));
        if (type == ClientType::file) kind << qs(trans(context_, "Transfer file"));
        if (type == ClientType::camera) kind << qs(trans(context_, "View camera"));
        if (!client_->portForward.empty()) kind << "Port Forward: " + qs(client_->portForward);
        kind_->setFullText(kind.join(" "));
        kind_->setVisible(!kind.isEmpty());
        if (client_->authorized) {
            const int s = elapsedSeconds_;
            const QString time = QString("%1:%2:%3")
                                     .arg(s / 3600, 2, 10, QChar('0'))
                                     .arg(s / 60 % 60, 2, 10, QChar('0'))
                                     .arg(s % 60, 2, 10, QChar('0'));
            status_->setFullText(qs(trans(context_, client_->disconnected ? "Disconnected" : "Connected")) + " " + time);
        } else {
            status_->setFullText(qs(trans(context_, "Request access to your device")) + "...");
        }
        const bool chat = client_->authorized &&
                          (type == ClientType::remote || type == ClientType::file || type == ClientType::camera);
        chatButton_->setVisible(chat);
        chatButton_->setIcon(QIcon(filePicture(type == ClientType::file ? "assets/file_transfer.svg" : "assets/chat2.svg",
                                               Qt::white, 24)));
        chatButton_->setToolTip(common::plainToolTip(qs(trans(context_, type == ClientType::file ? "Transfer file" : "Chat"))));
    }

    EngineContext& context_;
    ServerModel& model_;
    ChatModel& chat_;
    std::shared_ptr<Client> client_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QWidget* avatarBox_ = nullptr;
    bool avatarRequested_ = false;
    int elapsedSeconds_ = 0;
    ui_engine::TimerId timer_ = 0;
    ui_engine::ListenerId listener_ = 0;
    FitLabel* name_ = nullptr;
    FitLabel* peer_ = nullptr;
    FitLabel* kind_ = nullptr;
    FitLabel* status_ = nullptr;
    QPushButton* chatButton_ = nullptr;
};

// One connection's card: header, permission board and control panel.
class ConnectionCard final : public QWidget {
public:
    ConnectionCard(EngineContext& context, ServerModel& model, ChatModel& chat, std::shared_ptr<Client> client,
                   QWidget* parent)
        : QWidget(parent), context_(context), model_(model), client_(std::move(client)) {
        setObjectName("connectionCard_" + QString::number(client_->id));
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(8, 4, 8, 4);
        column_->addWidget(new CmHeader(context, model, chat, client_, this));
        body_ = new QWidget(this);
        column_->addWidget(body_, 1);
        listener_ = model_.listeners.add([this] { rebuild(); });
        rebuild();
    }
    ~ConnectionCard() override { model_.listeners.remove(listener_); }

private:
    void rebuild() {
        // Rebuilding from inside a button's own click would delete it under Qt's feet.
        if (rebuildQueued_) return;
        rebuildQueued_ = true;
        QPointer<ConnectionCard> self = this;
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (!self) return;
                self->rebuildQueued_ = false;
                self->rebuildNow();
            },
            Qt::QueuedConnection);
    }
    void rebuildNow() {
        delete body_;
        body_ = new QWidget(this);
        auto* v = new QVBoxLayout(body_);
        v->setContentsMargins(0, 6, 0, 0);
        const ClientType type = client_->type();
        const bool board = !(type == ClientType::file || type == ClientType::portForward || type == ClientType::terminal ||
                             client_->disconnected);
        if (board) v->addWidget(makePrivilegeBoard(context_, model_, client_, body_));
        v->addStretch();
        v->addWidget(makeCmControlPanel(context_, model_, client_, body_));
        column_->addWidget(body_, 1);
    }

    EngineContext& context_;
    ServerModel& model_;
    std::shared_ptr<Client> client_;
    QVBoxLayout* column_ = nullptr;
    QWidget* body_ = nullptr;
    ui_engine::ListenerId listener_ = 0;
    bool rebuildQueued_ = false;
};

std::shared_ptr<common::RemoteBlockCore> remoteBlockCore(EngineContext& context) {
    if (auto found = context.registry().find<common::RemoteBlockCore>()) return found;
    std::shared_ptr<common::RemoteBlockCore> made =
        common::makeBridgeRemoteBlockCore([&context] { return bridgeOf(context.core()); });
    context.registry().put<common::RemoteBlockCore>(made, {}, /*permanent=*/true);
    return made;
}

// Sets the flag to whether the remote side moves the mouse just now.
void evaluateBlock(EngineContext& context, std::shared_ptr<ui_engine::Observable<bool>> flag) {
    ui_engine::spawn([](std::shared_ptr<common::RemoteBlockCore> core, EngineContext& ctx,
                        std::shared_ptr<ui_engine::Observable<bool>> f) -> QCoro::Task<> {
        (void)co_await common::shouldBeBlocked(*core, ctx.scheduler(), *f);
    }(remoteBlockCore(context), context, std::move(flag)));
}

// The page area of one tab: the side page (chat or file log) left of the card.
class CmPageArea final : public QWidget {
public:
    CmPageArea(EngineContext& context, FFI& ffi, std::shared_ptr<Client> client,
               std::shared_ptr<ui_engine::Observable<bool>> cardsBlocked,
               std::shared_ptr<ui_engine::Observable<bool>> sideBlocked)
        : context_(context), ffi_(ffi), client_(std::move(client)) {
        setObjectName("cmPageArea");
        auto* card = new ConnectionCard(context, *ffi.serverModel, *ffi.chatModel, client_, nullptr);
        const bool guard = !allowRemoteCMModification(context);
        auto block = [&context](std::shared_ptr<ui_engine::Observable<bool>> flag) {
            return [&context, flag] { evaluateBlock(context, flag); };
        };
        if (guard) {
            // No control of the card keeps the focus after a click: a key
            // typed later (the remote side's too) must not press it again.
            cardArea_ = new common::RemoteBlock(cardsBlocked, card, /*mask=*/false, block(cardsBlocked), this);
            common::excludeFocus(cardArea_, true);
        } else {
            cardArea_ = card;
            card->setParent(this);
        }
        sideHolder_ = new QWidget(nullptr);
        sideHolder_->setObjectName("cmSidePage");
        new QVBoxLayout(sideHolder_);
        sideHolder_->layout()->setContentsMargins(0, 0, 0, 0);
        if (guard) {
            sideArea_ = new common::RemoteBlock(sideBlocked, sideHolder_, /*mask=*/true, block(sideBlocked), this);
        } else {
            sideArea_ = sideHolder_;
            sideHolder_->setParent(this);
        }
        ffiLives_ = ffi.weak_from_this();
        listener_ = ffi.chatModel->listeners.add([this] { place(); });
        place();
    }
    // The session may go first when the program ends.
    ~CmPageArea() override {
        if (auto f = ffiLives_.lock(); f && f->chatModel) f->chatModel->listeners.remove(listener_);
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    void place() {
        const CmPageLayout l = cmPageLayout(width());
        const bool side = l.sidePageWidth > 0;
        if (side && !sidePage_) {
            if (client_->type() == ClientType::file) {
                sidePage_ = makeCmFileLogPage(context_, *ffi_.cmFileModel, sideHolder_);
            } else {
                sidePage_ = new ChatPage(context_, *ffi_.chatModel, ChatPageType::desktopCM, sideHolder_);
            }
            sideHolder_->layout()->addWidget(sidePage_);
        }
        sideArea_->setVisible(side);
        sideArea_->setGeometry(0, 0, l.sidePageWidth, height());
        cardArea_->setGeometry(l.sidePageWidth, 0, l.cardWidth, height());
    }

    EngineContext& context_;
    FFI& ffi_;
    std::weak_ptr<FFI> ffiLives_;
    std::shared_ptr<Client> client_;
    QWidget* cardArea_ = nullptr;
    QWidget* sideArea_ = nullptr;
    QWidget* sideHolder_ = nullptr;
    QWidget* sidePage_ = nullptr;
    ui_engine::ListenerId listener_ = 0;
};

class CmTabPage final : public TabPage {
public:
    explicit CmTabPage(QWidget* w) : widget_(w) {}
    ~CmTabPage() override { delete widget_.data(); }
    QWidget* widget() override { return widget_.data(); }

private:
    QPointer<QWidget> widget_;
};

// The title bar of the empty window: icon, a drag area and the close button.
class CmTitleBar final : public QWidget {
public:
    CmTitleBar(std::function<void()> onClose, QWidget* parent) : QWidget(parent) {
        setObjectName("cmTitleBar");
        setFixedHeight(28);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 4, 0);
        row->setSpacing(0);
        // The application icon, 30 px wide with 4 px of margin on both sides
        // (the 28 px bar bounds its height).
        auto* icon = common::plainLabel(this);
        icon->setObjectName("cmAppIcon");
        icon->setPixmap(common::loadIcon(26));
        icon->setFixedSize(30, 28);
        icon->setAlignment(Qt::AlignCenter);
        row->addSpacing(4);
        row->addWidget(icon);
        row->addSpacing(4);
        row->addStretch();  // the drag area
        row->addSpacing(4);
        auto* close = closeGlyphButton("cmClose", this);
        row->addWidget(close);
        connect(close, &QPushButton::clicked, this, std::move(onClose));
    }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        if (window() && window()->windowHandle()) window()->windowHandle()->startSystemMove();
        QWidget::mousePressEvent(e);
    }
};

// The tab frame, the waiting view, the side page and the close paths.
class DesktopServerPage final : public QFrame {
public:
    DesktopServerPage(EngineContext& context, QWidget* parent) : QFrame(parent), context_(context) {
        setObjectName("desktopServerPage");
        // Framed in the theme's border colour, painted again on a theme change.
        paintFrame();
        MyTheme::followTheme(this, [this] { paintFrame(); });
        ffi_ = globalFFI(context);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(1, 1, 1, 1);
        stack_ = new QStackedWidget(this);
        column->addWidget(stack_);
        if (!ffi_) return;
        ServerModel& model = *ffi_->serverModel;
        ChatModel& chat = *ffi_->chatModel;
        // The core's named events reach the process-wide models.
        context.platformFFI().setEventCallback(controlledSideEventHandler(*ffi_));
        context.registry().put<DesktopTabController>(std::shared_ptr<DesktopTabController>(ffi_, &model.tabController));
        model.tabController.onTabRemoved = [this](int, const std::string&) {
            if (ffi_->serverModel->tabController.length() == 0) closeWindow();
        };
        model.tabController.onTabSelected = [this](const std::string& key) { onSelected(key); };
        chat.isConnManager = true;
        model.buildConnectionCard = [this](std::shared_ptr<Client> client) -> std::shared_ptr<TabPage> {
            return std::make_shared<CmTabPage>(new CmPageArea(context_, *ffi_, std::move(client), cardsBlocked_, sideBlocked_));
        };
        windowListener_ = context.windowManager().add_listener([this](ui_engine::WindowEvent e) {
            if (e == ui_engine::WindowEvent::close_requested) onCloseRequested();
        });
        // The cards listen to the session's models: when the engine ends with
        // connections listed, they go first, while the models are still there.
        context.atEnd([weak = std::weak_ptr<FFI>(ffi_)] {
            if (auto ffi = weak.lock()) ffi->serverModel->tabController.clear();
        });

        auto* waiting = new QWidget(stack_);
        auto* wv = new QVBoxLayout(waiting);
        wv->setContentsMargins(0, 0, 0, 0);
        wv->addWidget(new CmTitleBar([this] { closeWindow(); }, waiting));
        auto* text = common::plainLabel(qs(trans(context, "Waiting")), waiting);
        text->setObjectName("cmWaiting");
        text->setAlignment(Qt::AlignCenter);
        wv->addWidget(text, 1);
        stack_->addWidget(waiting);

        DesktopTab::Options options = cmTabFrameOptions();
        // The client's unread chat count beside the name.
        options.tabTrailingBuilder = [this](const std::string& key, QWidget* holder) -> QWidget* {
            std::shared_ptr<Client> client;
            for (const auto& c : ffi_->serverModel->clients)
                if (std::to_string(c->id) == key) client = c;
            if (!client) return nullptr;
            return common::unreadMessageCountBuilder(
                std::shared_ptr<ui_engine::Observable<int>>(client, &client->unreadChatMessageCount), 16, 10, holder);
        };
        auto* closeAll = closeGlyphButton("cmWindowClose", nullptr);
        connect(closeAll, &QPushButton::clicked, this, [this] { ui_engine::spawn(handleWindowCloseButton()); });
        options.tail = closeAll;
        tabs_ = new DesktopTab(context, model.tabController, std::move(options), stack_);
        // Presses and moves anywhere in the tab frame reach the filter (children included).
        qApp->installEventFilter(this);
        stack_->addWidget(tabs_);

        modelListener_ = model.listeners.add([this] { follow(); });
        follow();
        ui_engine::spawn(model.updateClientState());
        // Back in front: the remote side may be moving the mouse meanwhile.
        connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive || allowRemoteCMModification(context_)) return;
            evaluateBlock(context_, cardsBlocked_);
            evaluateBlock(context_, sideBlocked_);
        });
    }
    ~DesktopServerPage() override {
        if (!ffi_) return;
        qApp->removeEventFilter(this);
        ffi_->serverModel->listeners.remove(modelListener_);
        ffi_->serverModel->tabController.onTabRemoved = nullptr;
        ffi_->serverModel->tabController.onTabSelected = nullptr;
        ffi_->serverModel->buildConnectionCard = nullptr;
        context_.windowManager().remove_listener(windowListener_);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A user who touches the window keeps it from being minimised.
        const bool pointer = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove;
        if (pointer && ffi_ && ffi_->serverModel->cmHiddenTimer && watched->isWidgetType() &&
            (watched == tabs_ || tabs_->isAncestorOf(static_cast<QWidget*>(watched)))) {
            ffi_->serverModel->cancelHiddenTimer();
            context_.log("CM hidden timer has been canceled");
        }
        return QFrame::eventFilter(watched, event);
    }

private:
    void paintFrame() {
        setStyleSheet(QString("#desktopServerPage{border:1px solid %1;}").arg(MyTheme::color(this).border.name(QColor::HexArgb)));
    }
    void follow() { stack_->setCurrentIndex(ffi_->serverModel->clients.empty() ? 0 : 1); }

    void onSelected(const std::string& key) {
        ServerModel& model = *ffi_->serverModel;
        int id = 0;
        try {
            std::size_t used = 0;
            id = std::stoi(key, &used);
            if (used != key.size()) return;
        } catch (...) {
            return;
        }
        auto client = model.clientById(id);
        if (!client) return;
        ChatModel& chat = *ffi_->chatModel;
        const MessageKey mk{client->peerId, client->id};
        chat.changeCurrentKey(mk);
        if (client->unreadChatMessageCount.get() > 0) {
            ChatModel* c = &chat;
            context_.scheduler().post([client, c, mk] {
                client->unreadChatMessageCount.set(0);
                ui_engine::spawn(c->showChatPage(mk));
            });
        }
        // The peer's tab label (its stored alias, or its ID, with the host
        // name) before the application's name, as the session windows have it.
        auto& services = WindowMachinery::of(context_).services();
        ui_engine::spawn(context_.windowManager().set_title(
            common::getWindowNameWithId(services.core, client->peerId, WindowType::Unknown, services.log)));
        ffi_->cmFileModel->updateCurrentClientId(id);
    }

    QCoro::Task<> handleWindowCloseButton() {
        ServerModel& model = *ffi_->serverModel;
        if (model.tabController.length() < 2) {
            closeWindow();
            co_return;
        }
        bool yes = true;
        if (cmCore(context_).mainGetLocalOption("enable-confirm-closing-tabs").value_or("") != "N") {
            yes = co_await closeConfirmDialog(context_);
        }
        if (yes) closeWindow();
    }

    void closeWindow() {
        closing_ = true;
        ui_engine::spawn(context_.windowManager().close());
    }

    void onCloseRequested() {
        if (!closing_) {
            // Looked at once the close event is over (a close asked for inside
            // it is dropped by the toolkit): a window still shown is one the
            // system asks to close, and the close button's decision follows;
            // one that went was closed by this program (the model's empty
            // ticks), and everything ends.
            QPointer<DesktopServerPage> self = this;
            context_.scheduler().post([self] {
                if (!self || self->closing_) return;
                if (self->context_.windowManager().is_visible()) {
                    ui_engine::spawn(self->handleWindowCloseButton());
                } else {
                    self->closing_ = true;
                    self->endAll();
                }
            });
            return;
        }
        endAll();
    }

    // Every connection and the session end, then the process.
    void endAll() {
        if (ended_) return;
        ended_ = true;
        ui_engine::spawn([](EngineContext& c, std::shared_ptr<FFI> ffi) -> QCoro::Task<> {
            auto alive = c.aliveToken();
            auto all = ffi->serverModel->closeAll();
            auto closing = ffi->close();
            co_await std::move(all);
            co_await std::move(closing);
            if (!*alive) co_return;
            co_await common::terminate(c);
        }(context_, ffi_));
    }

    EngineContext& context_;
    std::shared_ptr<FFI> ffi_;
    QStackedWidget* stack_ = nullptr;
    DesktopTab* tabs_ = nullptr;
    std::shared_ptr<ui_engine::Observable<bool>> cardsBlocked_ = std::make_shared<ui_engine::Observable<bool>>(false);
    std::shared_ptr<ui_engine::Observable<bool>> sideBlocked_ = std::make_shared<ui_engine::Observable<bool>>(false);
    ui_engine::ListenerId modelListener_ = 0;
    std::uint64_t windowListener_ = 0;
    bool closing_ = false;
    bool ended_ = false;
};

}  // namespace

DesktopTab::Options cmTabFrameOptions() {
    DesktopTab::Options options;
    options.showMaximize = false;
    options.maxLabelWidth = 100;
    options.selectedBorderColor = QColor::fromRgba(0xFF0071FF);
    options.listenToWindow = false;
    // Each tab shows its connection id after a second of hovering.
    options.tabTooltip = [](const std::string& key) { return key; };
    options.tabTooltipDelay = std::chrono::seconds(1);
    return options;
}

QWidget* makeDesktopServerPage(EngineContext& context, QWidget* parent) { return new DesktopServerPage(context, parent); }

}  // namespace app
