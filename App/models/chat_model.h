#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/overlay_state.h"
#include "models/cm_services.h"
#include "ui_engine/observable.h"

namespace app {

class ServerModel;

// The key of one conversation. Equality and hash leave the connection ID out
// (only whether it is the controlling side's own), so a peer that reconnects
// keeps its conversation.
struct MessageKey {
    static constexpr int kClientModeId = -1;
    std::string peerId;
    int connId = -2;
    bool isOut() const { return connId == kClientModeId; }
    bool operator==(const MessageKey& o) const { return peerId == o.peerId && isOut() == o.isOut(); }
};

struct MessageKeyHash {
    std::size_t operator()(const MessageKey& k) const {
        return std::hash<std::string>{}(k.peerId) ^ (k.isOut() ? 1231u : 1237u);
    }
};

struct ChatUser {
    std::string id;
    std::string displayName;
};

struct ChatMessage {
    std::string text;
    ChatUser author;
    std::chrono::system_clock::time_point createdAt;
    std::string status = "none";
};

// One conversation, newest message first.
struct MessageBody {
    static constexpr std::size_t kKeptMessages = 5000;
    ChatUser peerUser;
    std::vector<ChatMessage> chatMessages;
    // Puts the message first; the oldest go beyond the kept number.
    void insert(ChatMessage message);
    void clear() { chatMessages.clear(); }
};

enum class VoiceCallStatus { notStarted, waitingForResponse, connected, incoming };

// The text chats of one session object and everything that shows them: the
// conversations, the current one, the floating chat window of a session and
// the connection manager's side page.
class ChatModel {
public:
    static constexpr int clientModeID = MessageKey::kClientModeId;
    static constexpr int kCmWidth = 300;
    static constexpr int kCmOpenWidth = 700;
    static constexpr int kCmHeight = 490;
    static constexpr int kChatWindowWidth = 250;
    static constexpr int kChatWindowHeight = 350;

    ChatModel(std::shared_ptr<CmServices> services, std::string sessionId);
    ~ChatModel();
    ChatModel(const ChatModel&) = delete;
    ChatModel& operator=(const ChatModel&) = delete;

    // Links to the owning session object (filled by it; tests fill them).
    std::function<bool()> ownerAlive = [] { return true; };
    std::function<std::string()> peerId;          // the session's peer ID
    std::function<std::string()> peerUserName;    // the peer's user name
    std::function<ServerModel*()> serverModel;    // the process-wide server model

    ui_engine::Listeners listeners;
    void notifyListeners() { listeners.notify(); }

    // ---- state
    std::vector<std::pair<MessageKey, MessageBody>>& messages() { return messages_; }
    const MessageBody* body(const MessageKey& key) const;
    MessageKey currentKey{"", -2};
    ChatUser me;
    const std::string sessionId;
    bool isConnManager = false;
    bool isShowCMSidePage() const { return showCmSidePage_; }
    bool sidePageToggling = false;
    ui_engine::Observable<bool> isWindowFocus{true};
    std::shared_ptr<BlockableOverlayState> blockableOverlayState;
    ui_engine::Observable<VoiceCallStatus> voiceCallStatus{VoiceCallStatus::notStarted};
    using Point = ChatPoint;
    Point chatWindowPosition;
    ui_engine::Observable<int> unreadSum{0};
    bool chatWindowShown() const { return chatWindowOverlayEntry_ != nullptr; }

    // The chat input: its text (the view keeps it current), its focus and a
    // focus request the view answers.
    std::string inputText;
    bool inputHasFocus = false;
    std::function<void()> focusInput;   // set by the input view while it exists
    std::function<void()> inputCleared;  // the view empties its field

    // ---- operations
    QCoro::Task<> receive(int connId, std::string text);
    void send(ChatMessage message);
    // The key handler of the input: answers whether the event was consumed.
    bool handleInputKey(bool enterDown, bool leftShiftDown);
    void insertMessage(const MessageKey& key, ChatMessage message);
    void changeCurrentKey(const MessageKey& key);
    void updateConnIdOfKey(const MessageKey& key);
    const ChatUser* currentUser() const;
    QCoro::Task<> showChatPage(MessageKey key);
    void toggleChatOverlay(std::optional<Point> chatInitPos = std::nullopt, bool requestSoftKeyboard = true);
    void showChatWindowOverlay(std::optional<Point> chatInitPos = std::nullopt);
    void hideChatWindowOverlay();
    void requestChatInputFocus();
    QCoro::Task<> toggleCMChatPage(MessageKey key);
    QCoro::Task<> toggleCMFilePage();
    // Answers false when another toggle is still running.
    QCoro::Task<bool> toggleCMSidePage();
    void setOverlayState(std::shared_ptr<BlockableOverlayState> state);
    void setChatWindowPosition(Point p);
    void onVoiceCallWaiting() { voiceCallStatus.set(VoiceCallStatus::waitingForResponse); }
    void onVoiceCallStarted() { voiceCallStatus.set(VoiceCallStatus::connected); }
    void onVoiceCallClosed() { voiceCallStatus.set(VoiceCallStatus::notStarted); }
    void onVoiceCallIncoming() {
        if (isConnManager) voiceCallStatus.set(VoiceCallStatus::incoming);
    }
    void resetClientMode();
    void close();
    void mobileClearClientUnread() {}

private:
    MessageBody* findBody(const MessageKey& key);
    void log(const std::string& line) const { services_->host.log(line); }

    std::shared_ptr<CmServices> services_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<std::pair<MessageKey, MessageBody>> messages_;  // insertion order
    bool showCmSidePage_ = false;
    std::unique_ptr<OverlayEntry> chatWindowOverlayEntry_;
    ui_engine::ListenerId overlayListener_ = 0;
};

}  // namespace app
