// The proxy clients against packaged proxies: tinyproxy (CONNECT) and
// dante-server (SOCKS5 without authentication), each started by the test with
// a generated configuration on a free loopback port.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "framed_server/framed_server.h"
#include "e2e/process.h"
#include "proxy/connect.h"
#include "testkit/sandbox.h"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using zun_common::bytes_codec::IoError;
using zun_common::runtime::Task;

template <typename T>
T run(Task<T> task) {
    asio::io_context context(1);
    asio::thread_pool pool(1);
    std::optional<T> result;
    {
        zun_common::runtime::BlockingPoolScope scope(&pool);
        asio::co_spawn(context, zun_common::runtime::detail::as_optional(std::move(task)),
                       [&](std::exception_ptr, std::optional<T> value) { result = std::move(value); });
        context.run();
    }
    pool.join();
    return std::move(*result);
}

std::uint16_t free_port() {
    asio::io_context context;
    asio::ip::tcp::acceptor probe(context, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    return probe.local_endpoint().port();
}

bool wait_until_listening(std::uint16_t port) {
    for (int i = 0; i < 100; ++i) {
        asio::io_context context;
        asio::ip::tcp::socket socket(context);
        boost::system::error_code error;
        socket.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port), error);
        if (!error) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

Task<std::expected<std::string, IoError>> echo_through(std::string proxy_text, std::string target) {
    auto parse = zun_common::proxy::ProxyScheme::parse(proxy_text, 5000);
    auto proxy = co_await std::move(parse);
    if (!proxy) co_return std::unexpected(proxy.error().to_io_error());
    auto open = zun_common::proxy::connect(*proxy, target, std::nullopt);
    auto tunnel = co_await std::move(open);
    if (!tunnel) co_return std::unexpected(tunnel.error());
    zun_common::tcp::FramedStream framed(std::move(tunnel->stream), tunnel->local_addr);
    const std::string ping = "through a packaged proxy";
    auto send = framed.send_bytes(std::span(reinterpret_cast<const std::uint8_t*>(ping.data()), ping.size()));
    if (auto sent = co_await std::move(send); !sent) co_return std::unexpected(sent.error());
    auto receive = framed.next_timeout(5000);
    auto frame = co_await std::move(receive);
    if (!frame || !*frame) co_return std::unexpected(IoError(zun_common::bytes_codec::IoErrorKind::Other, "no echo"));
    co_return std::string((*frame)->span().begin(), (*frame)->span().end());
}

class ProxyInterop : public testkit::SandboxTest {
protected:
    fixture::FramedServer echo_{asio::ip::address_v4::loopback(), fixture::echo_handler(std::nullopt)};
    std::string target_ = "127.0.0.1:" + std::to_string(echo_.endpoint().port());
};

TEST_F(ProxyInterop, ConnectThroughTinyproxy) {
    if (!std::filesystem::exists("/usr/bin/tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed";
    const auto port = free_port();
    const auto config = home() / "tinyproxy.conf";
    std::ofstream(config) << "User nobody\nGroup nogroup\nPort " << port
                          << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 4\nAllow 127.0.0.1\n";
    e2e::Child proxy("/usr/bin/tinyproxy", {"-d", "-c", config.string()}, {});
    ASSERT_TRUE(wait_until_listening(port)) << proxy.output();
    auto echoed = run(echo_through("http://127.0.0.1:" + std::to_string(port), target_));
    ASSERT_TRUE(echoed) << echoed.error().text();
    EXPECT_EQ(*echoed, "through a packaged proxy");
}

TEST_F(ProxyInterop, Socks5ThroughDanteWithoutAuthentication) {
    if (!std::filesystem::exists("/usr/sbin/danted")) GTEST_SKIP() << "dante-server is not installed";
    const auto port = free_port();
    const auto config = home() / "danted.conf";
    std::ofstream(config) << "logoutput: stderr\ninternal: 127.0.0.1 port = " << port
                          << "\nexternal: 127.0.0.1\nsocksmethod: none\nclientmethod: none\n"
                             "user.privileged: root\nuser.unprivileged: nobody\n"
                             "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                             "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 command: connect }\n";
    e2e::Child proxy("/usr/sbin/danted", {"-f", config.string(), "-N", "1"}, {});
    ASSERT_TRUE(wait_until_listening(port)) << proxy.output();
    auto echoed = run(echo_through("socks5://127.0.0.1:" + std::to_string(port), target_));
    ASSERT_TRUE(echoed) << echoed.error().text();
    EXPECT_EQ(*echoed, "through a packaged proxy");
}

}  // namespace
