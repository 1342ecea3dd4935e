#include <gtest/gtest.h>

#include "log/log.h"
#include "webrtc/ice_servers.h"

namespace {

using zun_common::webrtc::IceServer;
using zun_common::webrtc::parse_ice_servers;

const IceServer kBuiltin = zun_common::webrtc::builtin_stun_servers();

struct Case {
    const char* option;
    std::vector<IceServer> want;  // with the built-in entry where it belongs
    const char* warning = nullptr;
};

TEST(ParseIceServers, EdgeList) {
    const std::vector<Case> cases = {
        {"", {kBuiltin}},
        {" , ,http://example.com, ftp:x ,, ", {kBuiltin}},
        {"stun:[2001:db8::1]", {{{"stun:[2001:db8::1]:3478"}, {}, {}}}},
        {"stun:[2001:db8::1]:abc", {{{"stun:[2001:db8::1]:3478"}, {}, {}}}},
        {"stun:[2001:db8::1]:5000", {{{"stun:[2001:db8::1]:5000"}, {}, {}}}},
        {"stun:[2001:db8::1", {kBuiltin}},
        {"stun:2001:db8::1", {kBuiltin}, "Ignoring ICE server 2001:db8::1: bracket IPv6 literals as [addr]:port"},
        {"stuns:stun.example.org", {{{"stuns:stun.example.org:3478"}, {}, {}}}},
        {"stun:stun.example.org:3479?transport=udp", {{{"stun:stun.example.org:3479"}, {}, {}}}},
        {"stun:stun.example.org#frag", {{{"stun:stun.example.org:3478"}, {}, {}}}},
        {"turn:turn.example.org:3478",
         {kBuiltin},
         "Ignoring TURN server without credentials: turn:turn.example.org:3478 (use turn://user:pass@host:port)"},
        {"turns://user@turn.example.org",
         {kBuiltin},
         "Ignoring TURN server without credentials: turns:turn.example.org:3478 (use turns://user:pass@host:port)"},
        {"turn://us%40er:p%3Ass@turn.example.org:5000",
         {kBuiltin, {{"turn:turn.example.org:5000"}, "us@er", "p:ss"}}},
        {"turn://u:%FF@turn.example.org", {kBuiltin, {{"turn:turn.example.org:3478"}, "u", "\xEF\xBF\xBD"}}},
        {"stun:host:65536", {kBuiltin}, "Ignoring ICE server host:65536: invalid port"},
        {"stun:host:", {kBuiltin}, "Ignoring ICE server host:: invalid port"},
        {"stun:host:-1", {kBuiltin}, "Ignoring ICE server host:-1: invalid port"},
        {"stun::3478", {kBuiltin}, "Ignoring ICE server :3478: invalid port"},
        {"stun:host:+3479", {{{"stun:host:3479"}, {}, {}}}},
        {"stun://[::1]:3479", {{{"stun:[::1]:3479"}, {}, {}}}},
        {"STUN:Host.Example", {{{"stun:Host.Example:3478"}, {}, {}}}},
        {"turn://u:p@relay, stun:a, stuns:b:1",
         {{{"turn:relay:3478"}, "u", "p"}, {{"stun:a:3478"}, {}, {}}, {{"stuns:b:1"}, {}, {}}}},
        {"turn://u:p@relay", {kBuiltin, {{"turn:relay:3478"}, "u", "p"}}},
    };
    for (const auto& c : cases) {
        zun_common::log::Capture capture;
        EXPECT_EQ(parse_ice_servers(c.option), c.want) << c.option;
        const auto warnings = capture.messages(zun_common::log::Level::warn);
        if (c.warning) {
            EXPECT_EQ(warnings, std::vector<std::string>{c.warning}) << c.option;
        } else {
            EXPECT_TRUE(warnings.empty()) << c.option << ": " << warnings.front();
        }
    }
}

TEST(ParseIceServers, BuiltinEntryIsFourStunServersInOneEntry) {
    ASSERT_EQ(kBuiltin.urls.size(), 4u);
    for (const auto& url : kBuiltin.urls) {
        EXPECT_TRUE(url.starts_with("stun:")) << url;
    }
    EXPECT_TRUE(kBuiltin.username.empty() && kBuiltin.credential.empty());
}

TEST(CandidateFilter, DropsOnlyLinkLocalIpv6) {
    using boost::asio::ip::make_address;
    struct Row {
        const char* address;
        bool passes;
    };
    for (const auto& row : std::vector<Row>{{"127.0.0.1", true},
                                            {"169.254.1.1", true},
                                            {"2001:db8::1", true},
                                            {"fe80::1", false},
                                            {"febf::1", false},
                                            {"fec0::1", true},
                                            {"::1", true}}) {
        EXPECT_EQ(zun_common::webrtc::passes_candidate_filter(make_address(row.address)), row.passes) << row.address;
    }
}

TEST(RedactCredentials, HidesTurnUserInformation) {
    struct Row {
        const char* text;
        const char* want;
    };
    for (const auto& row : std::vector<Row>{
             {"add turn://user:secret@host:3478 failed", "add turn://***@host:3478 failed"},
             {"turns://a:b@h turn://c:d@i", "turns://***@h turn://***@i"},
             {"turn://host:3478 and stun://x", "turn://host:3478 and stun://x"},
             {"no url here", "no url here"},
         }) {
        EXPECT_EQ(zun_common::webrtc::redact_credentials(row.text), row.want);
    }
}

}  // namespace
