/*
 * Exercises framed streams over real loopback sockets and over a scripted in-memory transport. The
 * socket tests pair a client coroutine with a server whose handler echoes, captures raw bytes or
 * writes prepared ones, which lets them check the exact wire form as well as the round trip. The
 * transport tests choose how the bytes are cut into reads, to check reassembly and buffer use.
 * Secured tests derive both ends' keys from one shared secret, and each end numbers its frames, so
 * frames must be opened in the order they were sealed.
 */
#include "tcp/framed_stream.h"

#include <gtest/gtest.h>

#include <sodium.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <deque>
#include <future>
#include <string>
#include <vector>

#include "framed_server/framed_server.h"
#include "log/log.h"
#include "support.h"

namespace {

namespace asio = boost::asio;
using namespace zun_common::tcp;
using fixture::ExchangeSecret;
using fixture::FramedServer;
using tcp_test::run;
using zun_common::bytes_codec::IoErrorKind;
using Socket = asio::ip::tcp::socket;

// Errors arrive as the first tuple element instead of being thrown, so a client that closes its
// connection ends a handler quietly.
constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);

// The bytes depend on both index and size, so a shifted frame or one mistaken for another size
// shows up: pattern(2) is {2, 9}, while pattern(1) is {1}. Values wrap modulo 256.
std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> out(size);
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = static_cast<std::uint8_t>(i * 7 + size);
    }
    return out;
}

std::vector<std::uint8_t> text_bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// The flag picks the side of the session, and the transcript must be the same on both sides. The
// secret is const here, so the derivation is given a local copy.
SessionKeys client_keys(const ExchangeSecret& secret) {
    auto key = secret.secret;
    return std::move(*derive_session_keys(key, true, secret.transcript()));
}

// The counterpart of client_keys: what these keys seal, a stream holding the client keys can open,
// which lets a test prepare secured frames without a live peer.
SessionKeys server_keys(const ExchangeSecret& secret) {
    auto key = secret.secret;
    return std::move(*derive_session_keys(key, false, secret.transcript()));
}

// A handler that reads exactly `count` raw bytes and hands them over.
Task<void> read_raw(Socket socket, std::size_t count, std::shared_ptr<std::promise<std::vector<std::uint8_t>>> out) {
    std::vector<std::uint8_t> bytes(count);
    auto [code, read] = co_await asio::async_read(socket, asio::buffer(bytes), kUseTuple);
    // The read ends early if the peer closes first; cutting the vector to what arrived makes a
    // short capture visible as a wrong size rather than as trailing zeros.
    bytes.resize(read);
    // A promise can be fulfilled only once, so a handler built around one promise serves a single
    // connection.
    out->set_value(std::move(bytes));
    // Hold the connection until the client goes.
    std::uint8_t more[1];
    co_await socket.async_read_some(asio::buffer(more), kUseTuple);
}

FramedServer::Handler capture_raw(std::size_t count, std::shared_ptr<std::promise<std::vector<std::uint8_t>>> out) {
    // The coroutine is a separate function with by-value parameters: its frame then owns the
    // socket and the promise, whatever becomes of this lambda's captures.
    return [count, out](Socket socket) { return read_raw(std::move(socket), count, out); };
}

// A handler that writes `bytes` raw and then waits for the client to go.
Task<void> send_raw(Socket socket, std::vector<std::uint8_t> bytes) {
    co_await asio::async_write(socket, asio::buffer(bytes), kUseTuple);
    std::uint8_t more[1];
    co_await socket.async_read_some(asio::buffer(more), kUseTuple);
}

FramedServer::Handler write_raw(std::vector<std::uint8_t> bytes) {
    // The captured bytes are copied for each connection, so the handler can serve more than one.
    return [bytes](Socket socket) { return send_raw(std::move(socket), bytes); };
}

// Builds the plain wire form, header then payload. The header has a variable length, hence the
// returned count: a payload of one byte gets the single header byte 0x04, one of 16 bytes gets
// 0x40.
std::vector<std::uint8_t> framed(std::span<const std::uint8_t> payload) {
    std::uint8_t header[4];
    const auto length = zun_common::bytes_codec::BytesCodec::encode_header(payload.size(), header);
    std::vector<std::uint8_t> out(header, header + length);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Runs its tests once per loopback address and owns the raw descriptors behind the endpoints that
// must not accept. Call each endpoint helper at most once per test: a second call would overwrite
// a descriptor that is still open, and the destructor would no longer close it.
class OnLoopback : public ::testing::TestWithParam<std::string> {
protected:
    asio::ip::address address() const { return asio::ip::make_address(GetParam()); }
    bool v6() const { return address().is_v6(); }

    // A port that refuses: bound, never listening, held for the test.
    Endpoint refusing_endpoint() {
        refuser_ = ::socket(v6() ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        // Port 0 lets the kernel pick a free port; getsockname below writes the chosen one back
        // into this same endpoint.
        Endpoint endpoint(address(), 0);
        EXPECT_EQ(::bind(refuser_, endpoint.data(), static_cast<socklen_t>(endpoint.size())), 0);
        // The capacity, not the current size, tells the kernel how much room the endpoint's
        // storage has.
        socklen_t length = static_cast<socklen_t>(endpoint.capacity());
        ::getsockname(refuser_, endpoint.data(), &length);
        return endpoint;
    }

    // A listener whose accept queue is full: further connects get no answer.
    Endpoint silent_endpoint() {
        listener_ = ::socket(v6() ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        Endpoint endpoint(address(), 0);
        EXPECT_EQ(::bind(listener_, endpoint.data(), static_cast<socklen_t>(endpoint.size())), 0);
        // Linux still queues one finished connection with a backlog of 0, which is why the queue
        // has to be filled by hand below.
        EXPECT_EQ(::listen(listener_, 0), 0);
        socklen_t length = static_cast<socklen_t>(endpoint.capacity());
        ::getsockname(listener_, endpoint.data(), &length);
        for (int& filler : fillers_) {
            // Non-blocking, because a connect that meets the full queue would otherwise hold up
            // the test itself. The connect results are ignored, since a connection still in
            // progress is expected.
            filler = ::socket(v6() ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            (void)::connect(filler, endpoint.data(), static_cast<socklen_t>(endpoint.size()));
        }
        // Let the handshakes of the fillers settle into the queue.
        ::usleep(50 * 1000);
        return endpoint;
    }

    // The descriptors stay open until the test is over: the bound port must stay taken and the
    // queue must stay full while clients try them. Entries still at -1 were never opened.
    ~OnLoopback() override {
        for (int fd : {refuser_, listener_, fillers_[0], fillers_[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

private:
    int refuser_ = -1;
    int listener_ = -1;
    int fillers_[2] = {-1, -1};
};

// Test names may hold only letters, digits and underscores, so the addresses cannot serve as
// suffixes and are mapped to family names.
INSTANTIATE_TEST_SUITE_P(Families, OnLoopback, ::testing::Values("127.0.0.1", "::1"),
                         [](const auto& family) { return family.param == "::1" ? "IPv6" : "IPv4"; });

TEST_P(OnLoopback, SecuredFramesTravelBothWays) {
    const auto secret = ExchangeSecret::random();
    FramedServer server(address(), fixture::echo_handler(secret));
    // State is passed as parameters rather than captured, because a coroutine frame keeps its
    // parameters but not a lambda's captures. The references are fine here since run gives back
    // the result only once the coroutine is done.
    auto outcome = run([](Endpoint remote, const ExchangeSecret& secret, bool v6) -> Task<std::vector<std::size_t>> {
        auto stream = co_await FramedStream::connect(remote, std::nullopt, 2000);
        EXPECT_TRUE(stream.has_value()) << (stream ? "" : stream.error().text());
        if (!stream) {
            co_return std::vector<std::size_t>{};
        }
        EXPECT_EQ(stream->local_addr().address().is_v6(), v6);
        EXPECT_NE(stream->local_addr().port(), 0);
        stream->set_keys(client_keys(secret));
        std::vector<std::size_t> echoed;
        for (std::size_t size : {0u, 1u, 2u, 63u, 64u, 16384u, 300000u}) {
            const auto payload = pattern(size);
            auto sent = co_await stream->send_bytes(payload);
            EXPECT_TRUE(sent);
            auto frame = co_await stream->next();
            // A frame has two layers: the outer one is empty at the end of the stream, the inner
            // one holds either the bytes or an error. Both must be tested before the bytes are
            // touched.
            EXPECT_TRUE(frame && *frame);
            if (frame && *frame && std::ranges::equal((*frame)->span(), payload)) {
                // Only sizes that came back intact are recorded, so the comparison at the end
                // names the ones that failed.
                echoed.push_back(size);
            }
        }
        // One count for each of the seven payloads: an empty one is sealed and numbered like the
        // others.
        EXPECT_EQ(stream->keys()->send_counter(), 7u);
        co_return echoed;
    }(server.endpoint(), secret, v6()));
    EXPECT_EQ(outcome, (std::vector<std::size_t>{0, 1, 2, 63, 64, 16384, 300000}));
}

TEST_P(OnLoopback, EmptyPayloadOnTheWire) {
    for (const bool secured : {false, true}) {
        const auto secret = ExchangeSecret::random();
        auto captured = std::make_shared<std::promise<std::vector<std::uint8_t>>>();
        auto bytes = captured->get_future();
        // Sealing adds a 16-byte tag, so an empty payload takes 1 + 16 = 17 bytes on the wire when
        // secured and just the header byte when not.
        FramedServer server(address(), capture_raw(secured ? 17 : 1, captured));
        run([](Endpoint remote, bool secured, const ExchangeSecret& secret) -> Task<bool> {
            auto stream = co_await FramedStream::connect(remote, std::nullopt, 2000);
            if (secured) {
                stream->set_keys(client_keys(secret));
            }
            const std::vector<std::uint8_t> nothing;
            auto sent = co_await stream->send_bytes(nothing);
            EXPECT_TRUE(sent);
            co_return true;
        }(server.endpoint(), secured, secret));
        // Blocks until the handler, which runs apart from this thread, has delivered its bytes.
        const auto wire = bytes.get();
        if (!secured) {
            EXPECT_EQ(wire, std::vector<std::uint8_t>{0x00});
            continue;
        }
        ASSERT_EQ(wire.size(), 17u);
        // The one-byte header carries the length above its two lowest bits: 16 * 4 = 64 = 0x40.
        EXPECT_EQ(wire[0], 0x40);
        // Frame 1 under the direction-1 key.
        auto key = secret.secret;
        auto key1 = derive_direction_key(key, 1, secret.transcript());
        // Numbering starts at 1, not 0: the counter is stepped before a frame is sealed.
        const auto nonce = frame_nonce(1);
        // Nothing sealed is the tag alone, so there is no plaintext to write and the output may be
        // null; a result of 0 means the tag verified.
        EXPECT_EQ(crypto_secretbox_open_easy(nullptr, wire.data() + 1, 16, nonce.data(), key1->data()), 0);
    }
}

TEST_P(OnLoopback, ShortFramesPassASecuredStreamUnopenedAndAFailedOpenDropsOnlyItsFrame) {
    const auto secret = ExchangeSecret::random();
    auto keys = server_keys(secret);
    std::vector<std::uint8_t> wire = {0x00, 0x04, 0x41};  // an empty frame, then the one byte "A"
    auto bad = *keys.seal(text_bytes("bad"));
    // One flipped bit is enough to make the authentication fail, while the frame's length and
    // header stay valid.
    bad.back() ^= 1;
    const auto bad_frame = framed(bad);
    // Sealed second and therefore numbered 2; the seal calls must keep the order in which the
    // frames go on the wire.
    const auto good = framed(*keys.seal(text_bytes("good")));
    wire.insert(wire.end(), bad_frame.begin(), bad_frame.end());
    wire.insert(wire.end(), good.begin(), good.end());
    FramedServer server(address(), write_raw(wire));
    auto texts = run([](Endpoint remote, const ExchangeSecret& secret) -> Task<std::vector<std::string>> {
        auto stream = co_await FramedStream::connect(remote, std::nullopt, 2000);
        stream->set_keys(client_keys(secret));
        std::vector<std::string> out;
        for (int i = 0; i < 4; ++i) {
            auto frame = co_await stream->next();
            if (!frame) {
                out.push_back("<end>");
            } else if (!*frame) {
                out.push_back("error: " + frame->error().text());
            } else {
                out.push_back(std::string((*frame)->as_string_view()));
            }
        }
        // The two short frames were not counted, but the one that failed to open was. Had the
        // failure left the counter alone, the receiver would try number 1 on "good" and fail
        // again.
        EXPECT_EQ(stream->keys()->receive_counter(), 2u);
        co_return out;
    }(server.endpoint(), secret));
    EXPECT_EQ(texts, (std::vector<std::string>{"", "A", "error: decryption error", "good"}));
}

TEST_P(OnLoopback, HalfAFrameThenCloseIsAnErrorThenTheEnd) {
    FramedServer server(address(), fixture::echo_handler(std::nullopt));
    auto texts = run([](Endpoint remote) -> Task<std::vector<std::string>> {
        auto stream = co_await FramedStream::connect(remote, std::nullopt, 2000);
        const auto request = text_bytes(fixture::kCloseMidFrame);
        co_await stream->send_bytes(request);
        std::vector<std::string> out;
        // One read more than needed to see the end: the error is reported once, and after it the
        // stream keeps answering with the end.
        for (int i = 0; i < 3; ++i) {
            auto frame = co_await stream->next();
            out.push_back(!frame ? "<end>" : !*frame ? frame->error().text() : "frame");
        }
        co_return out;
    }(server.endpoint()));
    EXPECT_EQ(texts, (std::vector<std::string>{"bytes remaining on stream", "<end>", "<end>"}));
}

TEST_P(OnLoopback, RefusedTimedOutAndZeroTimeOutConnectsFailAlike) {
    const Endpoint refusing = refusing_endpoint();
    const Endpoint silent = silent_endpoint();
    FramedServer server(address(), fixture::echo_handler(std::nullopt));
    // Must exist before the connects, since the cause of each failure is looked up in the log and
    // not in the returned error.
    zun_common::log::Capture log;
    struct Case {
        Endpoint remote;
        std::uint64_t timeout_ms;
    };
    // The silent listener costs a real 150 ms; nothing else waits.
    const Case cases[] = {{refusing, 2000}, {silent, 150}, {server.endpoint(), 0}};
    for (const auto& c : cases) {
        auto text = run([](Endpoint remote, std::uint64_t timeout_ms) -> Task<std::string> {
            auto stream = co_await FramedStream::connect(remote, std::nullopt, timeout_ms);
            co_return stream ? std::string("connected") : stream.error().text();
        }(c.remote, c.timeout_ms));
        // Callers get the same text whether the connect was refused or ran out of time; only the
        // endpoint varies.
        EXPECT_EQ(text, "Failed to connect to " + endpoint_text(c.remote));
    }
    // IPv6 addresses are bracketed to keep their colons apart from the one before the port.
    EXPECT_EQ(endpoint_text(refusing).front() == '[', v6());
    EXPECT_TRUE(log.contains("deadline has elapsed"));
    EXPECT_TRUE(log.contains("Connection refused"));
}

TEST_P(OnLoopback, ResolvedAddressesAreTriedInOrder) {
    const Endpoint refusing = refusing_endpoint();
    FramedServer server(address(), fixture::echo_handler(std::nullopt));
    auto connected = run([](Endpoint refusing, Endpoint remote) -> Task<std::string> {
        // The name is ignored and a fixed list returned. The captured endpoints are coroutine
        // parameters, so they live as long as the connect that uses them.
        Resolver two = [&](const std::string&) -> std::expected<std::vector<Endpoint>, IoError> {
            return std::vector<Endpoint>{refusing, remote};
        };
        // The first address refuses, so a connected stream can only mean that the second was tried
        // after it.
        auto stream = co_await FramedStream::connect_target("fixture.test:1", std::nullopt, 2000, two);
        co_return stream ? "peer " + std::to_string(remote.port()) : stream.error().text();
    }(refusing, server.endpoint()));
    EXPECT_EQ(connected, "peer " + std::to_string(server.endpoint().port()));

    // The system resolver takes the text forms of both families.
    const std::string target = endpoint_text(server.endpoint());
    auto direct = run([](std::string target) -> Task<bool> {
        auto stream = co_await FramedStream::connect_target(target, std::nullopt, 2000);
        co_return stream.has_value();
    }(target));
    EXPECT_TRUE(direct) << target;
}

TEST(FramedStreamTarget, ResolverFailuresAndTimeLimits) {
    Resolver failing = [](const std::string&) -> std::expected<std::vector<Endpoint>, IoError> {
        return std::unexpected(IoError(IoErrorKind::Other, "no such host"));
    };
    auto released = std::make_shared<std::promise<void>>();
    // A shared future, because a Resolver must be copyable and a plain future is not.
    auto gate = released->get_future().share();
    Resolver hanging = [gate](const std::string&) -> std::expected<std::vector<Endpoint>, IoError> {
        gate.wait();
        return std::vector<Endpoint>{};
    };
    Resolver none = [](const std::string&) { return std::expected<std::vector<Endpoint>, IoError>(std::vector<Endpoint>{}); };
    // A resolver's own error text reaches the caller unchanged, whereas a look-up that runs out of
    // time and one that finds no address both end in the general connect failure naming the
    // target.
    struct Case {
        std::string target;
        Resolver resolver;
        std::uint64_t timeout_ms;
        std::string expected;
    };
    // The hanging look-up is cut off after a real 100 ms.
    const Case cases[] = {
        {"nowhere.test:80", failing, 1000, "no such host"},
        {"slow.test:80", hanging, 100, "Failed to connect to slow.test:80"},
        {"empty.test:80", none, 1000, "Failed to connect to empty.test:80"},
        {"no-port.test", system_resolver(), 1000, "invalid target address: no-port.test"},
    };
    for (const auto& c : cases) {
        auto text = run([](const Case& c, std::shared_ptr<std::promise<void>> released) -> Task<std::string> {
            auto stream = co_await FramedStream::connect_target(c.target, std::nullopt, c.timeout_ms, c.resolver);
            // The time limit doubles as the mark of the hanging case. It must stay unique in the
            // table: a second case with 100 would fulfil the promise twice, which throws, and a
            // changed limit would leave the look-up waiting at its gate.
            if (c.timeout_ms == 100) {
                released->set_value();  // the abandoned look-up may end now
            }
            co_return stream ? std::string("connected") : stream.error().text();
        }(c, released));
        EXPECT_EQ(text, c.expected);
    }
}

TEST(FramedStreamSend, ASendTimeOutBoundsASendThatCannotFinish) {
    // A server that never reads: the kernel buffers fill and the send waits.
    auto accepted = std::make_shared<std::promise<void>>();
    FramedServer server(asio::ip::make_address("127.0.0.1"), [accepted](Socket socket) {
        return [](Socket socket, std::shared_ptr<std::promise<void>> accepted) -> Task<void> {
            accepted->set_value();
            // The socket is a parameter of this coroutine and stays open, unread, while the timer
            // runs; closing it would turn the expected time-out into a connection error.
            asio::steady_timer hold(socket.get_executor(), std::chrono::seconds(30));
            co_await hold.async_wait(kUseTuple);
        }(std::move(socket), accepted);
    });
    auto text = run([](Endpoint remote) -> Task<std::string> {
        auto stream = co_await FramedStream::connect(remote, std::nullopt, 2000);
        stream->set_send_timeout(100);
        // 64 << 20 is 67108864 bytes, far more than the loopback socket buffers are expected to
        // absorb.
        const std::vector<std::uint8_t> big(64 << 20);
        auto sent = co_await stream->send_bytes(big);
        co_return sent ? std::string("sent") : sent.error().text();
    }(server.endpoint()));
    EXPECT_EQ(text, "send timed out after 100 ms");
}

TEST(FramedStreamSend, OverflowIsRefusedBeforeSealing) {
    FramedServer server(asio::ip::make_address("127.0.0.1"), fixture::echo_handler(std::nullopt));
    const auto secret = ExchangeSecret::random();
    run([](Endpoint remote, const ExchangeSecret& secret) -> Task<bool> {
        auto stream = co_await FramedStream::connect(remote, std::nullopt, 2000);
        stream->set_keys(client_keys(secret));
        // Only the length is looked at: a frame this long is refused before any byte is read.
        std::uint8_t byte = 0;
        // With the 16 bytes of the tag the frame would come to kMaxFramePayload + 1, the smallest
        // length that is too long. The span claims far more than the one byte behind it, so a send
        // that touched the data first would read out of bounds.
        const std::span<const std::uint8_t> too_long(&byte, zun_common::bytes_codec::BytesCodec::kMaxFramePayload - 15);
        auto sent = co_await stream->send_bytes(too_long);
        EXPECT_FALSE(sent);
        EXPECT_EQ(sent.error().text(), "Overflow");
        // A refused frame uses up no number, so the peer's receive counter still matches the next
        // frame sent.
        EXPECT_EQ(stream->keys()->send_counter(), 0u);
        co_return true;
    }(server.endpoint(), secret));
}

// A transport that delivers scripted chunks, one per read, then the end;
// it counts its reads in `reads` when given.
class ScriptedTransport final : public AsyncByteStream {
public:
    // The counter is borrowed, not owned, and must outlive the transport.
    explicit ScriptedTransport(std::deque<std::vector<std::uint8_t>> chunks, std::size_t* reads = nullptr)
        : chunks_(std::move(chunks)), reads_(reads) {}
    Task<std::expected<std::size_t, IoError>> read_some(std::span<std::uint8_t> into) override {
        // Every call counts, including the one that only reports the end.
        if (reads_ != nullptr) ++*reads_;
        // Zero bytes read means the end of the stream, so a script must not contain an empty
        // chunk: it would look like the end too.
        if (chunks_.empty()) {
            co_return std::size_t{0};
        }
        auto& chunk = chunks_.front();
        // A chunk larger than the caller's buffer is handed out in parts, its rest staying at the
        // front: 20000 bytes read into 8192 at a time take three calls, of 8192, 8192 and 3616
        // bytes.
        const std::size_t n = std::min(chunk.size(), into.size());
        std::copy_n(chunk.begin(), n, into.begin());
        chunk.erase(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
        if (chunk.empty()) {
            chunks_.pop_front();
        }
        co_return n;
    }
    Task<std::expected<std::size_t, IoError>> write_some(std::span<const std::uint8_t> from) override {
        // Claims to have written everything and drops it; the tests on this transport only read.
        co_return from.size();
    }
    Task<std::expected<void, IoError>> flush() override { co_return std::expected<void, IoError>(); }

private:
    std::deque<std::vector<std::uint8_t>> chunks_;
    std::size_t* reads_;
};

TEST(FramedStreamRead, SecuredFramesSplitAtEveryBytePosition) {
    const auto secret = ExchangeSecret::random();
    std::vector<std::uint8_t> wire;
    {
        auto keys = server_keys(secret);
        // The empty text is sealed as well, so it travels as a tag and has to open to an empty
        // frame.
        for (std::string_view text : {"first", "", "a longer third frame of text"}) {
            const auto frame = framed(*keys.seal(text_bytes(text)));
            wire.insert(wire.end(), frame.begin(), frame.end());
        }
    }
    // Runs from 1 to size - 1 so that neither chunk is empty. The cut thus falls between header
    // and body, inside a body and between two frames.
    for (std::size_t split = 1; split < wire.size(); ++split) {
        std::deque<std::vector<std::uint8_t>> chunks = {{wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(split)},
                                                        {wire.begin() + static_cast<std::ptrdiff_t>(split), wire.end()}};
        FramedStream stream(std::make_unique<ScriptedTransport>(chunks), Endpoint());
        // Fresh keys for each split, because the receive counter has to start over along with the
        // wire.
        stream.set_keys(client_keys(secret));
        auto texts = run([](FramedStream& stream) -> Task<std::vector<std::string>> {
            std::vector<std::string> out;
            for (;;) {
                auto frame = co_await stream.next();
                if (!frame) {
                    co_return out;
                }
                out.push_back(*frame ? std::string((*frame)->as_string_view()) : "error: " + frame->error().text());
            }
        }(stream));
        EXPECT_EQ(texts, (std::vector<std::string>{"first", "", "a longer third frame of text"})) << "split " << split;
    }
}

// Frames larger than the read buffer, read one after another: a frame the
// caller still holds keeps its bytes while the buffer goes on (and starts
// again at its front once the frames it handed out are gone).
TEST(FramedStreamRead, LargeFramesKeptOrDroppedReadTheSame) {
    const std::vector<std::size_t> sizes = {70000, 5, 20000, 65536, 1, 131072, 70000};
    std::vector<std::uint8_t> wire;
    for (std::size_t size : sizes) {
        const auto frame = framed(pattern(size));
        wire.insert(wire.end(), frame.begin(), frame.end());
    }
    // With 1000-byte chunks a 70000-byte frame needs more than 70 reads; with the whole wire as
    // one chunk, the size of each read is up to the stream alone.
    for (std::size_t chunk : {std::size_t{1000}, std::size_t{8192}, std::size_t{65539}, wire.size()}) {
        for (bool keep : {false, true}) {
            std::deque<std::vector<std::uint8_t>> chunks;
            for (std::size_t at = 0; at < wire.size(); at += chunk) {
                const auto end = wire.begin() + static_cast<std::ptrdiff_t>(std::min(wire.size(), at + chunk));
                chunks.emplace_back(wire.begin() + static_cast<std::ptrdiff_t>(at), end);
            }
            FramedStream stream(std::make_unique<ScriptedTransport>(chunks), Endpoint());
            std::vector<BytesMut> kept;
            std::size_t read = 0;
            run([](FramedStream& stream, const std::vector<std::size_t>& sizes, std::size_t& read, std::size_t chunk,
                   bool keep, std::vector<BytesMut>& kept) -> Task<bool> {
                for (;;) {
                    auto frame = co_await stream.next();
                    if (!frame) co_return true;
                    EXPECT_TRUE(*frame);
                    if (!*frame) co_return false;
                    const auto& bytes = **frame;
                    // Checked before the frame is moved away below, while read is still its index.
                    EXPECT_TRUE(std::ranges::equal(bytes.span(), pattern(sizes[read])))
                        << "frame " << read << ", chunks of " << chunk;
                    ++read;
                    if (keep) kept.push_back(std::move(**frame));
                }
            }(stream, sizes, read, chunk, keep, kept));
            EXPECT_EQ(read, sizes.size());
            // The second comparison comes after the last read, so it would catch a buffer reused
            // underneath a frame that was still held. With keep off, the list is empty.
            for (std::size_t i = 0; i < kept.size(); ++i) {
                EXPECT_TRUE(std::ranges::equal(kept[i].span(), pattern(sizes[i]))) << "kept frame " << i;
            }
        }
    }
}

// Frames larger than the first buffer, each arriving whole (one chunk a
// frame, as a socket gives frames sent one at a time): after the first, each
// is read in one read, whether the caller drops its frames or keeps them.
TEST(FramedStreamRead, AFrameAsLargeAsTheLastIsReadInOneRead) {
    for (std::size_t size : {std::size_t{20000}, std::size_t{70000}}) {
        for (bool keep : {false, true}) {
            std::deque<std::vector<std::uint8_t>> chunks;
            for (int i = 0; i < 4; ++i) {
                chunks.push_back(framed(pattern(size)));
            }
            std::size_t reads = 0;
            FramedStream stream(std::make_unique<ScriptedTransport>(chunks, &reads), Endpoint());
            std::vector<BytesMut> kept;
            std::vector<std::size_t> reads_per_frame;
            run([](FramedStream& stream, const std::size_t& reads, std::size_t size, bool keep,
                   std::vector<BytesMut>& kept, std::vector<std::size_t>& reads_per_frame) -> Task<bool> {
                for (;;) {
                    // The count is shared by reference with the transport, so the difference
                    // around next is what this one frame cost. The read that finds the end is
                    // never recorded.
                    const std::size_t before = reads;
                    auto frame = co_await stream.next();
                    if (!frame) co_return true;
                    EXPECT_TRUE(*frame && std::ranges::equal((*frame)->span(), pattern(size)));
                    if (!*frame) co_return false;
                    reads_per_frame.push_back(reads - before);
                    if (keep) kept.push_back(std::move(**frame));
                }
            }(stream, reads, size, keep, kept, reads_per_frame));
            ASSERT_EQ(reads_per_frame.size(), 4u) << size;
            // The first frame is left out, as it may take several reads while the buffer grows to
            // its size.
            for (std::size_t i = 1; i < reads_per_frame.size(); ++i) {
                EXPECT_EQ(reads_per_frame[i], 1u) << "frame " << i << " of " << size << (keep ? ", kept" : "");
            }
        }
    }
}

}  // namespace

namespace {

TEST(NewSocket, BindsWhereAskedWithReuseAndReportsTheSystemError) {
    asio::io_context context(1);
    for (const char* address : {"127.0.0.1", "::1"}) {
        // The context is never run: binding is synchronous and needs only the executor. Port 0
        // asks for any free port, which the check on the local port confirms was assigned.
        auto socket = new_socket(context.get_executor(), Endpoint(asio::ip::make_address(address), 0));
        ASSERT_TRUE(socket) << address;
        const auto local = socket->local_endpoint();
        EXPECT_EQ(local.address().to_string(), address);
        EXPECT_NE(local.port(), 0);
        int reuse = 0;
        socklen_t length = sizeof reuse;
        ::getsockopt(socket->native_handle(), SOL_SOCKET, SO_REUSEADDR, &reuse, &length);
        EXPECT_EQ(reuse, 1);
        // Asynchronous operations need a non-blocking descriptor, or one slow call would stall the
        // thread that runs the context.
        EXPECT_NE(::fcntl(socket->native_handle(), F_GETFL) & O_NONBLOCK, 0);
    }
    // An address this machine does not have (a documentation address).
    auto refused = new_socket(context.get_executor(), Endpoint(asio::ip::make_address("192.0.2.1"), 0));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), IoErrorKind::AddrNotAvailable);
}

TEST(FramedStreamConnect, FromAGivenLocalAddress) {
    FramedServer server(asio::ip::make_address("127.0.0.1"), fixture::echo_handler(std::nullopt));
    auto local = run([](Endpoint remote) -> Task<std::string> {
        // Only the address is fixed; port 0 leaves the choice of source port to the system.
        const Endpoint from(asio::ip::make_address("127.0.0.1"), 0);
        auto stream = co_await FramedStream::connect(remote, from, 2000);
        // On failure the error text takes the address's place, so the comparison shows why the
        // connect failed.
        co_return stream ? stream->local_addr().address().to_string() : stream.error().text();
    }(server.endpoint()));
    EXPECT_EQ(local, "127.0.0.1");
}

}  // namespace
