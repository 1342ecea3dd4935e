#pragma once

// A TCP fixture server for the framed transport: it listens on a loopback
// address with an ephemeral port, runs on a thread and a run time of its own,
// and gives each accepted connection to a handler. The echo handler plays the
// server's side of a secured stream (the opposite key role of the client).

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "runtime/runtime.h"
#include "tcp/session_keys.h"

namespace fixture {

using zun_common::runtime::Task;

class FramedServer {
public:
    using Handler = std::function<Task<void>(boost::asio::ip::tcp::socket)>;

    FramedServer(const boost::asio::ip::address& bind, Handler handler);
    // Listens on `bind` as given (a fixed port); throws when it cannot bind.
    FramedServer(const boost::asio::ip::tcp::endpoint& bind, Handler handler);
    ~FramedServer();
    FramedServer(const FramedServer&) = delete;
    FramedServer& operator=(const FramedServer&) = delete;

    boost::asio::ip::tcp::endpoint endpoint() const { return endpoint_; }

private:
    Task<void> accept_loop();

    boost::asio::io_context context_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::ip::tcp::endpoint endpoint_;
    Handler handler_;
    std::thread thread_;
};

// The shared secret and transcript both sides derive their keys from; the
// transcript is the client's view (its key local, the server's remote).
struct ExchangeSecret {
    zun_common::tcp::Key secret{};
    std::array<std::uint8_t, 32> client_key{};
    std::array<std::uint8_t, 32> server_key{};
    std::uint32_t offered_version = 1;
    std::uint32_t used_version = 1;

    zun_common::tcp::KeyExchangeTranscript transcript() const { return {client_key, server_key, offered_version, used_version}; }
    // A fresh random exchange.
    static ExchangeSecret random();
};

// The frame that asks the echo handler to answer with half a frame and close.
inline constexpr std::string_view kCloseMidFrame = "close-mid-frame";

// Sends every received frame back on the same connection, secured with the
// server's role when `secret` is given, until the client ends the stream.
FramedServer::Handler echo_handler(std::optional<ExchangeSecret> secret);

}  // namespace fixture
