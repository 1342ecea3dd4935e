#include "models/ab_books.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <unordered_map>

#include <QUrlQuery>

#include "common/builders.h"
#include "common/colored_toast.h"
#include "common/common.h"
#include "common/engine_context.h"
#include "common/msg_box.h"
#include "common/option_helpers.h"
#include "models/ab_model.h"
#include "models/account_core.h"
#include "models/peer_page_scan.h"

namespace app {
namespace {

using json = nlohmann::json;
using ordered = nlohmann::ordered_json;
using http_service::HttpMethod;

// Most peers a pull makes room for ahead of the pages (about 8 MB); a larger
// book grows as its pages come.
constexpr std::int64_t kReserveLimit = 20000;

std::string errorText(const json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// Why a peers page that decoded is refused, if it is.
std::optional<std::string> pageFailure(const PeerPage& page, int status) {
    if (page.error) return errorText(*page.error);
    if (status != 200) return "HTTP " + std::to_string(status);
    if (page.total && !page.total->is_number_integer()) return std::string("type error: \"total\" is not an integer");
    return std::nullopt;
}

// Where each id of a list stands, for joining pages to it: the slots hold
// positions in the list and the ids stay in the list, so adding one costs
// no allocation and no copy of its id. Positions stay good when the list
// grows; the slots are laid out again from the list when they fill up.
class IdIndex {
public:
    void reserve(const PeerList& list, std::size_t count) {
        if (count * 2 > slots_.size()) layOut(count * 2, list);
    }
    // The position of the peer with the id of list[i], or none, when `at`
    // is then taken as its position (list[at] must hold that id before the
    // next call).
    std::optional<std::size_t> findOrAdd(const PeerList& list, std::size_t i, std::size_t at) {
        if ((count_ + 1) * 2 > slots_.size()) layOut((count_ + 1) * 2, list);
        const std::string& id = list[i].id;
        for (std::size_t s = std::hash<std::string>{}(id) & mask_;; s = (s + 1) & mask_) {
            if (slots_[s] == kEmpty) {
                slots_[s] = static_cast<std::uint32_t>(at);
                ++count_;
                return std::nullopt;
            }
            if (list[slots_[s]].id == id) return slots_[s];
        }
    }

private:
    static constexpr std::uint32_t kEmpty = UINT32_MAX;
    void layOut(std::size_t least, const PeerList& list) {
        std::size_t size = 16;
        while (size < least) size *= 2;
        std::vector<std::uint32_t> old(size, kEmpty);
        old.swap(slots_);
        mask_ = size - 1;
        for (const auto position : old) {
            if (position == kEmpty) continue;
            auto s = std::hash<std::string>{}(list[position].id) & mask_;
            while (slots_[s] != kEmpty) s = (s + 1) & mask_;
            slots_[s] = position;
        }
    }
    std::vector<std::uint32_t> slots_;
    std::size_t mask_ = 0, count_ = 0;
};

// Outside the coroutines: g++ 12 cannot keep an initializer list in a
// coroutine frame.
std::vector<std::string> one(std::string body) {
    std::vector<std::string> list;
    list.push_back(std::move(body));
    return list;
}
std::string tagList(const std::string& tag) {
    ordered list = ordered::array();
    list.push_back(tag);
    return list.dump();
}

}  // namespace

// --- BaseAb ---------------------------------------------------------------

QCoro::Task<> BaseAb::pullAb(bool quiet) {
    if (pulling) co_return;
    pulling = true;
    if (!quiet) {
        abLoading.set(true);
        pullError.set("");
    }
    initialized = false;
    context_.log("pull ab: " + name());
    initialized = co_await pullAbImpl(quiet);
    abLoading.set(false);
    pulling = false;
}

void BaseAb::removeNonExistentTags(ordered& peer) const {
    auto it = peer.find("tags");
    if (it == peer.end()) return;
    ordered old = *it;
    peer.erase(it);
    if (!old.is_array()) return;
    ordered kept = ordered::array();
    for (const auto& t : old)
        if (t.is_string() && tagContainBy(t.get<std::string>())) kept.push_back(t);
    peer["tags"] = std::move(kept);
}

bool BaseAb::tagContainBy(const std::string& tag) const {
    const auto& list = tags.get();
    return std::find(list.begin(), list.end(), tag) != list.end();
}

std::optional<std::uint32_t> BaseAb::tagColor(const std::string& tag) const {
    for (const auto& [name, colour] : tagColors.get())
        if (name == tag) return colour;
    return std::nullopt;
}

std::vector<std::uint32_t> BaseAb::usedColors() const {
    std::vector<std::uint32_t> used;
    for (const auto& [name, colour] : tagColors.get()) used.push_back(colour);
    return used;
}

void BaseAb::setPeers(PeerList list) {
    *peers = std::move(list);
    peersChanged.notify();
}

http_service::Headers BaseAb::headers(bool emptyBody) const {
    auto token = accountCore(context_).mainGetLocalOption("access_token");
    http_service::Headers h{{"Authorization", "Bearer " + (token ? *token : std::string())},
                            {"Content-Type", "application/json"}};
    if (emptyBody) h["Content-Length"] = "0";
    return h;
}

QCoro::Task<std::optional<QUrl>> BaseAb::address(std::string path) const {
    auto server = co_await accountCore(context_).mainGetApiServer();
    if (!server || server->empty()) co_return std::nullopt;
    co_return QUrl(QString::fromStdString(*server + path));
}

void BaseAb::pullFailed(const std::string& error, bool quiet, int status) {
    if (!quiet) pullError.set(common::translate(context_, "pull_ab_failed_tip") + ": " + common::translate(context_, error));
    // A refused pull signs out only once its error is shown; a quiet pull
    // leaves that to the next pull the user sees.
    if (status == 401 && !pullError.get().empty()) model_.signOutAfterRefusal();
}

void BaseAb::toastError(const std::string& text) const { common::showRedToast(context_, text); }

// --- Ab: pulls ------------------------------------------------------------

QCoro::Task<bool> Ab::pullAbImpl(bool quiet) {
    PeerList list;
    bool ok = co_await fetchPeers(list, quiet);
    // The pages read so far are shown even after a failure. The list they
    // replace is let go while the tags request is out.
    peers->swap(list);
    peersChanged.notify();
    std::vector<AbTag> tagList;
    http_service::Meanwhile dropReplaced = [&list] { PeerList().swap(list); };
    const auto tagsFetched = co_await fetchTags(tagList, quiet, std::move(dropReplaced));
    if (!tagsFetched) ok = false;
    std::vector<std::string> names;
    TagColors colours;
    for (const auto& t : tagList) {
        names.push_back(t.name);
        auto it = std::find_if(colours.begin(), colours.end(), [&](const auto& c) { return c.first == t.name; });
        if (it != colours.end()) {
            it->second = t.color;
        } else {
            colours.emplace_back(t.name, t.color);
        }
    }
    tags.set(std::move(names));
    tagColors.set(std::move(colours));
    co_return ok;
}

QCoro::Task<bool> Ab::fetchPeers(PeerList& list, bool quiet) {
    auto base = co_await address("/api/ab/peers");
    if (!base) {
        pullFailed("the API server is not set", quiet, 0);
        co_return false;
    }
    IdIndex index;
    // The records of the page read last, from `start` on, joined to the
    // list: a peer seen before keeps its place.
    auto merge = [&](std::size_t start) {
        auto kept = start;
        for (auto i = start; i < list.size(); ++i) {
            if (const auto at = index.findOrAdd(list, i, kept)) {
                list[*at] = std::move(list[i]);
                continue;
            }
            if (kept != i) list[kept] = std::move(list[i]);
            ++kept;
        }
        list.resize(kept);
    };
    // A page already judged good whose records are not read yet: they are
    // read while the next page's request is out, or before the pull ends.
    std::optional<QByteArray> unread;
    auto readUnread = [&] {
        if (!unread) return;
        const auto start = list.size();
        // Takes what the check took.
        (void)peer_scan::scanPage(std::string_view(unread->constData(), static_cast<std::size_t>(unread->size())), list);
        merge(start);
        unread.reset();
    };
    std::int64_t total = 0, page = 0;
    auto takeTotal = [&](const std::optional<json>& value) {
        if (!value || total != 0) return;
        total = value->get<std::int64_t>();
        // Room for the whole book at once, within reason: the total is only the server's word.
        const auto room = static_cast<std::size_t>(std::clamp<std::int64_t>(total, 0, kReserveLimit));
        list.reserve(room);
        index.reserve(list, room);
    };
    while (true) {
        ++page;
        QUrl url = *base;
        QUrlQuery q;
        q.addQueryItem("current", QString::number(page));
        q.addQueryItem("pageSize", QString::number(kPageSize));
        q.addQueryItem("ab", http_service::queryValue(sharedProfile_.guid));
        url.setQuery(q);
        std::optional<http_service::Headers> sent = headers(true);
        std::optional<std::string> noBody;
        http_service::Meanwhile meanwhile = readUnread;
        auto response = co_await http_service::post(context_, url, std::move(sent), std::move(noBody), std::move(meanwhile));
        if (!response) {
            pullFailed(response.error().message, quiet, 0);
            co_return false;
        }
        int status = response->statusCode;
        const QByteArray& bytes = response->bodyBytes;
        std::optional<std::string> failure;
        // The usual page is judged without reading its records (the same
        // judgement as reading them): the next request need not wait for
        // them. Its bytes are its text when they are UTF-8 without a mark
        // (as decode_http_response keeps them), so they are not copied.
        std::optional<PeerPage> checked;
        if (is_plain_http_text(bytes)) checked = peer_scan::checkPage(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        if (checked) {
            failure = pageFailure(*checked, status);
            if (!failure) {
                takeTotal(checked->total);
                unread = bytes;
            }
        } else {
            // The page's records land after the list's; merged below.
            const auto start = list.size();
            auto reply = jsonDecodePeerPage(decode_http_response(bytes), status, list);
            if (!reply) failure = reply.error();
            else failure = pageFailure(*reply, status);
            if (failure) {
                list.resize(start);  // nothing of a refused page counts
            } else {
                takeTotal(reply->total);
                // The records before a failing one still count.
                merge(start);
                failure = std::move(reply->peerError);
            }
        }
        if (failure) {
            context_.log("fetch ab peers err: " + *failure);
            pullFailed(*failure, quiet, status);
            co_return false;
        }
        if (page * kPageSize >= total) {
            readUnread();
            co_return true;
        }
    }
}

QCoro::Task<bool> Ab::fetchTags(std::vector<AbTag>& list, bool quiet, http_service::Meanwhile meanwhile) {
    auto url = co_await address("/api/ab/tags/" + sharedProfile_.guid);
    if (!url) {
        pullFailed("the API server is not set", quiet, 0);
        co_return false;
    }
    std::optional<http_service::Headers> sent = headers(true);
    std::optional<std::string> noBody;
    auto response = co_await http_service::post(context_, *url, std::move(sent), std::move(noBody), std::move(meanwhile));
    if (!response) {
        pullFailed(response.error().message, quiet, 0);
        co_return false;
    }
    int status = response->statusCode;
    auto array = jsonDecodeRespList(decode_http_response(response->bodyBytes), status);
    std::optional<std::string> failure;
    if (!array) {
        failure = array.error();
    } else if (status != 200) {
        failure = "HTTP " + std::to_string(status);
    } else {
        for (const auto& record : *array) {
            auto tag = AbTag::fromJson(record);
            if (!tag) {
                failure = tag.error();
                break;
            }
            auto it = std::find_if(list.begin(), list.end(), [&](const AbTag& t) { return t.name == tag->name; });
            if (it != list.end()) {
                *it = std::move(*tag);
            } else {
                list.push_back(std::move(*tag));
            }
        }
    }
    if (failure) {
        context_.log("fetch ab tags err: " + *failure);
        pullFailed(*failure, quiet, status);
        co_return false;
    }
    co_return true;
}

// --- Ab: edits ------------------------------------------------------------

QCoro::Task<std::expected<std::string, std::string>> Ab::action(HttpMethod method, std::string path, std::string body,
                                                                std::string prefix) {
    auto url = co_await address(path);
    if (!url) {
        std::string failure = "the API server is not set";
        context_.log(prefix + failure);
        co_return std::unexpected(std::move(failure));
    }
    auto response = co_await http_service::HttpService(context_).sendRequest(*url, method, headers(false), std::move(body));
    if (!response) {
        // The body may hold a password: only the failure is printed.
        context_.log(prefix + response.error().message);
        co_return std::unexpected(response.error().message);
    }
    co_return jsonDecodeActionResp(decode_http_response(response->bodyBytes), response->statusCode);
}

QCoro::Task<bool> Ab::edit(HttpMethod method, std::string path, std::vector<std::string> bodies, std::string prefix) {
    for (auto& body : bodies) {
        auto message = co_await action(method, path, std::move(body), prefix);
        if (!message) co_return false;
        if (!message->empty()) {
            toastError(*message);
            co_return false;
        }
    }
    co_return true;
}

QCoro::Task<std::optional<std::string>> Ab::addPeers(std::vector<ordered> list) {
    auto path = "/api/ab/peer/add/" + sharedProfile_.guid;
    // Counted as the book was last pulled.
    auto count = static_cast<std::int64_t>(peers->size());
    std::set<std::string> present;
    for (const auto& p : *peers) present.insert(p.id);
    for (auto& object : list) {
        auto id = object.value("id", std::string());
        if (present.contains(id)) continue;
        if (model_.maxPeerOneAb > 0 && count >= model_.maxPeerOneAb) {
            co_return common::translate(context_, "exceed_max_devices");
        }
        object.erase(personal_ ? "password" : "hash");
        auto message = co_await action(HttpMethod::post, path, object.dump(), std::string("addPeers err: "));
        // A request that could not be sent answers its own failure's text.
        if (!message) co_return std::optional<std::string>(message.error());
        if (!message->empty()) co_return *message;
    }
    co_return std::nullopt;
}

QCoro::Task<bool> Ab::changeTagForPeers(std::vector<std::string> ids, std::vector<std::string> newTags) {
    std::vector<std::string> bodies;
    for (const auto& id : ids) {
        ordered body = ordered::object();
        body["id"] = id;
        body["tags"] = newTags;
        bodies.push_back(body.dump());
    }
    co_return co_await edit(HttpMethod::put, "/api/ab/peer/update/" + sharedProfile_.guid, std::move(bodies), std::string("changeTagForPeers err: "));
}

QCoro::Task<bool> Ab::changeAlias(std::string alias, std::string id) {
    ordered body = ordered::object();
    body["id"] = id;
    body["alias"] = alias;
    co_return co_await edit(HttpMethod::put, "/api/ab/peer/update/" + sharedProfile_.guid, one(body.dump()), std::string("changeAlias err: "));
}

QCoro::Task<bool> Ab::changeNote(std::string id, std::string note) {
    ordered body = ordered::object();
    body["id"] = id;
    body["note"] = note;
    co_return co_await edit(HttpMethod::put, "/api/ab/peer/update/" + sharedProfile_.guid, one(body.dump()), std::string("changeNote err: "));
}

QCoro::Task<bool> Ab::setPassword(std::string id, std::string key, std::string value) {
    ordered body = ordered::object();
    body["id"] = id;
    body[key] = value;
    co_return co_await edit(HttpMethod::put, "/api/ab/peer/update/" + sharedProfile_.guid, one(body.dump()), std::string("changeSharedPassword err: "));
}

QCoro::Task<bool> Ab::changeSharedPassword(std::string id, std::string password) {
    if (personal_) co_return false;
    co_return co_await setPassword(std::move(id), "password", std::move(password));
}

QCoro::Task<bool> Ab::changePersonalHashPassword(std::string id, std::string hash) {
    if (!personal_) co_return false;
    bool known = std::any_of(peers->begin(), peers->end(), [&](const Peer& p) { return p.id == id; });
    if (!known) co_return true;
    co_return co_await setPassword(std::move(id), "hash", std::move(hash));
}

QCoro::Task<bool> Ab::deletePeers(std::vector<std::string> ids) {
    co_return co_await edit(HttpMethod::delete_, "/api/ab/peer/" + sharedProfile_.guid, one(ordered(ids).dump()), std::string("deletePeers err: "));
}

QCoro::Task<bool> Ab::addTags(std::vector<std::string> newTags, TagColors colors) {
    std::vector<std::string> bodies;
    auto used = usedColors();
    for (const auto& tag : newTags) {
        auto given = std::find_if(colors.begin(), colors.end(), [&](const auto& c) { return c.first == tag; });
        ordered body = ordered::object();
        body["name"] = tag;
        body["color"] = given != colors.end() ? given->second : common::str2color2(tag, used);
        bodies.push_back(body.dump());
    }
    co_return co_await edit(HttpMethod::post, "/api/ab/tag/add/" + sharedProfile_.guid, std::move(bodies), std::string("addTags err: "));
}

QCoro::Task<bool> Ab::renameTag(std::string oldName, std::string newName) {
    if (tagContainBy(newName)) {
        toastError("Tag " + newName + " already exists");
        co_return false;
    }
    ordered body = ordered::object();
    body["old"] = oldName;
    body["new"] = newName;
    co_return co_await edit(HttpMethod::put, "/api/ab/tag/rename/" + sharedProfile_.guid, one(body.dump()), std::string("renameTag err: "));
}

QCoro::Task<bool> Ab::setTagColor(std::string tag, std::uint32_t color) {
    ordered body = ordered::object();
    body["name"] = tag;
    body["color"] = color;
    co_return co_await edit(HttpMethod::put, "/api/ab/tag/update/" + sharedProfile_.guid, one(body.dump()), std::string("setTagColor err: "));
}

QCoro::Task<bool> Ab::deleteTag(std::string tag) {
    co_return co_await edit(HttpMethod::delete_, "/api/ab/tag/" + sharedProfile_.guid, one(tagList(tag)), std::string("deleteTag err: "));
}

// --- Ab: sync from recent sessions -----------------------------------------

QCoro::Task<> Ab::syncFromRecent(std::vector<Peer> recent) {
    bool uiUpdate = false, saveCache = false;
    // By id, so a sync does not grow with book size x recent peers.
    std::unordered_map<std::string, const Peer*> byId;
    for (const auto& r : recent) byId.try_emplace(r.id, &r);
    // A pull may replace the list while a request waits: work on a copy of
    // each peer and put it back only where it still stands.
    for (std::size_t i = 0; i < peers->size(); ++i) {
        auto it = byId.find((*peers)[i].id);
        if (it == byId.end() || !wouldSync((*peers)[i], *it->second)) continue;
        Peer p = (*peers)[i];
        const auto synced = co_await trySyncOnePeer(p, *it->second, saveCache);
        if (synced && *synced) uiUpdate = true;
        // What was copied into the peer stays, even when the request failed.
        if (i < peers->size() && (*peers)[i].id == p.id) (*peers)[i] = std::move(p);
        // A request that could not be sent (no server, no network) ends the
        // round: the next round tries again.
        if (!synced) break;
    }
    if (uiUpdate && model_.currentName.get() == name()) notifyPeers();
    if (saveCache) model_.saveCache();
}

bool Ab::wouldSync(const Peer& p, const Peer& r) const {
    auto differs = [](const std::string& mine, const std::string& theirs) { return !theirs.empty() && theirs != mine; };
    if (!p.sameServer.value_or(false) &&
        (differs(p.username, r.username) || differs(p.hostname, r.hostname) || differs(p.platform, r.platform))) {
        return true;
    }
    return personal_ && differs(p.hash, r.hash);
}

QCoro::Task<std::expected<bool, std::string>> Ab::trySyncOnePeer(Peer& p, const Peer& r, bool& saveCache) {
    ordered body = ordered::object();
    if (!p.sameServer.value_or(false)) {
        auto sync = [&](const char* key, std::string& mine, const std::string& theirs) {
            if (!theirs.empty() && theirs != mine) {
                mine = theirs;
                body[key] = theirs;
            }
        };
        sync("username", p.username, r.username);
        sync("hostname", p.hostname, r.hostname);
        sync("platform", p.platform, r.platform);
    }
    if (personal_ && !r.hash.empty() && r.hash != p.hash) {
        p.hash = r.hash;
        body["hash"] = r.hash;
        saveCache = true;
    }
    if (body.empty()) co_return false;
    body["id"] = p.id;
    auto message = co_await action(HttpMethod::put, "/api/ab/peer/update/" + sharedProfile_.guid, body.dump(), std::string("syncFromRecent err: "));
    if (!message) co_return std::unexpected(message.error());
    if (message->empty()) co_return true;
    context_.log("syncOnePeer errMsg: " + *message);
    co_return false;
}

}  // namespace app
