#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace app {

// The running summary of a session that a window taking the session over
// replays. The permission map is the session model's own map object.
struct CachedPeerData {
    nlohmann::json updatePrivacyMode = nlohmann::json::object();
    nlohmann::json peerInfo = nlohmann::json::object();
    nlohmann::json lastCursorId = nlohmann::json::object();
    std::shared_ptr<std::map<std::string, bool>> permissions = std::make_shared<std::map<std::string, bool>>();
    bool secure = false;
    bool direct = false;
    std::string streamType;

    // {"updatePrivacyMode":…,"peerInfo":…,"lastCursorId":…,"permissions":…,"secure":…,"direct":…,"streamType":…}
    std::string toString() const;
    // Nothing (and the reason in `error`) unless every key is there with its type.
    static std::optional<CachedPeerData> fromString(const std::string& text, std::string* error = nullptr);
};

}  // namespace app
