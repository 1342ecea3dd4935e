// The client side of the transport whole-program tests, built on zun_common
// alone: it takes the server address from the configuration files (the
// "custom-rendezvous-server" option, as the daemon would), connects by target
// text through the connection entry (and so through the configured proxy),
// secures the stream with the client's key role and exchanges frames of up to
// 1 MiB both ways, then asks the server to stop mid-frame.
// Usage: transport_client <exchange-file>
// Prints one line per step; exits 0 when every step went as expected.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "config/server_settings.h"
#include "exchange_file.h"
#include "socket_client/socket_client.h"
#include "stream/stream.h"

namespace {

namespace asio = boost::asio;
using zun_common::runtime::Task;
using zun_common::stream::Stream;

struct Bytes {
    std::vector<std::uint8_t> bytes;
    const std::vector<std::uint8_t>& write_to_bytes() const { return bytes; }
};

Task<int> exchange_frames(fixture::ExchangeSecret exchange) {
    const std::string target = zun_common::config::get_rendezvous_server();
    std::printf("target %s\n", target.c_str());
    // Through the connection entry, so a configured proxy is used as the daemon would use it.
    auto open = zun_common::socket_client::connect_tcp_stream(target, std::nullopt, 5000);
    auto framed = co_await std::move(open);
    if (!framed) {
        std::printf("connect failed: %s\n", framed.error().text().c_str());
        co_return 1;
    }
    Stream stream(std::move(*framed));
    auto key = exchange.secret;
    if (auto keyed = stream.set_key(key, true, exchange.transcript()); !keyed) {
        std::printf("set_key failed: %s\n", keyed.error().text().c_str());
        co_return 1;
    }
    for (std::size_t size : {0u, 1u, 64u, 65536u, 1u << 20}) {
        Bytes message;
        message.bytes.resize(size);
        for (std::size_t i = 0; i < size; ++i) {
            message.bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
        }
        auto sent = co_await stream.send(message);
        if (!sent) {
            std::printf("send failed: %s\n", sent.error().text().c_str());
            co_return 1;
        }
        auto echoed = co_await stream.next_timeout(5000);
        if (!echoed || !*echoed || !std::ranges::equal((*echoed)->span(), message.bytes)) {
            std::printf("echo of %zu bytes failed\n", size);
            co_return 1;
        }
        std::printf("echo %zu ok\n", size);
    }
    const std::string_view close = fixture::kCloseMidFrame;
    Bytes request{{close.begin(), close.end()}};
    co_await stream.send(request);
    auto half = co_await stream.next_timeout(5000);
    if (!half || *half) {
        std::printf("expected an error after half a frame\n");
        co_return 1;
    }
    std::printf("error: %s\n", half->error().text().c_str());
    auto end = co_await stream.next_timeout(5000);
    std::printf("%s\n", end ? "more after the error" : "end of stream");
    co_return end ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: transport_client <exchange-file>\n");
        return 2;
    }
    auto exchange = transport_e2e::read_exchange(argv[1]);
    if (!exchange) {
        std::fprintf(stderr, "unreadable exchange file\n");
        return 2;
    }
    asio::io_context context(1);
    asio::thread_pool pool(2);
    int status = 1;
    {
        zun_common::runtime::BlockingPoolScope scope(&pool);
        asio::co_spawn(context, exchange_frames(*exchange), [&](std::exception_ptr error, int result) {
            status = error ? 3 : result;
        });
        context.run();
    }
    pool.join();
    std::fflush(stdout);
    return status;
}
