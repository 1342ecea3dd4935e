#include <gtest/gtest.h>

#include "../config/config_sandbox.h"
#include "../tcp/support.h"
#include "config/server_settings.h"
#include "framed_server/framed_server.h"
#include "proxy/proxy_fixtures.h"
#include "socket_client/socket_client.h"

namespace {

namespace asio = boost::asio;
using zun_common::bytes_codec::IoError;
using zun_common::runtime::Task;
using zun_common::socket_client::add_default_port;

TEST(AddDefaultPort, CompletesAddressesAsWritten) {
    const std::pair<const char*, const char*> cases[] = {
        {"rs.example", "rs.example:21116"},
        {"rs.example:21117", "rs.example:21117"},
        {"10.0.0.2", "10.0.0.2:21116"},
        {"fe80:0:0:0:0:0:0:1", "[fe80:0:0:0:0:0:0:1]:21116"},
        {"[fe80:0:0:0:0:0:0:1]:21117", "[fe80:0:0:0:0:0:0:1]:21117"},
        // Kept as they are: "::1" does not look like a literal to the
        // expression but holds a colon; "cafe:1234" looks like one.
        {"::1", "::1"},
        {"cafe:1234", "[cafe:1234]:21116"},
    };
    for (const auto& [address, completed] : cases) {
        EXPECT_EQ(add_default_port(address, 21116), completed) << address;
    }
}

std::string as_text(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

Task<std::expected<std::string, IoError>> echo_via_entry(std::string target) {
    auto open = zun_common::socket_client::connect_stream(std::move(target), 3000);
    auto stream = co_await std::move(open);
    if (!stream) {
        co_return std::unexpected(stream.error());
    }
    struct Message {
        std::string text;
        const std::string& write_to_bytes() const { return text; }
    };
    const Message hello{"hello"};
    auto send = stream->send(hello);
    if (auto sent = co_await std::move(send); !sent) {
        co_return std::unexpected(sent.error());
    }
    auto receive = stream->next_timeout(3000);
    auto frame = co_await std::move(receive);
    if (!frame || !*frame) {
        co_return std::unexpected(IoError(zun_common::bytes_codec::IoErrorKind::Other, "no echo"));
    }
    co_return as_text((*frame)->span());
}

class ConnectEntry : public config_test::ConfigSandbox {
protected:
    void use_proxy(std::string proxy, std::string username = {}, std::string password = {}) {
        zun_common::config::set_socks(zun_common::config::Socks5Server{std::move(proxy), std::move(username),
                                                                       std::move(password)});
    }

    fixture::FramedServer echo_{asio::ip::address_v4::loopback(), fixture::echo_handler(std::nullopt)};
    std::string target_ = "127.0.0.1:" + std::to_string(echo_.endpoint().port());
};

TEST_F(ConnectEntry, WithoutAProxyConnectsDirectly) {
    auto echoed = tcp_test::run(echo_via_entry(target_));
    ASSERT_TRUE(echoed) << echoed.error().text();
    EXPECT_EQ(*echoed, "hello");
}

TEST_F(ConnectEntry, WithAProxyEvenADirectlyReachableTargetGoesThroughIt) {
    fixture::ConnectProxy proxy;
    use_proxy("http://" + proxy.address(), "user", "");
    auto echoed = tcp_test::run(echo_via_entry(target_));
    ASSERT_TRUE(echoed) << echoed.error().text();
    EXPECT_EQ(*echoed, "hello");
    // A user name without a password sends no authorisation.
    EXPECT_EQ(proxy.requests(),
              (std::vector<std::string>{"CONNECT " + target_ + " HTTP/1.1\r\nHost: " + target_ + "\r\n\r\n"}));
}

TEST_F(ConnectEntry, TheRecordsCredentialsReplaceTheUrlsWhenBothAreSet) {
    fixture::Socks5Options options;
    options.credentials = {"record", "secret"};
    fixture::Socks5Server socks(options);
    use_proxy("socks5://url:creds@" + socks.address(), "record", "secret");
    // The stream stays inside the run time its socket belongs to.
    auto connect = [](std::string target) -> Task<std::expected<void, IoError>> {
        auto open = zun_common::socket_client::connect_tcp_stream(std::move(target), std::nullopt, 3000);
        auto framed = co_await std::move(open);
        if (!framed) co_return std::unexpected(framed.error());
        co_return std::expected<void, IoError>();
    };
    auto connected = tcp_test::run(connect(target_));
    ASSERT_TRUE(connected) << connected.error().text();
    EXPECT_EQ(socks.logins(), (std::vector<std::pair<std::string, std::string>>{{"record", "secret"}}));
}

TEST_F(ConnectEntry, AProxySettingThatCannotBeReadFailsAndIsNeverBypassed) {
    use_proxy("myproxy:1080");
    auto echoed = tcp_test::run(echo_via_entry(target_));
    ASSERT_FALSE(echoed);
    EXPECT_EQ(echoed.error().text(), "The url is error: myproxy:1080");

    // A proxy that refuses the tunnel is the error too; nothing goes direct.
    fixture::ConnectProxy refusing({"HTTP/1.1 403 Forbidden\r\n\r\n", fixture::ConnectScript::Then::Close});
    use_proxy("http://" + refusing.address());
    auto refused = tcp_test::run(echo_via_entry(target_));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "The HTTP code is not equal 200: 403");
}

}  // namespace
