#include "common/nat_test.h"

#include <gtest/gtest.h>

#include "common/runtime.h"
#include "fixtures/rendezvous_server.h"
#include "tcp/framed_stream.h"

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
        if (request) co_await stream.send(protos::RendezvousMessage(protos::TestNatRequest{.serial = 4}));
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

}  // namespace
}  // namespace kestrova::common
