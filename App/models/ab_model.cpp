#include "models/ab_model.h"

#include <algorithm>

#include <QUrlQuery>

#include "common/common.h"
#include "common/dialog_core.h"
#include "common/engine_context.h"
#include "common/option_helpers.h"
#include "common/platform_ffi.h"
#include "models/ab_legacy.h"
#include "models/account_core.h"
#include "ui_engine/task_result.h"
#include "utils/http_service.h"

namespace app {
namespace {

using json = nlohmann::json;

std::string errorText(const json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// One POST of the book list without a body: the decoded object, or the
// failure and the status of the reply that carried it (0 without one).
struct ListReply {
    int status = 0;
    std::expected<json, std::string> object;
};

QCoro::Task<ListReply> listRequest(EngineContext& context, std::string path, std::optional<std::int64_t> page) {
    auto& core = accountCore(context);
    auto server = co_await core.mainGetApiServer();
    if (!server || server->empty()) co_return ListReply{0, std::unexpected(std::string("the API server is not set"))};
    QUrl url(QString::fromStdString(*server + path));
    if (page) {
        QUrlQuery q;
        q.addQueryItem("current", QString::number(*page));
        q.addQueryItem("pageSize", QString::number(Ab::kPageSize));
        url.setQuery(q);
    }
    auto token = core.mainGetLocalOption("access_token");
    http_service::Headers headers{{"Authorization", "Bearer " + (token ? *token : std::string())},
                                  {"Content-Type", "application/json"},
                                  {"Content-Length", "0"}};
    auto response = co_await http_service::post(context, url, headers);
    if (!response) co_return ListReply{0, std::unexpected(response.error().message)};
    co_return ListReply{response->statusCode, jsonDecodeRespMap(decode_http_response(response->bodyBytes), response->statusCode)};
}

const char* const kNoShared = "HTTP 404, api server doesn't support shared address book";

}  // namespace

std::string toString(ForcePullAb force) {
    return force == ForcePullAb::listAndCurrent ? "ForcePullAb.listAndCurrent" : "ForcePullAb.current";
}

bool shouldSyncAb(EngineContext& context) {
    auto v = accountCore(context).mainGetLocalOption("sync-ab-with-recent-sessions");
    return v && *v == "Y";
}

AbModel::AbModel(EngineContext& context, UserModel& user)
    : context_(context), user_(user), dummyAb_(std::make_shared<DummyAb>(context, *this)) {
    auto& core = accountCore(context_);
    auto tagsOption = core.mainGetLocalOption("sync-ab-tags");
    sortTags.set(tagsOption && *tagsOption == "Y");
    auto intersection = core.mainGetLocalOption("filter-ab-by-intersection");
    filterByIntersection.set(intersection && *intersection == "Y");
    peersModel = std::make_unique<Peers>(context_, "address book peer", "load_address_book_peers", [this] { return current().peers; });
    auto follow = [this] { followCurrentLoading(); };
    auto byName = currentName.listen(follow);
    auto byList = addressbooks.listen(follow);
    ownListeners_.push_back([this, byName] { currentName.unlisten(byName); });
    ownListeners_.push_back([this, byList] { addressbooks.unlisten(byList); });
}

AbModel::~AbModel() {
    *alive_ = false;
    for (auto& undo : ownListeners_) undo();
    if (followed_ && followedListener_) followed_->abLoading.unlisten(*followedListener_);
    if (timer_) context_.scheduler().cancel(*timer_);
}

BaseAb& AbModel::current() {
    if (auto b = book(currentName.get())) return *b;
    return *dummyAb_;
}

std::shared_ptr<BaseAb> AbModel::book(const std::string& name) const {
    for (const auto& [n, b] : addressbooks.get())
        if (n == name) return b;
    return nullptr;
}

// The book is held while followed, so a book replaced in the list can still be let go of.
void AbModel::followCurrentLoading() {
    auto now = book(currentName.get());
    if (now != followed_) {
        if (followed_ && followedListener_) followed_->abLoading.unlisten(*followedListener_);
        followedListener_.reset();
        followed_ = now;
        if (followed_) followedListener_ = followed_->abLoading.listen([this] { currentAbLoading.set(followed_->abLoading.get()); });
    }
    currentAbLoading.set(followed_ && followed_->abLoading.get());
}

std::string AbModel::abPullError() {
    return listPullError.get().empty() ? current().pullError.get() : listPullError.get();
}

bool AbModel::currentAbEmpty() { return current().peers->empty() && current().tags.get().empty(); }

void AbModel::putBook(const std::string& name, std::shared_ptr<BaseAb> ab) {
    addressbooks.update([&](Books& books) {
        for (auto& [n, b] : books) {
            if (n == name) {
                b = std::move(ab);
                return;
            }
        }
        books.emplace_back(name, std::move(ab));
    });
}

// --- pulls ------------------------------------------------------------------

QCoro::Task<> AbModel::pullAb(std::optional<ForcePullAb> force) {
    auto disabled = accountCore(context_).isDisableAb();
    if ((disabled && *disabled) || user_.userName.get().empty() || !user_.networkError.get().empty() || listPulling ||
        (!force && pulledOnce)) {
        co_return;
    }
    auto alive = alive_;
    listPulling = true;
    listPullError.set("");
    current().pullError.set("");
    co_await pullInner(force, false);
    if (!*alive) co_return;
    refreshTab();
    listPulling = false;
    pulledOnce = true;
}

QCoro::Task<> AbModel::pullInner(std::optional<ForcePullAb> force, bool quiet) {
    if (!force && listInitialized && current().initialized) co_return;
    context_.log("pullAb, force: " + (force ? toString(*force) : std::string("null")) + ", quiet: " + (quiet ? "true" : "false"));
    auto alive = alive_;
    if (!listInitialized || force == ForcePullAb::listAndCurrent) {
        personalAbGuid.reset();
        const auto got = co_await getPersonalAbGuid(quiet);
        if (!got || !*alive) co_return;
        legacyMode.set(!personalAbGuid.has_value());
        if (!legacyMode.get() && maxPeerOneAb == 0) co_await getAbSettings(quiet);
        if (!*alive) co_return;
        if (legacyMode.get()) {
            addressbooks.update([](Books& books) { std::erase_if(books, [](const auto& b) { return b.first != kLegacyAbName; }); });
            if (!book(kLegacyAbName)) putBook(kLegacyAbName, std::make_shared<LegacyAb>(context_, *this));
        } else {
            context_.log("pull ab list");
            std::vector<AbProfile> profiles;
            profiles.push_back(AbProfile{*personalAbGuid, kPersonalAbName, user_.userName.get(), "", nullptr, 1});
            co_await getSharedAbProfiles(profiles, quiet);
            if (!*alive) co_return;
            addressbooks.update([&](Books& books) {
                std::erase_if(books, [&](const auto& b) {
                    return std::none_of(profiles.begin(), profiles.end(), [&](const AbProfile& p) { return p.name == b.first; });
                });
            });
            for (const auto& p : profiles) {
                auto existing = std::dynamic_pointer_cast<Ab>(book(p.name));
                if (existing) {
                    existing->setSharedProfile(p);
                } else {
                    putBook(p.name, std::make_shared<Ab>(context_, *this, p, p.guid == *personalAbGuid));
                }
            }
        }
        if (!listInitialized) {
            listInitialized = true;
            trySetCurrentToLast();
        }
        if (!book(currentName.get())) ui_engine::spawn(setCurrentName(legacyMode.get() ? kLegacyAbName : kPersonalAbName));
        auto cur = book(currentName.get());
        if (cur) co_await cur->pullAb(quiet);
        if (!*alive) co_return;
        cur = book(currentName.get());
        auto personal = book(kPersonalAbName);
        if (cur && !cur->isPersonal() && personal && !personal->initialized) co_await personal->pullAb(quiet);
        if (!*alive) co_return;
    } else if (!current().initialized || force == ForcePullAb::current) {
        auto cur = book(currentName.get());
        if (cur) co_await cur->pullAb(quiet);
        if (!*alive) co_return;
    }
    callbackPeerUpdate();
    if (listInitialized && current().initialized) saveCache();
}

QCoro::Task<bool> AbModel::getPersonalAbGuid(bool quiet) {
    auto r = co_await listRequest(context_, "/api/ab/personal", std::nullopt);
    std::optional<std::string> failure;
    if (r.status == 404) {
        context_.log("HTTP 404, current api server is legacy mode");
        co_return true;
    }
    if (!r.object) {
        failure = r.object.error();
    } else if (auto err = r.object->find("error"); err != r.object->end()) {
        failure = errorText(*err);
    } else if (r.status != 200) {
        failure = "HTTP " + std::to_string(r.status);
    } else if (auto g = r.object->find("guid"); g != r.object->end() && g->is_string()) {
        personalAbGuid = g->get<std::string>();
    } else if (g != r.object->end() && !g->is_null()) {
        failure = std::string("type error: \"guid\" is not a text");
    }
    if (!failure) co_return true;
    context_.log("get personal ab err: " + *failure);
    setListPullError(*failure, quiet, r.status);
    co_return false;
}

QCoro::Task<bool> AbModel::getAbSettings(bool quiet) {
    auto r = co_await listRequest(context_, "/api/ab/settings", std::nullopt);
    if (r.status == 404) {
        context_.log(kNoShared);
        co_return false;
    }
    std::optional<std::string> failure;
    if (!r.object) {
        failure = r.object.error();
    } else if (auto err = r.object->find("error"); err != r.object->end()) {
        failure = errorText(*err);
    } else if (r.status != 200) {
        failure = "HTTP " + std::to_string(r.status);
    } else if (auto m = r.object->find("max_peer_one_ab"); m != r.object->end() && m->is_number_integer()) {
        maxPeerOneAb = m->get<std::int64_t>();
    } else {
        maxPeerOneAb = 0;
    }
    if (!failure) co_return true;
    context_.log("get ab settings err: " + *failure);
    setListPullError(*failure, quiet, r.status);
    co_return false;
}

QCoro::Task<bool> AbModel::getSharedAbProfiles(std::vector<AbProfile>& profiles, bool quiet) {
    std::int64_t total = 0, page = 0;
    while (true) {
        ++page;
        auto r = co_await listRequest(context_, "/api/ab/shared/profiles", page);
        if (r.status == 404) {
            context_.log(kNoShared);
            co_return false;
        }
        std::optional<std::string> failure;
        if (!r.object) {
            failure = r.object.error();
        } else if (auto err = r.object->find("error"); err != r.object->end()) {
            failure = errorText(*err);
        } else if (r.status != 200) {
            failure = "HTTP " + std::to_string(r.status);
        } else {
            if (auto t = r.object->find("total"); t != r.object->end() && t->is_number_integer() && total == 0) total = t->get<std::int64_t>();
            if (auto data = r.object->find("data"); data != r.object->end() && data->is_array()) {
                for (const auto& record : *data) {
                    auto p = AbProfile::fromJson(record);
                    if (!p) {
                        failure = p.error();
                        break;
                    }
                    auto same = std::find_if(profiles.begin(), profiles.end(), [&](const AbProfile& x) { return x.name == p->name; });
                    if (same != profiles.end()) {
                        *same = std::move(*p);
                    } else {
                        profiles.push_back(std::move(*p));
                    }
                }
            }
        }
        if (failure) {
            context_.log("_getSharedAbProfiles err: " + *failure);
            setListPullError(*failure, quiet, r.status);
            co_return false;
        }
        if (page * Ab::kPageSize >= total) co_return true;
    }
}

void AbModel::setListPullError(const std::string& error, bool quiet, int status) {
    if (!quiet) listPullError.set(common::translate(context_, "pull_ab_failed_tip") + ": " + common::translate(context_, error));
    if (status == 401) signOutAfterRefusal();
}

void AbModel::signOutAfterRefusal() { ui_engine::spawn(user_.reset(true)); }

// --- the current book ---------------------------------------------------------

QCoro::Task<> AbModel::setCurrentName(std::string name) {
    auto alive = alive_;
    std::string chosen;
    if (book(name)) {
        chosen = name;
    } else if (book(kPersonalAbName)) {
        chosen = kPersonalAbName;
    } else if (book(kLegacyAbName)) {
        chosen = kLegacyAbName;
    }
    bool changed = chosen != currentName.get();
    currentName.set(chosen);
    if (auto b = book(chosen); b && !b->initialized) co_await b->pullAb(false);
    if (!*alive) co_return;
    refreshTab();
    if (changed) {
        syncAllFromRecent = true;
        saveCache();
    }
}

void AbModel::trySetCurrentToLast() {
    auto last = dialogCore(context_).getLocalUiOption("current-ab-name");
    if (last && book(*last)) currentName.set(*last);
}

void AbModel::refreshTab() {
    json event = json::object();
    event["name"] = "load_address_book_peers";
    ui_engine::spawn(context_.platformFFI().tryHandle(std::move(event)));
}

void AbModel::addPeerUpdateListener(const std::string& key, std::function<void()> callback) {
    for (auto& [k, cb] : listeners_) {
        if (k == key) {
            cb = std::move(callback);
            return;
        }
    }
    listeners_.emplace_back(key, std::move(callback));
}

void AbModel::removePeerUpdateListener(const std::string& key) {
    std::erase_if(listeners_, [&](const auto& l) { return l.first == key; });
}

void AbModel::callbackPeerUpdate() {
    auto copy = listeners_;
    for (auto& [key, cb] : copy) cb();
}

QCoro::Task<> AbModel::setShouldAsync(bool on) {
    OptionHelpers helpers(context_);
    std::string value = on ? "Y" : helpers.defaultOptionNo();
    co_await accountCore(context_).mainSetLocalOption("sync-ab-with-recent-sessions", value);
    syncAllFromRecent = true;
    timerCounter = 0;
}

void AbModel::resetMemory() {
    addressbooks.set({});
    currentName.set("");
    listPullError.set("");
    pulledOnce = false;
}

QCoro::Task<> AbModel::reset() {
    context_.log("reset ab model");
    auto alive = alive_;
    resetMemory();
    co_await accountCore(context_).mainClearAb();
    if (!*alive) co_return;
    listInitialized = false;
}

// --- timer and recent-session sync ------------------------------------------

void AbModel::startTimer() {
    if (timer_) return;
    timer_ = context_.scheduler().call_every(kTimerPeriod, [this] { onTimerTick(); });
}

bool AbModel::currentSyncable() {
    auto& cur = current();
    return !cur.isDummy() && cur.initialized && cur.canWrite();
}

void AbModel::onTimerTick() {
    auto c = timerCounter++;
    if (c % 6 != 0) return;
    if (user_.userName.get().empty() || !listInitialized || !currentSyncable()) return;
    ui_engine::spawn(syncFromRecentLocked());
}

QCoro::Task<> AbModel::syncFromRecentLocked() {
    if (syncFromRecentLock) co_return;
    auto alive = alive_;
    syncFromRecentLock = true;
    if (shouldSyncAb(context_)) {
        auto recent = co_await getRecentPeers();
        if (*alive && !recent.empty()) {
            context_.log("sync from recent, len: " + std::to_string(recent.size()));
            if (currentSyncable()) {
                auto cur = book(currentName.get());
                if (cur) co_await cur->syncFromRecent(std::move(recent));
            }
        }
    }
    if (*alive) syncFromRecentLock = false;
}

QCoro::Task<std::vector<Peer>> AbModel::getRecentPeers() {
    auto& core = accountCore(context_);
    json filter = json::array();
    if (!syncAllFromRecent) {
        auto fresh = co_await core.mainGetNewStoredPeers();
        if (!fresh || fresh->empty()) co_return {};
        auto ids = json::parse(*fresh, nullptr, false);
        if (!ids.is_array() || ids.empty()) co_return {};
        for (const auto& id : ids) filter.push_back(id.is_string() ? id.get<std::string>() : id.dump());
    } else {
        syncAllFromRecent = false;
    }
    auto answer = co_await core.mainLoadRecentPeersForAb(filter.dump());
    if (!answer || answer->empty()) co_return {};
    auto list = json::parse(*answer, nullptr, false);
    std::vector<Peer> peers;
    if (!list.is_array()) {
        context_.log("getRecentPeers: the answer is not a JSON list");
        co_return peers;
    }
    for (const auto& record : list) {
        if (!record.is_object()) continue;
        auto p = Peer::fromJson(record);
        if (!p) {
            context_.log("getRecentPeers: " + p.error());
            co_return {};
        }
        peers.push_back(std::move(*p));
    }
    co_return peers;
}

}  // namespace app
