#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "url/url.h"

namespace {

using zun_common::url::HostKind;
using zun_common::url::ParseError;
using zun_common::url::Url;

struct Good {
    const char* input;
    const char* written;
    const char* host;
    HostKind kind;
    std::optional<std::uint16_t> port;
};

TEST(Url, ParsesAndWritesTheSubsetOfSchemesWeUse) {
    const Good cases[] = {
        {"HTTP://Example.COM", "http://example.com/", "example.com", HostKind::Domain, std::nullopt},
        {"http://10.0.0.2:80", "http://10.0.0.2/", "10.0.0.2", HostKind::Ipv4, std::nullopt},
        {"http://10.0.0.2:8080/a?b#c", "http://10.0.0.2:8080/a?b#c", "10.0.0.2", HostKind::Ipv4, 8080},
        {"https://[::1]:8443", "https://[::1]:8443/", "[::1]", HostKind::Ipv6, 8443},
        {"https://[0:0:0:0:0:0:0:1]:443", "https://[::1]/", "[::1]", HostKind::Ipv6, std::nullopt},
        {"wss://[FE80:0:0:1:0:0:0:0]", "wss://[fe80:0:0:1::]/", "[fe80:0:0:1::]", HostKind::Ipv6, std::nullopt},
        {"ws://0x7f.1:80", "ws://127.0.0.1/", "127.0.0.1", HostKind::Ipv4, std::nullopt},
        {"http://0300.0250.1.2", "http://192.168.1.2/", "192.168.1.2", HostKind::Ipv4, std::nullopt},
        {"http://3232235778", "http://192.168.1.2/", "192.168.1.2", HostKind::Ipv4, std::nullopt},
        {"http:\\\\host\\path", "http://host/path", "host", HostKind::Domain, std::nullopt},
        {"SOCKS5://MyProxy:1080", "socks5://MyProxy:1080", "MyProxy", HostKind::Opaque, 1080},
        {"socks5://[FE80::1]:1080", "socks5://[fe80::1]:1080", "[fe80::1]", HostKind::Ipv6, 1080},
        {"stun:stun.example.org:3478", "stun:stun.example.org:3478", "", HostKind::None, std::nullopt},
        {"myproxy:1080", "myproxy:1080", "", HostKind::None, std::nullopt},
        {"  http://h\t\n/  ", "http://h/", "h", HostKind::Domain, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto url = Url::parse(c.input);
        ASSERT_TRUE(url.has_value()) << zun_common::url::error_text(url.error());
        EXPECT_EQ(url->as_string(), c.written);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->host_kind(), c.kind);
        EXPECT_EQ(url->port(), c.port);
    }
}

TEST(Url, RefusesWithTheParserTexts) {
    const std::pair<const char*, const char*> cases[] = {
        {"10.0.0.2:1080", "relative URL without a base"},
        {"myproxy", "relative URL without a base"},
        {"", "relative URL without a base"},
        {"http://", "empty host"},
        {"http://user@:80", "empty host"},
        {"socks5://:1080", "empty host"},
        {"socks5://10.0.0.2:99999", "invalid port number"},
        {"http://h:8x", "invalid port number"},
        {"http://1.2.3.256", "invalid IPv4 address"},
        {"http://1.2.3.4.5", "invalid IPv4 address"},
        {"http://[::1", "invalid IPv6 address"},
        {"http://[1:2:3:4:5:6:7:8:9]", "invalid IPv6 address"},
        {"http://[::1]x", "invalid IPv6 address"},
        {"http://a<b", "invalid domain character"},
        {"http://a%25b", "invalid domain character"},
        {"socks5://a^b", "invalid domain character"},
        {"http://b\xC3\xBC" "cher.example", "international domain names are not supported"},
    };
    for (const auto& [input, text] : cases) {
        SCOPED_TRACE(input);
        auto url = Url::parse(input);
        ASSERT_FALSE(url.has_value()) << url->as_string();
        EXPECT_EQ(zun_common::url::error_text(url.error()), text);
    }
}

TEST(Url, UserInformationStaysEncodedWithDecodingAccessors) {
    auto url = Url::parse("http://us%40er:p%3Ass word@proxy:3128");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->username(), "us%40er");
    EXPECT_EQ(url->password(), "p%3Ass%20word");
    EXPECT_EQ(url->decoded_username(), "us@er");
    EXPECT_EQ(url->decoded_password(), "p:ss word");
    EXPECT_EQ(url->as_string(), "http://us%40er:p%3Ass%20word@proxy:3128/");

    auto empty_password = Url::parse("http://user:@proxy");
    ASSERT_TRUE(empty_password);
    EXPECT_EQ(empty_password->password(), "");
    auto no_password = Url::parse("http://user@proxy");
    ASSERT_TRUE(no_password);
    EXPECT_FALSE(no_password->password());
}

// A password part, even an empty one, gives the proxy its credentials, so the
// written text must keep it: read back, it is the same URL.
TEST(Url, UserInformationIsWrittenAsItWasRead) {
    struct Case {
        const char* input;
        const char* written;
        const char* username;
        std::optional<std::string> password;
    };
    const Case cases[] = {
        {"HTTP://Exampl:@COM", "http://Exampl:@com/", "Exampl", ""},
        {"http://:@h", "http://:@h/", "", ""},
        {"http://:pw@h", "http://:pw@h/", "", "pw"},
        {"socks5://u:@h:1080", "socks5://u:@h:1080", "u", ""},
        {"http://u@h", "http://u@h/", "u", std::nullopt},
        {"http://@h", "http://h/", "", std::nullopt},
        {"http://u:p@h", "http://u:p@h/", "u", "p"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto url = Url::parse(c.input);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->as_string(), c.written);
        EXPECT_EQ(url->username(), c.username);
        EXPECT_EQ(url->password(), c.password);
        auto again = Url::parse(url->as_string());
        ASSERT_TRUE(again.has_value());
        EXPECT_TRUE(*again == *url) << again->as_string();
    }
}

}  // namespace
