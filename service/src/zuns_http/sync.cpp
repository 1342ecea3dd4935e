#include "zuns_http/sync.h"

#include <sodium.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <vector>

#include "common/api_server.h"
#include "config/main_config.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "log/log.h"
#include "ui_interface/ui_interface.h"

#ifndef KESTROVA_SWITCH_GRANT_VERIFIER_LABEL
#error "KESTROVA_SWITCH_GRANT_VERIFIER_LABEL must be set by the build"
#endif
#ifndef KESTROVA_SWITCH_GRANT_SIGNING_LABEL
#error "KESTROVA_SWITCH_GRANT_SIGNING_LABEL must be set by the build"
#endif

namespace kestrova::zuns_http::sync {

namespace {

static_assert(sizeof(KESTROVA_SWITCH_GRANT_VERIFIER_LABEL) == 22, "the verifier label is 21 characters");
static_assert(sizeof(KESTROVA_SWITCH_GRANT_SIGNING_LABEL) == 13, "the signing label is 12 characters");

std::atomic<zun_common::clock::Clock*>& clock_slot() {
    static std::atomic<zun_common::clock::Clock*> clock{nullptr};
    return clock;
}

zun_common::clock::Clock& clock() {
    auto* c = clock_slot().load();
    return c != nullptr ? *c : zun_common::clock::system_clock();
}

std::string base64(std::span<const std::uint8_t> bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::string sha256_base64(std::string_view first, std::string_view second = {}) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(first.data()), first.size());
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(second.data()), second.size());
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&state, digest.data());
    return base64(digest);
}

std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The copy of the device key, wiped however the registration ends.
class KeyCopy {
public:
    explicit KeyCopy(const std::vector<std::uint8_t>& key) : key_(key) {}
    ~KeyCopy() { sodium_memzero(key_.data(), key_.size()); }
    KeyCopy(const KeyCopy&) = delete;
    KeyCopy& operator=(const KeyCopy&) = delete;
    std::span<const std::uint8_t> bytes() const { return key_; }

private:
    std::vector<std::uint8_t> key_;
};

std::string body_of(std::string_view id, std::string_view signature, std::string_view verifier,
                    std::string_view timestamp) {
    std::string out;
    kestrova::json::Writer writer(out);
    writer.begin_object();
    writer.key("id");
    writer.string(id);
    writer.key("signature");
    writer.string(signature);
    writer.key("switch_code_verifier");
    writer.string(verifier);
    writer.key("timestamp");
    writer.string(timestamp);
    writer.end_object();
    return out;
}

const kestrova::json::Value* member(const kestrova::json::Value& object, std::string_view name) {
    for (const auto& [key, value] : object.members) {
        if (key == name) return &value;
    }
    return nullptr;
}

std::int64_t unix_seconds() {
    const auto since = clock().system_now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return seconds < 0 ? 0 : seconds;
}

}  // namespace

std::span<const std::uint8_t, 22> verifier_label() {
    static constexpr char kLabel[] = KESTROVA_SWITCH_GRANT_VERIFIER_LABEL;
    return std::span<const std::uint8_t, 22>(reinterpret_cast<const std::uint8_t*>(kLabel), 22);
}

std::span<const std::uint8_t, 13> signing_label() {
    static constexpr char kLabel[] = KESTROVA_SWITCH_GRANT_SIGNING_LABEL;
    return std::span<const std::uint8_t, 13>(reinterpret_cast<const std::uint8_t*>(kLabel), 13);
}

std::string code_hash(std::string_view code) { return sha256_base64(code); }

std::string code_verifier(std::string_view code) { return sha256_base64(as_text(verifier_label()), code_hash(code)); }

std::string signed_message(std::string_view id, std::string_view verifier, std::string_view timestamp) {
    std::string message(as_text(signing_label()));
    message.append(id);
    message.push_back('\0');
    message.append(verifier);
    message.push_back('\0');
    message.append(timestamp);
    return message;
}

common::Task<void> register_switch_grant(std::string code) {
    const std::string api = common::get_api_server(ui_interface::get_option("api-server"),
                                                   ui_interface::get_option("custom-rendezvous-server"));
    if (api.empty() || common::is_maker_api_server(api)) co_return;
    const std::string verifier = code_verifier(code);
    sodium_memzero(code.data(), code.size());
    std::string timestamp = std::to_string(unix_seconds());
    const std::string id = zun_common::config::get_id();
    std::optional<KeyCopy> key;
    {
        auto pair = zun_common::config::get_key_pair();
        key.emplace(pair.secret_key);
        sodium_memzero(pair.secret_key.data(), pair.secret_key.size());
    }
    if (key->bytes().size() != crypto_sign_SECRETKEYBYTES) {
        ZLOG_ERROR(kTarget, "Failed to register switch grant: no device key");
        co_return;
    }
    const std::string url = api + "/api/switch-grant";
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const std::string message = signed_message(id, verifier, timestamp);
        std::array<std::uint8_t, crypto_sign_BYTES> signature{};
        crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                             message.size(), key->bytes().data());
        const std::string body = body_of(id, base64(signature), verifier, timestamp);
        auto answer = co_await common::http_request_with_fallback(url, body, "");
        if (!answer) {
            ZLOG_ERROR(kTarget, "Failed to register switch grant: {}", answer.error());
            co_return;
        }
        auto parsed = kestrova::json::parse(*answer);
        if (!parsed) {
            ZLOG_ERROR(kTarget, "Failed to register switch grant: invalid response: {}", parsed.error().to_string());
            co_return;
        }
        const auto* accepted = parsed->kind == kestrova::json::Kind::object ? member(*parsed, "accepted") : nullptr;
        if (accepted == nullptr || accepted->kind != kestrova::json::Kind::boolean) {
            ZLOG_ERROR(kTarget, "Failed to register switch grant: missing accepted response");
            co_return;
        }
        if (accepted->boolean) co_return;
        const auto* server_time = member(*parsed, "server_time");
        const bool integer = server_time != nullptr && server_time->kind == kestrova::json::Kind::number &&
                             server_time->number_kind != kestrova::json::NumberKind::floating;
        if (!integer) {
            ZLOG_ERROR(kTarget, "Failed to register switch grant: rejected by server");
            co_return;
        }
        if (attempt == 2) {
            ZLOG_ERROR(kTarget, "Failed to register switch grant after retrying with server time");
            co_return;
        }
        // The server is the party that checks the grant, so its time is signed
        // as it came, however far from ours.
        const bool negative = server_time->number_kind == kestrova::json::NumberKind::signed_integer;
        ZLOG_WARN(kTarget, "Switch grant timestamp rejected, retrying with server time");
        timestamp = negative ? std::to_string(server_time->i) : std::to_string(server_time->u);
    }
}

void set_clock(zun_common::clock::Clock* clock) { clock_slot().store(clock); }

}  // namespace kestrova::zuns_http::sync
