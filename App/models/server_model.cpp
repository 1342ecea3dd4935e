#include "models/server_model.h"

#include <charconv>

#include "common/option_helpers.h"
#include "models/chat_model.h"
#include "models/cm_core.h"
#include "ui_engine/task_result.h"

namespace app {

std::string toString(ClientType type) {
    switch (type) {
        case ClientType::remote: return "ClientType.remote";
        case ClientType::file: return "ClientType.file";
        case ClientType::camera: return "ClientType.camera";
        case ClientType::portForward: return "ClientType.portForward";
        case ClientType::terminal: return "ClientType.terminal";
    }
    return "ClientType.remote";
}

std::string getLoginDialogTag(int id) { return "LOGIN" + std::to_string(id); }

namespace {

std::string describe(const nlohmann::json& j) { return j.dump(); }

template <typename T>
std::expected<T, std::string> required(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end()) return std::unexpected(std::string("missing key \"") + key + "\"");
    if constexpr (std::is_same_v<T, bool>) {
        if (!it->is_boolean()) return std::unexpected(std::string("\"") + key + "\" is not a bool");
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string()) return std::unexpected(std::string("\"") + key + "\" is not a text");
    } else {
        if (!it->is_number_integer()) return std::unexpected(std::string("\"") + key + "\" is not an integer");
        auto v = it->get<std::int64_t>();
        if (v < INT32_MIN || v > INT32_MAX) return std::unexpected(std::string("\"") + key + "\" is out of range");
    }
    return it->get<T>();
}

template <typename T>
std::expected<T, std::string> optional(const nlohmann::json& j, const char* key, T fallback) {
    if (!j.contains(key)) return fallback;
    return required<T>(j, key);
}

std::optional<int> parseInt(const std::string& text) {
    int v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || p != text.data() + text.size() || text.empty()) return std::nullopt;
    return v;
}

std::string field(const nlohmann::json& evt, const char* key) {
    auto it = evt.find(key);
    if (it == evt.end()) return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace

std::expected<std::shared_ptr<Client>, std::string> Client::fromJson(const nlohmann::json& j) {
    if (!j.is_object()) return std::unexpected("a client is not a JSON object: " + describe(j));
    auto c = std::make_shared<Client>();
    std::string error;
    auto take = [&](auto& target, auto result) {
        if (!result) {
            if (error.empty()) error = result.error();
            return;
        }
        target = *result;
    };
    take(c->id, required<int>(j, "id"));
    take(c->authorized, required<bool>(j, "authorized"));
    take(c->isFileTransfer, required<bool>(j, "is_file_transfer"));
    take(c->isViewCamera, required<bool>(j, "is_view_camera"));
    take(c->isTerminal, optional<bool>(j, "is_terminal", false));
    take(c->portForward, required<std::string>(j, "port_forward"));
    take(c->name, required<std::string>(j, "name"));
    take(c->avatar, optional<std::string>(j, "avatar", ""));
    take(c->peerId, required<std::string>(j, "peer_id"));
    take(c->keyboard, required<bool>(j, "keyboard"));
    take(c->clipboard, required<bool>(j, "clipboard"));
    take(c->audio, required<bool>(j, "audio"));
    take(c->file, required<bool>(j, "file"));
    take(c->restart, required<bool>(j, "restart"));
    take(c->recording, required<bool>(j, "recording"));
    take(c->blockInput, required<bool>(j, "block_input"));
    take(c->privacyMode, optional<bool>(j, "privacy_mode", false));
    take(c->disconnected, required<bool>(j, "disconnected"));
    take(c->fromSwitch, required<bool>(j, "from_switch"));
    take(c->inVoiceCall, required<bool>(j, "in_voice_call"));
    take(c->incomingVoiceCall, required<bool>(j, "incoming_voice_call"));
    if (!error.empty()) return std::unexpected(error);
    return c;
}

std::expected<std::shared_ptr<Client>, std::string> Client::fromJsonText(const std::string& text) {
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) return std::unexpected(std::string("not JSON"));
    return fromJson(j);
}

nlohmann::ordered_json Client::toJson() const {
    nlohmann::ordered_json j;
    j["id"] = id;
    j["authorized"] = authorized;
    j["is_file_transfer"] = isFileTransfer;
    j["is_view_camera"] = isViewCamera;
    j["is_terminal"] = isTerminal;
    j["port_forward"] = portForward;
    j["name"] = name;
    j["avatar"] = avatar;
    j["peer_id"] = peerId;
    j["keyboard"] = keyboard;
    j["clipboard"] = clipboard;
    j["audio"] = audio;
    j["file"] = file;
    j["restart"] = restart;
    j["recording"] = recording;
    j["block_input"] = blockInput;
    j["privacy_mode"] = privacyMode;
    j["disconnected"] = disconnected;
    j["from_switch"] = fromSwitch;
    j["in_voice_call"] = inVoiceCall;
    j["incoming_voice_call"] = incomingVoiceCall;
    return j;
}

ClientType Client::type() const {
    if (isFileTransfer) return ClientType::file;
    if (isViewCamera) return ClientType::camera;
    if (isTerminal) return ClientType::terminal;
    if (!portForward.empty()) return ClientType::portForward;
    return ClientType::remote;
}

ServerModel::ServerModel(std::shared_ptr<CmServices> services)
    : tabController(DesktopTabType::cm, services->scheduler), services_(std::move(services)) {
    serverId = services_->host.translate("Generating ...");
    passwordText = serverId;
    std::weak_ptr<bool> alive = alive_;
    services_->scheduler.post([this, alive] {
        if (alive.expired() || closed_) return;
        ui_engine::spawn([](ServerModel* self, std::weak_ptr<bool> a) -> QCoro::Task<> {
            auto synced = co_await self->services_->core.optionSynced();
            if (a.expired() || self->closed_) co_return;
            if (synced && *synced) co_await self->tick();
        }(this, alive));
    });
    timer_ = services_->scheduler.call_every(kTick, [this, alive] {
        if (alive.expired() || closed_) return;
        ui_engine::spawn(tick());
    });
}

ServerModel::~ServerModel() {
    close();
    *alive_ = false;
}

void ServerModel::close() {
    if (closed_) return;
    closed_ = true;
    services_->scheduler.cancel(timer_);
    cancelHiddenTimer();
}

std::string ServerModel::verificationMethod() const {
    if (storedVerificationMethod == "use-temporary-password" || storedVerificationMethod == "use-permanent-password" ||
        storedVerificationMethod == "use-both-passwords")
        return storedVerificationMethod;
    return "use-both-passwords";
}

std::string ServerModel::temporaryPasswordLength() const {
    if (storedPasswordLength == "6" || storedPasswordLength == "8" || storedPasswordLength == "10") return storedPasswordLength;
    return "6";
}

QCoro::Task<> ServerModel::tick() {
    // Ticks of a slow core would pile up: one runs at a time.
    if (ticking_ || closed_) co_return;
    ticking_ = true;
    std::weak_ptr<bool> alive = alive_;
    auto& core = services_->core;
    auto status = co_await core.mainGetConnectStatus();
    if (alive.expired()) co_return;
    if (status) {
        auto j = nlohmann::json::parse(*status, nullptr, false);
        if (j.is_object() && j.contains("status_num") && j["status_num"].is_number_integer()) {
            int n = j["status_num"].get<int>();
            if (n != connectStatus) {
                connectStatus = n;
                notify();
            }
        }
    }
    if (status && services_->host.isCm()) {
        auto answer = co_await core.cmCheckClientsLength(clients.size());
        if (alive.expired()) co_return;
        if (!answer) {
            ticking_ = false;
            co_return;
        }
        if (!answer->has_value()) {
            if (!clients.empty()) {
                emptyTicks = 0;
                if (!hideCm) co_await services_->host.showCmWindow();
            } else {
                co_await services_->host.hideCmWindow();
                if (alive.expired()) co_return;
                const int before = emptyTicks++;
                if (before == kEmptyTicksToClose && !closeRequested_) {
                    closeRequested_ = true;
                    services_->host.closeWindow();
                }
            }
        } else {
            log("clients not match!");
            ui_engine::spawn(updateClientState());
        }
    }
    if (alive.expired()) co_return;
    ticking_ = false;
    if (status) ui_engine::spawn(updatePasswordModel());
}

QCoro::Task<> ServerModel::updatePasswordModel() {
    std::weak_ptr<bool> alive = alive_;
    auto& core = services_->core;
    auto password = co_await core.mainGetTemporaryPassword();
    if (!password || alive.expired()) co_return;
    auto method = co_await core.mainGetOption("verification-method");
    if (!method || alive.expired()) co_return;
    auto length = co_await core.mainGetOption("temporary-password-length");
    if (!length || alive.expired()) co_return;
    auto approve = co_await core.mainGetOption("approve-mode");
    if (!approve || alive.expired()) co_return;
    auto numeric = co_await core.mainGetOption("allow-numeric-one-time-password");
    if (!numeric || alive.expired()) co_return;
    const bool numericFlag = *numeric == "Y";
    bool changed = false;
    if (*approve != approveMode) {
        approveMode = *approve;
        changed = true;
    }
    auto stop = co_await core.mainGetOption("stop-service");
    if (!stop || alive.expired()) co_return;
    const bool stopped = *stop == "Y";
    const std::string before = passwordText;
    if (stopped || *method == "use-permanent-password" || approveMode == "click") {
        passwordText = "-";
    } else if (*password != passwordText && !password->empty()) {
        passwordText = *password;
    }
    if (passwordText != before) changed = true;
    if (*method != storedVerificationMethod) {
        storedVerificationMethod = *method;
        changed = true;
    }
    if (*length != storedPasswordLength) {
        if (!storedPasswordLength.empty()) ui_engine::spawn([](CmCore& c) -> QCoro::Task<> {
            (void)co_await c.mainUpdateTemporaryPassword();
        }(core));
        storedPasswordLength = *length;
        changed = true;
    }
    if (numericFlag != allowNumericOneTimePassword) {
        allowNumericOneTimePassword = numericFlag;
        notify();
    } else if (changed) {
        notify();
    }
}

QCoro::Task<> ServerModel::startService() {
    serviceStarted = true;
    notify();
    if (takeEvents) takeEvents();
    std::weak_ptr<bool> alive = alive_;
    auto r = co_await services_->core.mainStartService();
    if (alive.expired()) co_return;
    // A failed call may be the engine closing under it (its core is then
    // going): only an answered start is followed by the client state.
    if (!r) {
        log("main_start_service failed: " + r.error());
        co_return;
    }
    ui_engine::spawn(updateClientState());
}

QCoro::Task<> ServerModel::fetchID() {
    std::weak_ptr<bool> alive = alive_;
    auto id = co_await services_->core.mainGetMyId();
    if (!id || alive.expired()) co_return;
    if (*id != serverId) {
        serverId = *id;
        notify();
    }
}

QCoro::Task<> ServerModel::setVerificationMethod(std::string value) {
    (void)co_await services_->core.mainSetOption("verification-method", value);
}
QCoro::Task<> ServerModel::setTemporaryPasswordLength(std::string value) {
    (void)co_await services_->core.mainSetOption("temporary-password-length", value);
}
QCoro::Task<> ServerModel::setApproveMode(std::string value) {
    (void)co_await services_->core.mainSetOption("approve-mode", value);
}
QCoro::Task<> ServerModel::switchAllowNumericOneTimePassword() {
    // "allow-" keys: on is "Y", off "" in an ordinary build and "N" in a custom client.
    const std::string key = "allow-numeric-one-time-password";
    const bool custom = services_->core.isCustomClient().value_or(false);
    (void)co_await services_->core.mainSetOption(key, bool2option(key, !allowNumericOneTimePassword, custom));
}

std::shared_ptr<Client> ServerModel::clientById(int id) const {
    for (const auto& c : clients)
        if (c->id == id) return c;
    return nullptr;
}

int ServerModel::indexOfId(int id) const {
    for (std::size_t i = 0; i < clients.size(); ++i)
        if (clients[i]->id == id) return static_cast<int>(i);
    return -1;
}

void ServerModel::removeAt(std::size_t index) {
    clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(index));
    tabController.remove(static_cast<int>(index));
}

void ServerModel::addTab(const std::shared_ptr<Client>& client) {
    TabInfo tab;
    tab.key = std::to_string(client->id);
    tab.label = client->name;
    tab.closable = false;
    tab.onTabCloseButton = [] {};
    if (buildConnectionCard) tab.page = buildConnectionCard(client);
    tabController.add(std::move(tab));
    std::weak_ptr<bool> alive = alive_;
    services_->scheduler.post([this, alive] {
        if (alive.expired()) return;
        if (!hideCm) services_->host.windowOnTop(std::nullopt);
    });
    if (client->authorized) {
        cancelHiddenTimer();
        cmHiddenTimer = services_->scheduler.call_after(kHiddenDelay, [this, alive] {
            if (alive.expired()) return;
            if (!hideCm) services_->host.minimizeWindow();
            cmHiddenTimer.reset();
        });
    }
    if (chatModel) {
        if (ChatModel* chat = chatModel()) chat->updateConnIdOfKey(MessageKey{client->peerId, client->id});
    }
}

void ServerModel::cancelHiddenTimer() {
    if (!cmHiddenTimer) return;
    services_->scheduler.cancel(*cmHiddenTimer);
    cmHiddenTimer.reset();
}

void ServerModel::addConnection(const nlohmann::json& evt) {
    auto decoded = Client::fromJsonText(field(evt, "client"));
    if (!decoded) {
        log("Failed to call loginRequest,error:" + decoded.error());
        return;
    }
    std::shared_ptr<Client> c = *decoded;
    if (c->authorized) {
        if (dismissDialog) dismissDialog(getLoginDialogTag(c->id));
        auto found = clientById(c->id);
        if (!found) {
            clients.push_back(c);
        } else if (found->authorized) {
            found->privacyMode = c->privacyMode;
            notify();
            return;
        } else {
            found->authorized = true;
            found->privacyMode = c->privacyMode;
        }
    } else {
        if (auto found = clientById(c->id)) {
            found->privacyMode = c->privacyMode;
            notify();
            return;
        }
        clients.push_back(c);
    }
    // The tab and its card show the listed record (the event's own one when it was new).
    auto listed = clientById(c->id);
    addTab(listed ? listed : c);
    for (std::size_t i = 0; i < clients.size(); ++i) {
        if (clients[i]->disconnected && clients[i]->peerId == c->peerId) {
            removeAt(i);
            break;
        }
    }
    if (services_->host.isCm() && !hideCm) ui_engine::spawn(services_->host.showCmWindow());
    notify();
}

void ServerModel::onClientRemove(const nlohmann::json& evt) {
    auto id = parseInt(field(evt, "id"));
    if (!id) {
        log("onClientRemove failed,error:" + std::string("bad id \"") + field(evt, "id") + "\"");
        return;
    }
    const bool close = field(evt, "close") == "true";
    int index = indexOfId(*id);
    if (index >= 0) {
        if (close) {
            removeAt(static_cast<std::size_t>(index));
        } else {
            clients[static_cast<std::size_t>(index)]->disconnected = true;
        }
        if (dismissDialog) dismissDialog(getLoginDialogTag(*id));
    }
    if (services_->host.isCm() && clients.empty()) ui_engine::spawn(services_->host.hideCmWindow());
    notify();
}

void ServerModel::updateVoiceCallState(const nlohmann::json& evt) {
    auto decoded = Client::fromJsonText(field(evt, "client"));
    if (!decoded) {
        log("updateVoiceCallState failed: " + decoded.error());
        return;
    }
    auto found = clientById((*decoded)->id);
    if (!found) return;
    found->inVoiceCall = (*decoded)->inVoiceCall;
    found->incomingVoiceCall = (*decoded)->incomingVoiceCall;
    if (found->incomingVoiceCall) {
        std::weak_ptr<bool> alive = alive_;
        services_->scheduler.post([this, alive] {
            if (!alive.expired()) services_->host.windowOnTop(std::nullopt);
        });
    }
    notify();
}

void ServerModel::setShowElevation(bool show) {
    if (show == showElevation) return;
    showElevation = show;
    notify();
}

QCoro::Task<> ServerModel::updateClientState() {
    std::weak_ptr<bool> alive = alive_;
    auto text = co_await services_->core.cmGetClientsState();
    if (!text || alive.expired()) co_return;
    auto list = nlohmann::json::parse(*text, nullptr, false);
    if (!list.is_array()) {
        log("Failed to decode clientsJson: '" + *text + "', error not a JSON list");
        co_return;
    }
    const std::size_t before = clients.size();
    clients.clear();
    tabController.clear();
    for (const auto& element : list) {
        auto c = Client::fromJson(element);
        if (!c) {
            log("Failed to decode clientJson '" + element.dump() + "', error " + c.error());
            continue;
        }
        clients.push_back(*c);
        addTab(*c);
    }
    if (services_->host.isCm()) {
        if (clients.empty()) {
            co_await services_->host.hideCmWindow();
        } else if (!hideCm) {
            co_await services_->host.showCmWindow();
        }
        if (alive.expired()) co_return;
    }
    if (clients.size() != before) notify();
}

void ServerModel::sendLoginResponse(const std::shared_ptr<Client>& client) {
    ui_engine::spawn([](CmCore& core, int id) -> QCoro::Task<> { (void)co_await core.cmLoginRes(id, true); }(
        services_->core, client->id));
    client->authorized = true;
    notify();
}

void ServerModel::jumpTo(int id) {
    int index = indexOfId(id);
    if (index >= 0) tabController.jumpTo(index);
}

QCoro::Task<> ServerModel::closeAll() {
    std::weak_ptr<bool> alive = alive_;
    std::vector<int> ids;
    for (const auto& c : clients) ids.push_back(c->id);
    std::vector<QCoro::Task<CmCore::Done>> calls;
    for (int id : ids) calls.push_back(services_->core.cmCloseConnection(id));
    for (auto& call : calls) (void)co_await std::move(call);
    if (alive.expired()) co_return;
    clients.clear();
    tabController.clear();
}

}  // namespace app
