#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "common/desktop_tab_controller.h"
#include "models/cm_services.h"
#include "ui_engine/observable.h"
#include "ui_engine/scheduler.h"

namespace app {

class ChatModel;
class TabPage;

enum class ClientType { remote, file, camera, portForward, terminal };
std::string toString(ClientType type);

// One incoming connection as the core describes it.
class Client {
public:
    int id = 0;
    bool authorized = false;
    bool isFileTransfer = false;
    bool isViewCamera = false;
    bool isTerminal = false;
    std::string portForward;
    std::string name;
    std::string avatar;
    std::string peerId;
    bool keyboard = false;
    bool clipboard = false;
    bool audio = false;
    bool file = false;
    bool restart = false;
    bool recording = false;
    bool blockInput = false;
    bool privacyMode = false;
    bool disconnected = false;
    bool fromSwitch = false;
    bool inVoiceCall = false;
    bool incomingVoiceCall = false;
    ui_engine::Observable<int> unreadChatMessageCount{0};

    // A missing key or a value of the wrong kind fails the record, except
    // "is_terminal", "avatar" and "privacy_mode", which have defaults.
    static std::expected<std::shared_ptr<Client>, std::string> fromJson(const nlohmann::json& j);
    static std::expected<std::shared_ptr<Client>, std::string> fromJsonText(const std::string& text);
    nlohmann::ordered_json toJson() const;
    ClientType type() const;
};

// The tag of a connection's login dialog on a dialog host.
std::string getLoginDialogTag(int id);

// The controlled side: own ID, the shown one-time password, the password and
// approval options, the service's connection status and the incoming
// connections with one connection-manager tab each.
//
// The status timer runs from construction until close(): a closed session
// object stops polling, and a tick is skipped while the previous one runs.
class ServerModel {
public:
    static constexpr std::chrono::milliseconds kTick{500};
    static constexpr int kEmptyTicksToClose = 12;  // closed on the tick after the 12th empty one
    static constexpr std::chrono::seconds kHiddenDelay{3};

    explicit ServerModel(std::shared_ptr<CmServices> services);
    ~ServerModel();
    ServerModel(const ServerModel&) = delete;
    ServerModel& operator=(const ServerModel&) = delete;

    // Links to the owning session object, filled by it (tests fill them too).
    std::function<ChatModel*()> chatModel;
    std::function<void(const std::string& tag)> dismissDialog;
    // Makes the owning dispatcher the window's fallback event handler.
    std::function<void()> takeEvents;
    // The view of one connection's tab (the connection manager sets it).
    std::function<std::shared_ptr<TabPage>(std::shared_ptr<Client>)> buildConnectionCard;

    // ---- observable state
    ui_engine::Listeners listeners;
    void notify() { listeners.notify(); }
    bool serviceStarted = false;
    bool showElevation = false;
    bool hideCm = false;
    int connectStatus = 0;
    std::string storedVerificationMethod;
    std::string storedPasswordLength;
    bool allowNumericOneTimePassword = false;
    std::string approveMode;
    int emptyTicks = 0;
    std::string serverId;
    std::string passwordText;
    DesktopTabController tabController;
    std::vector<std::shared_ptr<Client>> clients;
    std::optional<ui_engine::TimerId> cmHiddenTimer;

    // Legacy name of the main window's check.
    bool isStart() const { return serviceStarted; }
    std::string verificationMethod() const;
    std::string temporaryPasswordLength() const;

    // ---- main window
    QCoro::Task<> startService();
    QCoro::Task<> fetchID();
    QCoro::Task<> updatePasswordModel();
    QCoro::Task<> setVerificationMethod(std::string value);
    QCoro::Task<> setTemporaryPasswordLength(std::string value);
    QCoro::Task<> setApproveMode(std::string value);
    QCoro::Task<> switchAllowNumericOneTimePassword();

    // ---- events of the core (fields as the dispatcher hands them)
    void addConnection(const nlohmann::json& evt);
    void onClientRemove(const nlohmann::json& evt);
    void updateVoiceCallState(const nlohmann::json& evt);
    void setShowElevation(bool show);

    // ---- connection manager
    QCoro::Task<> updateClientState();
    void sendLoginResponse(const std::shared_ptr<Client>& client);
    void jumpTo(int id);
    QCoro::Task<> closeAll();
    void cancelHiddenTimer();
    std::shared_ptr<Client> clientById(int id) const;
    int indexOfId(int id) const;

    // Stops the status timer for good (the owning session object closes).
    void close();
    bool closed() const { return closed_; }
    // One tick, as the timer runs it (public for tests of single ticks).
    QCoro::Task<> tick();

private:
    void addTab(const std::shared_ptr<Client>& client);
    void removeAt(std::size_t index);
    void log(const std::string& line) const { services_->host.log(line); }

    std::shared_ptr<CmServices> services_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    ui_engine::TimerId timer_ = 0;
    bool ticking_ = false;
    bool closed_ = false;
    bool closeRequested_ = false;
};

}  // namespace app
