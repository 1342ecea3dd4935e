#include "models/ab_legacy.h"

#include <algorithm>
#include <unordered_map>

#include "common/builders.h"
#include "common/colored_toast.h"
#include "common/common.h"
#include "common/engine_context.h"
#include "common/msg_box.h"
#include "common/option_helpers.h"
#include "common/platform_ffi.h"
#include "models/ab_model.h"
#include "models/account_core.h"
#include "models/group_model.h"

namespace app {
namespace {

using json = nlohmann::json;
using ordered = nlohmann::ordered_json;

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string errorText(const json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

}  // namespace

void mergeLegacyPeer(Peer& stored, const Peer& incoming) {
    auto take = [](std::string& mine, const std::string& theirs) {
        if (!theirs.empty()) mine = theirs;
    };
    take(stored.hash, incoming.hash);
    take(stored.username, incoming.username);
    take(stored.hostname, incoming.hostname);
    take(stored.platform, incoming.platform);
    if (stored.alias.empty()) stored.alias = incoming.alias;
}

bool peerSyncEqual(const Peer& a, const Peer& b) {
    return a.hash == b.hash && a.username == b.username && a.platform == b.platform && a.hostname == b.hostname &&
           a.alias == b.alias;
}

void LegacyAb::fillColours() {
    auto colours = tagColors.get();
    bool added = false;
    for (const auto& tag : tags.get()) {
        if (std::any_of(colours.begin(), colours.end(), [&](const auto& c) { return c.first == tag; })) continue;
        std::vector<std::uint32_t> used;
        for (const auto& [n, v] : colours) used.push_back(v);
        colours.emplace_back(tag, common::str2color2(tag, used));
        added = true;
    }
    if (added) tagColors.set(std::move(colours));
}

std::optional<std::string> LegacyAb::deserialize(const json& book) {
    std::vector<std::string> online;
    for (const auto& p : *peers)
        if (p.online) online.push_back(p.id);
    tags.set({});
    tagColors.set({});
    PeerList list;
    std::optional<std::string> failure;
    if (auto t = book.find("tags"); t != book.end() && t->is_array()) {
        std::vector<std::string> names;
        for (const auto& x : *t) names.push_back(x.is_string() ? x.get<std::string>() : x.dump());
        tags.set(std::move(names));
    }
    if (auto ps = book.find("peers"); ps != book.end() && ps->is_array()) {
        for (const auto& r : *ps) {
            auto p = r.is_object() ? Peer::fromJson(r) : std::unexpected(std::string("type error: a peer is not an object"));
            if (!p) {
                failure = p.error();
                break;
            }
            p->online = std::find(online.begin(), online.end(), p->id) != online.end();
            list.push_back(std::move(*p));
        }
    }
    setPeers(std::move(list));
    if (failure) return failure;
    if (auto c = book.find("tag_colors"); c != book.end() && c->is_string()) {
        auto colours = ordered::parse(c->get<std::string>(), nullptr, false);
        if (!colours.is_object()) return std::string("type error: \"tag_colors\" is not a JSON object");
        TagColors map;
        for (const auto& [tag, v] : colours.items()) {
            if (!v.is_number_integer()) return std::string("type error: a tag colour is not an integer");
            map.emplace_back(tag, v.get<std::uint32_t>());
        }
        tagColors.set(std::move(map));
    }
    fillColours();
    return std::nullopt;
}

ordered LegacyAb::serialize() {
    fillColours();
    ordered book = ordered::object();
    book["tags"] = tags.get();
    ordered list = ordered::array();
    for (const auto& p : *peers) list.push_back(p.toCustomJson(true));
    book["peers"] = std::move(list);
    ordered colours = ordered::object();
    for (const auto& [tag, v] : tagColors.get()) colours[tag] = v;
    book["tag_colors"] = colours.dump();
    return book;
}

QCoro::Task<bool> LegacyAb::pullAbImpl(bool quiet) {
    auto url = co_await address("/api/ab");
    if (!url) {
        pullFailed("the API server is not set", quiet, 0);
        co_return false;
    }
    auto h = headers(false);
    h["Accept-Encoding"] = "gzip";
    auto response = co_await http_service::get(context_, *url, h);
    if (!response) {
        pullFailed(response.error().message, quiet, 0);
        co_return false;
    }
    int status = response->statusCode;
    auto body = decode_http_response(response->bodyBytes);
    if (lower(body) == "null") {
        tags.set({});
        tagColors.set({});
        setPeers({});
        co_return false;
    }
    if (body.empty()) co_return false;
    auto object = jsonDecodeRespMap(body, status);
    std::optional<std::string> failure;
    bool result = false;
    if (!object) {
        failure = object.error();
    } else if (auto err = object->find("error"); err != object->end()) {
        failure = errorText(*err);
    } else if (auto data = object->find("data"); data != object->end()) {
        if (!data->is_string()) {
            failure = std::string("type error: \"data\" is not a text");
        } else {
            auto book = json::parse(data->get<std::string>(), nullptr, false);
            if (book.is_discarded()) {
                failure = std::string("the book is not JSON");
            } else if (!book.is_null()) {
                if (!book.is_object()) failure = std::string("the book is not a JSON object");
                else failure = deserialize(book);
            }
            result = !failure;
        }
    }
    if (failure) {
        context_.log("pull legacy ab err: " + *failure);
        pullFailed(*failure, quiet, status);
        co_return false;
    }
    co_return result;
}

QCoro::Task<bool> LegacyAb::pushAb(bool toastIfFail, bool toastIfSucc) {
    context_.log(std::string("pushAb: toastIfFail:") + (toastIfFail ? "true" : "false") + ", toastIfSucc:" + (toastIfSucc ? "true" : "false"));
    if (model_.user().userName.get().empty()) co_return false;
    pushError.set("");
    notifyPeers();
    std::optional<std::string> failure;
    auto url = co_await address("/api/ab");
    if (!url) {
        failure = "the API server is not set";
    } else {
        ordered body = ordered::object();
        body["data"] = serialize().dump();
        auto response = co_await http_service::post(context_, *url, headers(false), body.dump());
        if (!response) {
            failure = response.error().message;
        } else {
            auto text = decode_http_response(response->bodyBytes);
            int status = response->statusCode;
            if (!(status == 200 && (text.empty() || lower(text) == "null"))) {
                auto object = jsonDecodeRespMap(text, status);
                if (!object) {
                    failure = object.error();
                } else if (auto err = object->find("error"); err != object->end()) {
                    failure = errorText(*err);
                } else if (status != 200) {
                    failure = "HTTP " + std::to_string(status);
                }
            }
        }
    }
    if (failure) {
        pushError.set(common::translate(context_, "push_ab_failed_tip") + ": " + common::translate(context_, *failure));
        if (toastIfFail) common::showRedToast(context_, pushError.get());
        co_return false;
    }
    if (toastIfSucc) common::showToast(context_, common::translate(context_, "Successful"));
    co_return true;
}

void LegacyAb::mergePeerFromGroup(Peer& p) const {
    if (!model_.group) return;
    const auto& list = *model_.group->peers;
    auto it = std::find_if(list.begin(), list.end(), [&](const Peer& g) { return g.id == p.id; });
    if (it == list.end()) return;
    if (p.username.empty()) p.username = it->username;
    if (p.hostname.empty()) p.hostname = it->hostname;
    if (p.platform.empty()) p.platform = it->platform;
}

QCoro::Task<std::optional<std::string>> LegacyAb::addPeers(std::vector<ordered> list) {
    std::unordered_map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < peers->size(); ++i) index.try_emplace((*peers)[i].id, i);
    for (auto& object : list) {
        object.erase("password");
        auto peer = Peer::fromJson(json(object));
        if (!peer) {
            context_.log("addPeers err: " + peer.error());
            continue;
        }
        if (auto at = index.find(peer->id); at != index.end()) {
            auto& stored = (*peers)[at->second];
            mergeLegacyPeer(stored, *peer);
            mergePeerFromGroup(stored);
        } else {
            index.emplace(peer->id, peers->size());
            peers->push_back(std::move(*peer));
        }
    }
    const auto pushed = co_await pushAb();
    if (!pushed) co_return std::optional<std::string>("Failed to push to server");
    co_return std::nullopt;
}

QCoro::Task<bool> LegacyAb::changeTagForPeers(std::vector<std::string> ids, std::vector<std::string> newTags) {
    for (auto& p : *peers)
        if (std::find(ids.begin(), ids.end(), p.id) != ids.end()) p.tags = newTags;
    co_return co_await pushAb();
}

QCoro::Task<bool> LegacyAb::changeAlias(std::string alias, std::string id) {
    auto it = std::find_if(peers->begin(), peers->end(), [&](const Peer& p) { return p.id == id; });
    if (it == peers->end()) co_return false;
    it->alias = alias;
    co_return co_await pushAb();
}

QCoro::Task<bool> LegacyAb::changePersonalHashPassword(std::string id, std::string hash) {
    auto it = std::find_if(peers->begin(), peers->end(), [&](const Peer& p) { return p.id == id; });
    if (it == peers->end() || it->hash == hash) co_return true;
    it->hash = hash;
    co_return co_await pushAb(false, false);
}

QCoro::Task<bool> LegacyAb::deletePeers(std::vector<std::string> ids) {
    std::erase_if(*peers, [&](const Peer& p) { return std::find(ids.begin(), ids.end(), p.id) != ids.end(); });
    co_return co_await pushAb();
}

QCoro::Task<bool> LegacyAb::addTags(std::vector<std::string> newTags, TagColors) {
    auto names = tags.get();
    auto colours = tagColors.get();
    for (const auto& tag : newTags) {
        if (std::find(names.begin(), names.end(), tag) == names.end()) names.push_back(tag);
        if (std::none_of(colours.begin(), colours.end(), [&](const auto& c) { return c.first == tag; })) {
            std::vector<std::uint32_t> used;
            for (const auto& [n, v] : colours) used.push_back(v);
            colours.emplace_back(tag, common::str2color2(tag, used));
        }
    }
    tags.set(std::move(names));
    tagColors.set(std::move(colours));
    co_return co_await pushAb();
}

QCoro::Task<bool> LegacyAb::renameTag(std::string oldName, std::string newName) {
    if (tagContainBy(newName)) {
        toastError("Tag " + newName + " already exists");
        co_return false;
    }
    auto names = tags.get();
    for (auto& t : names)
        if (t == oldName) t = newName;
    tags.set(std::move(names));
    for (auto& p : *peers) {
        if (!p.tags.is_array()) continue;
        for (auto& t : p.tags)
            if (t.is_string() && t.get<std::string>() == oldName) t = newName;
    }
    auto colours = tagColors.get();
    auto it = std::find_if(colours.begin(), colours.end(), [&](const auto& c) { return c.first == oldName; });
    if (it != colours.end()) {
        auto colour = it->second;
        colours.erase(it);
        std::erase_if(colours, [&](const auto& c) { return c.first == newName; });
        colours.emplace_back(newName, colour);
        tagColors.set(std::move(colours));
    }
    co_return co_await pushAb();
}

QCoro::Task<bool> LegacyAb::setTagColor(std::string tag, std::uint32_t color) {
    if (tagContainBy(tag)) {
        auto colours = tagColors.get();
        auto it = std::find_if(colours.begin(), colours.end(), [&](const auto& c) { return c.first == tag; });
        if (it != colours.end()) it->second = color;
        else colours.emplace_back(tag, color);
        tagColors.set(std::move(colours));
    }
    co_return co_await pushAb();
}

QCoro::Task<bool> LegacyAb::deleteTag(std::string tag) {
    auto& selected = model_.current().selectedTags;
    auto chosen = selected.get();
    std::erase(chosen, tag);
    selected.set(std::move(chosen));
    auto names = tags.get();
    std::erase(names, tag);
    tags.set(std::move(names));
    auto colours = tagColors.get();
    std::erase_if(colours, [&](const auto& c) { return c.first == tag; });
    tagColors.set(std::move(colours));
    for (auto& p : *peers) {
        if (!p.tags.is_array()) continue;
        auto it = std::find(p.tags.begin(), p.tags.end(), json(tag));
        if (it != p.tags.end()) p.tags.erase(it);
    }
    co_return co_await pushAb();
}

QCoro::Task<> LegacyAb::syncFromRecent(std::vector<Peer> recent) {
    std::unordered_map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < peers->size(); ++i) index.try_emplace((*peers)[i].id, i);
    bool changed = false;
    for (auto& r : recent) {
        auto at = index.find(r.id);
        if (at == index.end()) {
            index.emplace(r.id, peers->size());
            peers->push_back(std::move(r));
            changed = true;
            continue;
        }
        auto& stored = (*peers)[at->second];
        Peer before = Peer::copy(stored);
        mergeLegacyPeer(stored, r);
        if (!peerSyncEqual(stored, before)) changed = true;
    }
    if (!changed) co_return;
    co_await pushAb(false, false);
    json event = json::object();
    event["name"] = "load_address_book_peers";
    co_await context_.platformFFI().tryHandle(std::move(event));
}

}  // namespace app
