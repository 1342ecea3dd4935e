#include <gtest/gtest.h>

#include "config/options.h"
#include "config/server_settings.h"
#include "log/log.h"
#include "proxy/proxy_fixtures.h"
#include "support.h"

namespace {

using namespace ws_test;
using zun_common::bytes_codec::IoError;
using zun_common::runtime::Task;
using zun_common::tls::TlsType;
using zun_common::websocket::WsStream;

std::string text_of(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// Connects and echoes one binary message.
Task<std::expected<std::string, IoError>> echo(std::string url) {
    auto connect = zun_common::websocket::connect(url, 3000);
    auto stream = co_await std::move(connect);
    if (!stream) co_return std::unexpected(stream.error());
    const std::string hello = "hello over websocket";
    auto send = stream->send_bytes(std::span(reinterpret_cast<const std::uint8_t*>(hello.data()), hello.size()));
    if (auto sent = co_await std::move(send); !sent) co_return std::unexpected(sent.error());
    auto receive = stream->next_timeout(3000);
    auto frame = co_await std::move(receive);
    if (!frame || !*frame) co_return std::unexpected(IoError(zun_common::bytes_codec::IoErrorKind::Other, "no echo"));
    co_return text_of((*frame)->span());
}

class WsConnect : public WsSandbox {
protected:
    static void SetUpTestSuite() {
        authority_ = new testkit::tls::TestAuthority();
        trusted_ = new testkit::tls::Credential(authority_->issue(loopback_request()));
        self_signed_ = new testkit::tls::Credential(testkit::tls::self_signed(loopback_request()));
    }
    static void TearDownTestSuite() {
        delete self_signed_;
        delete trusted_;
        delete authority_;
    }

    void trust_test_ca() { testkit::tls::write_system_roots(root(), authority_->certificate_pem()); }
    static void allow_insecure_fallback() { zun_common::config::set_option("allow-insecure-tls-fallback", "Y"); }
    static std::vector<std::string> warnings(const zun_common::log::Capture& capture) {
        return capture.messages(zun_common::log::Level::warn, "zun_common::websocket");
    }

    static inline testkit::tls::TestAuthority* authority_ = nullptr;
    static inline testkit::tls::Credential* trusted_ = nullptr;
    static inline testkit::tls::Credential* self_signed_ = nullptr;
};

TEST_F(WsConnect, PlainAndSecureServersEchoAndTheWinnerIsRemembered) {
    trust_test_ca();
    Fixture plain;
    plain.websocket("/ws/id", {});
    Fixture secure(identity(*trusted_));
    secure.websocket("/ws/id", {});

    auto over_ws = tcp_test::run(echo(ws_url(plain)));
    ASSERT_TRUE(over_ws) << over_ws.error().text();
    EXPECT_EQ(*over_ws, "hello over websocket");
    auto over_wss = tcp_test::run(echo(wss_url(secure)));
    ASSERT_TRUE(over_wss) << over_wss.error().text();
    EXPECT_EQ(*over_wss, "hello over websocket");
    EXPECT_EQ(secure.connections(), 1);
    EXPECT_EQ(zun_common::tls::get_cached_tls_type(wss_url(secure)), TlsType::Portable);
    EXPECT_EQ(zun_common::tls::get_cached_tls_accept_invalid_cert(wss_url(secure)), false);
    const auto requests = secure.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/ws/id");
    EXPECT_EQ(requests[0].headers.at("Upgrade"), "websocket");
    EXPECT_EQ(requests[0].headers.at("Sec-WebSocket-Version"), "13");
    EXPECT_EQ(requests[0].headers.at("Host"), "127.0.0.1:" + std::to_string(secure.port()));
}

// A self-signed server that answers every upgrade with 404 after a good
// handshake: each attempt fails, so the whole ladder shows.
TEST_F(WsConnect, TheLadderOfAnUnknownHost) {
    const struct {
        bool allow_insecure;
        int attempts;
        std::vector<std::string> warned;  // beginnings of the ladder's warnings, in order
    } cases[] = {
        {true, 4,
         {"The portable TLS back end failed, trying it with invalid certificates accepted",
          "The portable TLS back end failed, trying the platform-native one",
          "The platform-native TLS back end failed, trying it with invalid certificates accepted"}},
        {false, 2, {"The portable TLS back end failed, trying the platform-native one"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.allow_insecure);
        zun_common::config::set_option("allow-insecure-tls-fallback", c.allow_insecure ? "Y" : "");
        Fixture server(identity(*self_signed_));
        zun_common::log::Capture capture;
        auto echoed = tcp_test::run(echo(wss_url(server)));
        ASSERT_FALSE(echoed);
        EXPECT_EQ(server.connections(), c.attempts);
        const auto warned = warnings(capture);
        ASSERT_EQ(warned.size(), c.warned.size());
        for (std::size_t i = 0; i < warned.size(); ++i) {
            EXPECT_TRUE(warned[i].starts_with(c.warned[i])) << warned[i];
            EXPECT_NE(warned[i].find(wss_url(server) + ", "), std::string::npos) << warned[i];
        }
        const auto errors = capture.messages(zun_common::log::Level::error, "zun_common::websocket");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors[0].starts_with("WebSocket connection failed with tls_type platform: " + wss_url(server) +
                                          ", "))
            << errors[0];
        EXPECT_FALSE(zun_common::tls::get_cached_tls_type(wss_url(server)));
    }
}

TEST_F(WsConnect, ACachedHostGetsItsTypeOnlyAndPlainUrlsOneAttempt) {
    allow_insecure_fallback();
    Fixture secure(identity(*self_signed_));
    secure.websocket("/ws/id", {});
    zun_common::tls::upsert_tls_cache(wss_url(secure), TlsType::Platform, true);
    auto echoed = tcp_test::run(echo(wss_url(secure)));
    ASSERT_TRUE(echoed) << echoed.error().text();
    EXPECT_EQ(secure.connections(), 1);

    // A cached type with checks on fails once and tries nothing else.
    zun_common::tls::upsert_tls_cache(wss_url(secure), TlsType::Portable, false);
    auto refused = tcp_test::run(echo(wss_url(secure)));
    ASSERT_FALSE(refused);
    EXPECT_EQ(secure.connections(), 2);

    Fixture plain;  // no WebSocket route: every upgrade gets 404
    auto plain_refused = tcp_test::run(echo(ws_url(plain)));
    ASSERT_FALSE(plain_refused);
    EXPECT_EQ(plain.connections(), 1);
    EXPECT_FALSE(zun_common::tls::get_cached_tls_type("wss://127.0.0.1:" + std::to_string(plain.port())));
}

TEST_F(WsConnect, OnlyACertificateFailureLeadsToAStepWithoutChecks) {
    // A trusted server that declines the upgrade: switching checks off cannot
    // help, and must not be learned.
    allow_insecure_fallback();
    trust_test_ca();
    Fixture server(identity(*trusted_));
    zun_common::log::Capture capture;
    auto echoed = tcp_test::run(echo(wss_url(server)));
    ASSERT_FALSE(echoed);
    EXPECT_EQ(server.connections(), 2);  // portable with checks, then platform with checks
    ASSERT_EQ(warnings(capture).size(), 1u);
    EXPECT_TRUE(warnings(capture)[0].starts_with("The portable TLS back end failed, trying the platform-native one"));
    EXPECT_FALSE(zun_common::tls::get_cached_tls_type(wss_url(server)));
    EXPECT_FALSE(zun_common::tls::get_cached_tls_accept_invalid_cert(wss_url(server)));
}

TEST_F(WsConnect, DeclinedUpgradesAndUnreachableServersHaveTheirTexts) {
    Fixture server;
    server.script("/moved", {{301, "", "text/plain"}});
    const struct {
        std::string url;
        std::string error;
    } cases[] = {
        {ws_url(server, "/moved"),
         "WebSocket connection failed (HTTP error: 301 Moved Permanently). The server may not support WebSocket."},
        {ws_url(server, "/missing"), "WebSocket error: HTTP error: 404 Not Found"},
        {"ws://127.0.0.1:1/ws/id", "WebSocket error: Connection refused (os error 111)"},
        {"http://127.0.0.1:1/ws/id", "URL error: URL scheme not supported"},
        {"ws://", "URL error: empty host"},
    };
    for (const auto& c : cases) {
        auto echoed = tcp_test::run(echo(c.url));
        ASSERT_FALSE(echoed) << c.url;
        EXPECT_EQ(echoed.error().text(), c.error) << c.url;
    }
}

// ws and wss servers reached through each kind of proxy fixture.
TEST_F(WsConnect, ThroughTheConfiguredProxy) {
    trust_test_ca();
    Fixture plain;
    plain.websocket("/ws/id", {});
    Fixture secure(identity(*trusted_));
    secure.websocket("/ws/id", {});
    fixture::ConnectProxy connect_proxy;
    fixture::Socks5Options options;
    options.credentials = std::pair<std::string, std::string>("ws-user", "ws-password");
    fixture::Socks5Server socks5(options);
    const struct {
        std::string proxy;
        std::string username;
        std::string password;
    } proxies[] = {
        {"http://" + connect_proxy.address(), "", ""},
        {"socks5://" + socks5.address(), "ws-user", "ws-password"},
    };
    for (const auto& p : proxies) {
        zun_common::config::set_socks(zun_common::config::Socks5Server{p.proxy, p.username, p.password});
        for (const auto& url : {ws_url(plain), wss_url(secure)}) {
            SCOPED_TRACE(p.proxy + " to " + url);
            zun_common::tls::reset_tls_cache();
            auto echoed = tcp_test::run(echo(url));
            ASSERT_TRUE(echoed) << echoed.error().text();
            EXPECT_EQ(*echoed, "hello over websocket");
        }
    }
    EXPECT_EQ(connect_proxy.connections(), 2);
    EXPECT_EQ(socks5.requests().size(), 2u);
    EXPECT_EQ(plain.connections() + secure.connections(), 4);
}

}  // namespace
