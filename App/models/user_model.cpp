#include "models/user_model.h"

#include "common/colored_toast.h"
#include "common/common.h"
#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "common/log_redaction.h"
#include "common/msg_box.h"
#include "common/option_helpers.h"
#include "common/server_config.h"
#include "models/account_core.h"
#include "models/group_model.h"
#include "ui_engine/task_result.h"
#include "ui_engine/task_timeout.h"

namespace app {
namespace {

using json = nlohmann::json;

// One current-user request per window engine, whatever model asks.
struct RefreshState {
    bool inProgress = false;
};
RefreshState& refreshState(EngineContext& context) {
    if (auto found = context.registry().find<RefreshState>()) return *found;
    auto made = std::make_shared<RefreshState>();
    context.registry().put<RefreshState>(made, {}, true);
    return *made;
}

std::string trimBlanks(const std::string& s) {
    auto a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

std::string textOf(const json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

QUrl apiUrl(const std::string& server, const std::string& path) { return QUrl(QString::fromStdString(server + path)); }

// Tells the server settings who is signed in, so a change of API server can
// sign them out of the old one.
class SignedInAdapter final : public SignedInUser {
public:
    SignedInAdapter(UserModel& model, std::weak_ptr<bool> alive) : model_(model), alive_(std::move(alive)) {}
    std::string userName() const override { return alive_.expired() ? std::string() : model_.userName.get(); }
    QCoro::Task<> logOut(std::string apiServer) override {
        if (alive_.expired()) co_return;
        std::optional<std::string> server = std::move(apiServer);
        co_await model_.logOut(server);
    }

private:
    UserModel& model_;
    std::weak_ptr<bool> alive_;  // the model may go before the registry does
};

}  // namespace

UserModel::UserModel(EngineContext& context, OverlayDialogManager* dialogs) : context_(context), dialogs_(dialogs) {
    context_.registry().put<SignedInUser>(std::make_shared<SignedInAdapter>(*this, alive_), {}, true);
}

bool UserModel::refreshInProgress() const { return refreshState(context_).inProgress; }

void UserModel::setUserName(std::string name) {
    if (name == userName.get()) return;
    userName.set(std::move(name));
    networkError.set("");
}

std::string UserModel::displayNameOrUserName() const {
    return trimBlanks(displayName.get()).empty() ? userName.get() : displayName.get();
}

std::string UserModel::accountLabelWithHandle() const {
    std::string user = trimBlanks(userName.get());
    if (user.empty()) return {};
    std::string display = trimBlanks(displayName.get());
    if (!display.empty() && display != user) return display + " (@" + user + ")";
    return user;
}

void UserModel::updateLocalUserInfo() {
    auto info = getLocalUserInfo();
    if (!info || !info->is_object()) return;
    setUserName(textOf(*info, "name"));
    displayName.set(textOf(*info, "display_name"));
    avatar.set(textOf(*info, "avatar"));
}

void UserModel::parseAndUpdateUser(const UserPayload& user) {
    setUserName(user.name);
    displayName.set(user.displayName);
    avatar.set(user.avatar);
    isAdmin.set(user.isAdmin);
    ui_engine::spawn(accountCore(context_).mainSetLocalOption("user_info", user.toJson().dump()));
}

std::optional<json> UserModel::getLocalUserInfo() {
    auto stored = accountCore(context_).mainGetLocalOption("user_info");
    if (!stored || stored->empty()) return std::nullopt;
    auto parsed = json::parse(*stored, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        context_.log("Failed to get local user info \"" + common::redactReplyForLog(*stored) +
                     "\": " + (parsed.is_discarded() ? "not JSON" : "not an object"));
        return std::nullopt;
    }
    return parsed;
}

QCoro::Task<> UserModel::refreshCurrentUser() {
    auto& core = accountCore(context_);
    auto disabled = core.isDisableAccount();
    if (disabled && *disabled) co_return;
    networkError.set("");
    errorFromServer.set(false);
    auto token = core.mainGetLocalOption("access_token");
    if (!token || token->empty()) {
        co_await updateOtherModels();
        co_return;
    }
    updateLocalUserInfo();
    auto server = co_await core.mainGetApiServer();
    auto id = co_await core.mainGetMyId();
    auto uuid = co_await core.mainGetUuid();
    auto& state = refreshState(context_);
    if (state.inProgress) co_return;
    state.inProgress = true;

    std::optional<std::string> failure;
    std::optional<http_service::Headers> headers = http_service::Headers{{"Content-Type", "application/json"}, {"Authorization", "Bearer " + *token}};
    json body{{"id", id ? *id : std::string()}, {"uuid", uuid ? *uuid : std::string()}};
    // Named values only in the awaits: g++ 12 destroys temporaries of a
    // co_await expression twice.
    std::string address = server ? *server : std::string();
    QUrl target = apiUrl(address, "/api/currentUser");
    std::optional<std::string> payload = body.dump();
    auto response = co_await http_service::post(context_, target, headers, payload);
    if (!response) {
        networkError.set(response.error().message);
        failure = response.error().message;
    } else if (response->statusCode == 401 || response->statusCode == 400) {
        ui_engine::spawn(reset(response->statusCode == 401));
    } else {
        auto parsed = json::parse(decode_http_response(response->bodyBytes), nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object()) {
            failure = std::string("the reply is not a JSON object");
        } else if (auto err = parsed.find("error"); err != parsed.end() && !err->is_null()) {
            errorFromServer.set(true);
            failure = err->is_string() ? err->get<std::string>() : err->dump();
        } else if (auto user = UserPayload::fromJson(parsed)) {
            parseAndUpdateUser(*user);
        } else {
            failure = user.error();
        }
    }
    if (failure) {
        context_.log("Failed to refreshCurrentUser: " + common::redactReplyForLog(*failure));
        if (networkError.get().empty()) networkError.set(*failure);
    }
    state.inProgress = false;
    co_await updateOtherModels();
}

QCoro::Task<> UserModel::reset(bool resetOther) {
    auto& core = accountCore(context_);
    std::string tokenKey = "access_token", infoKey = "user_info", empty;
    co_await core.mainSetLocalOption(tokenKey, empty);
    co_await core.mainSetLocalOption(infoKey, empty);
    if (resetOther) {
        if (ab_) co_await ab_->reset();
        if (group_) co_await group_->reset();
    }
    setUserName("");
    displayName.set("");
    avatar.set("");
}

QCoro::Task<> UserModel::updateOtherModels() {
    // Both at once: a task starts when it is made.
    std::optional<QCoro::Task<>> ab, group;
    if (ab_) ab.emplace(ab_->pullAb(ForcePullAb::listAndCurrent));
    if (group_) group.emplace(group_->pull(true));
    if (ab) co_await std::move(*ab);
    if (group) co_await std::move(*group);
}

QCoro::Task<std::expected<LoginResponse, LoginFailure>> UserModel::login(LoginRequest request) {
    auto& core = accountCore(context_);
    auto server = co_await core.mainGetApiServer();
    std::string address = server ? *server : std::string();
    QUrl target = apiUrl(address, "/api/login");
    std::optional<std::string> payload = request.toJson().dump();
    std::optional<http_service::Headers> none;
    auto response = co_await http_service::post(context_, target, none, payload);
    if (!response) co_return std::unexpected(LoginFailure{std::nullopt, response.error().message});
    auto body = json::parse(decode_http_response(response->bodyBytes), nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        std::string why = body.is_discarded() ? "the reply is not JSON" : "the reply is not a JSON object";
        context_.log("login: jsonDecode resp body failed: " + why);
        if (response->statusCode != 200) common::showRedToast(context_, "HTTP " + std::to_string(response->statusCode));
        co_return std::unexpected(LoginFailure{std::nullopt, why});
    }
    auto errorText = [&]() -> std::optional<std::string> {
        auto it = body.find("error");
        if (it == body.end() || it->is_null()) return std::nullopt;
        return it->is_string() ? it->get<std::string>() : it->dump();
    }();
    if (response->statusCode != 200) {
        co_return std::unexpected(LoginFailure{RequestException{response->statusCode, errorText.value_or("")}, {}});
    }
    if (errorText) co_return std::unexpected(LoginFailure{RequestException{0, *errorText}, {}});
    auto parsed = getLoginResponseFromAuthBody(body);
    if (!parsed) co_return std::unexpected(LoginFailure{std::nullopt, parsed.error()});
    co_return std::move(*parsed);
}

std::expected<LoginResponse, std::string> UserModel::getLoginResponseFromAuthBody(const json& body) {
    auto response = LoginResponse::fromJson(body);
    if (!response) {
        context_.log("login: jsonDecode LoginResponse failed: " + response.error());
        return std::unexpected(response.error());
    }
    if (response->type == "access_token" && response->access_token && response->user) parseAndUpdateUser(*response->user);
    return response;
}

QCoro::Task<> UserModel::logOut(std::optional<std::string> apiServer) {
    std::optional<std::string> tag;
    if (dialogs_) tag = dialogs_->showLoading(common::translate(context_, "Waiting"));
    auto& core = accountCore(context_);
    std::string server;
    if (apiServer) {
        server = *apiServer;
    } else if (auto current = co_await core.mainGetApiServer()) {
        server = *current;
    }
    auto id = co_await core.mainGetMyId();
    auto uuid = co_await core.mainGetUuid();
    auto headers = context_.options().getHttpHeaders();
    headers["Content-Type"] = "application/json";
    json body{{"id", id ? *id : std::string()}, {"uuid", uuid ? *uuid : std::string()}};
    QUrl target = apiUrl(server, "/api/logout");
    std::optional<std::string> payload = body.dump();
    std::optional<http_service::Headers> sentHeaders = std::move(headers);
    auto request = http_service::post(context_, target, sentHeaders, payload);
    auto answered = co_await ui_engine::with_timeout(context_.scheduler(), std::move(request), kLogoutWait);
    if (!answered) {
        context_.log("request /api/logout failed: err=timed out after 2 s");
    } else if (!*answered) {
        context_.log("request /api/logout failed: err=" + (*answered).error().message);
    }
    co_await reset(true);
    if (dialogs_ && tag) dialogs_->dismissByTag(*tag);
}

QCoro::Task<std::expected<LoginOptions, OptionsFailure>> UserModel::queryOidcLoginOptions() {
    auto server = co_await accountCore(context_).mainGetApiServer();
    std::string address = server ? *server : std::string();
    if (trimBlanks(address).empty()) co_return LoginOptions{};
    QUrl target = apiUrl(address, "/api/login-options");
    auto response = co_await http_service::get(context_, target);
    if (!response) co_return std::unexpected(OptionsFailure{std::nullopt, response.error().message});
    if (response->statusCode < 200 || response->statusCode > 299) {
        co_return std::unexpected(
            OptionsFailure{RequestException{response->statusCode, response->reasonPhrase.value_or("Request failed")}, {}});
    }
    auto list = json::parse(decode_http_response(response->bodyBytes), nullptr, false);
    if (list.is_discarded() || !list.is_array()) co_return std::unexpected(OptionsFailure{std::nullopt, "the login options are not a JSON list"});
    json out = json::array();
    for (const auto& item : list) {
        if (!item.is_string()) co_return std::unexpected(OptionsFailure{std::nullopt, "a login option is not a text"});
        const auto& text = item.get_ref<const std::string&>();
        if (text.starts_with("common-oidc/")) {
            auto providers = json::parse(text.substr(12), nullptr, false);
            if (providers.is_discarded() || !providers.is_array()) {
                co_return std::unexpected(OptionsFailure{std::nullopt, "the common-oidc providers are not a JSON list"});
            }
            co_return LoginOptions{std::move(providers)};
        }
    }
    for (const auto& item : list) {
        const auto& text = item.get_ref<const std::string&>();
        if (text.starts_with("oidc/")) out.push_back(json{{"name", text.substr(5)}});
    }
    co_return LoginOptions{std::move(out)};
}

}  // namespace app
