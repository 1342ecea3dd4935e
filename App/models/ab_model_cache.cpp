// The address-book cache: the personal and the current book, kept by the
// core as one JSON text for the next start.

#include <QCryptographicHash>

#include "common/engine_context.h"
#include "models/ab_legacy.h"
#include "models/ab_model.h"
#include "models/account_core.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

using json = nlohmann::json;
using ordered = nlohmann::ordered_json;

// As the group cache: a digest tells another account's cache apart and is
// useless to anyone who reads the file.
std::string tokenDigest(const std::string& token) {
    return QCryptographicHash::hash(QByteArray::fromStdString(token), QCryptographicHash::Sha256).toHex().toStdString();
}

}  // namespace

std::string abCacheText(const AbModel::Books& books, const std::string& currentName, const std::string& token) {
    ordered record = ordered::object();
    record["access_token"] = tokenDigest(token);
    record["ab_entries"] = ordered::array();
    for (const auto& [name, ab] : books) {
        if (!ab->isPersonal() && name != currentName) continue;
        ordered entry = ordered::object();
        auto* paged = dynamic_cast<const Ab*>(ab.get());
        entry["guid"] = paged ? paged->sharedProfile().guid : std::string();
        entry["name"] = name;
        entry["tags"] = ab->tags.get();
        ordered peers = ordered::array();
        // Hashes only in the user's own book; shared passwords never.
        for (const auto& p : *ab->peers) peers.push_back(p.toCustomJson(ab->isPersonal()));
        entry["peers"] = std::move(peers);
        ordered colours = ordered::object();
        for (const auto& [tag, colour] : ab->tagColors.get()) colours[tag] = colour;
        entry["tag_colors"] = colours.dump();
        record["ab_entries"].push_back(std::move(entry));
    }
    return record.dump();
}

void AbModel::saveCache() {
    auto token = accountCore(context_).mainGetLocalOption("access_token");
    ui_engine::spawn(accountCore(context_).mainSaveAb(abCacheText(addressbooks.get(), currentName.get(), token ? *token : std::string())));
}

QCoro::Task<> AbModel::loadCache() {
    if (cacheLoadOnceFlag) co_return;
    if (current().abLoading.get()) co_return;
    cacheLoadOnceFlag = true;
    auto& core = accountCore(context_);
    auto token = core.mainGetLocalOption("access_token");
    if (!token || token->empty()) co_return;
    auto alive = alive_;
    auto text = co_await core.mainLoadAb();
    if (!*alive || current().abLoading.get()) co_return;
    if (!text) {
        context_.log("load ab cache: " + text.error());
        co_return;
    }
    auto cache = json::parse(*text, nullptr, false);
    if (cache.is_discarded()) {
        if (!text->empty()) context_.log("load ab cache: the cache is not JSON");
        else context_.log("load ab cache: the cache is empty");
        co_return;
    }
    if (!cache.is_object()) co_return;
    auto stored = cache.find("access_token");
    if (stored == cache.end() || !stored->is_string() || stored->get<std::string>() != tokenDigest(*token)) co_return;
    rebuildFromCache(std::move(cache));
    legacyMode.set(book(kLegacyAbName) != nullptr);
    trySetCurrentToLast();
}

void AbModel::rebuildFromCache(json&& cache) {
    // Only the memory state: the stored cache stays until a pull replaces
    // it, so a start without network keeps it for the next start too.
    resetMemory();
    listInitialized = false;
    auto entries = cache.find("ab_entries");
    if (entries == cache.end() || !entries->is_array()) return;
    for (auto& e : *entries) {
        if (!e.is_object()) continue;
        auto name = e.find("name");
        std::shared_ptr<BaseAb> ab;
        if (name != e.end() && name->is_string() && name->get<std::string>() == kLegacyAbName) {
            ab = std::make_shared<LegacyAb>(context_, *this);
        } else {
            auto guid = e.find("guid");
            if (name == e.end() || !name->is_string() || guid == e.end() || !guid->is_string()) continue;
            AbProfile profile{guid->get<std::string>(), name->get<std::string>(), "", "", nullptr, 1};
            ab = std::make_shared<Ab>(context_, *this, profile, profile.name == kPersonalAbName);
        }
        auto key = name->get<std::string>();
        putBook(key, ab);
        if (auto t = e.find("tags"); t != e.end() && t->is_array()) {
            std::vector<std::string> tags;
            for (const auto& x : *t) tags.push_back(x.is_string() ? x.get<std::string>() : x.dump());
            ab->tags.set(std::move(tags));
        }
        if (auto p = e.find("peers"); p != e.end() && p->is_array()) {
            PeerList list;
            for (auto& r : *p) {
                if (!r.is_object()) continue;
                auto peer = Peer::fromJson(std::move(r));
                if (peer) list.push_back(std::move(*peer));
                else context_.log("load ab cache: " + peer.error());
            }
            ab->setPeers(std::move(list));
        }
        if (auto c = e.find("tag_colors"); c != e.end() && c->is_string()) {
            auto colours = ordered::parse(c->get<std::string>(), nullptr, false);
            if (colours.is_object()) {
                TagColors map;
                for (const auto& [tag, v] : colours.items())
                    if (v.is_number_integer()) map.emplace_back(tag, v.get<std::uint32_t>());
                ab->tagColors.set(std::move(map));
            }
        }
    }
    if (!entries->empty()) callbackPeerUpdate();
}

}  // namespace app
