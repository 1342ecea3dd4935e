#include "common/widgets/chat_page.h"

#include <cmath>

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextOption>
#include <QTimer>
#include <QToolButton>
#include <QWidgetAction>
#include <QVBoxLayout>

#include "common/common.h"
#include "common/engine_context.h"
#include "common/builder_widgets.h"
#include "common/plain_text.h"
#include "common/widgets/overlay.h"
#include "desktop/widgets/file_list.h"
#include "desktop/widgets/tabbar/desktop_tab.h"
#include "desktop/widgets/tabbar/tabbar_glyphs.h"
#include "models/server_model.h"

namespace app {

namespace {

constexpr int kMaxInputLines = 5;

QString qs(const std::string& s) { return QString::fromStdString(s); }

QString timeText(std::chrono::system_clock::time_point t) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
    return QString("%1:%2").arg(local.time().hour()).arg(local.time().minute(), 2, 10, QChar('0'));
}

QDate dateOf(std::chrono::system_clock::time_point t) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).date();
}

// The bubble's inner margins left and right: its text is this much narrower.
constexpr int kBubblePadding = 10;

}  // namespace

MessageText::MessageText(const QString& text, Qt::Alignment alignment, int maxWidth, QWidget* parent)
    : QTextEdit(parent) {
    setObjectName("messageText");
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // Its own size, whatever room the list has: a short conversation leaves
    // the rest of the page empty rather than stretching the bubbles.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setStyleSheet("QTextEdit{color:white;background:transparent;border:none;padding:0;}");
    document()->setDocumentMargin(0);
    // Words wrap as usual; a word wider than the bubble breaks where the
    // width runs out instead of running past it.
    QTextOption option = document()->defaultTextOption();
    option.setAlignment(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDefaultTextOption(option);
    setPlainText(text);
    fitTo(maxWidth);
}

void MessageText::fitTo(int maxWidth) {
    QTextDocument* doc = document();
    doc->setTextWidth(-1);
    const int natural = static_cast<int>(std::ceil(doc->idealWidth())) + 1;
    const int width = std::clamp(natural, 1, std::max(1, maxWidth));
    doc->setTextWidth(width);
    setFixedSize(width, static_cast<int>(std::ceil(doc->size().height())));
}

namespace {

QWidget* bubble(const ChatMessage& m, bool own, int maxWidth, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(8, 2, 8, 2);
    auto* box = new QFrame(row);
    box->setObjectName(own ? "ownBubble" : "peerBubble");
    box->setStyleSheet(own ? "QFrame{background:#0071FF;border-radius:8px;border-bottom-right-radius:2px;}"
                           : "QFrame{background:#607D8B;border-radius:8px;border-bottom-left-radius:2px;}");
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(kBubblePadding, 6, kBubblePadding, 6);
    v->setSpacing(3);
    const Qt::Alignment align = own ? Qt::AlignRight : Qt::AlignLeft;
    auto* text = new MessageText(qs(m.text), align, maxWidth - 2 * kBubblePadding, box);
    auto* time = common::plainLabel(timeText(m.createdAt), box);
    time->setStyleSheet("color:white;background:transparent;font-size:8px;");
    time->setAlignment(align);
    v->addWidget(text, 0, align);
    v->addWidget(time);
    box->setMaximumWidth(maxWidth);
    if (own) h->addStretch();
    h->addWidget(box);
    if (!own) h->addStretch();
    return row;
}

}  // namespace

ChatPage::ChatPage(EngineContext& context, ChatModel& model, std::optional<ChatPageType> type, QWidget* parent)
    : QWidget(parent), context_(context), model_(model), type_(type) {
    setObjectName("chatPage");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(4);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("chatMessages");
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_ = new QWidget(scroll_);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 4, 0, 4);
    listLayout_->setSpacing(2);
    scroll_->setWidget(list_);
    column->addWidget(scroll_, 1);
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        if (keepNewestInView_) scroll_->verticalScrollBar()->setValue(max);
    });
    connect(scroll_->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { keepNewestInView_ = false; });

    inputRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(inputRow_);
    row->setContentsMargins(8, 0, 8, 0);
    input_ = new QPlainTextEdit(inputRow_);
    input_->setObjectName("chatInput");
    input_->setPlaceholderText(qs(common::translate(context_, "Write a message")));
    input_->setLayoutDirection(Qt::LeftToRight);
    input_->setTabChangesFocus(true);
    input_->installEventFilter(this);
    sendButton_ = new QPushButton(qs(common::translate(context_, "Send")), inputRow_);
    sendButton_->setObjectName("chatSend");
    sendButton_->setVisible(false);
    row->addWidget(input_, 1);
    row->addWidget(sendButton_, 0, Qt::AlignBottom);
    column->addWidget(inputRow_);

    input_->setPlainText(qs(model_.inputText));
    connect(input_, &QPlainTextEdit::textChanged, this, [this] {
        model_.inputText = input_->toPlainText().toStdString();
        sendButton_->setVisible(!model_.inputText.empty());
        fitInput();
    });
    connect(sendButton_, &QPushButton::clicked, this, [this] {
        const std::string text = model_.inputText;
        model_.send(ChatMessage{text, model_.me, std::chrono::system_clock::now(), "none"});
        model_.inputText.clear();
        input_->clear();
    });
    QPointer<QPlainTextEdit> input = input_;
    model_.focusInput = [input] {
        if (input && input->isVisible() && input->isEnabled()) input->setFocus();
    };
    model_.inputCleared = [input] {
        if (input) input->clear();
    };
    listener_ = model_.listeners.add([this] { rebuild(); });
    // A client that ends its connection makes its chat read-only.
    if (ServerModel* sm = model_.serverModel ? model_.serverModel() : nullptr; sm && type_) {
        serverListener_ = sm->listeners.add([this] { rebuild(); });
    }
    fitInput();
    rebuild();
}

ChatPage::~ChatPage() {
    *alive_ = false;
    model_.listeners.remove(listener_);
    if (ServerModel* sm = model_.serverModel ? model_.serverModel() : nullptr; sm && serverListener_) {
        sm->listeners.remove(serverListener_);
    }
    model_.focusInput = nullptr;
    model_.inputCleared = nullptr;
    model_.inputHasFocus = false;
}

void ChatPage::fitInput() {
    const QFontMetrics fm(input_->font());
    int lines = std::clamp(static_cast<int>(input_->document()->size().height()), 1, kMaxInputLines);
    input_->setFixedHeight(lines * fm.lineSpacing() + 12);
}

bool ChatPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == input_) {
        if (event->type() == QEvent::FocusIn) model_.inputHasFocus = true;
        if (event->type() == QEvent::FocusOut) model_.inputHasFocus = false;
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            const bool shift = key->modifiers().testFlag(Qt::ShiftModifier);
            if (enter && model_.handleInputKey(true, shift)) return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

int ChatPage::bubbleMaxWidth() const { return std::max(60, static_cast<int>(width() * 0.7)); }

void ChatPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The bubbles keep to 70 % of the page as it changes.
    const int maxWidth = bubbleMaxWidth();
    for (auto* box : list_->findChildren<QFrame*>()) {
        if (box->objectName() == "ownBubble" || box->objectName() == "peerBubble") box->setMaximumWidth(maxWidth);
    }
    for (auto* text : list_->findChildren<MessageText*>()) text->fitTo(maxWidth - 2 * kBubblePadding);
}

void ChatPage::rebuild() {
    readOnly_ = false;
    if (type_ == ChatPageType::desktopCM) {
        if (ServerModel* sm = model_.serverModel ? model_.serverModel() : nullptr) {
            if (auto c = sm->clientById(model_.currentKey.connId)) readOnly_ = c->disconnected;
        }
    } else if (type_ == ChatPageType::mobileMain) {
        ServerModel* sm = model_.serverModel ? model_.serverModel() : nullptr;
        readOnly_ = model_.currentKey.isOut() || !sm || !sm->clientById(model_.currentKey.connId) || !model_.currentUser();
    }
    inputRow_->setVisible(!readOnly_);

    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    const int maxWidth = bubbleMaxWidth();
    if (const MessageBody* body = model_.body(model_.currentKey)) {
        QDate lastDate;
        // Newest first in the model; the view reads from the oldest.
        for (auto it = body->chatMessages.rbegin(); it != body->chatMessages.rend(); ++it) {
            const QDate d = dateOf(it->createdAt);
            if (d != lastDate) {
                auto* sep = common::plainLabel(QLocale().toString(d, QLocale::LongFormat), list_);
                sep->setObjectName("dateSeparator");
                sep->setAlignment(Qt::AlignCenter);
                sep->setStyleSheet("color:#949494;font-size:9pt;");
                listLayout_->addWidget(sep);
                lastDate = d;
            }
            listLayout_->addWidget(bubble(*it, it->author.id == model_.me.id, maxWidth, list_));
        }
    }
    listLayout_->addStretch();
    // The newest message in view, also once the list has grown to its new
    // height (later than this turn); the user's own scrolling ends that.
    keepNewestInView_ = true;
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, this, [this, alive] {
        if (alive.expired()) return;
        scroll_->verticalScrollBar()->setValue(scroll_->verticalScrollBar()->maximum());
    });
}

std::vector<ConversationItem> conversationItems(ChatModel& chat, ServerModel* server) {
    std::vector<ConversationItem> items;
    for (auto& [key, body] : chat.messages()) {
        ConversationItem item;
        item.key = key;
        item.outgoing = key.isOut();
        item.text = body.peerUser.displayName + "   " + body.peerUser.id;
        if (auto c = server ? server->clientById(key.connId) : nullptr) {
            item.online = true;
            item.unread = std::shared_ptr<ui_engine::Observable<int>>(c, &c->unreadChatMessageCount);
        }
        items.push_back(std::move(item));
    }
    return items;
}

namespace {

// One row of the conversation menu, 48 px high.
QWidget* conversationRow(const ConversationItem& item, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName("conversation:" + qs(item.key.peerId));
    row->setFixedHeight(48);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(12, 0, 12, 0);
    h->setSpacing(0);
    auto* arrow = common::plainLabel(row);
    arrow->setPixmap(filePicture(item.outgoing ? "assets/cm/call_made.svg" : "assets/cm/call_received.svg",
                                 QColor::fromRgba(0xFF0071FF), 20));
    h->addWidget(arrow);
    h->addSpacing(6);
    h->addWidget(common::plainLabel(qs(item.text), row));
    if (item.online) {
        auto* dot = common::plainLabel(row);
        dot->setObjectName("onlineDot");
        dot->setFixedSize(10, 10);
        dot->setStyleSheet("background:#4CAF50;border-radius:5px;");
        h->addSpacing(6);
        h->addWidget(dot);
        h->addSpacing(4);
        h->addWidget(common::unreadMessageCountBuilder(item.unread, 16, 10, row));
    }
    h->addStretch();
    return row;
}

}  // namespace

QWidget* makeConversationMenuButton(EngineContext& context, ChatModel& chat, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName("conversationMenu");
    button->setToolTip(QString());
    button->setAutoRaise(true);
    button->setStyleSheet("QToolButton{padding:8px;border:none;}");
    // The process-wide model outlives the window's views.
    std::shared_ptr<ui_engine::Observable<int>> unread(&chat.unreadSum, [](ui_engine::Observable<int>*) {});
    auto* icon = common::unreadTopRightBuilder(
        unread, QIcon(filePicture("assets/cm/group.svg", button->palette().color(QPalette::WindowText), 24)), button);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(icon);
    button->setFixedSize(44, 44);
    ChatModel* model = &chat;
    (void)context;
    QObject::connect(button, &QToolButton::clicked, button, [model, button] {
        auto* menu = new QMenu(button);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        ServerModel* server = model->serverModel ? model->serverModel() : nullptr;
        for (const ConversationItem& item : conversationItems(*model, server)) {
            auto* action = new QWidgetAction(menu);
            action->setDefaultWidget(conversationRow(item, menu));
            const MessageKey key = item.key;
            QObject::connect(action, &QAction::triggered, menu, [model, key] { model->changeCurrentKey(key); });
            menu->addAction(action);
        }
        menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    });
    return button;
}

namespace {

// The floating window: a title bar that drags it inside its overlay, over a chat page.
class ChatWindowFrame final : public QFrame {
public:
    ChatWindowFrame(EngineContext& context, ChatModel& model, QWidget* overlay, ChatPoint initial)
        : QFrame(overlay), model_(model) {
        setObjectName("draggableChatWindow");
        setStyleSheet("#draggableChatWindow{border:1px solid #CCCCCC;background:palette(window);}");
        setFixedSize(ChatModel::kChatWindowWidth, ChatModel::kChatWindowHeight);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(1, 1, 1, 1);
        column->setSpacing(0);
        bar_ = new QWidget(this);
        bar_->setObjectName("chatTitleBar");
        bar_->setFixedHeight(38);
        auto* row = new QHBoxLayout(bar_);
        row->setContentsMargins(15, 3, 2, 3);
        bar_->setStyleSheet("#chatTitleBar{border-bottom:1px solid rgba(128,128,128,0.4);}");
        bar_->setAttribute(Qt::WA_StyledBackground);
        row->setSpacing(0);
        // The icon and title dim while the session view has the pointer.
        titleGroup_ = new QWidget(bar_);
        auto* group = new QHBoxLayout(titleGroup_);
        group->setContentsMargins(0, 0, 0, 0);
        group->setSpacing(6);
        auto* icon = common::plainLabel(titleGroup_);
        icon->setObjectName("chatTitleIcon");
        icon_ = icon;
        paintIcon();
        title_ = common::plainLabel(qs(common::translate(context, "Chat")), titleGroup_);
        group->addWidget(icon);
        group->addWidget(title_);
        opacity_ = new QGraphicsOpacityEffect(titleGroup_);
        titleGroup_->setGraphicsEffect(opacity_);
        row->addWidget(titleGroup_);
        row->addStretch();
        ChatModel* hide = &model;
        auto* close = new ActionIcon(context, "Close", static_cast<int>(TabbarGlyph::close), [hide] { hide->hideChatWindowOverlay(); },
                                     /*isClose=*/true, 12, 32, bar_);
        close->setObjectName("chatClose");
        row->addWidget(close);
        column->addWidget(bar_);
        column->addWidget(new ChatPage(context, model, std::nullopt, this), 1);
        bar_->installEventFilter(this);
        // A press anywhere inside the window, a child's included (the input,
        // the title bar, the messages), makes it the active layer again;
        // children take their presses before this frame would see them.
        qApp->installEventFilter(this);
        focusListener_ = model_.isWindowFocus.listen([this] { dim(); });
        // The window opens where the last one was left, in every window and run.
        position_ = &draggablePositions(context).chat;
        if (position_->isInvalid()) position_->update(initial);
        const QSize area = overlay->size();
        position_->tryAdjust(width(), height(), 1, area.width(), area.height());
        move(static_cast<int>(position_->pos().x), static_cast<int>(position_->pos().y));
        dim();
        show();
        raise();
    }
    ~ChatWindowFrame() override { model_.isWindowFocus.unlisten(focusListener_); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w == this || isAncestorOf(w)) takeFocus();
        }
        if (watched == bar_) {
            if (event->type() == QEvent::MouseButtonPress) {
                drag_ = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
                return true;
            }
            if (event->type() == QEvent::MouseMove && drag_) {
                const QPoint now = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
                onPanUpdate(now - *drag_);
                drag_ = now;
                return true;
            }
            if (event->type() == QEvent::MouseButtonRelease) drag_.reset();
        }
        return QFrame::eventFilter(watched, event);
    }

    void changeEvent(QEvent* e) override {
        // The theme's primary colour is read again when the theme changes.
        if (e->type() == QEvent::PaletteChange) paintIcon();
        QFrame::changeEvent(e);
    }

private:
    void paintIcon() {
        if (icon_) icon_->setPixmap(filePicture("assets/chat2.svg", palette().color(QPalette::Highlight), 20));
    }
    void takeFocus() {
        if (model_.isWindowFocus.get()) return;
        model_.isWindowFocus.set(true);
        if (model_.blockableOverlayState) model_.blockableOverlayState->setMiddleBlocked(true);
    }
    void onPanUpdate(QPoint delta) {
        const QSize area = parentWidget()->size();
        const ChatPoint to = dragTo(ChatPoint{double(pos().x()), double(pos().y())}, delta.x(), delta.y(), width(), height(),
                                    area.width(), area.height());
        const double x = to.x, y = to.y;
        move(static_cast<int>(x), static_cast<int>(y));
        position_->update(ChatPoint{x, y});
        model_.setChatWindowPosition(ChatPoint{x, y});
    }
    void dim() { opacity_->setOpacity(model_.isWindowFocus.get() ? 1.0 : 0.4); }

    ChatModel& model_;
    DraggableKeyPosition* position_ = nullptr;
    QWidget* bar_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* icon_ = nullptr;
    QWidget* titleGroup_ = nullptr;
    QGraphicsOpacityEffect* opacity_ = nullptr;
    std::optional<QPoint> drag_;
    ui_engine::ListenerId focusListener_ = 0;
};

class WidgetEntry final : public OverlayEntry {
public:
    explicit WidgetEntry(QWidget* w) : widget_(w) {}
    ~WidgetEntry() override { delete widget_.data(); }

private:
    QPointer<QWidget> widget_;
};

}  // namespace

std::unique_ptr<OverlayEntry> makeDraggableChatWindow(EngineContext& context, ChatModel& model, QWidget* overlay,
                                                      ChatPoint initial) {
    return std::make_unique<WidgetEntry>(new ChatWindowFrame(context, model, overlay, initial));
}

}  // namespace app
