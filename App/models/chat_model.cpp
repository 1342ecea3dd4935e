#include "models/chat_model.h"

#include "common/desktop_tab_controller.h"
#include "models/cm_core.h"
#include "models/model.h"
#include "models/server_model.h"
#include "ui_engine/task_result.h"

namespace app {

namespace {
constexpr std::chrono::milliseconds kFocusDelay{100};

std::string trim(const std::string& s) {
    const char* ws = " \t\r\n\f\v";
    auto first = s.find_first_not_of(ws);
    if (first == std::string::npos) return {};
    auto last = s.find_last_not_of(ws);
    return s.substr(first, last - first + 1);
}
}  // namespace

void MessageBody::insert(ChatMessage message) {
    chatMessages.insert(chatMessages.begin(), std::move(message));
    // A chatty peer must not grow the window's memory without end.
    if (chatMessages.size() > kKeptMessages) chatMessages.resize(kKeptMessages);
}

ChatModel::ChatModel(std::shared_ptr<CmServices> services, std::string sid)
    : sessionId(std::move(sid)), blockableOverlayState(std::make_shared<BlockableOverlayState>()),
      services_(std::move(services)) {
    me.id = newUuidV4();
    me.displayName = services_->host.translate("Me");
}

ChatModel::~ChatModel() {
    *alive_ = false;
    if (blockableOverlayState && overlayListener_) blockableOverlayState->middleBlocked.unlisten(overlayListener_);
}

const MessageBody* ChatModel::body(const MessageKey& key) const {
    for (const auto& [k, b] : messages_)
        if (k == key) return &b;
    return nullptr;
}

MessageBody* ChatModel::findBody(const MessageKey& key) {
    for (auto& [k, b] : messages_)
        if (k == key) return &b;
    return nullptr;
}

void ChatModel::updateConnIdOfKey(const MessageKey& key) {
    for (auto it = messages_.begin(); it != messages_.end(); ++it) {
        if (it->first == key && it->first.connId != key.connId) {
            MessageBody moved = std::move(it->second);
            messages_.erase(it);
            messages_.emplace_back(key, std::move(moved));
            break;
        }
    }
    if (currentKey == key || currentKey.peerId.empty()) currentKey = key;
}

void ChatModel::insertMessage(const MessageKey& key, ChatMessage message) {
    updateConnIdOfKey(key);
    MessageBody* b = findBody(key);
    if (!b) {
        messages_.emplace_back(key, MessageBody{message.author, {}});
        b = &messages_.back().second;
    }
    b->insert(std::move(message));
}

void ChatModel::changeCurrentKey(const MessageKey& key) {
    updateConnIdOfKey(key);
    std::string name;
    if (ownerAlive()) {
        if (key.connId == clientModeID) {
            if (peerUserName) name = peerUserName();
        } else if (ServerModel* sm = serverModel ? serverModel() : nullptr) {
            for (const auto& c : sm->clients)
                if (c->peerId == key.peerId) {
                    name = c->name;
                    break;
                }
        }
    }
    if (MessageBody* b = findBody(key)) {
        if (!name.empty()) b->peerUser.displayName = name;
    } else {
        messages_.emplace_back(key, MessageBody{ChatUser{key.peerId, name}, {}});
    }
    currentKey = key;
    notifyListeners();
}

const ChatUser* ChatModel::currentUser() const {
    const MessageBody* b = body(currentKey);
    return b ? &b->peerUser : nullptr;
}

QCoro::Task<> ChatModel::receive(int connId, std::string text) {
    if (!ownerAlive()) {
        log("Failed to receive msg, session state is null");
        co_return;
    }
    if (text.empty()) co_return;
    std::weak_ptr<bool> alive = alive_;
    auto& host = services_->host;
    // A hidden connection manager ("hide_cm" or no client a moment ago) is
    // shown again for the text.
    if (host.isCm()) {
        co_await host.showCmWindow();
        if (alive.expired()) co_return;
    }
    ServerModel* sm = serverModel ? serverModel() : nullptr;
    std::string peer;
    if (connId == clientModeID) {
        peer = peerId ? peerId() : std::string();
    } else if (sm) {
        if (auto c = sm->clientById(connId)) peer = c->peerId;
    }
    if (peer.empty()) {
        log("Failed to receive msg, peerId is null");
        co_return;
    }
    MessageKey key{peer, connId};
    co_await showChatPage(key);
    if (alive.expired()) co_return;
    ChatUser author;
    if (connId == clientModeID) {
        author = ChatUser{peer, peerUserName ? peerUserName() : std::string()};
        if (DesktopTabController* tabs = host.windowTabController()) {
            const int index = tabs->indexOfKey(peer);
            const bool unselected = index >= 0 && index != tabs->state().selected;
            if (host.isMinimized()) {
                host.windowOnTop(host.windowId());
                if (unselected) tabs->jumpTo(index);
            } else if (unselected) {
                if (auto* count = host.unreadChatCount(peer)) count->set(count->get() + 1);
            }
        }
    } else {
        auto client = sm ? sm->clientById(connId) : nullptr;
        if (!client) {
            log("Failed to receive msg, client is null");
            co_return;
        }
        host.windowOnTop(std::nullopt);
        const auto& state = sm->tabController.state();
        const bool selected = state.selected >= 0 && state.selected < sm->tabController.length() &&
                              state.tabs[static_cast<std::size_t>(state.selected)].key == std::to_string(connId);
        if (selected || !inputHasFocus) {
            sm->jumpTo(connId);
        } else {
            client->unreadChatMessageCount.set(client->unreadChatMessageCount.get() + 1);
        }
        author = ChatUser{client->peerId, client->name};
    }
    insertMessage(key, ChatMessage{text, author, host.wallNow(), "none"});
    if (connId == clientModeID || currentKey.peerId.empty()) currentKey = key;
    notifyListeners();
}

void ChatModel::send(ChatMessage message) {
    message.text = trim(message.text);
    if (message.text.empty()) return;
    const std::string text = message.text;
    insertMessage(currentKey, std::move(message));
    auto& core = services_->core;
    if (currentKey.connId == clientModeID) {
        ui_engine::spawn([](CmCore& c, std::string sid, std::string t) -> QCoro::Task<> {
            (void)co_await c.sessionSendChat(sid, t);
        }(core, sessionId, text));
    } else {
        ui_engine::spawn([](CmCore& c, int id, std::string t) -> QCoro::Task<> { (void)co_await c.cmSendChat(id, t); }(
            core, currentKey.connId, text));
    }
    notifyListeners();
    if (focusInput) focusInput();
}

bool ChatModel::handleInputKey(bool enterDown, bool leftShiftDown) {
    if (enterDown && inputText.empty()) return true;
    if (!enterDown || leftShiftDown) return false;
    send(ChatMessage{inputText, me, services_->host.wallNow(), "none"});
    inputText.clear();
    if (inputCleared) inputCleared();
    return true;
}

QCoro::Task<> ChatModel::showChatPage(MessageKey key) {
    if (isConnManager) {
        if (!showCmSidePage_) co_await toggleCMChatPage(key);
    } else if (!chatWindowShown()) {
        toggleChatOverlay();
    }
}

void ChatModel::toggleChatOverlay(std::optional<Point> chatInitPos, bool) {
    if (!chatWindowShown()) {
        showChatWindowOverlay(chatInitPos);
    } else {
        hideChatWindowOverlay();
    }
}

void ChatModel::showChatWindowOverlay(std::optional<Point> chatInitPos) {
    if (chatWindowShown()) return;
    isWindowFocus.set(true);
    if (blockableOverlayState) blockableOverlayState->setMiddleBlocked(true);
    chatWindowOverlayEntry_ =
        services_->host.insertChatWindow(blockableOverlayState.get(), *this, chatInitPos.value_or(chatWindowPosition));
    if (!chatWindowOverlayEntry_) return;
    requestChatInputFocus();
    notifyListeners();
}

void ChatModel::hideChatWindowOverlay() {
    if (!chatWindowShown()) return;
    if (blockableOverlayState) blockableOverlayState->setMiddleBlocked(false);
    chatWindowOverlayEntry_.reset();
    notifyListeners();
}

void ChatModel::requestChatInputFocus() {
    std::weak_ptr<bool> alive = alive_;
    services_->scheduler.call_after(kFocusDelay, [this, alive] {
        if (alive.expired()) return;
        if (focusInput) focusInput();
    });
}

QCoro::Task<> ChatModel::toggleCMChatPage(MessageKey key) {
    if (!(currentKey == key)) changeCurrentKey(key);
    (void)co_await toggleCMSidePage();
}

QCoro::Task<> ChatModel::toggleCMFilePage() { (void)co_await toggleCMSidePage(); }

QCoro::Task<bool> ChatModel::toggleCMSidePage() {
    if (sidePageToggling) co_return false;
    sidePageToggling = true;
    std::weak_ptr<bool> alive = alive_;
    auto& host = services_->host;
    if (showCmSidePage_) {
        showCmSidePage_ = false;
        notifyListeners();
        co_await host.showAndResizeTopRight(kCmWidth, kCmHeight);
    } else {
        if (ServerModel* sm = serverModel ? serverModel() : nullptr) {
            const auto& state = sm->tabController.state();
            if (state.selected >= 0 && state.selected < sm->tabController.length()) {
                const std::string& tabKey = state.tabs[static_cast<std::size_t>(state.selected)].key;
                for (const auto& c : sm->clients)
                    if (std::to_string(c->id) == tabKey) c->unreadChatMessageCount.set(0);
            }
        }
        requestChatInputFocus();
        co_await host.showAndResizeTopRight(kCmOpenWidth, kCmHeight);
        if (alive.expired()) co_return false;
        showCmSidePage_ = true;
        notifyListeners();
    }
    if (alive.expired()) co_return false;
    sidePageToggling = false;
    co_return true;
}

void ChatModel::setOverlayState(std::shared_ptr<BlockableOverlayState> state) {
    if (blockableOverlayState && overlayListener_) blockableOverlayState->middleBlocked.unlisten(overlayListener_);
    blockableOverlayState = std::move(state);
    overlayListener_ = blockableOverlayState->addMiddleBlockedListener([this](bool blocked) {
        if (!blocked) isWindowFocus.set(false);
    });
}

void ChatModel::setChatWindowPosition(Point p) {
    chatWindowPosition = p;
    notifyListeners();
}

void ChatModel::resetClientMode() {
    for (auto& [k, b] : messages_)
        if (k.connId == clientModeID) b.clear();
}

void ChatModel::close() {
    hideChatWindowOverlay();
    notifyListeners();
}

}  // namespace app
