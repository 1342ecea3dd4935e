#include "zuns_http/sync.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <mutex>

#include "config/main_config.h"
#include "config/options.h"
#include "json/json_reader.h"
#include "log/log.h"
#include "machine/machine_id.h"
#include "test_support.h"
#include "testkit/virtual_clock.h"
#include "zuns_http/http_client.h"

namespace {

using namespace std::chrono_literals;
using kestrova::testkit::HttpFixture;
using zun_common::log::Capture;
using zun_common::log::Level;
namespace sync = kestrova::zuns_http::sync;

constexpr std::int64_t kNow = 1767000000;

static_assert(sizeof(KESTROVA_SWITCH_GRANT_VERIFIER_LABEL) == 22 && sizeof(KESTROVA_SWITCH_GRANT_SIGNING_LABEL) == 13,
              "the labels the build gives the API server's side of the test");

std::string b64(const unsigned char* data, std::size_t size) {
    std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::string sha_b64(const std::string& text) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return b64(digest, sizeof digest);
}

// The API server's side of the check, written from the agreed labels, not
// from the client's helpers.
struct Seen {
    std::string raw;
    std::string id, signature, verifier, timestamp;
    bool valid = false;
};

Seen check(const std::string& body, const std::string& code, const std::vector<std::uint8_t>& public_key) {
    Seen seen;
    seen.raw = body;
    auto parsed = kestrova::json::parse(body);
    if (!parsed || parsed->members.size() != 4) return seen;
    const auto& m = parsed->members;
    if (m[0].first != "id" || m[1].first != "signature" || m[2].first != "switch_code_verifier" ||
        m[3].first != "timestamp")
        return seen;
    seen.id = m[0].second.text;
    seen.signature = m[1].second.text;
    seen.verifier = m[2].second.text;
    seen.timestamp = m[3].second.text;
    const std::string expected_verifier =
        sha_b64(std::string(KESTROVA_SWITCH_GRANT_VERIFIER_LABEL, 22) + sha_b64(code));
    std::string message(KESTROVA_SWITCH_GRANT_SIGNING_LABEL, 13);
    message += seen.id + '\0' + seen.verifier + '\0' + seen.timestamp;
    unsigned char signature[crypto_sign_BYTES];
    std::size_t length = 0;
    const bool decoded = sodium_base642bin(signature, sizeof signature, seen.signature.c_str(), seen.signature.size(),
                                           nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) == 0 &&
                         length == sizeof signature;
    seen.valid = decoded && seen.verifier == expected_verifier &&
                 crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(message.data()),
                                             message.size(), public_key.data()) == 0;
    return seen;
}

class SwitchGrant : public http_test::HttpSandbox {
protected:
    void SetUp() override {
        HttpSandbox::SetUp();
        clock_.set_system_time(std::chrono::system_clock::time_point(std::chrono::seconds(kNow)));
        sync::set_clock(&clock_);
        macos_standin::machine::testing::set_platform_uuid_source(
            [] { return std::expected<std::string, std::string>("5E1F0000-0000-4000-8000-00000000CAFE"); });
    }
    void TearDown() override {
        sync::set_clock(nullptr);
        macos_standin::machine::testing::set_platform_uuid_source({});
        HttpSandbox::TearDown();
    }

    // Serves the route with `answers` in turn and checks every request.
    void serve(HttpFixture& server, std::vector<std::string> answers, int status = 200) {
        const auto public_key = zun_common::config::get_key_pair().public_key;
        server.handle("/api/switch-grant", [this, answers, status, public_key](const HttpFixture::Request& r) {
            std::lock_guard guard(lock_);
            seen_.push_back(check(r.body, code_, public_key));
            const std::size_t at = std::min(seen_.size(), answers.size()) - 1;
            return HttpFixture::Response{status, answers[at]};
        });
        zun_common::config::set_option("api-server", server.url());
    }

    void register_grant() { run(sync::register_switch_grant(code_)); }

    std::vector<Seen> seen() {
        std::lock_guard guard(lock_);
        return seen_;
    }

    testkit::VirtualClock clock_;
    const std::string code_ = "5f0c6a52-8a1e-4c1b-9a55-0b7e2d9c1f3a";
    std::mutex lock_;
    std::vector<Seen> seen_;
};

TEST_F(SwitchGrant, AnAcceptedGrantIsOneSignedRequestWithoutTheCode) {
    HttpFixture server;
    serve(server, {"{\"accepted\":true}"});
    Capture capture;
    register_grant();
    const auto requests = seen();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].valid) << requests[0].raw;
    EXPECT_EQ(requests[0].timestamp, std::to_string(kNow));
    EXPECT_EQ(requests[0].id, zun_common::config::get_id());
    EXPECT_EQ(requests[0].raw.find(code_), std::string::npos);
    EXPECT_EQ(capture.messages(Level::error, sync::kTarget), std::vector<std::string>{});
    const auto headers = server.requests()[0].headers;
    EXPECT_EQ(headers.at("Content-Type"), "application/json");
    EXPECT_FALSE(capture.contains(code_));
}

TEST_F(SwitchGrant, ARejectedTimestampIsRetriedOnceWithTheServersTime) {
    struct Case {
        const char* name;
        std::string second;
        const char* error;
    };
    // Whatever the server's clock says is signed as it came: the server checks the grant.
    for (const std::string& server_time :
         {std::to_string(kNow - 3600), std::to_string(kNow + 2 * 86400), std::string("-5"), std::string("0")}) {
        const std::vector<Case> cases{
            {"accepted on the retry", "{\"accepted\":true}", nullptr},
            {"rejected again", "{\"accepted\":false,\"server_time\":" + server_time + "}",
             "Failed to register switch grant after retrying with server time"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + server_time);
            seen_.clear();
            HttpFixture server;
            serve(server, {"{\"accepted\":false,\"server_time\":" + server_time + ",\"extra\":[1]}", c.second});
            Capture capture;
            register_grant();
            const auto requests = seen();
            ASSERT_EQ(requests.size(), 2u);
            EXPECT_TRUE(requests[1].valid);
            EXPECT_EQ(requests[0].timestamp, std::to_string(kNow));
            EXPECT_EQ(requests[1].timestamp, server_time);
            EXPECT_EQ(capture.messages(Level::warn, sync::kTarget),
                      std::vector<std::string>{"Switch grant timestamp rejected, retrying with server time"});
            const auto errors = capture.messages(Level::error, sync::kTarget);
            EXPECT_EQ(errors, c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
        }
    }
}

TEST_F(SwitchGrant, EachBadAnswerEndsWithOneErrorLine) {
    struct Case {
        std::string answer;
        int status;
        std::string error;
    };
    const std::vector<Case> cases{
        {"{\"accepted\":\"true\"}", 200, "Failed to register switch grant: missing accepted response"},
        {"[true]", 200, "Failed to register switch grant: missing accepted response"},
        {"{\"accepted\":false}", 200, "Failed to register switch grant: rejected by server"},
        {"{\"accepted\":false,\"server_time\":1.5}", 200, "Failed to register switch grant: rejected by server"},
        {"not found", 404, "Failed to register switch grant: invalid response: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        seen_.clear();
        HttpFixture server;
        serve(server, {c.answer}, c.status);
        Capture capture;
        register_grant();
        EXPECT_EQ(seen().size(), 1u);
        const auto errors = capture.messages(Level::error, sync::kTarget);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors[0].starts_with(c.error)) << errors[0];
    }
}

TEST_F(SwitchGrant, NothingIsSentToTheMakersService) {
    HttpFixture server;
    server.script("/api/switch-grant", {{200, "{\"accepted\":true}"}});
    kestrova::zuns_http::http_client::set_connect_to(
        {{"admin.kestrova.example:443", server.port()}, {"api.kestrova.example:443", server.port()}});
    // Spellings that name the maker's host once parsed: an escaped dot, a
    // full-width dot, capitals and a trailing dot, no scheme.
    for (const std::string api : {"", "https://api.kestrova.example", "https://admin.kestrova%2Eexample",
                                  "https://admin.kestrova\xEF\xBC\x8E" "example", "https://API.Kestrova.Example.",
                                  "admin.kestrova.example"}) {
        zun_common::config::set_option("api-server", api);
        Capture capture;
        register_grant();
        EXPECT_TRUE(capture.messages(Level::error, sync::kTarget).empty());
        EXPECT_TRUE(capture.messages(Level::warn, sync::kTarget).empty());
    }
    EXPECT_EQ(server.connections(), 0);
}

}  // namespace
