#include "models/peer_model.h"

#include <type_traits>
#include <unordered_map>

#include "common/engine_context.h"
#include "common/platform_ffi.h"

namespace app {
namespace {

using json = nlohmann::json;
using ordered = nlohmann::ordered_json;

// A text member, or "" when absent or null. From a record the caller gives
// up (J not const) the text is moved out instead of copied.
template <typename J>
std::expected<std::string, std::string> textField(J& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return std::string();
    if (!it->is_string()) return std::unexpected(std::string("type error: \"") + key + "\" is not a text");
    if constexpr (std::is_const_v<J>) {
        return it->template get<std::string>();
    } else {
        return std::move(it->template get_ref<std::string&>());
    }
}

std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        auto comma = text.find(',', start);
        out.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

// The handlers answer at once; a coroutine without captures hands the answer on.
QCoro::Task<HandlerError> answered(HandlerError answer) { co_return answer; }

}  // namespace

namespace {

template <typename J>
std::expected<Peer, std::string> peerFromJson(J& o) {
    if (!o.is_object()) return std::unexpected(std::string("type error: a peer is not an object"));
    Peer p;
    struct Field {
        const char* key;
        std::string Peer::*member;
    };
    static const Field kTexts[] = {{"id", &Peer::id},
                                   {"hash", &Peer::hash},
                                   {"password", &Peer::password},
                                   {"username", &Peer::username},
                                   {"hostname", &Peer::hostname},
                                   {"platform", &Peer::platform},
                                   {"alias", &Peer::alias},
                                   {"rdpPort", &Peer::rdpPort},
                                   {"rdpUsername", &Peer::rdpUsername},
                                   {"loginName", &Peer::loginName},
                                   {"device_group_name", &Peer::deviceGroupName}};
    for (const auto& f : kTexts) {
        auto v = textField(o, f.key);
        if (!v) return std::unexpected(v.error());
        p.*(f.member) = std::move(*v);
    }
    if (auto it = o.find("tags"); it != o.end() && !it->is_null()) {
        if (!it->is_array()) return std::unexpected(std::string("type error: \"tags\" is not a list"));
        if constexpr (std::is_const_v<J>) {
            p.tags = *it;
        } else {
            p.tags = std::move(*it);
        }
    }
    if (auto it = o.find("forceAlwaysRelay"); it != o.end()) p.forceAlwaysRelay = it->is_string() && it->template get_ref<const std::string&>() == "true";
    if (auto it = o.find("note"); it != o.end() && it->is_string()) p.note = *textField(o, "note");
    if (auto it = o.find("same_server"); it != o.end() && !it->is_null()) {
        if (!it->is_boolean()) return std::unexpected(std::string("type error: \"same_server\" is not a truth value"));
        p.sameServer = it->template get<bool>();
    }
    return p;
}

}  // namespace

std::expected<Peer, std::string> Peer::fromJson(const json& o) { return peerFromJson(o); }
std::expected<Peer, std::string> Peer::fromJson(json&& o) { return peerFromJson(o); }

ordered Peer::toJson() const {
    ordered o = ordered::object();
    o["id"] = id;
    o["hash"] = hash;
    o["password"] = password;
    o["username"] = username;
    o["hostname"] = hostname;
    o["platform"] = platform;
    o["alias"] = alias;
    o["tags"] = ordered::parse(tags.dump());
    o["forceAlwaysRelay"] = forceAlwaysRelay ? "true" : "false";
    o["rdpPort"] = rdpPort;
    o["rdpUsername"] = rdpUsername;
    o["loginName"] = loginName;
    o["device_group_name"] = deviceGroupName;
    o["note"] = note;
    o["same_server"] = sameServer ? ordered(*sameServer) : ordered(nullptr);
    return o;
}

ordered Peer::toCustomJson(bool includeHash) const {
    ordered o = ordered::object();
    o["id"] = id;
    o["username"] = username;
    o["hostname"] = hostname;
    o["platform"] = platform;
    o["alias"] = alias;
    o["tags"] = ordered(tags);  // converted in place: no text round trip per peer
    if (includeHash) o["hash"] = hash;
    return o;
}

ordered Peer::toGroupCacheJson() const {
    ordered o = ordered::object();
    o["id"] = id;
    o["username"] = username;
    o["hostname"] = hostname;
    o["platform"] = platform;
    o["login_name"] = loginName;
    o["device_group_name"] = deviceGroupName;
    return o;
}

std::expected<PeerList, std::string> decodePeers(const std::string& text) {
    if (text.empty()) return PeerList{};
    auto list = json::parse(text, nullptr, false);
    if (list.is_discarded()) return std::unexpected(std::string("the peers are not JSON"));
    if (!list.is_array()) return std::unexpected(std::string("type error: the peers are not a list"));
    PeerList out;
    out.reserve(list.size());
    for (const auto& item : list) {
        auto p = Peer::fromJson(item);
        if (!p) return std::unexpected(p.error());
        out.push_back(std::move(*p));
    }
    return out;
}

Peers::Peers(EngineContext& context, std::string name, std::string loadEvent, InitPeers getInitPeers)
    : context_(context), name_(std::move(name)), load_event_(std::move(loadEvent)), get_init_peers_(std::move(getInitPeers)) {
    if (get_init_peers_) {
        if (auto initial = get_init_peers_()) peers_ = initial;
    }
    auto& ffi = context_.platformFFI();
    ffi.registerEventHandler("callback_query_onlines", name_,
                             [this](GlobalEvent event) { return answered(updateOnlines(event)); });
    ffi.registerEventHandler(load_event_, name_, [this](GlobalEvent event) { return answered(reload(event)); });
}

std::optional<std::string> Peers::reload(const json& event) {
    PeerList fresh;
    if (!get_init_peers_) {
        auto value = event.find("peers");
        std::string text;
        if (value != event.end() && !value->is_null()) {
            // Not a text: the reload fails and the list keeps its records.
            if (!value->is_string()) return std::string("type error: \"peers\" is not a text");
            text = value->get<std::string>();
        }
        if (value == event.end() || value->is_null()) {
            context_.log("peers(): type error: \"peers\" is null");
        } else if (auto decoded = decodePeers(text)) {
            fresh = std::move(*decoded);
        } else {
            context_.log("peers(): " + decoded.error());
        }
    }
    std::unordered_map<std::string, bool> known;
    for (const auto& p : *peers_) known[p.id] = p.online;
    if (get_init_peers_) {
        auto source = get_init_peers_();
        peers_ = source ? source : std::make_shared<PeerList>();
    } else {
        *peers_ = std::move(fresh);
    }
    ids_.clear();
    if (auto ids = event.find("ids"); ids != event.end() && ids->is_string()) ids_ = splitCommas(ids->get<std::string>());
    for (auto& p : *peers_) {
        auto it = known.find(p.id);
        p.online = it != known.end() && it->second;
    }
    event_ = UpdateEvent::load;
    listeners_.notify();
    return std::nullopt;
}

std::optional<std::string> Peers::updateOnlines(const json& event) {
    auto onlines = event.find("onlines");
    auto offlines = event.find("offlines");
    if (onlines == event.end() || !onlines->is_string() || offlines == event.end() || !offlines->is_string()) {
        return std::string("type error: \"onlines\" and \"offlines\" must be texts");
    }
    int changed = 0;
    auto apply = [&](const std::string& list, bool state) {
        for (const auto& id : splitCommas(list)) {
            for (auto& p : *peers_) {
                if (p.id == id && p.online != state) {
                    p.online = state;
                    ++changed;
                }
            }
        }
    };
    apply(onlines->get<std::string>(), true);
    apply(offlines->get<std::string>(), false);
    if (changed > 0) {
        event_ = UpdateEvent::online;
        listeners_.notify();
    }
    return std::nullopt;
}

}  // namespace app
