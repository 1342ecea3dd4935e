// The address-book cache: the personal and the current book, kept by the
// core as one JSON text for the next start.

#include <QCryptographicHash>

#include "common/engine_context.h"
#include "models/ab_legacy.h"
#include "models/ab_model.h"
#include "models/account_core.h"
#include "models/peer_stream.h"

namespace app {

// The cache as read: each entry's small members kept whole, its peers
// already decoded.
struct AbCacheEntry {
    nlohmann::json members = nlohmann::json::object();  // "name", "guid", "tags", "tag_colors"
    bool peersListed = false;                            // "peers" is a list
    PeerList peers;                                      // its object records that decode
    std::vector<std::string> peerErrors;                 // the failures of the others, in order
};
struct AbCacheRead {
    bool isObject = false;
    std::optional<nlohmann::json> accessToken;
    bool entriesListed = false;      // "ab_entries" is a list
    std::size_t entriesSeen = 0;     // its elements, objects or not
    std::vector<AbCacheEntry> entries;  // its objects
};

namespace {

using json = nlohmann::json;
using ordered = nlohmann::ordered_json;

// As the group cache: a digest tells another account's cache apart and is
// useless to anyone who reads the file.
std::string tokenDigest(const std::string& token) {
    return QCryptographicHash::hash(QByteArray::fromStdString(token), QCryptographicHash::Sha256).toHex().toStdString();
}

// JSON text of one string, escaped byte for byte as the JSON library's dump
// escapes it (no ASCII-only mode), so the file reads the same as before.
void appendQuoted(std::string& out, const std::string& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t plain = 0;  // start of the run not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text, plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xf]);
        }
    }
    out.append(text, plain, text.size() - plain);
    out.push_back('"');
}

void appendKey(std::string& out, const char* key, const std::string& value) {
    out += key;
    appendQuoted(out, value);
}

// A peer's tag list: its names written directly, anything of another kind
// (the list's kind is not checked) through the library's own dump.
void appendTags(std::string& out, const json& tags) {
    bool names = tags.is_array();
    if (names) {
        for (const auto& t : tags) names = names && t.is_string();
    }
    if (!names) {
        out += tags.dump();
        return;
    }
    out.push_back('[');
    bool first = true;
    for (const auto& t : tags) {
        if (!first) out.push_back(',');
        first = false;
        appendQuoted(out, t.get_ref<const std::string&>());
    }
    out.push_back(']');
}

// The legacy book's peer form (six keys, then "hash" when asked).
void appendPeer(std::string& out, const Peer& p, bool includeHash) {
    appendKey(out, "{\"id\":", p.id);
    appendKey(out, ",\"username\":", p.username);
    appendKey(out, ",\"hostname\":", p.hostname);
    appendKey(out, ",\"platform\":", p.platform);
    appendKey(out, ",\"alias\":", p.alias);
    out += ",\"tags\":";
    appendTags(out, p.tags);
    if (includeHash) appendKey(out, ",\"hash\":", p.hash);
    out.push_back('}');
}

using peer_stream::Event;
using peer_stream::Kind;

// Reads the cache text as the tree it was before, member by member; a
// repeated member counts with its last value.
class CacheHandler final : public peer_stream::Handler {
public:
    AbCacheRead read;

    bool on(const Event& e) override {
        if (!started_) {
            started_ = true;
            read.isObject = e.kind == Kind::startObject;
            if (!read.isObject) skipping_ = !skip_.feed(e);
            return true;
        }
        if (skipping_) {
            skipping_ = !skip_.feed(e);
        } else if (built_) {
            if (build_.feed(e)) finishBuild();
        } else if (inRecord_) {
            if (reader_.feed(e)) finishRecord();
        } else if (e.kind == Kind::key) {
            key_ = *e.text;
        } else {
            structure(e);
        }
        return true;
    }

private:
    enum class Level { top, entries, entry, peers };

    void structure(const Event& e) {
        switch (level_) {
        case Level::top:
            if (e.closes()) return;
            if (key_ == "access_token") return build(e, read.accessToken.emplace());
            if (key_ == "ab_entries") {
                read.entries.clear();
                read.entriesSeen = 0;
                read.entriesListed = e.kind == Kind::startArray;
                if (read.entriesListed) {
                    level_ = Level::entries;
                    return;
                }
            }
            return skip(e);
        case Level::entries:
            if (e.closes()) {
                level_ = Level::top;
                return;
            }
            ++read.entriesSeen;
            if (e.kind != Kind::startObject) return skip(e);
            read.entries.emplace_back();
            level_ = Level::entry;
            return;
        case Level::entry: {
            if (e.closes()) {
                level_ = Level::entries;
                return;
            }
            auto& entry = read.entries.back();
            if (key_ == "peers") {
                entry.peers.clear();
                entry.peerErrors.clear();
                entry.peersListed = e.kind == Kind::startArray;
                if (entry.peersListed) {
                    level_ = Level::peers;
                    return;
                }
                return skip(e);
            }
            if (key_ == "name" || key_ == "guid" || key_ == "tags" || key_ == "tag_colors") return build(e, entry.members[key_]);
            return skip(e);
        }
        case Level::peers:
            if (e.closes()) {
                level_ = Level::entry;
                return;
            }
            reader_.begin(read.entries.back().peers.emplace_back());
            inRecord_ = true;
            if (reader_.feed(e)) finishRecord();
            return;
        }
    }

    void skip(const Event& e) { skipping_ = !skip_.feed(e); }
    void build(const Event& e, nlohmann::json& target) {
        built_ = &target;
        if (build_.feed(e)) finishBuild();
    }
    void finishBuild() {
        *built_ = build_.take();
        built_ = nullptr;
    }
    void finishRecord() {
        inRecord_ = false;
        auto& entry = read.entries.back();
        if (!reader_.isObject()) {
            entry.peers.pop_back();  // not a record: passed over
        } else if (auto error = reader_.error()) {
            entry.peers.pop_back();
            entry.peerErrors.push_back(std::move(*error));
        }
    }

    bool started_ = false, skipping_ = false, inRecord_ = false;
    Level level_ = Level::top;
    std::string key_;
    peer_stream::Skipper skip_;
    peer_stream::ValueBuilder build_;
    nlohmann::json* built_ = nullptr;
    peer_stream::PeerReader reader_;
};

}  // namespace

// Written straight as text, no JSON tree per peer: the cache of a large book
// is saved after every pull. Keys and their order are those of the file the
// earlier versions wrote, so either reads the other's cache.
std::string abCacheText(const AbModel::Books& books, const std::string& currentName, const std::string& token) {
    std::string out;
    std::size_t peerCount = 0;
    for (const auto& [name, ab] : books) peerCount += ab->peers->size();
    out.reserve(256 + peerCount * 160);
    appendKey(out, "{\"access_token\":", tokenDigest(token));
    out += ",\"ab_entries\":[";
    bool firstEntry = true;
    for (const auto& [name, ab] : books) {
        if (!ab->isPersonal() && name != currentName) continue;
        if (!firstEntry) out.push_back(',');
        firstEntry = false;
        auto* paged = dynamic_cast<const Ab*>(ab.get());
        appendKey(out, "{\"guid\":", paged ? paged->sharedProfile().guid : std::string());
        appendKey(out, ",\"name\":", name);
        out += ",\"tags\":[";
        bool first = true;
        for (const auto& tag : ab->tags.get()) {
            if (!first) out.push_back(',');
            first = false;
            appendQuoted(out, tag);
        }
        out += "],\"peers\":[";
        first = true;
        // Hashes only in the user's own book; shared passwords never.
        for (const auto& p : *ab->peers) {
            if (!first) out.push_back(',');
            first = false;
            appendPeer(out, p, ab->isPersonal());
        }
        out += "]";
        // A few tags: the library's object keeps a repeated tag once, as before.
        ordered colours = ordered::object();
        for (const auto& [tag, colour] : ab->tagColors.get()) colours[tag] = colour;
        appendKey(out, ",\"tag_colors\":", colours.dump());
        out.push_back('}');
    }
    out += "]}";
    return out;
}

void AbModel::saveCache() {
    auto token = accountCore(context_).mainGetLocalOption("access_token");
    spawnCacheSave(accountCore(context_).mainSaveAb(abCacheText(addressbooks.get(), currentName.get(), token ? *token : std::string())),
                   "ab save:", context_.facilities().log);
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
    CacheHandler handler;
    if (!peer_stream::parse(*text, handler)) {
        if (!text->empty()) context_.log("load ab cache: the cache is not JSON");
        else context_.log("load ab cache: the cache is empty");
        co_return;
    }
    auto& cache = handler.read;
    if (!cache.isObject) co_return;
    if (!cache.accessToken || !cache.accessToken->is_string() || cache.accessToken->get<std::string>() != tokenDigest(*token)) co_return;
    rebuildFromCache(std::move(cache));
    legacyMode.set(book(kLegacyAbName) != nullptr);
    trySetCurrentToLast();
}

void AbModel::rebuildFromCache(AbCacheRead&& cache) {
    // Only the memory state: the stored cache stays until a pull replaces
    // it, so a start without network keeps it for the next start too.
    resetMemory();
    listInitialized = false;
    if (!cache.entriesListed) return;
    for (auto& entry : cache.entries) {
        auto& e = entry.members;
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
        if (entry.peersListed) {
            for (const auto& error : entry.peerErrors) context_.log("load ab cache: " + error);
            ab->setPeers(std::move(entry.peers));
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
    if (cache.entriesSeen > 0) callbackPeerUpdate();
}

}  // namespace app
