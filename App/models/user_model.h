#pragma once

// The user signed in to the API server and the account requests. The
// signed-in state lives in the local options "access_token" and "user_info",
// so every window and every restart sees it.

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "common/zuns/zuns.h"
#include "ui_engine/observable.h"
#include "utils/http_service.h"

namespace app {

class EngineContext;
class GroupModel;
class OverlayDialogManager;

enum class ForcePullAb { listAndCurrent, current };

// What the account needs of the address-book model: its pull and its reset.
// `AbModel` fills it; `NoAddressBook` pulls and resets nothing.
class AddressBookSync {
public:
    virtual ~AddressBookSync() = default;
    virtual QCoro::Task<> pullAb(ForcePullAb force) = 0;
    virtual QCoro::Task<> reset() = 0;
};
class NoAddressBook final : public AddressBookSync {
public:
    QCoro::Task<> pullAb(ForcePullAb) override { co_return; }
    QCoro::Task<> reset() override { co_return; }
};

// A failed login: a refusal of the server, or another failure with its text.
struct LoginFailure {
    std::optional<RequestException> request;
    std::string message;
};

// A failed read of the login options; `request` when the server answered.
struct OptionsFailure {
    std::optional<RequestException> request;
    std::string message;
    std::string toString() const { return request ? request->toString() : message; }
};

// The providers of external sign-in: objects with "name" and maybe "icon".
struct LoginOptions {
    nlohmann::json providers = nlohmann::json::array();
};

class UserModel {
public:
    UserModel(EngineContext& context, OverlayDialogManager* dialogs);

    // The models pulled and reset with the user; either may be null.
    void setOtherModels(AddressBookSync* ab, GroupModel* group) {
        ab_ = ab;
        group_ = group;
    }

    ui_engine::Observable<std::string> userName;
    ui_engine::Observable<std::string> displayName;
    ui_engine::Observable<std::string> avatar;
    ui_engine::Observable<bool> isAdmin{false};
    ui_engine::Observable<std::string> networkError;
    ui_engine::Observable<bool> errorFromServer{false};

    bool isLogin() const { return !userName.get().empty(); }
    std::string displayNameOrUserName() const;
    std::string accountLabelWithHandle() const;

    QCoro::Task<> refreshCurrentUser();
    QCoro::Task<> reset(bool resetOther);
    QCoro::Task<> updateOtherModels();
    std::optional<nlohmann::json> getLocalUserInfo();
    QCoro::Task<std::expected<LoginResponse, LoginFailure>> login(LoginRequest request);
    std::expected<LoginResponse, std::string> getLoginResponseFromAuthBody(const nlohmann::json& body);
    QCoro::Task<> logOut(std::optional<std::string> apiServer = std::nullopt);
    QCoro::Task<std::expected<LoginOptions, OptionsFailure>> queryOidcLoginOptions();

    // Whether a current-user request is on its way in this engine.
    bool refreshInProgress() const;

    static constexpr std::chrono::milliseconds kLogoutWait{2000};

private:
    void setUserName(std::string name);
    void parseAndUpdateUser(const UserPayload& user);
    void updateLocalUserInfo();
    EngineContext& context_;
    OverlayDialogManager* dialogs_;
    AddressBookSync* ab_ = nullptr;
    GroupModel* group_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app
