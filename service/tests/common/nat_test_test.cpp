#include "common/nat_test.h"

#include <gtest/gtest.h>

#include "common/runtime.h"
#include "config/options.h"
#include "config/server_settings.h"
#include "fixtures/rendezvous_server.h"
#include "log/log.h"
#include "tcp/framed_stream.h"
#include "testkit/sandbox.h"
#include "testkit/virtual_clock.h"

namespace kestrova::common {
namespace {

namespace protos = zun_common::protos;
using fixture::RendezvousScript;
using fixture::RendezvousServer;
using Opening = RendezvousScript::Opening;

TEST(IncreasePort, Table) {
    const struct {
        const char* host;
        std::int32_t offset;
        const char* expected;
    } cases[] = {
        {"rs.example.net:21116", -1, "rs.example.net:21115"},
        {"rs.example.net:21116", -2, "rs.example.net:21114"},
        {"192.0.2.1:21116", -1, "192.0.2.1:21115"},
        {"[2001:db8::1]:21116", -1, "[2001:db8::1]:21115"},
        {"2001:db8::1", -1, "2001:db8::1"},
        {"rs.example.net", -1, "rs.example.net"},
        {"rs.example.net:0", -1, "rs.example.net:0"},
        {"rs.example.net:port", -1, "rs.example.net:port"},
        {"a:b:21116", -1, "a:b:21116"},
        // The first group is empty: not an IPv6 text, and more than two pieces at ":".
        {"[::1]:21116", -1, "[::1]:21116"},
    };
    for (const auto& c : cases) EXPECT_EQ(increase_port(c.host, c.offset), c.expected) << c.host;
}

TEST(Ipv6Text, Table) {
    const std::pair<const char*, bool> cases[] = {
        {"2001:db8::1", true}, {"[2001:db8::1]:21116", true}, {"fe80::1", true},
        {"::1", false},        {"[::1]:5", false},            {"[2001:db8::1]", false},
        {"192.0.2.1", false},  {"host:21116", false},         {"2001:db8::1 ", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(is_ipv6_str(text), expected) << text;
}

std::optional<protos::RendezvousMessage> next_after_request(const RendezvousServer& server, bool send_request) {
    auto runtime = Runtime::build();
    return (*runtime)->block_on([](boost::asio::ip::tcp::endpoint at, bool request)
                                    -> Task<std::optional<protos::RendezvousMessage>> {
        auto framed = co_await zun_common::tcp::FramedStream::connect(at, std::nullopt, 2000);
        if (!framed) co_return std::nullopt;
        zun_common::stream::Stream stream(std::move(*framed));
        if (request) {
            const protos::RendezvousMessage nat_request(protos::TestNatRequest{.serial = 4});
            co_await stream.send(nat_request);
        }
        co_return co_await next_non_key_exchange_message(stream, 300);
    }(server.endpoint(), send_request));
}

TEST(NextNonKeyExchangeMessage, SkipsTheKeyExchange) {
    RendezvousServer server(RendezvousScript{.nat_port = 4242});
    const auto message = next_after_request(server, true);
    ASSERT_TRUE(message.has_value());
    ASSERT_TRUE(message->has<protos::TestNatResponse>());
    EXPECT_EQ(message->get_if<protos::TestNatResponse>()->port, 4242);
    const auto record = server.record();
    ASSERT_EQ(record.received.size(), 1u);
    EXPECT_EQ(record.received[0].get_if<protos::TestNatRequest>()->serial, 4);
}

TEST(NextNonKeyExchangeMessage, NothingOnSilenceCloseOrOnlyAKeyExchange) {
    for (auto opening : {Opening::Silence, Opening::Close}) {
        RendezvousServer server(RendezvousScript{.opening = opening});
        EXPECT_FALSE(next_after_request(server, true).has_value());
    }
    RendezvousServer key_only;  // its key exchange, then nothing unasked
    EXPECT_FALSE(next_after_request(key_only, false).has_value());
    RendezvousServer wrong(RendezvousScript{.opening = Opening::WrongMember});
    auto first = next_after_request(wrong, false);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->has<protos::TestNatResponse>());
}

class NatTestLoop : public testkit::SandboxTest {
protected:
    std::vector<std::int64_t> pauses() const {
        std::vector<std::int64_t> out;
        for (auto d : clock_.sleeps()) out.push_back(std::chrono::duration_cast<std::chrono::seconds>(d).count());
        return out;
    }
    testkit::VirtualClock clock_;
};

TEST_F(NatTestLoop, RetriesWithGrowingPausesUntilMeasured) {
    int calls = 0;
    zun_common::log::Capture log;
    run_nat_test_loop([] {}, [&]() -> std::expected<bool, std::string> {
        ++calls;
        if (calls == 2) return std::unexpected(std::string("Failed to connect to rs.example.net:21116"));
        if (calls == 11) {
            zun_common::config::set_nat_type(1);
            return true;
        }
        return false;
    }, clock_);
    EXPECT_EQ(calls, 11);
    EXPECT_EQ(pauses(), (std::vector<std::int64_t>{1, 3, 7, 15, 31, 63, 127, 255, 300, 300}));
    EXPECT_TRUE(log.contains("test nat: Failed to connect to rs.example.net:21116"));
    EXPECT_EQ(zun_common::config::get_nat_type(), 1);
}

TEST_F(NatTestLoop, AStoredTypeEndsTheRetries) {
    zun_common::config::set_nat_type(1);
    int calls = 0;
    run_nat_test_loop([] {}, [&]() -> std::expected<bool, std::string> {
        ++calls;
        return false;
    }, clock_);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(clock_.sleeps().empty());
}

TEST_F(NatTestLoop, WebSocketOrProxyStoresSymmetricWithoutMeasuring) {
    for (bool proxy : {false, true}) {
        SCOPED_TRACE(proxy ? "proxy" : "websocket");
        zun_common::config::set_nat_type(0);
        int calls = 0;
        bool fetched = false;
        run_nat_test_loop([&] {
            fetched = true;
            if (proxy) {
                zun_common::config::set_option("allow-websocket", "");
                zun_common::config::Socks5Server socks;
                socks.proxy = "socks5://127.0.0.1:1080";
                zun_common::config::set_socks(socks);
            } else {
                zun_common::config::set_option("allow-websocket", "Y");
            }
        }, [&]() -> std::expected<bool, std::string> {
            ++calls;
            return true;
        }, clock_);
        EXPECT_TRUE(fetched);
        EXPECT_FALSE(is_direct());
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(zun_common::config::get_nat_type(), 2);
    }
    zun_common::config::set_socks(std::nullopt);
    zun_common::config::set_option("allow-websocket", "");
    zun_common::config::set_nat_type(0);
    EXPECT_TRUE(is_direct());
}

TEST_F(NatTestLoop, ASecondStartWhileRunningEndsAtOnce) {
    int inner_calls = 0;
    int calls = 0;
    run_nat_test_loop([] {}, [&]() -> std::expected<bool, std::string> {
        ++calls;
        run_nat_test_loop([] {}, [&]() -> std::expected<bool, std::string> {
            ++inner_calls;
            return true;
        }, clock_);
        return true;
    }, clock_);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(inner_calls, 0);
    // The flag is clear again afterwards.
    run_nat_test_loop([] {}, [&]() -> std::expected<bool, std::string> {
        ++calls;
        return true;
    }, clock_);
    EXPECT_EQ(calls, 2);
}

Task<std::expected<zun_common::stream::Stream, zun_common::bytes_codec::IoError>> connect_direct(
    std::string server, std::optional<zun_common::tcp::Endpoint> local, std::uint64_t timeout_ms) {
    auto framed = co_await zun_common::tcp::FramedStream::connect_target(server, local, timeout_ms);
    if (!framed) co_return std::unexpected(framed.error());
    co_return zun_common::stream::Stream(std::move(*framed));
}

class NatTestOnce : public testkit::SandboxTest {
protected:
    std::expected<bool, std::string> measure() {
        auto runtime = Runtime::build();
        return (*runtime)->block_on(test_nat_type_once(connect_direct));
    }
};

TEST_F(NatTestOnce, ComparesThePortsBothServersSaw) {
    struct Case {
        const char* name;
        std::optional<std::int32_t> first_port;   // scripted, else the port seen
        std::optional<std::int32_t> second_port;
        std::optional<bool> result;  // nothing: an error
        std::int32_t stored;
    };
    const Case cases[] = {
        {"the same port seen twice", std::nullopt, std::nullopt, true, 1},
        {"another port at the second server", std::nullopt, 40000, true, 2},
        {"a zero port", 0, std::nullopt, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zun_common::config::set_nat_type(0);
        zun_common::log::Capture log;
        auto [upper, lower] = RendezvousServer::make_pair(RendezvousScript{.nat_port = c.first_port},
                                                          RendezvousScript{.nat_port = c.second_port});
        zun_common::config::set_option("custom-rendezvous-server", upper->address());
        const auto result = measure();
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(*result, *c.result);
        EXPECT_EQ(zun_common::config::get_nat_type(), c.stored);
        EXPECT_EQ(zun_common::config::get_option("local-ip-addr"), "127.0.0.1");
        const auto first = upper->record();
        const auto second = lower->record();
        ASSERT_EQ(first.peer_ports.size(), 1u);
        ASSERT_EQ(second.peer_ports.size(), 1u);
        EXPECT_EQ(first.peer_ports[0], second.peer_ports[0]) << "both connections leave from one port";
        ASSERT_EQ(first.received.size(), 1u);
        EXPECT_EQ(first.received[0].get_if<protos::TestNatRequest>()->serial, zun_common::config::get_serial());
        EXPECT_TRUE(log.contains("Testing nat ..."));
        if (c.stored != 0) {
            EXPECT_TRUE(log.contains(std::string("Tested nat type: ") + (c.stored == 1 ? "ASYMMETRIC" : "SYMMETRIC")));
        }
    }
}

TEST_F(NatTestOnce, ARefusedConnectionIsTheAttemptsError) {
    std::uint16_t closed_port = 0;
    {
        RendezvousServer gone;
        closed_port = gone.port();
    }
    zun_common::config::set_option("custom-rendezvous-server", "127.0.0.1:" + std::to_string(closed_port));
    const auto result = measure();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Failed to connect to 127.0.0.1:" + std::to_string(closed_port));
    EXPECT_EQ(zun_common::config::get_nat_type(), 0);
}

}  // namespace
}  // namespace kestrova::common
