#include "common/rendezvous_key_exchange.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <string>
#include <vector>

#include "common/runtime.h"
#include "config/options.h"
#include "fixtures/rendezvous_server.h"
#include "protos/rendezvous.h"
#include "tcp/framed_stream.h"
#include "testkit/sandbox.h"

namespace kestrova::common {
namespace {

namespace protos = zun_common::protos;
using fixture::RendezvousScript;
using fixture::RendezvousServer;
using fixture::ServerKeys;
using Opening = RendezvousScript::Opening;
using zun_common::stream::Stream;

struct Outcome {
    std::expected<void, std::string> result;
    std::optional<protos::HttpProxyResponse> answer;  // after a secured request
};

template <typename T>
T block_on(Task<T> task) {
    auto runtime = Runtime::build();
    EXPECT_TRUE(runtime.has_value());
    return (*runtime)->block_on(std::move(task));
}

Task<Outcome> exchange(boost::asio::ip::tcp::endpoint server, std::string key, KeyExchangeLimits limits,
                       bool then_request) {
    auto framed = co_await zun_common::tcp::FramedStream::connect(server, std::nullopt, 2000);
    if (!framed) co_return Outcome{std::unexpected("connect: " + framed.error().to_string()), std::nullopt};
    Stream stream(std::move(*framed));
    // Awaited outside the braces: GCC 12 destroys temporaries of a co_await in a braced initialiser twice.
    auto result = co_await secure_rendezvous_connection(stream, std::move(key), limits);
    Outcome out{std::move(result), std::nullopt};
    if (!out.result || !then_request) co_return out;
    protos::HttpProxyRequest request{.method = "GET", .path = "/api/x?y=1"};
    const auto sent = co_await stream.send(protos::RendezvousMessage(request));
    if (!sent) co_return out;
    auto frame = co_await stream.next_timeout(2000);
    if (frame && *frame) {
        auto message = protos::RendezvousMessage::parse_from_bytes((*frame)->span());
        if (message && message->has<protos::HttpProxyResponse>()) out.answer = *message->get_if<protos::HttpProxyResponse>();
    }
    co_return out;
}

Outcome run_exchange(const RendezvousServer& server, std::string key, bool then_request = false,
                     KeyExchangeLimits limits = {std::chrono::milliseconds(300), std::chrono::milliseconds(300)}) {
    return block_on(exchange(server.endpoint(), std::move(key), limits, then_request));
}

std::vector<std::uint8_t> bytes_of(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }

class KeyExchangeTest : public testkit::SandboxTest {};

TEST_F(KeyExchangeTest, FailureTable) {
    struct Case {
        const char* name;
        RendezvousScript script;
        std::string error;
        std::function<std::string(const RendezvousServer&)> key;  // default: the server's own key
    };
    auto tweak = [](auto f) {
        RendezvousScript s;
        s.tweak = f;
        return s;
    };
    auto with = [](auto change) {
        RendezvousScript s;
        change(s);
        return s;
    };
    const std::string kInvalidKey = "Handshake failed: invalid public key from rendezvous server";
    const std::string kInvalidMessage = "Handshake failed: invalid key exchange message";
    const std::string kMismatch = "Signature mismatch in key exchange";
    const std::string kMissing = "Missing or invalid signed key exchange parameters";
    const std::string kParams = "Key exchange version or public key does not match its signature";

    std::vector<Case> cases = {
        {"key text not Base64", {}, kInvalidKey, [](const auto&) { return std::string("not base64 at all!"); }},
        {"key of 31 bytes", {}, kInvalidKey,
         [](const auto&) { return std::string("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=="); }},
        {"key with non-zero trailing bits", {}, kInvalidKey,
         [](const RendezvousServer& s) {
             std::string k = s.signing_key_base64();
             k[42] = k[42] == 'A' ? 'B' : static_cast<char>(k[42] + 1);
             return k;
         }},
        {"silence", with([](auto& s) { s.opening = Opening::Silence; }), "deadline has elapsed", nullptr},
        {"another member first", with([](auto& s) { s.opening = Opening::WrongMember; }), kInvalidMessage, nullptr},
        {"an empty frame first", with([](auto& s) { s.opening = Opening::EmptyFrame; }), kInvalidMessage, nullptr},
        {"closed at once", with([](auto& s) { s.opening = Opening::Close; }), kInvalidMessage, nullptr},
        {"two key entries", tweak([](protos::KeyExchange& kx, const ServerKeys&) { kx.keys.push_back(kx.keys[0]); }),
         kInvalidMessage, nullptr},
        {"63-byte key entry", tweak([](protos::KeyExchange& kx, const ServerKeys&) { kx.keys[0].resize(63); }),
         kMismatch, nullptr},
        {"signed by another key", with([](auto& s) { s.bad_signature = true; }), kMismatch, nullptr},
        {"valid signature over 33 bytes",
         tweak([](protos::KeyExchange& kx, const ServerKeys& keys) {
             std::vector<std::uint8_t> longer(33, 7);
             auto signed_key = keys.sign(longer);
             kx.keys[0].assign(signed_key.begin(), signed_key.end());
         }),
         "Wrong their public length in key exchange", nullptr},
        {"flag set without parameters", with([](auto& s) { s.flag_bit = true; }), kMissing, nullptr},
        {"flag set, parameters not signed by the server",
         with([](auto& s) {
             s.flag_bit = true;
             s.tweak = [](protos::KeyExchange& kx, const ServerKeys& keys) {
                 auto blob = keys.params_blob(keys.exchange_public_key(), kx.version);
                 kx.signed_params.assign(64, 0);
                 kx.signed_params.insert(kx.signed_params.end(), blob.begin(), blob.end());
             };
         }),
         kMissing, nullptr},
        {"parameters with another label",
         tweak([](protos::KeyExchange& kx, const ServerKeys& keys) {
             auto blob = keys.params_blob(keys.exchange_public_key(), kx.version);
             blob[0] ^= 1;
             auto signed_blob = keys.sign(blob);
             kx.signed_params.assign(signed_blob.begin(), signed_blob.end());
         }),
         kMissing, nullptr},
        {"parameters that are only the label",
         tweak([](protos::KeyExchange& kx, const ServerKeys& keys) {
             auto blob = keys.params_blob({}, 0);
             auto signed_blob = keys.sign(blob);
             kx.signed_params.assign(signed_blob.begin(), signed_blob.end());
         }),
         kParams, nullptr},
        {"parameters with version 1 for an offer of 2",
         tweak([](protos::KeyExchange& kx, const ServerKeys& keys) {
             kx.version = 2;
             auto signed_blob = keys.sign(keys.params_blob(keys.exchange_public_key(), 1));
             kx.signed_params.assign(signed_blob.begin(), signed_blob.end());
         }),
         kParams, nullptr},
        {"parameters naming another key",
         tweak([](protos::KeyExchange& kx, const ServerKeys& keys) {
             auto other = keys.exchange_public_key();
             other[0] ^= 1;
             auto signed_blob = keys.sign(keys.params_blob(other, kx.version));
             kx.signed_params.assign(signed_blob.begin(), signed_blob.end());
         }),
         kParams, nullptr},
        {"the built-in key against another server", {}, kMismatch,
         [](const auto&) {
             zun_common::config::set_option("key", "");
             return get_rendezvous_key();
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        RendezvousServer server(c.script);
        const std::string key = c.key ? c.key(server) : server.signing_key_base64();
        const auto outcome = run_exchange(server, key);
        ASSERT_FALSE(outcome.result.has_value());
        EXPECT_EQ(outcome.result.error(), c.error);
        const auto record = server.record();
        EXPECT_FALSE(record.reply.has_value()) << "nothing is sent after a failure";
        EXPECT_TRUE(record.received.empty());
    }
}

TEST_F(KeyExchangeTest, TheOptionKeyOrTheBuiltInKey) {
    zun_common::config::set_option("key", "");
    EXPECT_EQ(get_rendezvous_key(), builtin_rendezvous_key());
    EXPECT_EQ(builtin_rendezvous_key().size(), 44u);
    zun_common::config::set_option("key", "c29tZSBvdGhlciBrZXk=");
    EXPECT_EQ(get_rendezvous_key(), "c29tZSBvdGhlciBrZXk=");
    EXPECT_EQ(signed_params_label().size(), 11u);
}

// Both versions secure the stream: the server opens the sealed key, derives its
// keys from what it saw, and encrypted frames pass both ways.
TEST_F(KeyExchangeTest, SecuresBothVersions) {
    struct Case {
        const char* name;
        std::uint32_t offered;
        bool flag;
        bool params;
        std::uint32_t used;
    };
    const Case cases[] = {
        {"single key, no parameters", 0, false, false, 0},
        {"offer 5, used 1", 5, false, false, 1},
        {"parameters verified with the flag clear", 1, false, true, 1},
        {"flag set with parameters", 1, true, true, 1},
        {"flag set, version 0 with parameters", 0, true, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RendezvousScript script;
        script.version = c.offered;
        script.flag_bit = c.flag;
        script.signed_params = c.params;
        script.http_reply = protos::HttpProxyResponse{.status = 200, .body = {'o', 'k'}};
        RendezvousServer server(script);
        EXPECT_EQ(server.keys().exchange_public_key()[31] & 0x80, c.flag ? 0x80 : 0);

        const auto outcome = run_exchange(server, server.signing_key_base64(), true);
        ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error();
        const auto record = server.record();
        ASSERT_TRUE(record.reply.has_value());
        EXPECT_EQ(record.reply->keys.size(), 2u);
        EXPECT_EQ(record.reply->keys[0].size(), 32u);
        EXPECT_EQ(record.reply->keys[1].size(), 48u);
        EXPECT_EQ(record.reply->version, c.used);
        EXPECT_TRUE(record.reply->signed_params.empty());
        EXPECT_EQ(protos::RendezvousMessage(*record.reply).write_to_bytes().size(), c.used == 0 ? 87u : 89u);
        ASSERT_TRUE(record.session_key.has_value());
        EXPECT_TRUE(record.secured);

        ASSERT_TRUE(outcome.answer.has_value()) << "the encrypted answer did not open";
        EXPECT_EQ(outcome.answer->status, 200);
        ASSERT_EQ(record.received.size(), 2u);
        const auto* request = record.received[1].get_if<protos::HttpProxyRequest>();
        ASSERT_NE(request, nullptr) << "the encrypted request did not open";
        EXPECT_EQ(request->path, "/api/x?y=1");
    }
}

TEST(SignedKxParams, Parsing) {
    EXPECT_FALSE(parse_signed_kx_params(std::nullopt));
    const auto label = signed_params_label();
    std::vector<std::uint8_t> blob(label.begin(), label.end());
    auto only_label = parse_signed_kx_params(blob);
    ASSERT_TRUE(only_label.has_value());
    EXPECT_TRUE(only_label->public_key.empty());
    EXPECT_EQ(only_label->version, 0u);

    std::vector<std::uint8_t> short_blob(label.begin(), label.end() - 1);
    EXPECT_FALSE(parse_signed_kx_params(short_blob));
    // Field 1 twice (the later wins), field 2, an unknown field, then a bad uint32.
    auto with_fields = blob;
    for (std::uint8_t b : {0x0A, 0x01, 0x01, 0x0A, 0x01, 0x02, 0x10, 0x07, 0x18, 0x05}) with_fields.push_back(b);
    auto parsed = parse_signed_kx_params(with_fields);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->public_key, std::vector<std::uint8_t>{2});
    EXPECT_EQ(parsed->version, 7u);
    for (std::uint8_t b : {0x10, 0x80, 0x80, 0x80, 0x80, 0x10}) with_fields.push_back(b);
    EXPECT_FALSE(parse_signed_kx_params(with_fields));
}

TEST(SealSessionKey, OpensOnTheServerSide) {
    std::array<std::uint8_t, 32> server_public{};
    std::array<std::uint8_t, 32> server_secret{};
    crypto_box_keypair(server_public.data(), server_secret.data());
    const auto sealed_key = seal_session_key(server_public);
    ASSERT_TRUE(sealed_key.has_value());
    const auto& sealed = *sealed_key;
    std::array<std::uint8_t, 32> opened{};
    const std::array<std::uint8_t, 24> nonce{};
    ASSERT_EQ(crypto_box_open_easy(opened.data(), sealed.sealed.data(), sealed.sealed.size(), nonce.data(),
                                   sealed.public_key.data(), server_secret.data()),
              0);
    EXPECT_EQ(bytes_of(opened), bytes_of(sealed.session_key));
    const auto other = seal_session_key(server_public);
    EXPECT_NE(bytes_of(other->session_key), bytes_of(sealed.session_key));
    EXPECT_NE(bytes_of(other->public_key), bytes_of(sealed.public_key));
    // A low-order key gives no shared secret.
    EXPECT_FALSE(seal_session_key(std::array<std::uint8_t, 32>{}).has_value());
}

}  // namespace
}  // namespace kestrova::common
