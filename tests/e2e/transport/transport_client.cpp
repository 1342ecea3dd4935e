// The client side of the transport whole-program tests, built on zun_common
// alone: it takes the server address from the configuration files (the
// "custom-rendezvous-server" option, as the daemon would), connects by target
// text through the connection entry (and so through the configured proxy),
// secures the stream with the client's key role and exchanges frames of up to
// 1 MiB both ways, then asks the server to stop mid-frame. With "stream" it
// connects through the entry that chooses the transport (so WebSocket when
// the options ask for it), and the server answers that request with a close.
// Usage: transport_client <exchange-file> [stream]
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

Task<std::expected<Stream, zun_common::bytes_codec::IoError>> open_stream(const std::string& target,
                                                                         bool any_transport) {
    if (any_transport) {
        co_return co_await zun_common::socket_client::connect_stream(target, 5000);
    }
    auto open = zun_common::socket_client::connect_tcp_stream(target, std::nullopt, 5000);
    auto framed = co_await std::move(open);
    if (!framed) {
        co_return std::unexpected(framed.error());
    }
    co_return Stream(std::move(*framed));
}

Task<int> exchange_frames(fixture::ExchangeSecret exchange, bool any_transport) {
    const std::string target = zun_common::config::get_rendezvous_server();
    std::printf("target %s\n", target.c_str());
    // Through the connection entry, so a configured proxy is used as the daemon would use it.
    auto open = open_stream(target, any_transport);
    auto opened = co_await std::move(open);
    if (!opened) {
        std::printf("connect failed: %s\n", opened.error().text().c_str());
        co_return 1;
    }
    Stream stream(std::move(*opened));
    std::printf("transport %s\n", std::holds_alternative<zun_common::websocket::WsStream>(stream.transport())
                                      ? "websocket"
                                      : "tcp");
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
    if (std::holds_alternative<zun_common::websocket::WsStream>(stream.transport())) {
        auto closed = co_await stream.next_timeout(5000);
        std::printf("%s\n", closed ? "more after the close" : "end of stream");
        co_return closed ? 1 : 0;
    }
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
    const bool any_transport = argc == 3 && std::string(argv[2]) == "stream";
    if (argc != 2 && !any_transport) {
        std::fprintf(stderr, "usage: transport_client <exchange-file> [stream]\n");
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
        asio::co_spawn(context, exchange_frames(*exchange, any_transport), [&](std::exception_ptr error, int result) {
            status = error ? 3 : result;
        });
        context.run();
    }
    pool.join();
    std::fflush(stdout);
    return status;
}
