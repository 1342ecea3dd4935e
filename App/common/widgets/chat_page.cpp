#include "common/widgets/chat_page.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include "common/common.h"
#include "common/engine_context.h"
#include "common/widgets/overlay.h"
#include "models/server_model.h"

namespace app {

namespace {

constexpr int kMaxInputLines = 5;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Peer text is shown as plain text: rich-text detection would render markup
// (and load images) from another machine.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QString timeText(std::chrono::system_clock::time_point t) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
    return QString("%1:%2").arg(local.time().hour()).arg(local.time().minute(), 2, 10, QChar('0'));
}

QDate dateOf(std::chrono::system_clock::time_point t) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).date();
}

QWidget* bubble(const ChatMessage& m, bool own, int maxWidth, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(8, 2, 8, 2);
    auto* box = new QFrame(row);
    box->setObjectName(own ? "ownBubble" : "peerBubble");
    box->setStyleSheet(own ? "QFrame{background:#0071FF;border-radius:8px;border-bottom-right-radius:2px;}"
                           : "QFrame{background:#607D8B;border-radius:8px;border-bottom-left-radius:2px;}");
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(10, 6, 10, 6);
    v->setSpacing(3);
    auto* text = plainLabel(qs(m.text), box);
    text->setObjectName("messageText");
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setStyleSheet("color:white;background:transparent;");
    text->setMaximumWidth(std::max(40, maxWidth - 20));
    auto* time = plainLabel(timeText(m.createdAt), box);
    time->setStyleSheet("color:white;background:transparent;font-size:8pt;");
    const Qt::Alignment align = own ? Qt::AlignRight : Qt::AlignLeft;
    text->setAlignment(align);
    time->setAlignment(align);
    v->addWidget(text);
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
    const int maxWidth = std::max(60, static_cast<int>(width() * 0.7));
    if (const MessageBody* body = model_.body(model_.currentKey)) {
        QDate lastDate;
        // Newest first in the model; the view reads from the oldest.
        for (auto it = body->chatMessages.rbegin(); it != body->chatMessages.rend(); ++it) {
            const QDate d = dateOf(it->createdAt);
            if (d != lastDate) {
                auto* sep = plainLabel(QLocale().toString(d, QLocale::LongFormat), list_);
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
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, this, [this, alive] {
        if (alive.expired()) return;
        scroll_->verticalScrollBar()->setValue(scroll_->verticalScrollBar()->maximum());
    });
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
        row->setContentsMargins(15, 8, 2, 8);
        title_ = plainLabel(qs(common::translate(context, "Chat")), bar_);
        row->addWidget(title_);
        row->addStretch();
        auto* close = new QPushButton(QString::fromUtf8("\u2715"), bar_);
        close->setObjectName("chatClose");
        close->setToolTip(qs(common::translate(context, "Close")));
        close->setFixedSize(32, 32);
        close->setFlat(true);
        row->addWidget(close);
        column->addWidget(bar_);
        column->addWidget(new ChatPage(context, model, std::nullopt, this), 1);
        bar_->installEventFilter(this);
        ChatModel* m = &model_;
        connect(close, &QPushButton::clicked, this, [m] { m->hideChatWindowOverlay(); });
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
    void mousePressEvent(QMouseEvent* e) override {
        if (!model_.isWindowFocus.get()) {
            model_.isWindowFocus.set(true);
            if (model_.blockableOverlayState) model_.blockableOverlayState->setMiddleBlocked(true);
        }
        QFrame::mousePressEvent(e);
    }

private:
    void onPanUpdate(QPoint delta) {
        const QSize area = parentWidget()->size();
        const ChatPoint to = dragTo(ChatPoint{double(pos().x()), double(pos().y())}, delta.x(), delta.y(), width(), height(),
                                    area.width(), area.height());
        const double x = to.x, y = to.y;
        move(static_cast<int>(x), static_cast<int>(y));
        position_->update(ChatPoint{x, y});
        model_.setChatWindowPosition(ChatPoint{x, y});
    }
    void dim() { title_->setStyleSheet(model_.isWindowFocus.get() ? "" : "color:rgba(128,128,128,0.4);"); }

    ChatModel& model_;
    DraggableKeyPosition* position_ = nullptr;
    QWidget* bar_ = nullptr;
    QLabel* title_ = nullptr;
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
