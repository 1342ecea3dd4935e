/*
 * Accepts TCP connections on a thread of its own and starts one handler coroutine for each, all on
 * a single io_context, so handlers take turns at their awaits and do not run in parallel. The echo
 * handler puts a framed stream over the socket, installs session keys when a secret is given, and
 * sends payloads back until a read or write fails.
 */
#include "framed_server/framed_server.h"

#include <sodium.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/write.hpp>

#include "tcp/framed_stream.h"

namespace fixture {

namespace asio = boost::asio;
using zun_common::tcp::FramedStream;

FramedServer::FramedServer(const asio::ip::address& bind, Handler handler)
    : FramedServer(asio::ip::tcp::endpoint(bind, 0), std::move(handler)) {}

FramedServer::FramedServer(const asio::ip::tcp::endpoint& bind, Handler handler)
    : context_(1), acceptor_(context_, bind), handler_(std::move(handler)) {
    // Asked of the bound acceptor, because with port 0 the real port is known only after the bind.
    endpoint_ = acceptor_.local_endpoint();
    asio::co_spawn(context_, accept_loop(), asio::detached);
    // Started last, since the thread uses the members set above; the accept loop queued before it
    // gives run() work, so it does not return at once.
    thread_ = std::thread([this] { context_.run(); });
}

FramedServer::~FramedServer() {
    // stop() makes run() return without waiting for open connections, and the join keeps the
    // members alive until the thread has left them.
    context_.stop();
    thread_.join();
}

Task<void> FramedServer::accept_loop() {
    for (;;) {
        auto [code, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
        if (code) {
            co_return;
        }
        asio::co_spawn(context_, handler_(std::move(socket)), asio::detached);
    }
}

ExchangeSecret ExchangeSecret::random() {
    ExchangeSecret out;
    randombytes_buf(out.secret.data(), out.secret.size());
    randombytes_buf(out.client_key.data(), out.client_key.size());
    randombytes_buf(out.server_key.data(), out.server_key.size());
    return out;
}

namespace {

Task<void> echo(asio::ip::tcp::socket socket, std::optional<ExchangeSecret> secret) {
    const auto local = socket.local_endpoint();
    auto transport = std::make_unique<zun_common::tcp::TcpTransport>(std::move(socket));
    // Kept for writing bytes past the framing.
    zun_common::tcp::TcpTransport* raw = transport.get();
    // The stream owns the transport from here on, so `raw` may be used only while `stream` lives.
    FramedStream stream(std::move(transport), local);
    if (secret) {
        auto key = secret->secret;
        auto keys = zun_common::tcp::derive_session_keys(key, false, secret->transcript());
        if (!keys) {
            co_return;
        }
        stream.set_keys(std::move(*keys));
    }
    for (;;) {
        auto frame = co_await stream.next();
        if (!frame || !*frame) {
            co_return;
        }
        if ((*frame)->as_string_view() == kCloseMidFrame) {
            // A header announcing 100 bytes, then only 10 of them.
            std::array<std::uint8_t, 12> half{0x91, 0x01};
            // Returning right after this write destroys the stream, so the client meets the end of
            // the connection inside a frame.
            co_await asio::async_write(raw->socket(), asio::buffer(half), asio::as_tuple(asio::use_awaitable));
            co_return;
        }
        auto payload = (*frame)->span();
        auto sent = co_await stream.send_bytes(payload);
        if (!sent) {
            co_return;
        }
    }
}

}  // namespace

FramedServer::Handler echo_handler(std::optional<ExchangeSecret> secret) {
    return [secret](asio::ip::tcp::socket socket) { return echo(std::move(socket), secret); };
}

}  // namespace fixture
