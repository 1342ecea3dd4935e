#include <gtest/gtest.h>

#include "../config/config_sandbox.h"
#include "../tcp/support.h"
#include "config/options.h"
#include "framed_server/framed_server.h"
#include "proxy/connect.h"
#include "proxy/proxy_fixtures.h"
#include "security/platform_tls.h"
#include "tls/test_certificates.h"
#include "tls/tls_cache.h"

namespace {

namespace asio = boost::asio;
using zun_common::bytes_codec::IoError;
using zun_common::proxy::Proxy;
using zun_common::proxy::ProxyScheme;
using zun_common::runtime::Task;
using zun_common::tls::TlsType;

Task<std::expected<std::string, IoError>> echo_through(Proxy proxy, std::string target) {
    auto open = zun_common::proxy::connect(proxy, target, std::nullopt);
    auto tunnel = co_await std::move(open);
    if (!tunnel) {
        co_return std::unexpected(tunnel.error());
    }
    zun_common::tcp::FramedStream framed(std::move(tunnel->stream), tunnel->local_addr);
    const std::string ping = "ping";
    auto send = framed.send_bytes(std::span(reinterpret_cast<const std::uint8_t*>(ping.data()), ping.size()));
    if (auto sent = co_await std::move(send); !sent) {
        co_return std::unexpected(sent.error());
    }
    auto receive = framed.next_timeout(3000);
    auto frame = co_await std::move(receive);
    if (!frame || !*frame) {
        co_return std::unexpected(IoError(zun_common::bytes_codec::IoErrorKind::Other, "no echo"));
    }
    co_return std::string((*frame)->span().begin(), (*frame)->span().end());
}

testkit::tls::CertificateRequest loopback_spec() {
    testkit::tls::CertificateRequest request;
    request.common_name = "proxy.test";
    request.ip_addresses = {"127.0.0.1"};
    return request;
}

// An HTTPS proxy on loopback, a target behind it, and a system store that
// trusts either the test CA or some other CA.
class HttpsLadder : public config_test::ConfigSandbox {
protected:
    static void SetUpTestSuite() {
        authority_ = new testkit::tls::TestAuthority();
        trusted_ = new testkit::tls::Credential(authority_->issue(loopback_spec()));
        self_signed_ = new testkit::tls::Credential(testkit::tls::self_signed(loopback_spec()));
    }
    static void TearDownTestSuite() {
        delete self_signed_;
        delete trusted_;
        delete authority_;
    }

    HttpsLadder() {
        zun_common::tls::reset_tls_cache();
        testkit::tls::write_system_roots(root(), testkit::tls::TestAuthority("Other CA").certificate_pem());
    }
    ~HttpsLadder() override {
        zun_common::tls::reset_tls_cache();
        macos_standin::security::testing::reset();
    }

    void trust_test_ca() { testkit::tls::write_system_roots(root(), authority_->certificate_pem()); }
    static void allow_insecure_fallback() { zun_common::config::set_option("allow-insecure-tls-fallback", "Y"); }

    std::expected<std::string, IoError> connect(const fixture::ConnectProxy& proxy) {
        auto parsed = tcp_test::run(ProxyScheme::parse("https://" + proxy.address(), 3000));
        EXPECT_TRUE(parsed);
        return tcp_test::run(echo_through(std::move(*parsed), target_));
    }
    static std::string url(const fixture::ConnectProxy& proxy) { return "https://" + proxy.address(); }

    fixture::FramedServer echo_{asio::ip::address_v4::loopback(), fixture::echo_handler(std::nullopt)};
    std::string target_ = "127.0.0.1:" + std::to_string(echo_.endpoint().port());

    static inline testkit::tls::TestAuthority* authority_ = nullptr;
    static inline testkit::tls::Credential* trusted_ = nullptr;
    static inline testkit::tls::Credential* self_signed_ = nullptr;
};

TEST_F(HttpsLadder, ATrustedProxyIsReachedWithCertificateChecksAndRemembered) {
    trust_test_ca();
    fixture::ConnectProxy proxy({}, *trusted_);
    auto echoed = connect(proxy);
    ASSERT_TRUE(echoed) << echoed.error().text();
    EXPECT_EQ(*echoed, "ping");
    EXPECT_EQ(proxy.connections(), 1);
    EXPECT_EQ(zun_common::tls::get_cached_tls_type(url(proxy)), TlsType::Portable);
}

TEST_F(HttpsLadder, ASelfSignedProxyWithoutTheOptionFailsOnBothBackEndsAndNothingIsRemembered) {
    fixture::ConnectProxy proxy({}, *self_signed_);
    auto echoed = connect(proxy);
    ASSERT_FALSE(echoed);
    EXPECT_TRUE(echoed.error().text().starts_with("The native tls error: ")) << echoed.error().text();
    EXPECT_EQ(proxy.connections(), 2);  // portable with checks, then platform with checks
    EXPECT_EQ(proxy.tls_handshakes(), 0);
    EXPECT_FALSE(zun_common::tls::get_cached_tls_type(url(proxy)));
}

TEST_F(HttpsLadder, ASelfSignedProxyWithTheOptionIsReachedWithoutChecksAndTheChoiceIsReused) {
    allow_insecure_fallback();
    fixture::ConnectProxy proxy({}, *self_signed_);
    auto echoed = connect(proxy);
    ASSERT_TRUE(echoed) << echoed.error().text();
    EXPECT_EQ(proxy.connections(), 2);  // portable with checks, then without
    EXPECT_EQ(zun_common::tls::get_cached_tls_type(url(proxy)), TlsType::Portable);
    EXPECT_EQ(zun_common::tls::get_cached_tls_accept_invalid_cert(url(proxy)), true);

    auto again = connect(proxy);
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(proxy.connections(), 3);  // one attempt
}

TEST_F(HttpsLadder, ARememberedPlatformChoiceIsTheOnlyAttempt) {
    allow_insecure_fallback();
    fixture::ConnectProxy proxy({}, *self_signed_);
    zun_common::tls::upsert_tls_cache(url(proxy), TlsType::Platform, true);
    auto echoed = connect(proxy);
    ASSERT_TRUE(echoed) << echoed.error().text();
    EXPECT_EQ(proxy.connections(), 1);

    // With checks on it fails, and nothing else is tried.
    zun_common::tls::upsert_tls_cache(url(proxy), TlsType::Platform, false);
    auto refused = connect(proxy);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().text().starts_with("The native tls error: ")) << refused.error().text();
    EXPECT_EQ(proxy.connections(), 2);
}

TEST_F(HttpsLadder, ARememberedPlainChoiceCannotBeAnHttpsProxy) {
    fixture::ConnectProxy proxy({}, *trusted_);
    zun_common::tls::upsert_tls_cache(url(proxy), TlsType::Plain, false);
    auto echoed = connect(proxy);
    ASSERT_FALSE(echoed);
    EXPECT_EQ(echoed.error().text(), "Unreachable, TlsType::Plain in HTTPS proxy");
}

TEST_F(HttpsLadder, OnlyACertificateFailureLeadsToTheStepWithoutChecks) {
    // A trusted proxy that refuses the tunnel: the handshake was fine, so
    // switching checks off cannot help and must not be learned.
    allow_insecure_fallback();
    trust_test_ca();
    fixture::ConnectProxy proxy({"HTTP/1.1 403 Forbidden\r\n\r\n", fixture::ConnectScript::Then::Close}, *trusted_);
    auto echoed = connect(proxy);
    ASSERT_FALSE(echoed);
    EXPECT_EQ(echoed.error().text(), "The HTTP code is not equal 200: 403");
    EXPECT_EQ(proxy.connections(), 2);  // portable with checks, then platform; no step without checks
    EXPECT_FALSE(zun_common::tls::get_cached_tls_type(url(proxy)));
    EXPECT_FALSE(zun_common::tls::get_cached_tls_accept_invalid_cert(url(proxy)));
}

}  // namespace
