#pragma once

// What the signed-in user may reach beside the address books: accessible
// users, device groups and peers, read page by page, published once per pull
// and cached in the core for the next start.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "common/zuns/zuns.h"
#include "models/peer_model.h"
#include "ui_engine/observable.h"

namespace app {

class EngineContext;
class UserModel;

// "_jsonDecodeResp": the reply body as an object, else the message a failed
// pull shows ("HTTP <status>, " before it unless the status was 200).
std::expected<nlohmann::json, std::string> jsonDecodeResp(const std::string& body, int statusCode);

class GroupModel {
public:
    GroupModel(EngineContext& context, UserModel& user);

    ui_engine::Observable<bool> groupLoading{false};
    ui_engine::Observable<std::string> groupPullError;
    ui_engine::Observable<std::vector<DeviceGroupPayload>> deviceGroups;
    ui_engine::Observable<std::vector<UserPayload>> users;
    // Shared with peersModel; listeners of peersChanged hear every replacement.
    SharedPeerList peers = std::make_shared<PeerList>();
    ui_engine::Listeners peersChanged;
    ui_engine::Observable<bool> isSelectedDeviceGroup{false};
    ui_engine::Observable<std::string> selectedAccessibleItemName;
    ui_engine::Observable<std::string> searchAccessibleItemNameText;
    bool initialized = false;
    bool cacheLoadOnceFlag = false;
    std::int64_t lastStatusCode = 200;
    std::unique_ptr<Peers> peersModel;

    QCoro::Task<> pull(bool force = true);
    QCoro::Task<> reset();
    QCoro::Task<> loadCache();

    void addPeerUpdateListener(const std::string& name, std::function<void()> callback);
    void removePeerUpdateListener(const std::string& name);

    static constexpr int kPageSize = 100;

private:
    QCoro::Task<> pullInner();
    void tryHandlePullError();
    void saveCache();
    void callbackPeerUpdate();
    void setPeers(PeerList list);
    // One paged read: true when every page was read.
    QCoro::Task<bool> getPaged(std::string path, std::vector<std::pair<std::string, std::string>> query, std::string what,
                               bool setsError, bool isUsers, std::function<std::optional<std::string>(const nlohmann::json&)> merge);

    EngineContext& context_;
    UserModel& user_;
    std::vector<std::pair<std::string, std::function<void()>>> listeners_;
};

}  // namespace app
