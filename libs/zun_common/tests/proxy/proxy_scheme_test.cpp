#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "../tcp/support.h"
#include "proxy/proxy_scheme.h"

namespace {

namespace asio = boost::asio;
using zun_common::bytes_codec::IoError;
using zun_common::proxy::Endpoint;
using zun_common::proxy::Proxy;
using zun_common::proxy::ProxyAuth;
using zun_common::proxy::ProxyError;
using zun_common::proxy::ProxyScheme;

// Names resolved from a table; every lookup is recorded.
struct TableResolver {
    std::map<std::string, std::vector<Endpoint>> names;
    std::shared_ptr<std::vector<std::string>> asked = std::make_shared<std::vector<std::string>>();

    zun_common::tcp::Resolver resolver() const {
        return [names = names, asked = asked](const std::string& target)
                   -> std::expected<std::vector<Endpoint>, IoError> {
            asked->push_back(target);
            const auto found = names.find(target);
            if (found == names.end()) {
                return std::vector<Endpoint>{};
            }
            return found->second;
        };
    }
};

Endpoint ep(const char* address, std::uint16_t port) { return Endpoint(asio::ip::make_address(address), port); }

std::expected<Proxy, ProxyError> parse(const std::string& text, const TableResolver& table = {}) {
    return tcp_test::run(ProxyScheme::parse(text, 1000, table.resolver()));
}

TEST(ProxyScheme, ParsesTheSettingText) {
    TableResolver table;
    table.names["myproxy:1080"] = {ep("10.9.9.9", 1080), ep("::9", 1080)};
    struct Case {
        const char* text;
        const char* variant;
        const char* host_and_port;
        const char* domain;
    };
    const Case cases[] = {
        {"10.0.0.2:1080", "socks5", "10.0.0.2:1080", "10.0.0.2"},
        {"10.0.0.2", "socks5", "10.0.0.2:1080", "10.0.0.2"},
        {"[fe80::1]:1080", "socks5", "[fe80::1]:1080", "fe80::1"},
        {"socks5://myproxy:1080", "socks5", "10.9.9.9:1080", "10.9.9.9"},
        {"SOCKS5://10.0.0.3", "socks5", "10.0.0.3:1080", "10.0.0.3"},
        {"http://10.0.0.2", "http", "10.0.0.2:80", "10.0.0.2"},
        {"http://10.0.0.2:80", "http", "10.0.0.2:80", "10.0.0.2"},
        {"http://10.0.0.2:8080/ignored?x#y", "http", "10.0.0.2:8080", "10.0.0.2"},
        {"https://[::1]:8443", "https", "[::1]:8443", "::1"},
        {"https://Proxy.Example", "https", "proxy.example:443", "proxy.example"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto proxy = parse(c.text, table);
        ASSERT_TRUE(proxy) << proxy.error().to_string();
        const auto& scheme = proxy->scheme;
        EXPECT_EQ(std::string(c.variant), scheme.is_http() ? "http" : scheme.is_https() ? "https" : "socks5");
        EXPECT_EQ(scheme.host_and_port().value(), c.host_and_port);
        EXPECT_EQ(scheme.domain().value(), c.domain);
        EXPECT_EQ(proxy->timeout_ms, 1000u);
        EXPECT_FALSE(scheme.auth());
    }
    // The stored host keeps the URL's own port only when it is not the default.
    EXPECT_EQ(std::get<ProxyScheme::Http>(parse("http://10.0.0.2:80")->scheme.variant()).host, "10.0.0.2");
    EXPECT_EQ(std::get<ProxyScheme::Http>(parse("http://10.0.0.2:8080")->scheme.variant()).host, "10.0.0.2:8080");
    EXPECT_EQ(std::get<ProxyScheme::Https>(parse("https://[::1]:8443")->scheme.variant()).host, "[::1]:8443");
    // A SOCKS5 name is resolved once, at parse time, the first answer kept.
    EXPECT_EQ(*table.asked, (std::vector<std::string>{"myproxy:1080"}));
}

TEST(ProxyScheme, RefusesWithTheFixedTexts) {
    const std::pair<const char*, const char*> cases[] = {
        {"10.0.0.2:99999", "The url parse error: invalid port number"},
        {"myproxy:1080", "The url is error: myproxy:1080"},
        {"ftp://10.0.0.2", "The url is error: ftp"},
        {"socks4://10.0.0.2", "The url is error: socks4"},
        {"socks5h://10.0.0.2", "The url is error: socks5h"},
        {"socks5://nowhere", "The url parse error: empty host"},
        {"http://", "The url parse error: empty host"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        auto proxy = parse(text);
        ASSERT_FALSE(proxy);
        EXPECT_EQ(proxy.error().to_string(), message);
    }
}

TEST(ProxyScheme, TakesCredentialsOnlyWithAPasswordPartAndKeepsTheirEncoding) {
    const struct {
        const char* text;
        std::optional<ProxyAuth> auth;
    } cases[] = {
        {"http://user@10.0.0.2:3128", std::nullopt},
        {"http://user:@10.0.0.2:3128", ProxyAuth{"user", ""}},
        {"http://us%20er:pa%3Ass@10.0.0.2:3128", ProxyAuth{"us%20er", "pa%3Ass"}},
        {"socks5://u:p@10.0.0.2", ProxyAuth{"u", "p"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto proxy = parse(c.text);
        ASSERT_TRUE(proxy);
        EXPECT_EQ(proxy->scheme.auth(), c.auth);
    }
    auto proxy = parse("https://a:b@10.0.0.2");
    proxy->scheme.set_basic_auth("record-user", "record-password");
    EXPECT_EQ(proxy->scheme.auth(), (ProxyAuth{"record-user", "record-password"}));
}

TEST(ProxyScheme, ResolvesHttpProxyNamesWhenConnecting) {
    TableResolver table;
    table.names["proxy.example:3128"] = {ep("10.1.1.1", 3128)};
    auto named = parse("http://proxy.example:3128", table);
    ASSERT_TRUE(named);
    EXPECT_TRUE(table.asked->empty());
    auto address = tcp_test::run(named->scheme.resolve_address(1000, table.resolver()));
    ASSERT_TRUE(address);
    EXPECT_EQ(*address, ep("10.1.1.1", 3128));

    auto literal = parse("https://[::1]:8443");
    EXPECT_EQ(tcp_test::run(literal->scheme.resolve_address(1000, table.resolver())).value(), ep("::1", 8443));

    auto nowhere = parse("http://Nowhere.Example:8080", table);
    auto failed = tcp_test::run(nowhere->scheme.resolve_address(1000, table.resolver()));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().to_string(), "The proxy address resolution failed: nowhere.example:8080");
}

TEST(ProxyScheme, AResolverThatHangsIsBoundedByTheTimeLimit) {
    // The lookup outlives the limit by far; it is left to finish on the pool.
    zun_common::tcp::Resolver stuck = [](const std::string&) -> std::expected<std::vector<Endpoint>, IoError> {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return std::vector<Endpoint>{};
    };
    auto proxy = tcp_test::run(ProxyScheme::parse("socks5://slow.example", 20, stuck));
    ASSERT_FALSE(proxy);
    EXPECT_EQ(proxy.error().kind(), ProxyError::Kind::IoError);
    EXPECT_EQ(proxy.error().io_error()->kind(), zun_common::bytes_codec::IoErrorKind::TimedOut);
}

TEST(ProxyError, TextAndDebugFormsHoldNoCredentials) {
    EXPECT_EQ(ProxyError::http_code(407).to_string(), "The HTTP code is not equal 200: 407");
    EXPECT_EQ(ProxyError::http_code(407).debug(), "HttpCode200(407)");
    EXPECT_EQ(ProxyError::end_of_file().to_string(), "The end of file is reached");
    EXPECT_EQ(ProxyError::end_of_file().debug(), "EndOfFile");
    EXPECT_EQ(ProxyError::no_http_code().to_string(), "No HTTP code was found in the response");
    EXPECT_EQ(ProxyError::header_too_long(4100).to_string(),
              "The maximum response header length is exceeded: 4100");
    EXPECT_EQ(ProxyError::http_parse("too many headers").to_string(), "HTTP parse error: too many headers");
    EXPECT_EQ(ProxyError::target_parse("x").debug(), "TargetParseError(x)");
    EXPECT_EQ(ProxyError::platform_tls("bad").to_string(), "The native tls error: bad");
    EXPECT_EQ(ProxyError::io(IoError(zun_common::bytes_codec::IoErrorKind::ConnectionRefused, "refused")).debug(),
              "IoError(refused)");
}

}  // namespace
