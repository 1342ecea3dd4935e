#include "common/zuns/zuns.h"

#include <algorithm>
#include <cmath>

#include "common/common.h"
#include "common/engine_context.h"
#include "models/account_core.h"

namespace app {
namespace {

using json = nlohmann::json;
using ordered = nlohmann::ordered_json;

std::string typeError(const char* key, const char* kind) {
    return std::string("type error: \"") + key + "\" is not " + kind;
}

// A text member: "" when missing or null.
std::expected<std::string, std::string> text(const json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return std::string();
    if (!it->is_string()) return std::unexpected(typeError(key, "a text"));
    return it->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> optText(const json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return std::unexpected(typeError(key, "a text"));
    return std::optional<std::string>(it->get<std::string>());
}

std::expected<std::int64_t, std::string> integer(const json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return 0;
    if (!it->is_number_integer()) return std::unexpected(typeError(key, "an integer"));
    return it->get<std::int64_t>();
}

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trimBlanks(const std::string& s) {
    auto a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

int statusWire(UserStatus s) {
    switch (s) {
        case UserStatus::kDisabled: return 0;
        case UserStatus::kUnverified: return -1;
        case UserStatus::kNormal: return 1;
    }
    return 1;
}

#define TRY_ASSIGN(target, expr)                            \
    do {                                                    \
        auto r_ = (expr);                                   \
        if (!r_) return std::unexpected(std::move(r_.error())); \
        target = std::move(*r_);                            \
    } while (0)

}  // namespace

std::expected<UserPayload, std::string> UserPayload::fromJson(const json& o) {
    if (!o.is_object()) return std::unexpected(std::string("type error: a user is not an object"));
    UserPayload u;
    TRY_ASSIGN(u.name, text(o, "name"));
    TRY_ASSIGN(u.displayName, text(o, "display_name"));
    TRY_ASSIGN(u.avatar, text(o, "avatar"));
    TRY_ASSIGN(u.email, text(o, "email"));
    std::string ignored;
    TRY_ASSIGN(ignored, text(o, "note"));
    TRY_ASSIGN(ignored, text(o, "verifier"));
    if (auto it = o.find("status"); it != o.end() && !it->is_null()) {
        if (!it->is_number()) return std::unexpected(typeError("status", "a number"));
        double v = it->get<double>();
        u.status = v == 0 ? UserStatus::kDisabled : v == -1 ? UserStatus::kUnverified : UserStatus::kNormal;
    }
    if (auto it = o.find("is_admin"); it != o.end()) u.isAdmin = it->is_boolean() && it->get<bool>();
    return u;
}

ordered UserPayload::toJson() const {
    ordered o = ordered::object();
    o["name"] = name;
    o["display_name"] = displayName;
    o["avatar"] = avatar;
    o["status"] = statusWire(status);
    return o;
}

ordered UserPayload::toGroupCacheJson() const {
    ordered o = ordered::object();
    o["name"] = name;
    o["display_name"] = displayName;
    return o;
}

std::string UserPayload::displayNameOrName() const { return trimBlanks(displayName).empty() ? name : displayName; }

std::expected<PeerPayload, std::string> PeerPayload::fromJson(const json& o) {
    if (!o.is_object()) return std::unexpected(std::string("type error: a peer is not an object"));
    PeerPayload p;
    TRY_ASSIGN(p.id, text(o, "id"));
    if (auto it = o.find("info"); it != o.end() && it->is_object()) p.info = *it;
    TRY_ASSIGN(p.loginName, text(o, "user_name"));
    TRY_ASSIGN(p.deviceGroupName, text(o, "device_group_name"));
    TRY_ASSIGN(p.note, text(o, "note"));
    // Read for their kinds only; neither is kept.
    if (auto status = integer(o, "status"); !status) return std::unexpected(status.error());
    if (auto user = text(o, "user"); !user) return std::unexpected(user.error());
    return p;
}

std::optional<std::string> platformFromOs(const std::string& os) {
    auto sep = os.find(" / ");
    std::string first = lower(os.substr(0, sep));
    if (first == "windows") return "Windows";
    if (first == "linux") return "Linux";
    if (first == "macos") return "Mac OS";
    if (first == "android") return "Android";
    if (lower(os).find("linux") != std::string::npos) return "Linux";
    return std::nullopt;
}

std::expected<Peer, std::string> PeerPayload::toPeer() const {
    json o = json::object();
    o["id"] = id;
    o["loginName"] = loginName;
    auto username = info.find("username");
    o["username"] = username != info.end() ? *username : json("");
    if (auto os = info.find("os"); os != info.end() && !os->is_null()) {
        if (!os->is_string()) return std::unexpected(typeError("os", "a text"));
        if (auto platform = platformFromOs(os->get<std::string>())) o["platform"] = *platform;
    }
    if (auto host = info.find("device_name"); host != info.end()) o["hostname"] = *host;
    o["device_group_name"] = deviceGroupName;
    o["note"] = note;
    return Peer::fromJson(o);
}

std::expected<DeviceGroupPayload, std::string> DeviceGroupPayload::fromJson(const json& o) {
    if (!o.is_object()) return std::unexpected(std::string("type error: a device group is not an object"));
    DeviceGroupPayload g;
    TRY_ASSIGN(g.name, text(o, "name"));
    return g;
}

ordered DeviceGroupPayload::toGroupCacheJson() const { return ordered{{"name", name}}; }

ordered LoginRequest::deviceInfoFrom(EngineContext& context, const std::string& text) {
    auto parsed = ordered::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        context.log("Failed to decode get device info: " + std::string(parsed.is_discarded() ? "not JSON" : "not an object"));
        return ordered::object();
    }
    return parsed;
}

ordered LoginRequest::toJson() const {
    ordered o = ordered::object();
    if (username) o["username"] = *username;
    if (password) o["password"] = *password;
    o["id"] = id;
    o["uuid"] = uuid;
    o["autoLogin"] = autoLogin;
    o["type"] = type;
    if (verificationCode) o["verificationCode"] = *verificationCode;
    if (tfaCode) o["tfaCode"] = *tfaCode;
    if (secret) o["secret"] = *secret;
    o["deviceInfo"] = deviceInfo;
    return o;
}

std::expected<LoginResponse, std::string> LoginResponse::fromJson(const json& o) {
    if (!o.is_object()) return std::unexpected(std::string("type error: a login reply is not an object"));
    LoginResponse r;
    TRY_ASSIGN(r.access_token, optText(o, "access_token"));
    TRY_ASSIGN(r.type, optText(o, "type"));
    TRY_ASSIGN(r.tfa_type, optText(o, "tfa_type"));
    TRY_ASSIGN(r.secret, optText(o, "secret"));
    if (auto it = o.find("user"); it != o.end() && !it->is_null()) {
        auto user = UserPayload::fromJson(*it);
        if (!user) return std::unexpected(user.error());
        r.user = std::move(*user);
    }
    return r;
}

std::expected<TrustedDevice, std::string> TrustedDevice::fromJson(const json& o) {
    if (!o.is_object()) return std::unexpected(std::string("type error: a device is not an object"));
    TrustedDevice d;
    auto rid = o.find("record_id");
    if (rid == o.end() || !rid->is_array()) return std::unexpected(typeError("record_id", "a list"));
    for (const auto& b : *rid) {
        if (!b.is_number_integer()) return std::unexpected(typeError("record_id", "a list of integers"));
        d.recordId.push_back(static_cast<std::uint8_t>(b.get<std::int64_t>() & 0xFF));
    }
    TRY_ASSIGN(d.time, integer(o, "time"));
    TRY_ASSIGN(d.expiresAt, integer(o, "expires_at"));
    TRY_ASSIGN(d.id, text(o, "id"));
    TRY_ASSIGN(d.name, text(o, "name"));
    TRY_ASSIGN(d.platform, text(o, "platform"));
    return d;
}

std::expected<std::vector<TrustedDevice>, std::string> TrustedDevice::parseList(const std::string& text) {
    auto o = json::parse(text, nullptr, false);
    if (o.is_discarded() || !o.is_object()) return std::unexpected(std::string("the trusted devices are not a JSON object"));
    auto list = o.find("devices");
    if (list == o.end() || !list->is_array()) return std::unexpected(typeError("devices", "a list"));
    std::vector<TrustedDevice> out;
    for (const auto& item : *list) {
        auto d = fromJson(item);
        if (!d) return std::unexpected(d.error());
        out.push_back(std::move(*d));
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.time > b.time; });
    return out;
}

QCoro::Task<std::expected<std::vector<TrustedDevice>, std::string>> TrustedDevice::get(EngineContext& context) {
    auto text = co_await accountCore(context).mainGetTrustedDevices();
    if (!text) co_return std::unexpected(text.error());
    co_return parseList(*text);
}

std::string TrustedDevice::daysRemaining(EngineContext& context, std::int64_t nowMs) const {
    if (expiresAt == 0) return common::translate(context, "Forever");
    std::int64_t left = expiresAt - nowMs;
    if (left < 0) return "0";
    return std::to_string(static_cast<std::int64_t>(std::floor(static_cast<double>(left) / 86400000.0 + 0.5)));
}

}  // namespace app
