/*
 * Runs an echo server over TLS with Boost.Asio coroutines on a single background thread. The
 * accept loop starts one serve coroutine per connection, so several clients can be open at once.
 * The thread calling the public methods and the server thread share the state object, where the
 * mutex guards the list of names.
 */
#include "tls/tls_echo_server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace testkit::tls {

namespace asio = boost::asio;
using asio::ip::tcp;

struct TlsEchoServer::State {
    asio::io_context io;
    asio::ssl::context context{asio::ssl::context::tls_server};
    tcp::acceptor acceptor{io};
    mutable std::mutex lock;
    std::vector<std::string> names;
    std::thread thread;
};

namespace {

asio::awaitable<void> serve(TlsEchoServer::State* state, tcp::socket socket) {
    asio::ssl::stream<tcp::socket> stream(std::move(socket), state->context);
    auto [shaken] =
        co_await stream.async_handshake(asio::ssl::stream_base::server, asio::as_tuple(asio::use_awaitable));
    // A failed handshake ends just this connection and records no name; the accept loop carries
    // on.
    if (shaken) co_return;
    {
        // OpenSSL owns the returned text, so it is copied into the list. The block releases the
        // lock before the coroutine next suspends.
        const char* name = SSL_get_servername(stream.native_handle(), TLSEXT_NAMETYPE_host_name);
        std::lock_guard guard(state->lock);
        state->names.emplace_back(name != nullptr ? name : "");
    }
    std::array<char, 4096> buffer;
    for (;;) {
        auto [read_error, n] =
            co_await stream.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
        if (read_error) co_return;
        // Writes all n bytes before reading again, which keeps the echo in order; a message over
        // 4096 bytes comes back in pieces.
        auto [write_error, written] =
            co_await asio::async_write(stream, asio::buffer(buffer.data(), n), asio::as_tuple(asio::use_awaitable));
        if (write_error) co_return;
    }
}

asio::awaitable<void> accept_loop(TlsEchoServer::State* state) {
    for (;;) {
        auto [error, socket] = co_await state->acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
        if (error) co_return;
        asio::co_spawn(state->io, serve(state, std::move(socket)), asio::detached);
    }
}

}  // namespace

TlsEchoServer::TlsEchoServer(const Credential& credential) : state_(std::make_unique<State>()) {
    state_->context.use_certificate_chain(asio::buffer(credential.certificate_pem));
    state_->context.use_private_key(asio::buffer(credential.private_key_pem), asio::ssl::context::pem);
    // Port 0 lets the system pick a free port, which port() reads back from the bound socket.
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    state_->acceptor.open(endpoint.protocol());
    state_->acceptor.bind(endpoint);
    state_->acceptor.listen();
    // Queued before the thread starts, since run() returns at once when it has no work.
    asio::co_spawn(state_->io, accept_loop(state_.get()), asio::detached);
    state_->thread = std::thread([state = state_.get()] { state->io.run(); });
}

TlsEchoServer::~TlsEchoServer() {
    state_->io.stop();
    // Joining first means no coroutine is still using the acceptor when it is closed.
    state_->thread.join();
    // The io_context goes last (it is the first member), taking the
    // suspended connections with it.
    state_->acceptor.close();
}

std::uint16_t TlsEchoServer::port() const { return state_->acceptor.local_endpoint().port(); }

// Returns a copy, usable without the lock. A client may see its handshake finish before the name
// is stored, but once it has received an echo, its name is in the list.
std::vector<std::string> TlsEchoServer::server_names() const {
    std::lock_guard guard(state_->lock);
    return state_->names;
}

}  // namespace testkit::tls
