#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>

#include "../tcp/support.h"
#include "framed_server/framed_server.h"
#include "proxy/connect.h"
#include "proxy/proxy_fixtures.h"

namespace {

namespace asio = boost::asio;
using zun_common::bytes_codec::IoError;
using zun_common::proxy::Endpoint;
using zun_common::proxy::Proxy;
using zun_common::proxy::ProxyScheme;
using zun_common::runtime::Task;
using zun_common::tcp::FramedStream;

Proxy parse(const std::string& text, std::uint64_t timeout_ms = 3000) {
    auto proxy = tcp_test::run(ProxyScheme::parse(text, timeout_ms));
    EXPECT_TRUE(proxy) << proxy.error().to_string();
    return std::move(*proxy);
}

std::string as_text(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// Opens the tunnel and exchanges one frame with the echo server behind it.
Task<std::expected<std::string, IoError>> echo_through(Proxy proxy, std::string target) {
    auto open = zun_common::proxy::connect(proxy, target, std::nullopt);
    auto tunnel = co_await std::move(open);
    if (!tunnel) {
        co_return std::unexpected(tunnel.error());
    }
    FramedStream framed(std::move(tunnel->stream), tunnel->local_addr);
    const std::string ping = "ping through the proxy";
    auto send = framed.send_bytes(std::span(reinterpret_cast<const std::uint8_t*>(ping.data()), ping.size()));
    if (auto sent = co_await std::move(send); !sent) {
        co_return std::unexpected(sent.error());
    }
    auto receive = framed.next_timeout(3000);
    auto frame = co_await std::move(receive);
    if (!frame || !*frame) {
        co_return std::unexpected(IoError(zun_common::bytes_codec::IoErrorKind::Other, "no echo"));
    }
    co_return as_text((*frame)->span());
}

// The first bytes the tunnel gives.
Task<std::expected<std::string, IoError>> first_bytes(Proxy proxy, std::string target) {
    auto open = zun_common::proxy::connect(proxy, target, std::nullopt);
    auto tunnel = co_await std::move(open);
    if (!tunnel) {
        co_return std::unexpected(tunnel.error());
    }
    std::array<std::uint8_t, 64> buffer{};
    auto read = tunnel->stream->read_some(buffer);
    auto received = co_await std::move(read);
    if (!received) {
        co_return std::unexpected(received.error());
    }
    co_return as_text(std::span(buffer).first(*received));
}

class ProxyConnect : public ::testing::Test {
protected:
    fixture::FramedServer echo_{asio::ip::address_v4::loopback(), fixture::echo_handler(std::nullopt)};
    std::string target_ = "127.0.0.1:" + std::to_string(echo_.endpoint().port());
};

TEST_F(ProxyConnect, ConnectRequestBytes) {
    auto plain = parse("http://127.0.0.1:3128");
    auto with_auth = parse("http://127.0.0.1:3128");
    with_auth.scheme.set_basic_auth("Aladdin", "open sesame");
    using zun_common::proxy::build_connect_request;
    using zun_common::proxy::parse_target;
    using zun_common::proxy::target_host_port;
    auto request = [&](const Proxy& proxy, const char* target) {
        auto [host, port] = target_host_port(parse_target(target).value());
        return build_connect_request(proxy.scheme, host, port);
    };
    EXPECT_EQ(request(plain, "10.1.2.3:21116"), "CONNECT 10.1.2.3:21116 HTTP/1.1\r\nHost: 10.1.2.3:21116\r\n\r\n");
    EXPECT_EQ(request(plain, "[2001:db8::7]:21116"),
              "CONNECT [2001:db8::7]:21116 HTTP/1.1\r\nHost: [2001:db8::7]:21116\r\n\r\n");
    EXPECT_EQ(request(plain, "rs.example:21116"), "CONNECT rs.example:21116 HTTP/1.1\r\nHost: rs.example:21116\r\n\r\n");
    EXPECT_EQ(request(with_auth, "10.1.2.3:21116"),
              "CONNECT 10.1.2.3:21116 HTTP/1.1\r\nHost: 10.1.2.3:21116\r\n"
              "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n");

    // What reaches a proxy is exactly that, and the tunnel carries frames.
    fixture::ConnectProxy proxy;
    auto echoed = tcp_test::run(echo_through(parse("http://" + proxy.address()), target_));
    ASSERT_TRUE(echoed) << echoed.error().text();
    EXPECT_EQ(*echoed, "ping through the proxy");
    EXPECT_EQ(proxy.requests(),
              (std::vector<std::string>{"CONNECT " + target_ + " HTTP/1.1\r\nHost: " + target_ + "\r\n\r\n"}));
}

TEST_F(ProxyConnect, TargetTexts) {
    using zun_common::proxy::HostTarget;
    using zun_common::proxy::parse_target;
    EXPECT_EQ(std::get<Endpoint>(parse_target("10.1.2.3:80").value()), Endpoint(asio::ip::make_address("10.1.2.3"), 80));
    EXPECT_EQ(std::get<Endpoint>(parse_target("[::1]:80").value()), Endpoint(asio::ip::make_address("::1"), 80));
    EXPECT_EQ(std::get<HostTarget>(parse_target("rs.example:65535").value()), (HostTarget{"rs.example", 65535}));
    for (const std::string& bad : std::vector<std::string>{"rs.example", "rs.example:", "rs.example:65536", "rs.example:8o", std::string(256, 'a') + ":1"}) {
        EXPECT_FALSE(parse_target(bad)) << bad;
    }
}

TEST_F(ProxyConnect, ScriptedReplies) {
    using Then = fixture::ConnectScript::Then;
    std::string sixteen;
    for (int i = 0; i < 16; ++i) sixteen += "X-" + std::to_string(i) + ": v\r\n";
    const struct {
        const char* name;
        fixture::ConnectScript script;
        std::optional<std::string> error;  // nothing: the tunnel works
    } cases[] = {
        {"200 with any reason", {"HTTP/1.1 200 Fine By Me\r\n\r\n", Then::Tunnel}, std::nullopt},
        {"16 headers", {"HTTP/1.0 200 OK\r\n" + sixteen + "\r\n", Then::Tunnel}, std::nullopt},
        {"407", {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", Then::Hold},
         "The HTTP code is not equal 200: 407"},
        {"204", {"HTTP/1.1 204 No Content\r\n\r\n", Then::Hold}, "The HTTP code is not equal 200: 204"},
        {"17 headers", {"HTTP/1.1 200 OK\r\n" + sixteen + "X-17: v\r\n\r\n", Then::Hold},
         "HTTP parse error: too many headers"},
        {"over 4096 bytes", {"HTTP/1.1 200 OK\r\nX-Long: " + std::string(5000, 'a') + "\r\n\r\n", Then::Hold},
         "The maximum response header length is exceeded: 4097"},
        {"a line with no end", {std::string(100000, 'a'), Then::Hold},
         "The maximum response header length is exceeded: 4097"},
        {"close mid-reply", {"HTTP/1.1 200 OK\r\nX-A: b\r\n", Then::Close}, "The end of file is reached"},
        {"only blank lines", {"\r\n\r\n", Then::Hold}, "No HTTP code was found in the response"},
        {"not HTTP", {"SSH-2.0-x\r\n\r\n", Then::Hold}, "HTTP parse error: invalid HTTP version"},
        {"not UTF-8", {"HTTP/1.1 200 \xff\r\n\r\n", Then::Hold}, "IO Error: stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::ConnectProxy proxy(c.script);
        auto echoed = tcp_test::run(echo_through(parse("http://" + proxy.address()), target_));
        if (!c.error) {
            ASSERT_TRUE(echoed) << echoed.error().text();
            EXPECT_EQ(*echoed, "ping through the proxy");
        } else {
            ASSERT_FALSE(echoed);
            EXPECT_EQ(echoed.error().text(), *c.error);
        }
    }
}

TEST_F(ProxyConnect, BytesAfterTheBlankLineAreTheTunnelsFirstBytes) {
    fixture::ConnectProxy proxy({"HTTP/1.1 200 OK\r\n\r\nhello from the target", fixture::ConnectScript::Then::Hold});
    auto first = tcp_test::run(first_bytes(parse("http://" + proxy.address()), target_));
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_EQ(*first, "hello from the target");
}

TEST_F(ProxyConnect, ATargetWithoutAPortFailsAfterResolvingTheProxyAndBeforeConnecting) {
    fixture::ConnectProxy proxy;
    auto asked = std::make_shared<int>(0);
    zun_common::tcp::Resolver resolver = [asked, &proxy](const std::string&)
        -> std::expected<std::vector<Endpoint>, IoError> {
        ++*asked;
        return std::vector<Endpoint>{Endpoint(asio::ip::address_v4::loopback(), proxy.port())};
    };
    auto named = parse("http://proxy.test:" + std::to_string(proxy.port()));
    auto tunnel = tcp_test::run(zun_common::proxy::connect(named, "rs.example", std::nullopt, resolver));
    ASSERT_FALSE(tunnel);
    EXPECT_TRUE(tunnel.error().text().starts_with("Target parse error: ")) << tunnel.error().text();
    EXPECT_EQ(*asked, 1);
    EXPECT_EQ(proxy.connections(), 0);
}

TEST_F(ProxyConnect, AProxyThatDoesNotAnswerIsBoundedByItsTimeLimit) {
    fixture::ConnectProxy proxy({"", fixture::ConnectScript::Then::Hold});
    auto tunnel = tcp_test::run(echo_through(parse("http://" + proxy.address(), 100), target_));
    ASSERT_FALSE(tunnel);
    EXPECT_EQ(tunnel.error().kind(), zun_common::bytes_codec::IoErrorKind::TimedOut);
}

TEST_F(ProxyConnect, Socks5OffersAndRequests) {
    const fixture::Socks5Request expected_request{1, "127.0.0.1", echo_.endpoint().port()};
    {
        fixture::Socks5Server socks;
        auto echoed = tcp_test::run(echo_through(parse("socks5://" + socks.address()), target_));
        ASSERT_TRUE(echoed) << echoed.error().text();
        EXPECT_EQ(socks.offered_methods(), (std::vector<std::vector<std::uint8_t>>{{0}}));
        ASSERT_EQ(socks.requests().size(), 1u);
        EXPECT_EQ(socks.requests()[0].host, "127.0.0.1");
        EXPECT_EQ(socks.requests()[0].address_type, 1);
    }
    {
        fixture::Socks5Options options;
        // URL credentials travel as written, escapes and all.
        options.credentials = {"user", "pass%20word"};
        options.names["echo.test"] = echo_.endpoint();
        fixture::Socks5Server socks(options);
        auto echoed = tcp_test::run(echo_through(parse("socks5://user:pass word@" + socks.address()),
                                                 "echo.test:" + std::to_string(echo_.endpoint().port())));
        ASSERT_TRUE(echoed) << echoed.error().text();
        EXPECT_EQ(socks.offered_methods(), (std::vector<std::vector<std::uint8_t>>{{2}}));
        EXPECT_EQ(socks.logins(), (std::vector<std::pair<std::string, std::string>>{{"user", "pass%20word"}}));
        ASSERT_EQ(socks.requests().size(), 1u);
        EXPECT_EQ(socks.requests()[0].address_type, 3);
        EXPECT_EQ(socks.requests()[0].host, "echo.test");

        auto wrong = tcp_test::run(echo_through(parse("socks5://user:other@" + socks.address()), target_));
        ASSERT_FALSE(wrong);
        EXPECT_EQ(wrong.error().text(), "SOCKS5 proxy: user name and password were refused");
        auto none = tcp_test::run(echo_through(parse("socks5://" + socks.address()), target_));
        ASSERT_FALSE(none);
        EXPECT_EQ(none.error().text(), "SOCKS5 proxy: no acceptable authentication method");
    }
    {
        fixture::Socks5Options options;
        options.refuse = true;
        fixture::Socks5Server socks(options);
        auto refused = tcp_test::run(echo_through(parse("socks5://" + socks.address()), target_));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().text(), "SOCKS5 proxy: connection not allowed by ruleset");
    }
    (void)expected_request;
}

TEST_F(ProxyConnect, AnUnreachableProxyIsTheConnectError) {
    // A port nobody listens on: bind one, note it, close it.
    asio::io_context context;
    asio::ip::tcp::acceptor probe(context, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    const auto port = probe.local_endpoint().port();
    probe.close();
    auto tunnel = tcp_test::run(echo_through(parse("http://127.0.0.1:" + std::to_string(port)), target_));
    ASSERT_FALSE(tunnel);
    EXPECT_EQ(tunnel.error().kind(), zun_common::bytes_codec::IoErrorKind::ConnectionRefused);
}

}  // namespace
