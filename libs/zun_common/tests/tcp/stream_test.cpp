/*
 * Runs Stream against small loopback servers to check timed reads, sending, key changes and the
 * exact bytes on the wire. Each test starts a server with a handler coroutine, then runs a client
 * coroutine to its end through run and compares what it saw. A client reads and writes whole
 * frames, while several handlers work on raw bytes in order to control when data arrives. Setting
 * a key on the stream switches later frames from clear to sealed and starts the counters again.
 */
#include "stream/stream.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include "framed_server/framed_server.h"
#include "support.h"

namespace {

namespace asio = boost::asio;
using namespace zun_common;
using fixture::ExchangeSecret;
using fixture::FramedServer;
using stream::Stream;
using tcp_test::run;
using zun_common::runtime::Task;
using Socket = asio::ip::tcp::socket;

// Awaits with this token give an error code and a byte count in place of throwing, so a handler
// simply runs on when the client disconnects.
constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);

// Stands in for the protocol messages until their codec exists.
struct TextMessage {
    std::string text;
    std::vector<std::uint8_t> write_to_bytes() const { return {text.begin(), text.end()}; }
};
// Stream::send takes both return forms of write_to_bytes: plain bytes, or an expected whose error
// text becomes the send error.
struct UnwritableMessage {
    std::expected<std::vector<std::uint8_t>, std::string> write_to_bytes() const {
        return std::unexpected(std::string("message too deep"));
    }
};

Task<Stream> connect(const tcp::Endpoint& endpoint) {
    auto framed = co_await tcp::FramedStream::connect(endpoint, std::nullopt, 2000);
    // The ASSERT macros contain a plain return, which a coroutine may not have, so the checks
    // inside coroutines here use EXPECT.
    EXPECT_TRUE(framed.has_value());
    co_return Stream(std::move(*framed));
}

// Tells three results apart: an empty optional for a time-out or the end of the stream, a frame,
// and an error held in place of a frame.
std::string show(const tcp::NextFrame& frame) {
    if (!frame) {
        return "<nothing>";
    }
    return *frame ? std::string((*frame)->as_string_view()) : "error: " + frame->error().text();
}

bool is_zero(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](auto b) { return b == 0; });
}

const auto kLoopback = asio::ip::make_address("127.0.0.1");

TEST(Stream, ZeroTimeOutGivesOnlyABufferedFrameAndExpiryLooksLikeTheEnd) {
    // Two frames in one write, so the second is buffered once the first is read.
    FramedServer server(kLoopback, [](Socket socket) -> Task<void> {
        // The header byte is the payload length shifted left by two, so a one-byte payload has 1
        // << 2 = 0x04.
        const std::uint8_t two[] = {0x04, 'a', 0x04, 'b'};
        co_await asio::async_write(socket, asio::buffer(two), kUseTuple);
        std::uint8_t request[2];
        // Waiting here keeps the connection open through the client's timed reads. Once the two
        // bytes of its frame "x" arrive, the handler returns and its socket closes.
        co_await asio::async_read(socket, asio::buffer(request), kUseTuple);  // the client's one-byte frame
    });
    auto seen = run([](tcp::Endpoint remote) -> Task<std::vector<std::string>> {
        auto s = co_await connect(remote);
        std::vector<std::string> out;
        out.push_back(show(co_await s.next()));
        out.push_back(show(co_await s.next_timeout(0)));
        out.push_back(show(co_await s.next_timeout(0)));  // nothing buffered
        out.push_back(show(co_await s.next_timeout(100)));  // a real 100 ms of silence
        TextMessage close{"x"};
        co_await s.send(close);
        out.push_back(show(co_await s.next_timeout(2000)));  // the server closes
        co_return out;
    }(server.endpoint()));
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "<nothing>", "<nothing>", "<nothing>"}));
}

TEST(Stream, SendWritesTheMessageAndPassesAWriterFailureOn) {
    FramedServer server(kLoopback, fixture::echo_handler(std::nullopt));
    auto seen = run([](tcp::Endpoint remote) -> Task<std::vector<std::string>> {
        auto s = co_await connect(remote);
        std::vector<std::string> out;
        UnwritableMessage bad;
        auto refused = co_await s.send(bad);
        out.push_back(refused ? "sent" : refused.error().text());
        TextMessage hello{"hello"};
        co_await s.send(hello);
        // The first echo is "hello", which shows that the refused message put no frame on the
        // wire.
        out.push_back(show(co_await s.next()));
        co_return out;
    }(server.endpoint()));
    EXPECT_EQ(seen, (std::vector<std::string>{"message too deep", "hello"}));
}

TEST(Stream, SetKeyByVersion) {
    const auto secret = ExchangeSecret::random();
    FramedServer server(kLoopback, fixture::echo_handler(std::nullopt));
    // The task returns a bool because run stores its result in a std::optional, which cannot hold
    // void. Passing secret by reference works as run blocks until the task has ended.
    run([](tcp::Endpoint remote, const ExchangeSecret& secret) -> Task<bool> {
        auto s = co_await connect(remote);
        // A reference into the stream's variant, so each set_key on the stream shows in
        // framed.keys().
        auto& framed = std::get<tcp::FramedStream>(s.transport());

        // Unknown version: refused, key wiped, frames go on in the clear.
        auto key = secret.secret;
        auto transcript = secret.transcript();
        transcript.used_version = 2;
        auto refused = s.set_key(key, true, transcript);
        EXPECT_FALSE(refused);
        EXPECT_EQ(refused.error().text(), "unsupported key exchange version 2");
        EXPECT_TRUE(is_zero(key));
        EXPECT_FALSE(framed.keys().has_value());
        TextMessage plain{"plain"};
        co_await s.send(plain);
        // This echo is read before any key is set; left waiting, a clear frame would later be
        // taken for a sealed one.
        EXPECT_EQ(show(co_await s.next()), "plain");

        // Version 0 twice: the second key replaces the first, counters back at 0.
        transcript.used_version = 0;
        // The refused call zeroed key, so each further attempt starts from a new copy.
        key = secret.secret;
        EXPECT_TRUE(s.set_key(key, true, transcript));
        EXPECT_TRUE(is_zero(key));
        TextMessage counted{"counted"};
        // Its echo is left unread: the server has no key, and only the send counter is of interest
        // here.
        co_await s.send(counted);
        EXPECT_EQ(framed.keys()->send_counter(), 1u);
        tcp::Key other{};
        other.fill(5);
        EXPECT_TRUE(s.set_key(other, true, transcript));
        EXPECT_EQ(framed.keys()->send_counter(), 0u);
        EXPECT_EQ(framed.keys()->receive_counter(), 0u);
        EXPECT_EQ(framed.keys()->version(), 0);

        // Version 1 that cannot derive keeps the present keys; one that can replaces them.
        const std::vector<std::uint8_t> short_key(31, 1);
        auto broken = secret.transcript();
        broken.local_public_key = short_key;
        key = secret.secret;
        EXPECT_FALSE(s.set_key(key, true, broken));
        EXPECT_TRUE(is_zero(key));
        EXPECT_EQ(framed.keys()->version(), 0);
        key = secret.secret;
        EXPECT_TRUE(s.set_key(key, true, secret.transcript()));
        EXPECT_TRUE(is_zero(key));
        EXPECT_EQ(framed.keys()->version(), 1);
        co_return true;
    }(server.endpoint(), secret));
}

TEST(Stream, FirstSecuredFrameIsSealedUnderTheDirectionOneKeyWithCounterOne) {
    const auto secret = ExchangeSecret::random();
    auto captured = std::make_shared<std::promise<std::vector<std::uint8_t>>>();
    auto bytes = captured->get_future();
    FramedServer server(kLoopback, [captured](Socket socket) {
        // The coroutine takes the socket and the promise as parameters, which are kept in its own
        // frame. Captures would belong to the lambda object, which need not live as long as the
        // coroutine.
        return [](Socket socket, std::shared_ptr<std::promise<std::vector<std::uint8_t>>> captured) -> Task<void> {
            // One header byte, the 16-byte tag and the five bytes of "hello" make 22.
            std::vector<std::uint8_t> wire(1 + 16 + 5);
            co_await asio::async_read(socket, asio::buffer(wire), kUseTuple);
            captured->set_value(wire);
        }(std::move(socket), captured);
    });
    run([](tcp::Endpoint remote, const ExchangeSecret& secret) -> Task<bool> {
        auto s = co_await connect(remote);
        auto key = secret.secret;
        EXPECT_TRUE(s.set_key(key, true, secret.transcript()));
        TextMessage hello{"hello"};
        auto sent = co_await s.send(hello);
        EXPECT_TRUE(sent);
        co_return true;
    }(server.endpoint(), secret));
    // Blocks until the handler has read the whole frame and set the promise.
    const auto wire = bytes.get();
    // The header stays in the clear and counts the sealed length, tag included: 21 << 2 = 84.
    ASSERT_EQ(wire[0], (21 << 2));
    auto key = secret.secret;
    auto key1 = tcp::derive_direction_key(key, 1, secret.transcript());
    const auto nonce = tcp::frame_nonce(1);
    std::uint8_t plain[5];
    // Calls libsodium directly, so a mistake made alike in sealing and opening would still show.
    // The 21 sealed bytes give five plain ones.
    ASSERT_EQ(crypto_secretbox_open_easy(plain, wire.data() + 1, 21, nonce.data(), key1->data()), 0);
    EXPECT_EQ(std::string(plain, plain + 5), "hello");
}

}  // namespace

namespace {

TEST(Stream, AnExpiredWaitKeepsThePartOfAFrameAlreadyReceived) {
    FramedServer server(kLoopback, [](Socket socket) -> Task<void> {
        // The header 0x18 is 6 << 2, so the client still needs three bytes when its first wait
        // ends. If the time-out dropped "hel", the next read would start at 'l' and take it for a
        // header.
        const std::uint8_t first_half[] = {0x18, 'h', 'e', 'l'};  // a 6-byte frame, 3 bytes of it
        co_await asio::async_write(socket, asio::buffer(first_half), kUseTuple);
        std::uint8_t request[2];
        co_await asio::async_read(socket, asio::buffer(request), kUseTuple);
        const std::uint8_t rest[] = {'l', 'o', '!'};
        co_await asio::async_write(socket, asio::buffer(rest), kUseTuple);
        // The client sends nothing more, so this read lasts until it disconnects and keeps the
        // socket open while "hello!" is read.
        co_await asio::async_read(socket, asio::buffer(request), kUseTuple);
    });
    auto seen = run([](tcp::Endpoint remote) -> Task<std::vector<std::string>> {
        auto s = co_await connect(remote);
        std::vector<std::string> out;
        out.push_back(show(co_await s.next_timeout(100)));  // a real 100 ms with half a frame
        TextMessage more{"m"};
        co_await s.send(more);
        out.push_back(show(co_await s.next_timeout(2000)));
        co_return out;
    }(server.endpoint()));
    EXPECT_EQ(seen, (std::vector<std::string>{"<nothing>", "hello!"}));
}

}  // namespace
