#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QTextEdit>
#include <QWidget>

#include "models/chat_model.h"

class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace app {

class EngineContext;

enum class ChatPageType { mobileMain, desktopCM };

// The text of one message bubble: plain, selectable, as wide as it needs up
// to the bubble's width and as high as its wrapped lines; a word too long
// for a line breaks inside it, so nothing of the message is cut off.
class MessageText final : public QTextEdit {
    Q_OBJECT

public:
    MessageText(const QString& text, Qt::Alignment alignment, int maxWidth, QWidget* parent = nullptr);
    void fitTo(int maxWidth);
};

// One conversation of a chat model: the messages as bubbles (newest at the
// bottom, a date line between days, text selectable) and a 1-5 line input.
// Enter sends through the model's key handler; Shift+Enter breaks the line.
class ChatPage final : public QWidget {
    Q_OBJECT

public:
    ChatPage(EngineContext& context, ChatModel& model, std::optional<ChatPageType> type, QWidget* parent = nullptr);
    ~ChatPage() override;

    bool readOnly() const { return readOnly_; }
    QPlainTextEdit* input() const { return input_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int bubbleMaxWidth() const;
    void rebuild();
    void fitInput();

    EngineContext& context_;
    ChatModel& model_;
    std::optional<ChatPageType> type_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    ui_engine::ListenerId listener_ = 0;
    ui_engine::ListenerId serverListener_ = 0;
    bool readOnly_ = false;
    bool keepNewestInView_ = true;
    QScrollArea* scroll_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QWidget* inputRow_ = nullptr;
    QPlainTextEdit* input_ = nullptr;
    QPushButton* sendButton_ = nullptr;
};

// One entry of the conversation menu, in the model's insertion order.
struct ConversationItem {
    MessageKey key;
    bool outgoing = false;  // the controlling side's own conversation
    std::string text;       // the user's display name, three blanks and the id
    bool online = false;    // the server model lists a client with the key's connection id
    std::shared_ptr<ui_engine::Observable<int>> unread;  // that client's count, else none
};
std::vector<ConversationItem> conversationItems(ChatModel& chat, ServerModel* server);

// The conversation menu of a page header: a group icon with the unread badge
// of `unreadSum`; choosing a conversation makes it the current one.
QWidget* makeConversationMenuButton(EngineContext& context, ChatModel& chat, QWidget* parent = nullptr);

// The floating chat window of a session, 250 x 350, placed in the overlay.
std::unique_ptr<OverlayEntry> makeDraggableChatWindow(EngineContext& context, ChatModel& model, QWidget* overlay,
                                                      ChatPoint initial);

}  // namespace app
