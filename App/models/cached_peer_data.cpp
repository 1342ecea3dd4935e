#include "models/cached_peer_data.h"

namespace app {

std::string CachedPeerData::toString() const {
    nlohmann::ordered_json perms = nlohmann::ordered_json::object();
    for (const auto& [k, v] : *permissions) perms[k] = v;
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["updatePrivacyMode"] = nlohmann::ordered_json::parse(updatePrivacyMode.dump());
    out["peerInfo"] = nlohmann::ordered_json::parse(peerInfo.dump());
    out["lastCursorId"] = nlohmann::ordered_json::parse(lastCursorId.dump());
    out["permissions"] = std::move(perms);
    out["secure"] = secure;
    out["direct"] = direct;
    out["streamType"] = streamType;
    return out.dump();
}

std::optional<CachedPeerData> CachedPeerData::fromString(const std::string& text, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<CachedPeerData> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    auto v = nlohmann::json::parse(text, nullptr, false);
    if (v.is_discarded() || !v.is_object()) return fail("the text is not a JSON object");
    auto member = [&](const char* key) -> const nlohmann::json* {
        auto it = v.find(key);
        return it == v.end() ? nullptr : &*it;
    };
    CachedPeerData data;
    for (const char* key : {"updatePrivacyMode", "peerInfo", "lastCursorId"}) {
        const auto* m = member(key);
        if (!m || !m->is_object()) return fail(std::string("\"") + key + "\" is not an object");
    }
    data.updatePrivacyMode = *member("updatePrivacyMode");
    data.peerInfo = *member("peerInfo");
    data.lastCursorId = *member("lastCursorId");
    const auto* perms = member("permissions");
    if (!perms || !perms->is_object()) return fail("\"permissions\" is not an object");
    for (const auto& [k, val] : perms->items()) {
        if (!val.is_boolean()) return fail("permission \"" + k + "\" is not a boolean");
        (*data.permissions)[k] = val.get<bool>();
    }
    const auto* secure = member("secure");
    const auto* direct = member("direct");
    const auto* stream = member("streamType");
    if (!secure || !secure->is_boolean()) return fail("\"secure\" is not a boolean");
    if (!direct || !direct->is_boolean()) return fail("\"direct\" is not a boolean");
    if (!stream || !stream->is_string()) return fail("\"streamType\" is not a string");
    data.secure = secure->get<bool>();
    data.direct = direct->get<bool>();
    data.streamType = stream->get<std::string>();
    return data;
}

}  // namespace app
