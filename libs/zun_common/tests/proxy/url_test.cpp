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
        {"http://xn--a.\xC3\xBC", "invalid international domain name"},
        {"http://xn--a%25b", "invalid domain character"},
        {"http://xn--a.1", "invalid IPv4 address"},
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

// Written from the examples and the algorithm of the URL standard's text.
struct Written {
    const char* input;
    const char* written;  // nullptr: the parser refuses it
};

void expect_written(std::initializer_list<Written> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto url = Url::parse(c.input);
        if (c.written == nullptr) {
            EXPECT_FALSE(url.has_value()) << url->as_string();
            continue;
        }
        ASSERT_TRUE(url.has_value()) << zun_common::url::error_text(url.error());
        EXPECT_EQ(url->as_string(), c.written);
    }
}

TEST(Url, ExamplesOfTheStandardWithoutABase) {
    expect_written({
        {"https:example.org", "https://example.org/"},
        {"https://////example.com///", "https://example.com///"},
        {"https://example.com/././foo", "https://example.com/foo"},
        {"hello:world", "hello:world"},
        {"https://user:password@example.org/", "https://user:password@example.org/"},
        {"https://example.org/foo bar", "https://example.org/foo%20bar"},
        {"https://EXAMPLE.com/../x", "https://example.com/x"},
        {"https://ex ample.org/", nullptr},
        {"example", nullptr},
        {"https://example.com:demo", nullptr},
        {"http://[www.example.com]/", nullptr},
        {"https://example.org//", "https://example.org//"},
        {"https://example.com/[]?[]#[]", "https://example.com/[]?[]#[]"},
        {"https://example/%?%#%", "https://example/%?%#%"},
        {"https://example/%25?%25#%25", "https://example/%25?%25#%25"},
        // The serializer's "/." keeps an empty first segment from reading as a host.
        {"web+demo:/.//not-a-host/", "web+demo:/.//not-a-host/"},
        {"web+demo:/path/..//not-a-host/", "web+demo:/.//not-a-host/"},
    });
}

TEST(Url, DotSegmentsAreResolvedPlainAndPercentEncoded) {
    expect_written({
        {"http://example.com/foo/bar/../ton", "http://example.com/foo/ton"},
        {"http://h/a/%2e/b", "http://h/a/b"},
        {"http://h/a/%2E/b", "http://h/a/b"},
        {"http://h/a/b/.%2e/c", "http://h/a/c"},
        {"http://h/a/b/%2e./c", "http://h/a/c"},
        {"http://h/a/b/%2E%2e/c", "http://h/a/c"},
        {"http://h/a\\b\\..\\c", "http://h/a/c"},
        {"http://h/a/.", "http://h/a/"},
        {"http://h/a/..", "http://h/"},
        {"http://h/../../a", "http://h/a"},
        {"http://h/a/..?q#f", "http://h/?q#f"},
        {"http://h/a/...", "http://h/a/..."},
        {"http://h/a/%2e%2e%2e", "http://h/a/%2e%2e%2e"},
        {"http://h/a/%252e", "http://h/a/%252e"},
        {"foo://h/a/./b/../c", "foo://h/a/c"},
        {"foo://h/a/%2E%2E", "foo://h/"},
        {"foo:/a/..", "foo:/"},
        {"foo:/a\\..", "foo:/a\\.."},
        {"foo:a/../b", "foo:a/../b"},
    });
}

TEST(Url, HostsOfSpecialSchemesGoThroughDomainToAscii) {
    expect_written({
        // The host parser's examples.
        {"https://EXAMPLE.COM/", "https://example.com/"},
        {"https://example%2Ecom/", "https://example.com/"},
        {"https://fa\xC3\x9F.example/", "https://xn--fa-hia.example/"},
        {"https://0/", "https://0.0.0.0/"},
        {"https://%30/", "https://0.0.0.0/"},
        {"https://0x/", "https://0.0.0.0/"},
        {"https://0xffffffff/", "https://255.255.255.255/"},
        {"https://[0:0::1]/", "https://[::1]/"},
        {"https://[0:0::1%5D/", nullptr},
        {"https://[0:0::%31]/", nullptr},
        {"https://09/", nullptr},
        {"https://example.255/", nullptr},
        {"https://example^example/", nullptr},
        // Mapping: case, full-width forms and dots, and the percent-encoded form.
        {"https://fa\xC3\x9F.ExAmPlE/", "https://xn--fa-hia.example/"},
        {"https://fa%C3%9F.example/", "https://xn--fa-hia.example/"},
        {"http://\xEF\xBC\x90\xEF\xBC\xB8\xEF\xBD\x83\xEF\xBC\x90\xEF\xBC\x8E\xEF\xBC\x90\xEF\xBC\x92"
         "\xEF\xBC\x95\xEF\xBC\x90\xEF\xBC\x8E\xEF\xBC\x90\xEF\xBC\x91",
         "http://192.168.0.1/"},
        {"http://b\xC3\xBC" "cher.example\xE3\x80\x82" "de", "http://xn--bcher-kva.example.de/"},
        {"wss://XN--FA-HIA.example", "wss://xn--fa-hia.example/"},
        // An ASCII name is lower-cased only: hyphens and label lengths are not checked.
        {"http://-x-.example", "http://-x-.example/"},
        {"http://ab--c.example", "http://ab--c.example/"},
        // Processing failures: joiners, bidirectional text, a name mapped to
        // nothing, bytes that are not UTF-8, invalid Punycode.
        {"http://a%E2%80%8Db\xC3\xBC", nullptr},
        {"http://a\xD7\x90", nullptr},
        {"http://%C2%AD/", nullptr},
        {"http://%FF.example", nullptr},
        {"http://\xFF.example", nullptr},
        // A forbidden code point is refused after the mapping as before it.
        {"http://\xC3\xBC%00x", nullptr},
        {"http://\xC3\xBC<x", nullptr},
        // Schemes without special rules keep an opaque host as written.
        {"foo://fa\xC3\x9F.ExAmPlE/", "foo://fa%C3%9F.ExAmPlE/"},
        {"foo://%41/", "foo://%41/"},
    });
}

// Domain to ASCII is UTS #46 ToASCII with the URL standard's options:
// non-transitional, CheckBidi and CheckJoiners on, UseSTD3ASCIIRules,
// CheckHyphens and VerifyDnsLength off. Rows from UTS #46's and the URL
// standard's own examples and test data.
TEST(Url, DomainToAsciiIsUts46WithTheStandardsOptions) {
    const std::string long_label(64, 'x');
    const std::string long_name = [] {
        std::string name;
        for (int i = 0; i < 5; ++i) name += std::string(60, 'a') + ".";
        return name;
    }();
    const std::string long_label_url = "http://" + long_label + ".\xC3\xBC";
    const std::string long_label_written = "http://" + long_label + ".xn--tda/";
    const std::string long_name_url = "http://" + long_name + "\xC3\xBC";
    const std::string long_name_written = "http://" + long_name + "xn--tda/";
    expect_written({
        // Mapping and case folding; symbols and emoji are valid.
        {"http://\xC3\x9C" "BER.example", "http://xn--ber-goa.example/"},
        {"http://\xE2\x91\xA0.example", "http://1.example/"},
        {"http://a\xC2\xAD" "b.example", "http://ab.example/"},
        {"http://\xE2\x98\x83.net", "http://xn--n3h.net/"},
        {"http://\xF0\x9F\x92\xA9.la", "http://xn--ls8h.la/"},
        // The deviation characters are kept (non-transitional): sharp s,
        // final sigma, and a zero-width non-joiner where it may stand.
        {"http://Blo\xC3\x9F.de", "http://xn--blo-7ka.de/"},
        {"http://\xCF\x82.example", "http://xn--3xa.example/"},
        {"http://\xD9\x86\xD8\xA7\xD9\x85\xD9\x87\xE2\x80\x8C\xD8\xA7\xDB\x8C.com",
         "http://xn--mgba3gch31f060k.com/"},
        // CheckHyphens off: hyphens at either end and in the third and fourth places.
        {"http://ab--c.\xC3\xBC.com", "http://ab--c.xn--tda.com/"},
        {"http://-x.\xC3\xBC.com", "http://-x.xn--tda.com/"},
        {"http://x-.\xC3\xBC", "http://x-.xn--tda/"},
        {"http://a\xE2\x80\xA0--", "http://xn--a---kp0a/"},
        // VerifyDnsLength off: empty labels, a label over 63 bytes, a name over 253.
        {"http://\xC3\xBC..com", "http://xn--tda..com/"},
        {long_label_url.c_str(), long_label_written.c_str()},
        {long_name_url.c_str(), long_name_written.c_str()},
        // An ASCII name with valid Punycode labels is kept, lower-cased.
        {"http://xn--zca.xn--zca", "http://xn--zca.xn--zca/"},
        {"http://XN--LS8H.la", "http://xn--ls8h.la/"},
        {"http://xn--n3h.net", "http://xn--n3h.net/"},
        {"http://xn--zca.\xC3\x9F", "http://xn--zca.xn--zca/"},
        // What stays refused: bidirectional text, joiners out of place,
        // disallowed code points, a leading combining mark, and an
        // "xn--" label that does not decode in a name that is not all ASCII.
        {"http://1\xD7\x90", nullptr},
        {"http://a\xE2\x80\x8C" "b", nullptr},
        {"http://a\xEE\x80\x80" "b", nullptr},
        {"http://\xCC\x81" "a", nullptr},
        {"http://xn--a.\xC3\xBC", nullptr},
        {"http://xn--te\xC5\xA1la", nullptr},
    });
}

// ToASCII cannot fail an ASCII domain: where processing refuses one (an
// "xn--" label that does not decode, or decodes to code points a label may
// not hold), the host is the domain lower-cased. The forbidden code points,
// the empty host and the IPv4 parser for a name ending in a number still
// apply; a non-ASCII domain that processing refuses is still refused.
TEST(Url, AnAsciiDomainThatToAsciiRefusesIsLowerCased) {
    expect_written({
        {"http://a.b.c.xn--pokxncvks", "http://a.b.c.xn--pokxncvks/"},
        {"http://10.0.0.xn--pokxncvks", "http://10.0.0.xn--pokxncvks/"},
        {"https://xn--8i7caa.famitei.net/sekou/all", "https://xn--8i7caa.famitei.net/sekou/all"},
        {"https://xn--/", "https://xn--/"},
        {"http://xn--", "http://xn--/"},
        {"http://xn--a", "http://xn--a/"},
        {"http://xn--a.example", "http://xn--a.example/"},
        {"http://XN--A.xn--zca", "http://xn--a.xn--zca/"},
        {"http://xn--ls8h=", "http://xn--ls8h=/"},
        {"http://%78n--a/", "http://xn--a/"},
        {"wss://Xn--A.Example:8443", "wss://xn--a.example:8443/"},
        // What still fails: non-ASCII, a forbidden code point, an empty host,
        // and a last label that is a number but not an IPv4 address.
        {"http://xn--a.\xC3\x9F", nullptr},
        {"http://xn--a.%C3%BC", nullptr},
        {"http://xn--a%25", nullptr},
        {"http://xn--a%00", nullptr},
        {"http://xn--a.1", nullptr},
        {"http://xn--a.0x10", nullptr},
        {"http://xn--a.10.", nullptr},
        {"https:///xn--a", "https://xn--a/"},
        {"http://:80/", nullptr},
    });
}

TEST(Url, EachPartHasItsOwnPercentEncodeSet) {
    expect_written({
        // Fragment: leaves "#", "?", "{" and "}", encodes space, quote, "<", ">", "`".
        {"http://h/#a#b?c{d}", "http://h/#a#b?c{d}"},
        {"http://h/#a b\"<>`", "http://h/#a%20b%22%3C%3E%60"},
        // Path: also "?", "^", "`", "{" and "}" ("?" and "#" cannot reach it).
        {"http://h/a^b`c{d}e\"f<g>", "http://h/a%5Eb%60c%7Bd%7De%22f%3Cg%3E"},
        {"foo://h/a^b|c", "foo://h/a%5Eb|c"},
        // Query: the special schemes' set adds the apostrophe.
        {"http://h/?a b'c\"d{e}", "http://h/?a%20b%27c%22d{e}"},
        {"foo://h/?a b'c", "foo://h/?a%20b'c"},
        // Opaque path: C0 controls and non-ASCII only; a space stays unless
        // a query or fragment follows it.
        {"lolscheme:x x", "lolscheme:x x"},
        {"lolscheme:a<b>{c}^\"", "lolscheme:a<b>{c}^\""},
        {"mailto:b\xC3\xBC%20\x7F", "mailto:b%C3%BC%20%7F"},
        {"lolscheme:x ?q", "lolscheme:x%20?q"},
        {"lolscheme:x #f", "lolscheme:x%20#f"},
        // User information: the userinfo set, and "@" of earlier at signs.
        {"http://a b@c@h/", "http://a%20b%40c@h/"},
        {"http://u:p:q;r@h/", "http://u:p%3Aq%3Br@h/"},
    });
}

}  // namespace
