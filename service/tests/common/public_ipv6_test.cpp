#include "common/public_ipv6.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/runtime.h"
#include "common/stun.h"
#include "fixtures/stun_server.h"
#include "log/log.h"
#include "testkit/sandbox.h"
#include "testkit/virtual_clock.h"

extern char** environ;

namespace kestrova::common {
namespace {

namespace ip = boost::asio::ip;
using fixture::StunServer;
using zun_common::log::Level;

std::vector<std::uint8_t> hex(std::string_view text) {
    std::vector<std::uint8_t> out;
    auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(digit(text[i]) * 16 + digit(text[i + 1])));
        i += 2;
    }
    return out;
}

const stun::TransactionId kId{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
const char* kIdHex = "0102030405060708090A0B0C";

TEST(StunCodec, BindingRequest) {
    EXPECT_EQ(stun::binding_request(kId, "Kestrova"),
              hex(std::string("0001 000C 2112A442 ") + kIdHex + " 8022 0008 4B657374726F7661"));
    // The SOFTWARE value is padded to four bytes; its length says five.
    EXPECT_EQ(stun::binding_request(kId, "abcde"),
              hex(std::string("0001 000C 2112A442 ") + kIdHex + " 8022 0005 6162636465 000000"));
}

TEST(StunCodec, BindingResponses) {
    const std::string head = std::string("2112A442 ") + kIdHex;
    // XOR-MAPPED [2001:db8::1]:5000, MAPPED 192.0.2.7:6000, XOR-MAPPED 192.0.2.1:4660.
    const std::string xor_v6 = "0020 0014 0002 329A 0113A9FA" "0102030405060708090A0B0D";
    const std::string mapped_v4 = "0001 0008 0001 1770 C0000207";
    const std::string xor_v4 = "0020 0008 0001 3326 E112A643";
    struct Case {
        const char* name;
        std::vector<std::uint8_t> message;
        std::string expected;  // "address port" or the error
    };
    const std::vector<Case> cases = {
        {"XOR-MAPPED IPv6", hex("0101 0018 " + head + xor_v6), "2001:db8::1 5000"},
        {"XOR-MAPPED wins over MAPPED", hex("0101 0024 " + head + mapped_v4 + xor_v6), "2001:db8::1 5000"},
        {"MAPPED alone", hex("0101 000C " + head + mapped_v4), "192.0.2.7 6000"},
        {"XOR-MAPPED IPv4", hex("0101 000C " + head + xor_v4), "192.0.2.1 4660"},
        {"unknown attributes are passed over", hex("0101 0014 " + head + "8022 0001 41000000" + xor_v4),
         "192.0.2.1 4660"},
        {"shorter than a header", hex("0101 0000 2112A442"), "STUN message shorter than its header"},
        {"a request", hex("0001 000C " + head + xor_v4), "not a STUN binding success response"},
        {"not STUN", hex("C101 000C " + head + xor_v4), "not a STUN message"},
        {"wrong cookie", hex("0101 000C 2112A443 " + std::string(kIdHex) + xor_v4), "wrong STUN magic cookie"},
        {"another transaction", hex("0101 000C 2112A442 0102030405060708090A0B0D" + xor_v4),
         "wrong STUN transaction id"},
        {"length beyond the datagram", hex("0101 0010 " + head + xor_v4), "STUN message length does not match"},
        {"attribute beyond the message", hex("0101 0008 " + head + "0020 0008 0001 3326"),
         "truncated STUN attribute"},
        {"no address", hex("0101 0000 " + head), "STUN response without a mapped address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = stun::parse_binding_response(c.message, kId);
        const std::string got =
            parsed ? parsed->address.to_string() + " " + std::to_string(parsed->port) : parsed.error();
        EXPECT_EQ(got, c.expected);
    }
}

TEST(PublicIpv6, AddressTest) {
    const std::pair<const char*, bool> cases[] = {
        {"2001:db8::1", true},  {"2a00::1", true},   {"3fff::1", true}, {"::", false},    {"::1", false},
        {"fe80::1", false},     {"fd00::1", false},  {"ff02::1", false}, {"4000::1", false}, {"::ffff:1.2.3.4", false},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(is_public_ipv6(ip::make_address_v6(text)), expected) << text;
    }
}

class PublicIpv6Test : public ::testing::Test {
protected:
    PublicIpv6Test() {
        reset_ipv6_state_for_testing();
        set_ipv6_clock_for_testing(&clock_);
        // A loopback route source: never public.
        set_route_probe_target_for_testing(ip::udp::endpoint(ip::make_address("::1"), 53));
        set_stun_limits_for_testing({std::chrono::milliseconds(400), std::chrono::milliseconds(100),
                                     std::chrono::milliseconds(1000)});
    }
    ~PublicIpv6Test() override {
        set_ipv6_clock_for_testing(nullptr);
        set_stun_limits_for_testing({});
        reset_ipv6_state_for_testing();
    }

    // One detection as the detection thread runs it; false when the gate was closed.
    bool detect() {
        auto runtime = Runtime::build();
        return (*runtime)->block_on([]() -> Task<bool> {
            auto handle = co_await get_local_public_ipv6();
            if (!handle) co_return false;
            co_await handle->wait();
            co_return true;
        }());
    }

    testkit::VirtualClock clock_;
    zun_common::log::Capture log_;
};

TEST_F(PublicIpv6Test, StunAnswerIsStoredAndTheGateHoldsSixtySeconds) {
    StunServer stun(StunServer::Answer::SeenAddress);
    set_stun_servers_for_testing({"127.0.0.1:9", stun.address()});
    EXPECT_TRUE(detect());
    ASSERT_TRUE(public_ipv6_address().has_value());
    EXPECT_EQ(*public_ipv6_address(), ip::udp::endpoint(ip::make_address("::1"), 0));
    EXPECT_TRUE(log_.contains("Found public IPv6 address via STUN server " + stun.address() + ": [::1]:0"));
    EXPECT_FALSE(log_.contains("Found public IPv6 address locally"));
    EXPECT_EQ(stun.requests(), 1u);
    // The request carries the SOFTWARE attribute.
    const auto request = stun.last_request();
    ASSERT_GE(request.size(), 24u);
    EXPECT_EQ(request[20], 0x80);
    EXPECT_EQ(request[21], 0x22);

    clock_.advance(std::chrono::seconds(10));
    EXPECT_FALSE(detect());
    EXPECT_EQ(stun.requests(), 1u);
    clock_.advance(std::chrono::seconds(50));
    EXPECT_TRUE(detect());
    EXPECT_EQ(stun.requests(), 2u);
}

TEST_F(PublicIpv6Test, StunFailures) {
    struct Case {
        const char* name;
        StunServer::Answer answer;
        bool resolvable;
        Level level;
        std::string line;  // the server's address replaces "{}"
    };
    const Case cases[] = {
        {"an IPv4 answer", StunServer::Answer::Ipv4Address, true, Level::error,
         "Failed to get public IPv6 address: STUN server returned non-IPv6 address: 192.0.2.1:"},
        {"a name without IPv6 addresses", StunServer::Answer::Nothing, false, Level::error,
         "Failed to get public IPv6 address: Failed to resolve STUN ipv6 server address: 127.0.0.1:3478"},
        {"an undecodable answer", StunServer::Answer::Garbage, true, Level::error,
         "Failed to get public IPv6 address: STUN message shorter than its header"},
        {"no answer in time", StunServer::Answer::Nothing, true, Level::warn,
         "No STUN server answered for IPv6 within 400ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_ipv6_state_for_testing();
        log_.clear();
        StunServer stun(c.answer);
        set_stun_servers_for_testing({c.resolvable ? stun.address() : "127.0.0.1:3478"});
        EXPECT_TRUE(detect());
        EXPECT_FALSE(public_ipv6_address().has_value());
        bool found = false;
        for (const auto& m : log_.messages(c.level, "libkestrova::common")) found = found || m.starts_with(c.line);
        EXPECT_TRUE(found) << c.line;
    }
}

TEST_F(PublicIpv6Test, SilentServerIsAskedAgainEachRetransmitAndGivenUp) {
    StunServer stun(StunServer::Answer::Nothing);
    set_stun_servers_for_testing({stun.address()});
    set_stun_limits_for_testing({std::chrono::milliseconds(2000), std::chrono::milliseconds(50),
                                 std::chrono::milliseconds(300)});
    EXPECT_TRUE(detect());
    EXPECT_GE(stun.requests(), 4u);
    EXPECT_LE(stun.requests(), 7u);
    EXPECT_TRUE(log_.contains("Failed to get public IPv6 address: STUN request to " + stun.address() + " timed out"));
}

// In a network namespace of its own, lo carries a global address on the
// probe target's route: the route source is stored as found locally.
TEST_F(PublicIpv6Test, RouteSourceInOwnNetworkNamespace) {
    if (std::getenv("KESTROVA_IPV6_NETNS_CHILD") == nullptr) {
        const std::string command =
            "KESTROVA_IPV6_NETNS_CHILD=1 unshare -n sh -c 'ip link set lo up && "
            "ip -6 addr add 2001:db8::1/64 dev lo nodad && exec \"$0\" --gtest_filter=PublicIpv6Test."
            "RouteSourceInOwnNetworkNamespace' /proc/" +
            std::to_string(::getpid()) + "/exe > /dev/null 2>&1";
        const std::string probe = "unshare -n true > /dev/null 2>&1";
        if (std::system(probe.c_str()) != 0) GTEST_SKIP() << "network namespaces are not allowed here";
        EXPECT_EQ(std::system(command.c_str()), 0) << "the test inside the namespace failed";
        return;
    }
    StunServer stun(StunServer::Answer::Nothing);
    set_stun_servers_for_testing({stun.address()});
    set_route_probe_target_for_testing(ip::udp::endpoint(ip::make_address("2001:db8::53"), 53));
    EXPECT_TRUE(detect());
    ASSERT_TRUE(public_ipv6_address().has_value());
    EXPECT_EQ(*public_ipv6_address(), ip::udp::endpoint(ip::make_address("2001:db8::1"), 0));
    EXPECT_TRUE(log_.contains("Found public IPv6 address locally: [2001:db8::1]:0"));
    // A locally found address stays when STUN fails.
    EXPECT_TRUE(log_.contains("No STUN server answered for IPv6 within 400ms"));
}

// One query against the distribution's STUN server, listening on [::1] only,
// with its database and pid file in a temporary folder.
TEST_F(PublicIpv6Test, QueryAgainstTheDistributionsStunServer) {
    const std::filesystem::path server = "/usr/bin/turnserver";
    if (!std::filesystem::exists(server)) GTEST_SKIP() << "turnserver is not installed";
    testkit::TempDir dir("kestrova-stun");
    std::uint16_t port = 0;
    {
        boost::asio::io_context context;
        ip::udp::socket probe(context, ip::udp::endpoint(ip::make_address("::1"), 0));
        port = probe.local_endpoint().port();
    }
    const std::vector<std::string> args = {
        server.string(), "-n", "--listening-ip=::1", "--listening-port=" + std::to_string(port), "--stun-only",
        "--no-cli", "--no-tls", "--no-dtls", "--log-file=" + (dir.path() / "turn.log").string(), "--simple-log",
        "--db=" + (dir.path() / "turndb").string(), "--pidfile=" + (dir.path() / "turn.pid").string()};
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);

    // Retransmission covers the server's start-up.
    set_stun_limits_for_testing({std::chrono::milliseconds(5000), std::chrono::milliseconds(100),
                                 std::chrono::milliseconds(5000)});
    const std::string address = "[::1]:" + std::to_string(port);
    auto runtime = Runtime::build();
    const auto answer = (*runtime)->block_on(stun_query_ipv6(address));
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(answer->first, address);
    EXPECT_EQ(answer->second.address(), ip::make_address("::1"));
    EXPECT_NE(answer->second.port(), 0);
}

}  // namespace
}  // namespace kestrova::common
