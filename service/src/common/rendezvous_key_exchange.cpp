#include "common/rendezvous_key_exchange.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "config/options.h"
#include "protos/rendezvous.h"

#ifndef KESTROVA_RENDEZVOUS_SERVER_KEY
#error "KESTROVA_RENDEZVOUS_SERVER_KEY must be set by the build"
#endif
#ifndef KESTROVA_SIGNED_PARAMS_LABEL
#error "KESTROVA_SIGNED_PARAMS_LABEL must be set by the build"
#endif

namespace kestrova::common {

namespace protos = zun_common::protos;

namespace {

constexpr std::string_view kLabel = KESTROVA_SIGNED_PARAMS_LABEL;
static_assert(kLabel.size() == kSignedParamsLabelLength, "the signed parameters label is 11 bytes");

constexpr const char* kInvalidServerKey = "Handshake failed: invalid public key from rendezvous server";
constexpr const char* kInvalidMessage = "Handshake failed: invalid key exchange message";
constexpr const char* kSignatureMismatch = "Signature mismatch in key exchange";
constexpr const char* kWrongLength = "Wrong their public length in key exchange";
constexpr const char* kMissingParams = "Missing or invalid signed key exchange parameters";
constexpr const char* kParamsMismatch = "Key exchange version or public key does not match its signature";

// Strict standard Base64 of exactly 32 bytes: padding required, canonical,
// nothing around it.
std::optional<std::array<std::uint8_t, 32>> decode_server_key(std::string_view text) {
    std::array<std::uint8_t, 64> decoded{};
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(decoded.data(), decoded.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size() || length != 32) {
        return std::nullopt;
    }
    std::array<char, sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_ORIGINAL)> again{};
    sodium_bin2base64(again.data(), again.size(), decoded.data(), 32, sodium_base64_VARIANT_ORIGINAL);
    if (std::string_view(again.data()) != text) return std::nullopt;  // non-zero trailing bits
    std::array<std::uint8_t, 32> key{};
    std::copy_n(decoded.begin(), 32, key.begin());
    return key;
}

// Opens a combined signed message (signature, then message) under `key`.
std::optional<std::vector<std::uint8_t>> open_signed(std::span<const std::uint8_t> signed_message,
                                                     const std::array<std::uint8_t, 32>& key) {
    if (signed_message.size() < crypto_sign_BYTES) return std::nullopt;
    std::vector<std::uint8_t> message(signed_message.size());
    unsigned long long length = 0;
    if (crypto_sign_open(message.data(), &length, signed_message.data(), signed_message.size(), key.data()) != 0) {
        return std::nullopt;
    }
    message.resize(static_cast<std::size_t>(length));
    return message;
}

}  // namespace

std::span<const std::uint8_t, kSignedParamsLabelLength> signed_params_label() {
    return std::span<const std::uint8_t, kSignedParamsLabelLength>(reinterpret_cast<const std::uint8_t*>(kLabel.data()),
                                                                   kSignedParamsLabelLength);
}

std::string_view builtin_rendezvous_key() { return KESTROVA_RENDEZVOUS_SERVER_KEY; }

std::string get_rendezvous_key() {
    std::string key = zun_common::config::get_option("key");
    if (key.empty()) key = std::string(builtin_rendezvous_key());
    return key;
}

std::optional<SignedKxParams> parse_signed_kx_params(std::optional<std::span<const std::uint8_t>> blob) {
    if (!blob) return std::nullopt;
    const auto label = signed_params_label();
    if (blob->size() < label.size() || !std::equal(label.begin(), label.end(), blob->begin())) return std::nullopt;
    auto params = protos::KeyExchangeParams::parse_from_bytes(blob->subspan(label.size()));
    if (!params) return std::nullopt;
    return SignedKxParams{std::move(params->public_key), params->version};
}

SealedSessionKey::~SealedSessionKey() { sodium_memzero(session_key.data(), session_key.size()); }

SealedSessionKey::SealedSessionKey(SealedSessionKey&& other) noexcept
    : public_key(other.public_key), sealed(other.sealed), session_key(other.session_key) {
    sodium_memzero(other.session_key.data(), other.session_key.size());
}

std::optional<SealedSessionKey> seal_session_key(std::span<const std::uint8_t, 32> their_public_key) {
    std::optional<SealedSessionKey> out(std::in_place);
    std::array<std::uint8_t, crypto_box_SECRETKEYBYTES> secret{};
    crypto_box_keypair(out->public_key.data(), secret.data());
    randombytes_buf(out->session_key.data(), out->session_key.size());
    const std::array<std::uint8_t, crypto_box_NONCEBYTES> nonce{};
    const int sealed = crypto_box_easy(out->sealed.data(), out->session_key.data(), out->session_key.size(),
                                       nonce.data(), their_public_key.data(), secret.data());
    sodium_memzero(secret.data(), secret.size());
    if (sealed != 0) return std::nullopt;  // the optional's destructor wipes the key
    return out;
}

Task<std::expected<void, std::string>> secure_rendezvous_connection(zun_common::stream::Stream& stream,
                                                                    std::string key, KeyExchangeLimits limits) {
    const auto server_key = decode_server_key(key);
    if (!server_key) co_return std::unexpected(kInvalidServerKey);

    auto first = co_await with_timeout(limits.first_frame, stream.next());
    if (!first) co_return std::unexpected(first.error().to_string());
    if (!*first || !**first) co_return std::unexpected(kInvalidMessage);
    auto message = protos::RendezvousMessage::parse_from_bytes((**first)->span());
    if (!message || !message->has<protos::KeyExchange>()) co_return std::unexpected(kInvalidMessage);
    const auto& exchange = *message->get_if<protos::KeyExchange>();
    if (exchange.keys.size() != 1) co_return std::unexpected(kInvalidMessage);

    const auto their_key = open_signed(exchange.keys.front(), *server_key);
    if (!their_key) co_return std::unexpected(kSignatureMismatch);
    if (their_key->size() != 32) co_return std::unexpected(kWrongLength);

    const bool params_required = ((*their_key)[31] & 0x80) != 0;
    if (params_required || !exchange.signed_params.empty()) {
        const auto blob = open_signed(exchange.signed_params, *server_key);
        auto params = parse_signed_kx_params(blob ? std::optional<std::span<const std::uint8_t>>(*blob) : std::nullopt);
        if (!params) co_return std::unexpected(kMissingParams);
        if (params->public_key != *their_key || params->version != exchange.version) {
            co_return std::unexpected(kParamsMismatch);
        }
    }

    auto sealed_key = seal_session_key(std::span<const std::uint8_t, 32>(their_key->data(), 32));
    // A signed key without a shared secret cannot secure anything.
    if (!sealed_key) co_return std::unexpected(kInvalidMessage);
    SealedSessionKey& sealed = *sealed_key;
    const std::uint32_t used_version = exchange.version != 0 ? 1 : 0;

    protos::KeyExchange reply;
    reply.keys.emplace_back(sealed.public_key.begin(), sealed.public_key.end());
    reply.keys.emplace_back(sealed.sealed.begin(), sealed.sealed.end());
    reply.version = used_version;
    const protos::RendezvousMessage reply_message(std::move(reply));
    auto sent = co_await with_timeout(limits.reply, stream.send(reply_message));
    if (!sent) co_return std::unexpected(sent.error().to_string());
    if (!*sent) co_return std::unexpected(sent->error().to_string());

    const zun_common::tcp::KeyExchangeTranscript transcript{sealed.public_key, *their_key, exchange.version,
                                                            used_version};
    auto installed = stream.set_key(sealed.session_key, true, transcript);
    if (!installed) co_return std::unexpected(installed.error().to_string());
    co_return std::expected<void, std::string>();
}

}  // namespace kestrova::common
