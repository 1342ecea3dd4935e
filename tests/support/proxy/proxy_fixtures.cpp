/*
 * Plays an HTTP CONNECT proxy (plain or over TLS) and a SOCKS5 server on loopback for tests. Both
 * hand their connections to a LoopbackServer, which accepts on its own thread and runs one
 * coroutine per connection. Each coroutine reads the client's request, records it in a
 * mutex-guarded State that the test can query meanwhile, answers, and may then connect to a
 * loopback target and relay bytes both ways. The State is shared with the coroutines, and it is
 * filled in before the server starts because a connection may arrive at once.
 */
#include "proxy/proxy_fixtures.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <vector>

namespace fixture {

namespace asio = boost::asio;
using asio::ip::tcp;
using zun_common::runtime::Task;

namespace {

// Makes each operation return its error as a value, so a dropped connection ends a coroutine by
// co_return and not by an exception.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// The relay for a side that is a TLS stream, whose bytes have to pass through this process. For
// two plain sockets overload resolution prefers the non-template version below.
template <typename From, typename To>
Task<void> copy(From& from, To& to) {
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        auto [read_error, count] = co_await from.async_read_some(asio::buffer(buffer), kTuple);
        if (read_error || count == 0) {
            co_return;
        }
        // async_write finishes the whole chunk before the next read, so a slow receiver holds back
        // the sender and one buffer is enough.
        auto [write_error, written] = co_await asio::async_write(to, asio::buffer(buffer.data(), count), kTuple);
        if (write_error) {
            co_return;
        }
        (void)written;
    }
}

// Plain socket to plain socket: the bytes go through a kernel pipe and never
// through this process's memory, as a production relay moves them; a
// user-space copy would make the fixture, not the client, the bottleneck.
Task<void> copy(tcp::socket& from, tcp::socket& to) {
    int ends[2];
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
        co_return;
    }
    // Closes both pipe ends on every co_return, and also when the coroutine is destroyed while
    // suspended.
    struct Closer {
        int* ends;
        ~Closer() {
            ::close(ends[0]);
            ::close(ends[1]);
        }
    } closer{ends};
    // SPLICE_F_NONBLOCK covers only the pipe; the sockets must be non-blocking themselves, or a
    // splice could block the one thread that serves all connections.
    from.native_non_blocking(true);
    to.native_non_blocking(true);
    constexpr std::size_t kChunk = 1 << 20;
    for (;;) {
        const ssize_t got = ::splice(from.native_handle(), nullptr, ends[1], nullptr, kChunk, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (got == 0) {
            co_return;
        }
        if (got < 0) {
            // The pipe was drained before this point, so EAGAIN means the socket has nothing to
            // read yet, not that the pipe is full.
            if (errno != EAGAIN && errno != EINTR) {
                co_return;
            }
            auto [error] = co_await from.async_wait(tcp::socket::wait_read, kTuple);
            if (error) {
                co_return;
            }
            continue;
        }
        // The pipe must be emptied before the next read. If 65536 bytes came in and the socket
        // takes 40000, 25536 are left and the loop waits until the socket is writable again.
        for (ssize_t left = got; left > 0;) {
            const ssize_t put = ::splice(ends[0], nullptr, to.native_handle(), nullptr, static_cast<std::size_t>(left),
                                         SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
            if (put > 0) {
                left -= put;
                continue;
            }
            if (put < 0 && errno != EAGAIN && errno != EINTR) {
                co_return;
            }
            auto [error] = co_await to.async_wait(tcp::socket::wait_write, kTuple);
            if (error) {
                co_return;
            }
        }
    }
}

// Both directions until either ends.
template <typename Client>
Task<void> pipe(Client& client, tcp::socket& target) {
    using namespace asio::experimental::awaitable_operators;
    // The first direction to finish cancels the other. Since copy returns normally on errors too,
    // any end counts, and a client that closes only its sending half also ends the replies.
    co_await (copy(client, target) || copy(target, client));
}

// Connects on the executor of the awaiting coroutine; a failed connect gives nullopt, and the
// caller decides what to tell the client.
Task<std::optional<tcp::socket>> connect_to(tcp::endpoint endpoint) {
    tcp::socket socket(co_await asio::this_coro::executor);
    auto [error] = co_await socket.async_connect(endpoint, kTuple);
    if (error) {
        co_return std::nullopt;
    }
    // Relayed frames leave at once, as the client's own socket sends them.
    socket.set_option(tcp::no_delay(true), error);
    co_return std::move(socket);
}

// The target of "CONNECT host:port HTTP/1.1": loopback addresses only.
std::optional<tcp::endpoint> connect_target(const std::string& head) {
    const auto start = head.find(' ');
    const auto end = head.find(' ', start + 1);
    if (start == std::string::npos || end == std::string::npos) {
        return std::nullopt;
    }
    const std::string authority = head.substr(start + 1, end - start - 1);
    // The last colon separates the port, because an IPv6 host has colons of its own: "[::1]:443"
    // splits into "[::1]" and "443", and the brackets are dropped below.
    const auto colon = authority.rfind(':');
    std::string host = authority.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[') {
        host = host.substr(1, host.size() - 2);
    }
    if (host == "localhost") {
        host = "127.0.0.1";  // the one name a test's certificate can carry for loopback
    }
    boost::system::error_code code;
    auto address = asio::ip::make_address(host, code);
    // Names are not resolved: a host that is neither "localhost" nor an address literal fails to
    // parse and is turned down like a non-loopback address.
    if (code || !address.is_loopback()) {
        return std::nullopt;
    }
    return tcp::endpoint(address, static_cast<std::uint16_t>(std::stoi(authority.substr(colon + 1))));
}

}  // namespace

// Port 0 lets the system choose a free port. The acceptor already listens when the constructor
// returns, so a client may connect at once.
LoopbackServer::LoopbackServer(Handler handler)
    : acceptor_(context_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)),
      endpoint_(acceptor_.local_endpoint()),
      handler_(std::move(handler)),
      accepted_(std::make_shared<std::atomic<int>>(0)) {
    asio::co_spawn(context_, accept_loop(), asio::detached);
    thread_ = std::thread([this] { context_.run(); });
}

LoopbackServer::~LoopbackServer() {
    // Connections still being served are abandoned, not finished; after the join no handler runs
    // any more.
    context_.stop();
    thread_.join();
}

std::string LoopbackServer::address() const { return "127.0.0.1:" + std::to_string(port()); }

// Counts each accepted connection, also those whose handler has ended or failed. It is atomic
// because the server's thread adds to it while a test reads it.
int LoopbackServer::connections() const { return accepted_->load(); }

Task<void> LoopbackServer::accept_loop() {
    for (;;) {
        auto [error, socket] = co_await acceptor_.async_accept(kTuple);
        if (error) {
            co_return;
        }
        accepted_->fetch_add(1);
        boost::system::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        asio::co_spawn(context_, handler_(std::move(socket)), asio::detached);
    }
}

// The mutex guards `requests` and `handshakes`, which the server's thread writes and the test
// reads. `script` and `tls` need no lock, as they are set before the server starts and only read
// afterwards.
struct ConnectProxy::State {
    ConnectScript script;
    std::optional<asio::ssl::context> tls;
    mutable std::mutex mutex;
    std::vector<std::string> requests;
    int handshakes = 0;

    // Serves one client, given as a plain socket or as a TLS stream after its handshake: read the
    // head, record it, send the scripted reply, then hold, close or relay.
    template <typename Client>
    Task<void> serve(Client& client) {
        std::string head;
        // Reads up to the blank line that ends the head and fails if none comes within 65536
        // bytes. `length` counts through that blank line, but `head` may hold more, as a read can
        // bring in bytes the client sent after it.
        auto [error, length] =
            co_await asio::async_read_until(client, asio::dynamic_buffer(head, 65536), "\r\n\r\n", kTuple);
        if (error) {
            co_return;
        }
        const std::string early = head.substr(length);
        head.resize(length);
        {
            std::lock_guard lock(mutex);
            // Recorded before the reply goes out, so a client that has seen the reply will find
            // its request in requests().
            requests.push_back(head);
        }
        if (!script.reply.empty()) {
            auto [write_error, written] = co_await asio::async_write(client, asio::buffer(script.reply), kTuple);
            (void)written;
            if (write_error) {
                co_return;
            }
        }
        // Reads and drops whatever comes, which keeps the connection open and still notices when
        // the client leaves.
        if (script.then == ConnectScript::Then::Hold) {
            std::array<char, 1024> sink{};
            for (;;) {
                auto [read_error, count] = co_await client.async_read_some(asio::buffer(sink), kTuple);
                if (read_error || count == 0) {
                    co_return;
                }
            }
        }
        if (script.then == ConnectScript::Then::Close) {
            co_return;
        }
        // The scripted reply is already sent by now, so a target that is refused or unreachable
        // shows to the client as a closed connection, not as an error reply.
        auto endpoint = connect_target(head);
        if (!endpoint) {
            co_return;
        }
        auto target = co_await connect_to(*endpoint);
        if (!target) {
            co_return;
        }
        // Bytes that arrived together with the head go first; the relay reads only from the socket
        // and would lose them.
        if (!early.empty()) {
            co_await asio::async_write(*target, asio::buffer(early), kTuple);
        }
        co_await pipe(client, *target);
    }
};

ConnectProxy::ConnectProxy(ConnectScript script, std::optional<testkit::tls::Credential> tls)
    : state_(std::make_shared<State>()) {
    state_->script = std::move(script);
    if (tls) {
        auto& context = state_->tls.emplace(asio::ssl::context::tls_server);
        context.use_certificate_chain(asio::buffer(tls->certificate_pem));
        context.use_private_key(asio::buffer(tls->private_key_pem), asio::ssl::context::pem);
    }
    server_ = std::make_unique<LoopbackServer>([state = state_](tcp::socket socket) {
        // The inner lambda captures nothing and takes state and socket as parameters, because
        // parameters are kept in the coroutine's frame while captures would vanish with the
        // temporary lambda at the first suspension. The shared pointer keeps State alive for the
        // connection.
        return [](std::shared_ptr<State> state, tcp::socket socket) -> Task<void> {
            if (!state->tls) {
                co_await state->serve(socket);
                co_return;
            }
            asio::ssl::stream<tcp::socket> stream(std::move(socket), *state->tls);
            // A client that fails the handshake, for instance by rejecting the certificate, adds
            // neither a handshake nor a request, though the server has counted its connection.
            auto [error] = co_await stream.async_handshake(asio::ssl::stream_base::server, kTuple);
            if (error) {
                co_return;
            }
            {
                std::lock_guard lock(state->mutex);
                ++state->handshakes;
            }
            co_await state->serve(stream);
        }(state, std::move(socket));
    });
}

// Stops the server and joins its thread before the proxy's other members go.
ConnectProxy::~ConnectProxy() { server_.reset(); }

// Returns a copy made under the lock, so the caller can go through it while further requests come
// in.
std::vector<std::string> ConnectProxy::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

int ConnectProxy::tls_handshakes() const {
    std::lock_guard lock(state_->mutex);
    return state_->handshakes;
}

// The three lists record how far each client came: methods offered, login sent, target requested.
// They are guarded by the mutex, while `options` is fixed before the server starts.
struct Socks5Server::State {
    Socks5Options options;
    mutable std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> offered;
    std::vector<std::pair<std::string, std::string>> logins;
    std::vector<Socks5Request> requests;

    // True only when all `size` bytes arrived; an error or an early end of the connection gives
    // false.
    Task<bool> read(tcp::socket& socket, void* into, std::size_t size) {
        auto [error, count] = co_await asio::async_read(socket, asio::buffer(into, size), kTuple);
        co_return !error && count == size;
    }

    Task<bool> write(tcp::socket& socket, const std::vector<std::uint8_t>& bytes) {
        auto [error, count] = co_await asio::async_write(socket, asio::buffer(bytes), kTuple);
        co_return !error && count == bytes.size();
    }

    // Reads a text preceded by its length in one byte, the form of user names, passwords and host
    // names here: a 4 is followed by four characters. A length of 0 gives an empty string, not a
    // failure.
    Task<std::optional<std::string>> read_text(tcp::socket& socket) {
        std::uint8_t length = 0;
        const bool gotLength = co_await read(socket, &length, 1);
        if (!gotLength) co_return std::nullopt;
        std::string text(length, '\0');
        if (length != 0) {
            const bool got = co_await read(socket, text.data(), length);
            if (!got) co_return std::nullopt;
        }
        co_return text;
    }

    // Goes through the SOCKS5 dialogue in its fixed order: greeting, method choice, optional
    // login, request, reply, relay. Malformed or cut-off input ends the connection without a
    // reply.
    Task<void> serve(tcp::socket socket) {
        std::array<std::uint8_t, 2> greeting{};
        const bool greeted = co_await read(socket, greeting.data(), 2);
        if (!greeted || greeting[0] != 5) co_return;
        std::vector<std::uint8_t> methods(greeting[1]);
        if (!methods.empty()) {
            const bool got = co_await read(socket, methods.data(), methods.size());
            if (!got) co_return;
        }
        {
            std::lock_guard lock(mutex);
            offered.push_back(methods);
        }
        // Method 2 is user name and password, 0 is no authentication. With credentials set, a
        // client that offers only 0 gets 0xFF, the answer for no acceptable method.
        const std::uint8_t wanted = options.credentials ? 2 : 0;
        if (std::ranges::find(methods, wanted) == methods.end()) {
            const std::vector<std::uint8_t> bytes1{5, 0xFF};
            co_await write(socket, bytes1);
            co_return;
        }
        const std::vector<std::uint8_t> bytes2{5, wanted};
        const bool chosen = co_await write(socket, bytes2);
        if (!chosen) co_return;
        if (options.credentials) {
            std::uint8_t version = 0;
            const bool gotVersion = co_await read(socket, &version, 1);
            // The login exchange has its own version number, 1, separate from the protocol's 5.
            if (!gotVersion || version != 1) co_return;
            auto user = co_await read_text(socket);
            if (!user) co_return;
            auto password = co_await read_text(socket);
            if (!password) co_return;
            {
                std::lock_guard lock(mutex);
                // Stored before the check, so logins() also shows rejected attempts.
                logins.emplace_back(*user, *password);
            }
            const bool good = *options.credentials == std::pair(*user, *password);
            const std::vector<std::uint8_t> bytes3{1, static_cast<std::uint8_t>(good ? 0 : 1)};
            const bool answered = co_await write(socket, bytes3);
            // A wrong login is answered with status 1 first and only then is the connection
            // closed.
            if (!answered || !good) co_return;
        }
        std::array<std::uint8_t, 4> head{};
        const bool gotHead = co_await read(socket, head.data(), 4);
        // Only command 1, CONNECT, is served. The third byte is reserved and not looked at.
        if (!gotHead || head[0] != 5 || head[1] != 1) co_return;
        Socks5Request request;
        request.address_type = head[3];
        std::optional<tcp::endpoint> endpoint;
        if (head[3] == 1) {
            asio::ip::address_v4::bytes_type bytes{};
            const bool got = co_await read(socket, bytes.data(), bytes.size());
            if (!got) co_return;
            request.host = asio::ip::address_v4(bytes).to_string();
            // Port 0 holds the place until the requested port has been read.
            endpoint.emplace(asio::ip::address_v4(bytes), 0);
        } else if (head[3] == 4) {
            asio::ip::address_v6::bytes_type bytes{};
            const bool got = co_await read(socket, bytes.data(), bytes.size());
            if (!got) co_return;
            request.host = asio::ip::address_v6(bytes).to_string();
            endpoint.emplace(asio::ip::address_v6(bytes), 0);
        } else if (head[3] == 3) {
            auto name = co_await read_text(socket);
            if (!name) co_return;
            request.host = *name;
            // Names are looked up in the options alone, without DNS. An unknown one leaves
            // `endpoint` empty, so the request is still recorded and then refused.
            if (auto found = options.names.find(*name); found != options.names.end()) {
                endpoint = found->second;
            }
        } else {
            co_return;
        }
        std::array<std::uint8_t, 2> port{};
        const bool gotPort = co_await read(socket, port.data(), 2);
        if (!gotPort) co_return;
        // The port comes high byte first: 0x1F, 0x90 gives 7936 + 144 = 8080.
        request.port = static_cast<std::uint16_t>((port[0] << 8) | port[1]);
        {
            std::lock_guard lock(mutex);
            requests.push_back(request);
        }
        // Reply code 2 says the rules do not allow the connection; the rest is an empty IPv4
        // address and port.
        const std::vector<std::uint8_t> refused{5, 2, 0, 1, 0, 0, 0, 0, 0, 0};
        if (options.refuse || !endpoint) {
            co_await write(socket, refused);
            co_return;
        }
        // A named target keeps the port given in the options, so a test can send any name and port
        // to a local server. Literal addresses take the requested port.
        if (head[3] != 3) {
            endpoint->port(request.port);
        }
        if (!endpoint->address().is_loopback()) {
            co_await write(socket, refused);
            co_return;
        }
        auto target = co_await connect_to(*endpoint);
        if (!target) {
            // Code 5, connection refused, stands for every kind of failed connect.
            const std::vector<std::uint8_t> bytes4{5, 5, 0, 1, 0, 0, 0, 0, 0, 0};
            co_await write(socket, bytes4);
            co_return;
        }
        const std::vector<std::uint8_t> bytes5{5, 0, 0, 1, 127, 0, 0, 1, 0, 0};
        const bool replied = co_await write(socket, bytes5);
        if (!replied) co_return;
        co_await pipe(socket, *target);
    }
};

Socks5Server::Socks5Server(Socks5Options options) : state_(std::make_shared<State>()) {
    state_->options = std::move(options);
    server_ = std::make_unique<LoopbackServer>(
        [state = state_](tcp::socket socket) {
            // Parameters instead of captures, for the same lifetime reason as in ConnectProxy.
            return [](std::shared_ptr<State> state, tcp::socket socket) -> Task<void> {
                co_await state->serve(std::move(socket));
            }(state, std::move(socket));
        });
}

Socks5Server::~Socks5Server() { server_.reset(); }

std::vector<std::vector<std::uint8_t>> Socks5Server::offered_methods() const {
    std::lock_guard lock(state_->mutex);
    return state_->offered;
}

std::vector<std::pair<std::string, std::string>> Socks5Server::logins() const {
    std::lock_guard lock(state_->mutex);
    return state_->logins;
}

std::vector<Socks5Request> Socks5Server::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

}  // namespace fixture
