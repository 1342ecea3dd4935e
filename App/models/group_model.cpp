#include "models/group_model.h"

#include <algorithm>
#include <set>

#include <QCryptographicHash>
#include <QUrlQuery>

#include "common/common.h"
#include "common/engine_context.h"
#include "common/option_helpers.h"
#include "common/platform_ffi.h"
#include "models/account_core.h"
#include "models/user_model.h"
#include "ui_engine/task_result.h"
#include "utils/http_service.h"

namespace app {
namespace {

using json = nlohmann::json;
using ordered = nlohmann::ordered_json;

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The cache keeps only a digest of the token: enough to tell another
// account's cache apart, useless to anyone who reads the file.
std::string tokenDigest(const std::string& token) {
    return QCryptographicHash::hash(QByteArray::fromStdString(token), QCryptographicHash::Sha256).toHex().toStdString();
}

template <typename T, typename Key>
void mergeInto(std::vector<T>& list, T record, Key key) {
    auto it = std::find_if(list.begin(), list.end(), [&](const T& r) { return key(r) == key(record); });
    if (it != list.end()) {
        *it = std::move(record);
    } else {
        list.push_back(std::move(record));
    }
}

using Query = std::vector<std::pair<std::string, std::string>>;
using Merge = std::function<std::optional<std::string>(const json&)>;
Query accessibleQuery() { return Query{{"accessible", ""}, {"status", "1"}}; }

}  // namespace

std::expected<json, std::string> jsonDecodeResp(const std::string& body, int statusCode) {
    auto parsed = json::parse(body, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) return parsed;
    std::string message = (!body.empty() && body.size() < 128) ? body
                                                               : std::string(parsed.is_discarded() ? "the reply is not JSON" : "the reply is not a JSON object");
    if (statusCode == 200) return std::unexpected(message);
    return std::unexpected("HTTP " + std::to_string(statusCode) + ", " + message);
}

GroupModel::GroupModel(EngineContext& context, UserModel& user) : context_(context), user_(user) {
    peersModel = std::make_unique<Peers>(context_, "group peer", "load_group_peers", [this] { return peers; });
}

void GroupModel::addPeerUpdateListener(const std::string& name, std::function<void()> callback) {
    for (auto& [n, cb] : listeners_) {
        if (n == name) {
            cb = std::move(callback);
            return;
        }
    }
    listeners_.emplace_back(name, std::move(callback));
}

void GroupModel::removePeerUpdateListener(const std::string& name) {
    std::erase_if(listeners_, [&](const auto& l) { return l.first == name; });
}

void GroupModel::callbackPeerUpdate() {
    auto copy = listeners_;
    for (auto& [name, cb] : copy) cb();
}

void GroupModel::setPeers(PeerList list) {
    *peers = std::move(list);
    peersChanged.notify();
}

QCoro::Task<bool> GroupModel::getPaged(std::string path, std::vector<std::pair<std::string, std::string>> query,
                                       std::string what, bool setsError, bool isUsers,
                                       std::function<std::optional<std::string>(const json&)> merge) {
    auto& core = accountCore(context_);
    auto server = co_await core.mainGetApiServer();
    QUrl base(QString::fromStdString((server ? *server : std::string()) + path));
    base.setQuery(QString());
    base.setFragment(QString());
    std::int64_t current = 0, total = 0;
    std::optional<std::string> failure;
    while (true) {
        ++current;
        QUrl url = base;
        QUrlQuery q;
        q.addQueryItem("current", QString::number(current));
        q.addQueryItem("pageSize", QString::number(kPageSize));
        for (const auto& [k, v] : query) q.addQueryItem(QString::fromStdString(k), QString::fromStdString(v));
        url.setQuery(q);
        auto token = core.mainGetLocalOption("access_token");
        std::optional<http_service::Headers> headers = http_service::Headers{{"Authorization", "Bearer " + (token ? *token : std::string())}};
        auto response = co_await http_service::get(context_, url, headers);
        if (!response) {
            failure = response.error().message;
            break;
        }
        lastStatusCode = response->statusCode;
        auto object = jsonDecodeResp(decode_http_response(response->bodyBytes), response->statusCode);
        if (!object) {
            failure = object.error();
            break;
        }
        if (auto err = object->find("error"); err != object->end()) {
            std::string text = err->is_string() ? err->get<std::string>() : err->dump();
            if (isUsers && (text == "Admin required!" || text.find("ambiguous column name: status") != std::string::npos)) {
                text = common::translate(context_, "upgrade_kestrova_server_pro_to_{1.1.10}_tip");
            }
            failure = text;
            break;
        }
        if (response->statusCode != 200) {
            failure = "HTTP " + std::to_string(response->statusCode);
            break;
        }
        if (auto t = object->find("total"); t != object->end()) {
            if (!t->is_number_integer()) {
                failure = std::string("type error: \"total\" is not an integer");
                break;
            }
            if (total == 0) total = t->get<std::int64_t>();
            if (auto data = object->find("data"); data != object->end() && data->is_array()) {
                for (const auto& record : *data) {
                    if (auto bad = merge(record)) {
                        failure = *bad;
                        break;
                    }
                }
                if (failure) break;
            }
        }
        if (current * kPageSize >= total) co_return true;
    }
    context_.log("get accessible " + what + ": " + *failure);
    if (setsError) groupPullError.set(common::translate(context_, "pull_group_failed_tip") + ": " + common::translate(context_, *failure));
    co_return false;
}

QCoro::Task<> GroupModel::pull(bool force) {
    auto disabled = accountCore(context_).isDisableGroupPanel();
    if ((disabled && *disabled) || !user_.isLogin() || groupLoading.get() || !user_.networkError.get().empty() ||
        (!force && initialized)) {
        co_return;
    }
    groupLoading.set(true);
    groupPullError.set("");
    co_await pullInner();
    tryHandlePullError();
    groupLoading.set(false);
    initialized = true;
    json reloadEvent = json::object();
    reloadEvent["name"] = "load_group_peers";
    co_await context_.platformFFI().tryHandle(std::move(reloadEvent));
    if (lastStatusCode == 401) {
        ui_engine::spawn(user_.reset(true));
    } else {
        saveCache();
    }
}

QCoro::Task<> GroupModel::pullInner() {
    std::vector<DeviceGroupPayload> groups;
    std::string groupsPath = "/api/device-group/accessible", groupsWhat = "device groups";
    Query noQuery;
    Merge mergeGroup = [&groups](const json& r) -> std::optional<std::string> {
                          auto g = DeviceGroupPayload::fromJson(r);
                          if (!g) return g.error();
                          mergeInto(groups, std::move(*g), [](const auto& x) { return x.name; });
                          return std::nullopt;
                      };
    co_await getPaged(groupsPath, noQuery, groupsWhat, false, false, mergeGroup);
    std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    std::vector<UserPayload> userList;
    std::string usersPath = "/api/users", usersWhat = "users";
    Query query = accessibleQuery();
    Merge mergeUser = [&userList](const json& r) -> std::optional<std::string> {
                                    auto u = UserPayload::fromJson(r);
                                    if (!u) return u.error();
                                    mergeInto(userList, std::move(*u), [](const auto& x) { return x.name; });
                                    return std::nullopt;
                                };
    bool ok = co_await getPaged(usersPath, query, usersWhat, true, true, mergeUser);
    if (!ok) co_return;
    PeerList peerList;
    std::string peersPath = "/api/peers", peersWhat = "peers";
    Merge mergePeer = [&peerList](const json& r) -> std::optional<std::string> {
                               auto p = PeerPayload::fromJson(r);
                               if (!p) return p.error();
                               auto peer = p->toPeer();
                               if (!peer) return peer.error();
                               mergeInto(peerList, std::move(*peer), [](const auto& x) { return x.id; });
                               return std::nullopt;
                           };
    ok = co_await getPaged(peersPath, query, peersWhat, true, false, mergePeer);
    if (!ok) co_return;
    deviceGroups.set(std::move(groups));
    auto me = std::find_if(userList.begin(), userList.end(), [&](const auto& u) { return u.name == user_.userName.get(); });
    if (me != userList.end()) std::rotate(userList.begin(), me, me + 1);
    users.set(userList);
    const auto& selected = selectedAccessibleItemName.get();
    bool listed = std::any_of(userList.begin(), userList.end(), [&](const auto& u) { return u.name == selected; }) ||
                  std::any_of(deviceGroups.get().begin(), deviceGroups.get().end(), [&](const auto& g) { return g.name == selected; });
    if (!listed) selectedAccessibleItemName.set("");
    std::set<std::string> online;
    for (const auto& p : *peers)
        if (p.online) online.insert(p.id);
    for (auto& p : peerList) p.online = online.contains(p.id);
    setPeers(std::move(peerList));
    groupPullError.set("");
    callbackPeerUpdate();
}

void GroupModel::tryHandlePullError() {
    // The untranslated key words of the server's error: a translation may
    // not contain the English word.
    if (lower(groupPullError.get()).find("disabled") == std::string::npos) return;
    deviceGroups.set({});
    users.set({});
    setPeers({});
}

void GroupModel::saveCache() {
    auto token = accountCore(context_).mainGetLocalOption("access_token");
    ordered record = ordered::object();
    record["access_token"] = tokenDigest(token ? *token : std::string());
    record["device_groups"] = ordered::array();
    for (const auto& g : deviceGroups.get()) record["device_groups"].push_back(g.toGroupCacheJson());
    record["users"] = ordered::array();
    for (const auto& u : users.get()) record["users"].push_back(u.toGroupCacheJson());
    record["peers"] = ordered::array();
    for (const auto& p : *peers) record["peers"].push_back(p.toGroupCacheJson());
    spawnCacheSave(accountCore(context_).mainSaveGroup(record.dump()), "group save:", context_.facilities().log);
}

QCoro::Task<> GroupModel::reset() {
    initialized = false;
    groupPullError.set("");
    deviceGroups.set({});
    users.set({});
    setPeers({});
    selectedAccessibleItemName.set("");
    co_await accountCore(context_).mainClearGroup();
}

QCoro::Task<> GroupModel::loadCache() {
    if (cacheLoadOnceFlag) co_return;
    if (groupLoading.get() || initialized) co_return;
    cacheLoadOnceFlag = true;
    auto& core = accountCore(context_);
    auto token = core.mainGetLocalOption("access_token");
    if (!token || token->empty()) co_return;
    auto text = co_await core.mainLoadGroup();
    if (groupLoading.get()) co_return;
    if (!text) {
        context_.log("load group cache: " + text.error());
        co_return;
    }
    auto cache = json::parse(*text, nullptr, false);
    if (cache.is_discarded() || !cache.is_object()) {
        if (!cache.is_null()) context_.log("load group cache: the cache is not a JSON object");
        co_return;
    }
    auto stored = cache.find("access_token");
    if (stored == cache.end() || !stored->is_string() || stored->get<std::string>() != tokenDigest(*token)) co_return;
    std::vector<DeviceGroupPayload> groups;
    std::vector<UserPayload> userList;
    PeerList peerList;
    std::optional<std::string> failure;
    if (auto g = cache.find("device_groups"); g != cache.end() && g->is_array()) {
        for (const auto& r : *g) {
            auto v = DeviceGroupPayload::fromJson(r);
            if (!v) {
                failure = v.error();
                break;
            }
            groups.push_back(*v);
        }
    }
    if (auto u = cache.find("users"); !failure && u != cache.end() && u->is_array()) {
        for (const auto& r : *u) {
            auto v = UserPayload::fromJson(r);
            if (!v) {
                failure = v.error();
                break;
            }
            userList.push_back(*v);
        }
    }
    auto p = cache.find("peers");
    bool peersListed = p != cache.end() && p->is_array();
    if (!failure && peersListed) {
        for (const auto& r : *p) {
            auto v = Peer::fromJson(r);
            if (!v) {
                failure = v.error();
                break;
            }
            // The cache names the owner "login_name"; the tab matches on it.
            if (auto owner = r.find("login_name"); owner != r.end() && owner->is_string()) v->loginName = owner->get<std::string>();
            peerList.push_back(std::move(*v));
        }
    }
    deviceGroups.set(std::move(groups));
    users.set(std::move(userList));
    setPeers(std::move(peerList));
    if (failure) {
        context_.log("load group cache: " + *failure);
        co_return;
    }
    if (peersListed) callbackPeerUpdate();
}

}  // namespace app
