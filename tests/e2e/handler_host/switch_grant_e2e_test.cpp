// The switch-grant registration as a whole: a client asks the host for a
// switch of sides, the daemon's handler answers with the switch code and
// registers it with the self-hosted API server, an HTTPS fixture whose CA the
// sandbox's system store trusts. The API server's name leads to the fixture
// through KESTROVA_CONNECT_TO. When the API server answers 503, the same
// request travels to the rendezvous fixture inside the secured connection.

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <mutex>
#include <thread>

#include "config/main_config.h"
#include "config/runtime.h"
#include "fixtures/http_fixture.h"
#include "fixtures/rendezvous_server.h"
#include "host_fixture.h"
#include "ipc/data.h"
#include "json/json_reader.h"
#include "tls/test_certificates.h"

namespace {

using namespace std::chrono_literals;
using e2e::HandlerHost;
using fixture::RendezvousScript;
using fixture::RendezvousServer;
using kestrova::ipc::Data;
using kestrova::testkit::HttpFixture;
namespace data = kestrova::ipc::data;

static_assert(sizeof(KESTROVA_SWITCH_GRANT_VERIFIER_LABEL) == 22 && sizeof(KESTROVA_SWITCH_GRANT_SIGNING_LABEL) == 13,
              "the labels the build gives the API server's side of the test");

std::string b64(const unsigned char* bytes, std::size_t size) {
    std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::string sha_b64(const std::string& text) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return b64(digest, sizeof digest);
}

// The API server's check of one registration body.
bool valid_grant(const std::string& body, const std::string& code, const std::vector<std::uint8_t>& public_key) {
    auto parsed = kestrova::json::parse(body);
    if (!parsed || parsed->members.size() != 4 || parsed->members[2].first != "switch_code_verifier") return false;
    const auto& m = parsed->members;
    const std::string verifier = sha_b64(std::string(KESTROVA_SWITCH_GRANT_VERIFIER_LABEL, 22) + sha_b64(code));
    if (m[2].second.text != verifier || body.find(code) != std::string::npos) return false;
    std::string message(KESTROVA_SWITCH_GRANT_SIGNING_LABEL, 13);
    message += m[0].second.text + '\0' + verifier + '\0' + m[3].second.text;
    unsigned char signature[crypto_sign_BYTES];
    std::size_t length = 0;
    if (sodium_base642bin(signature, sizeof signature, m[1].second.text.c_str(), m[1].second.text.size(), nullptr,
                          &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length != sizeof signature)
        return false;
    return crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(message.data()),
                                       message.size(), public_key.data()) == 0;
}

class SwitchGrantRoad : public HandlerHost {
protected:
    static constexpr const char* kApiHost = "api.selfhosted.test";

    void SetUp() override {
        HandlerHost::SetUp();
        testkit::tls::TestAuthority authority;
        testkit::tls::CertificateRequest request;
        request.common_name = kApiHost;
        request.dns_names = {kApiHost};
        const auto leaf = authority.issue(request);
        testkit::tls::write_system_roots(root(), authority.certificate_pem());
        api_ = std::make_unique<HttpFixture>(HttpFixture::TlsIdentity{leaf.certificate_pem, leaf.private_key_pem});
        // The device key, made here in this test's sandbox so the test knows its public half.
        zun_common::config::testing::reset_store();
        public_key_ = zun_common::config::get_key_pair().public_key;
        zun_common::config::testing::wait_for_background_stores();
    }

    void start_host(const RendezvousServer& rendezvous) {
        start({"--setup", std::string("option=api-server=https://") + kApiHost, "--setup",
               "option=custom-rendezvous-server=" + rendezvous.address(), "--setup",
               "option=key=" + rendezvous.signing_key_base64()},
              {std::string("KESTROVA_CONNECT_TO=") + kApiHost + ":443=" + std::to_string(api_->port())});
    }

    // Asks for a switch of sides; the code the handler answered with.
    std::string ask_switch() {
        auto answer = ask(Data(data::SwitchSidesRequest{"peer-1"}));
        EXPECT_TRUE(answer.has_value()) << host().output();
        const auto* code = answer ? answer->get_if<data::SwitchSidesRequest>() : nullptr;
        return code ? code->value : std::string();
    }

    bool wait_for_requests(std::size_t count) {
        for (int i = 0; i < 200; ++i) {
            if (api_->requests().size() >= count) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    std::unique_ptr<HttpFixture> api_;
    std::vector<std::uint8_t> public_key_;
};

TEST_F(SwitchGrantRoad, ASwitchOfSidesIsRegisteredWithTheSelfHostedApiServer) {
    api_->script("/api/switch-grant", {{200, "{\"accepted\":true}"}});
    RendezvousServer rendezvous;
    start_host(rendezvous);
    const std::string code = ask_switch();
    ASSERT_EQ(code.size(), 36u);
    ASSERT_TRUE(wait_for_requests(1)) << log_text();
    std::this_thread::sleep_for(200ms);
    const auto requests = api_->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/api/switch-grant");
    EXPECT_TRUE(valid_grant(requests[0].body, code, public_key_)) << requests[0].body;
    EXPECT_EQ(rendezvous.record().connections, 0u);
    EXPECT_EQ(count_of(log_text(), "Failed to register switch grant"), 0u) << log_text();
    EXPECT_TRUE(wait_for_log("KESTROVA_CONNECT_TO is set")) << log_text();
}

TEST_F(SwitchGrantRoad, AServerErrorSendsTheRegistrationThroughTheRendezvousConnection) {
    api_->script("/api/switch-grant", {{503, "down for maintenance"}});
    RendezvousScript script;
    const std::string accepted = "{\"accepted\":true}";
    script.http_reply.status = 200;
    script.http_reply.body = zun_common::protos::Bytes(accepted.begin(), accepted.end());
    RendezvousServer rendezvous(script);
    start_host(rendezvous);
    const std::string code = ask_switch();
    ASSERT_TRUE(wait_for_log("trying TCP proxy fallback")) << log_text();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (rendezvous.record().received.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    const auto record = rendezvous.record();
    EXPECT_TRUE(record.secured);
    ASSERT_EQ(record.received.size(), 2u) << "the key-exchange reply, then the request";
    const auto* request = record.received[1].get_if<zun_common::protos::HttpProxyRequest>();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->path, "/api/switch-grant");
    EXPECT_TRUE(valid_grant(std::string(request->body.begin(), request->body.end()), code, public_key_));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(api_->requests().size(), 1u);
    EXPECT_EQ(count_of(log_text(), "Failed to register switch grant"), 0u) << log_text();
}

}  // namespace
