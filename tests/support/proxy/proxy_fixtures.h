#pragma once

// Proxies for tests, on 127.0.0.1 and an ephemeral port, each on a thread and
// a run time of its own: a CONNECT proxy with scripted replies (over plain TCP,
// or over TLS with a credential made by the test), and a SOCKS5 server that
// records what clients offer and ask for, checks credentials and can refuse.
// Tunnels they open lead to loopback servers only.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/runtime.h"
#include "tls/test_certificates.h"

namespace fixture {

// An accepting loop on its own thread; handlers run on that thread.
class LoopbackServer {
public:
    using Handler = std::function<zun_common::runtime::Task<void>(boost::asio::ip::tcp::socket)>;

    explicit LoopbackServer(Handler handler);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return endpoint_.port(); }
    boost::asio::ip::tcp::endpoint endpoint() const { return endpoint_; }
    // "127.0.0.1:<port>".
    std::string address() const;
    // Connections accepted so far.
    int connections() const;

private:
    zun_common::runtime::Task<void> accept_loop();

    boost::asio::io_context context_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::ip::tcp::endpoint endpoint_;
    Handler handler_;
    std::shared_ptr<std::atomic<int>> accepted_;
    std::thread thread_;
};

// What the CONNECT proxy does with each request.
struct ConnectScript {
    // Sent as it is once the request head has arrived.
    std::string reply = "HTTP/1.1 200 Connection established\r\n\r\n";
    // After the reply: open the tunnel to the request's target, or keep the
    // connection open without answering more, or close it.
    enum class Then { Tunnel, Hold, Close } then = Then::Tunnel;
};

class ConnectProxy {
public:
    // With a credential the proxy speaks TLS first (an HTTPS proxy).
    explicit ConnectProxy(ConnectScript script = {}, std::optional<testkit::tls::Credential> tls = std::nullopt);
    ~ConnectProxy();

    std::uint16_t port() const { return server_->port(); }
    std::string address() const { return server_->address(); }
    int connections() const { return server_->connections(); }
    // Every request head received ("CONNECT ...\r\n...\r\n\r\n"), in order.
    std::vector<std::string> requests() const;
    // Handshakes that completed (TLS proxies only).
    int tls_handshakes() const;

    struct State;

private:
    std::shared_ptr<State> state_;
    std::unique_ptr<LoopbackServer> server_;
};

struct Socks5Request {
    std::uint8_t address_type = 0;  // 1 IPv4, 3 domain name, 4 IPv6
    std::string host;               // dotted, bare IPv6 text, or the name
    std::uint16_t port = 0;
};

struct Socks5Options {
    // When set, only user name and password authentication is accepted, with these.
    std::optional<std::pair<std::string, std::string>> credentials;
    // Answer every CONNECT with "connection not allowed by ruleset".
    bool refuse = false;
    // Where domain-name targets lead (names not listed are refused).
    std::map<std::string, boost::asio::ip::tcp::endpoint> names;
};

class Socks5Server {
public:
    explicit Socks5Server(Socks5Options options = {});
    ~Socks5Server();

    std::uint16_t port() const { return server_->port(); }
    std::string address() const { return server_->address(); }
    // The method lists clients offered, one per connection.
    std::vector<std::vector<std::uint8_t>> offered_methods() const;
    // User name and password pairs clients sent.
    std::vector<std::pair<std::string, std::string>> logins() const;
    std::vector<Socks5Request> requests() const;

    struct State;

private:
    std::shared_ptr<State> state_;
    std::unique_ptr<LoopbackServer> server_;
};

}  // namespace fixture
