#pragma once

// The API server's records as the UI reads and writes them. Readers are
// lenient about missing keys and strict about kinds: a present value of the
// wrong kind fails the whole record.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "models/peer_model.h"

namespace app {

class EngineContext;

enum class UserStatus { kDisabled, kNormal, kUnverified };

struct UserPayload {
    std::string name;
    std::string displayName;
    std::string avatar;
    std::string email;
    UserStatus status = UserStatus::kNormal;
    bool isAdmin = false;

    static std::expected<UserPayload, std::string> fromJson(const nlohmann::json& object);
    // {"name", "display_name", "avatar", "status"}: the form of "user_info".
    nlohmann::ordered_json toJson() const;
    nlohmann::ordered_json toGroupCacheJson() const;
    std::string displayNameOrName() const;
    bool operator==(const UserPayload&) const = default;
};

struct PeerPayload {
    std::string id;
    nlohmann::json info = nlohmann::json::object();
    std::string loginName;
    std::string deviceGroupName;
    std::string note;

    static std::expected<PeerPayload, std::string> fromJson(const nlohmann::json& object);
    std::expected<Peer, std::string> toPeer() const;
};

// The platform name an accessible peer's "os" text stands for, if any.
std::optional<std::string> platformFromOs(const std::string& os);

struct DeviceGroupPayload {
    std::string name;
    static std::expected<DeviceGroupPayload, std::string> fromJson(const nlohmann::json& object);
    nlohmann::ordered_json toGroupCacheJson() const;
    bool operator==(const DeviceGroupPayload&) const = default;
};

struct LoginRequest {
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::string id;
    std::string uuid;
    bool autoLogin = true;
    std::string type;  // "account" or "email_code"
    std::optional<std::string> verificationCode;
    std::optional<std::string> tfaCode;
    std::optional<std::string> secret;
    nlohmann::ordered_json deviceInfo = nlohmann::ordered_json::object();

    // "deviceInfo" from the core's text; not an object gives {} and a debug line.
    static nlohmann::ordered_json deviceInfoFrom(EngineContext& context, const std::string& text);
    nlohmann::ordered_json toJson() const;
};

struct LoginResponse {
    std::optional<std::string> access_token;
    std::optional<std::string> type;
    std::optional<std::string> tfa_type;
    std::optional<std::string> secret;
    std::optional<UserPayload> user;

    static std::expected<LoginResponse, std::string> fromJson(const nlohmann::json& object);
};

struct TrustedDevice {
    std::vector<std::uint8_t> recordId;
    std::int64_t time = 0;
    std::int64_t expiresAt = 0;  // ms since the epoch; 0 never expires
    std::string id;
    std::string name;
    std::string platform;

    static std::expected<TrustedDevice, std::string> fromJson(const nlohmann::json& object);
    // The core's list, newest first.
    static std::expected<std::vector<TrustedDevice>, std::string> parseList(const std::string& text);
    static QCoro::Task<std::expected<std::vector<TrustedDevice>, std::string>> get(EngineContext& context);
    // "Forever" (translated) or whole days left, halves up; `nowMs` the current time.
    std::string daysRemaining(EngineContext& context, std::int64_t nowMs) const;
};

}  // namespace app
