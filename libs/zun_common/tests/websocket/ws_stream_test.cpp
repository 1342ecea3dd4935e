/*
 * Connects a WsStream to a scripted route of a test server and compares each receive, turned into
 * text, with what the route should cause. `with_stream` registers the route, connects, and runs a
 * coroutine on the open stream. The cases cover the receive rules with and without keys, sealing
 * in both directions, and the two deadlines: a receive that waits too long ends quietly, while a
 * send that cannot finish gives an error.
 */
#include <gtest/gtest.h>

#include "support.h"

namespace {

using namespace ws_test;
using zun_common::bytes_codec::IoError;
using zun_common::runtime::Task;
using zun_common::tcp::NextFrame;
using zun_common::tcp::SessionKeys;
using zun_common::websocket::WsStream;
using Kind = Fixture::WsMessage::Kind;

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

SessionKeys test_keys() {
    zun_common::tcp::Key key{};
    key.fill(9);
    return SessionKeys::single(key);
}

Fixture::WsRoute scripted(std::vector<Fixture::WsMessage> first) {
    Fixture::WsRoute route;
    route.first = std::move(first);
    return route;
}

Fixture::WsRoute stalled() {
    Fixture::WsRoute route;
    route.stall = true;
    return route;
}

// What one step of a receive gave, as text.
std::string describe(const NextFrame& frame) {
    // Two layers: an empty outer value stands for a closed stream and also for a receive that
    // timed out, so "end" alone does not tell them apart. It must be tested first, since the error
    // and the frame lie inside it.
    if (!frame) return "end";
    if (!*frame) return "error: " + frame->error().text();
    return "frame: " + std::string((*frame)->span().begin(), (*frame)->span().end());
}

class WsStreamBehaviour : public WsSandbox {
protected:
    // Connects to a route of a plain fixture and runs `body` on the stream.
    template <typename Body>
    void with_stream(Fixture::WsRoute route, Body body, std::uint64_t timeout_ms = 3000) {
        server_.websocket("/ws/id", std::move(route));
        tcp_test::run([](std::string url, std::uint64_t timeout_ms, Body& body) -> Task<bool> {
            auto connect = zun_common::websocket::connect(url, timeout_ms);
            auto stream = co_await std::move(connect);
            EXPECT_TRUE(stream) << stream.error().text();
            // EXPECT_TRUE only records the failure, and a coroutine cannot use ASSERT_TRUE, which
            // leaves with a plain `return`. This line keeps `body` from running without a stream.
            if (!stream) co_return false;
            co_await body(*stream);
            co_return true;
        }(ws_url(server_), timeout_ms, body));
    }

    Fixture server_;
};

TEST_F(WsStreamBehaviour, MessagesByTheReceiveTable) {
    // One byte over 16 MiB, 16777217 in all.
    const std::string oversize((16u << 20) + 1, 'x');
    const struct {
        const char* name;
        std::vector<Fixture::WsMessage> first;
        bool keyed;
        std::vector<std::string> seen;
    } cases[] = {
        {"text before keys is a frame", {{Kind::Text, "hello"}}, false, {"frame: hello"}},
        {"text after keys is refused",
         {{Kind::Text, "hello"}},
         true,
         {"error: WebSocket text frame received after encryption was enabled"}},
        {"short binary messages pass keyed, unchanged",
         {{Kind::Binary, ""}, {Kind::Binary, "x"}},
         true,
         {"frame: ", "frame: x"}},
        {"a binary message that does not open", {{Kind::Binary, "not sealed at all"}}, true,
         {"error: decryption error"}},
        {"pings are answered and skipped", {{Kind::Ping, "p"}, {Kind::Binary, "after"}}, false, {"frame: after"}},
        {"a close ends the stream", {{Kind::Close, ""}}, false, {"end", "end"}},
        {"an oversize message is refused",
         {{Kind::Binary, oversize}},
         false,
         {"error: WebSocket protocol error: The WebSocket message exceeded the locally configured limit"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        with_stream(scripted(c.first), [&c](WsStream& stream) {
            // The closure of this inner lambda is gone once the outer one returns its task, so
            // `stream` and `c` go in as parameters, which the coroutine frame keeps. Captures
            // would dangle when the coroutine resumes.
            return [](WsStream& stream, const auto& c) -> Task<void> {
                if (c.keyed) stream.set_keys(test_keys());
                // Each expected text costs one receive. The close case lists "end" twice to check
                // that a receive after the end gives the end again.
                for (const auto& expected : c.seen) {
                    auto frame = co_await stream.next_timeout(3000);
                    EXPECT_EQ(describe(frame), expected);
                }
            }(stream, c);
        });
    }
}

TEST_F(WsStreamBehaviour, KeysInstalledBetweenTwoTextMessages) {
    with_stream(scripted({{Kind::Text, "first"}, {Kind::Text, "second"}}), [](WsStream& stream) -> Task<void> {
        EXPECT_EQ(describe(co_await stream.next_timeout(3000)), "frame: first");
        // Changes the rule between two receives on one connection: the second text is judged by
        // the keys present when it is read, though the route scripted it before they were set.
        stream.set_keys(test_keys());
        EXPECT_EQ(describe(co_await stream.next_timeout(3000)),
                  "error: WebSocket text frame received after encryption was enabled");
    });
}

TEST_F(WsStreamBehaviour, SealedBothWaysAndAReceiveThatTimedOutLosesNothing) {
    std::vector<std::string> on_the_wire;
    std::mutex mutex;
    Fixture::WsRoute route;
    route.answer = [&](const std::string& received) -> std::optional<std::string> {
        std::lock_guard lock(mutex);
        on_the_wire.push_back(received);
        return received;  // the same key both ways opens what it sealed
    };
    with_stream(std::move(route), [](WsStream& stream) -> Task<void> {
        stream.set_keys(test_keys());
        EXPECT_EQ(describe(co_await stream.next_timeout(50)), "end");  // nothing yet
        for (const std::string payload : {"first secret", "second secret"}) {
            auto sent = co_await stream.send_bytes(bytes_of(payload));
            EXPECT_TRUE(sent) << sent.error().text();
            EXPECT_EQ(describe(co_await stream.next_timeout(3000)), "frame: " + payload);
        }
    });
    std::lock_guard lock(mutex);
    ASSERT_EQ(on_the_wire.size(), 2u);
    // 12 characters of text plus 16 make 28 bytes.
    EXPECT_EQ(on_the_wire[0].size(), std::string("first secret").size() + 16);  // tag, then ciphertext
    EXPECT_EQ(on_the_wire[0].find("secret"), std::string::npos);
}

TEST_F(WsStreamBehaviour, ASendThatCannotFinishTimesOut) {
    // Large enough that the send has to wait for the stalled peer; a small message could fit into
    // socket buffers and succeed at once.
    const std::string large(64u << 20, 'y');
    with_stream(
        stalled(),
        [&large](WsStream& stream) {
            return [](WsStream& stream, const std::string& large) -> Task<void> {
                // The timeout given to `connect` is also the stream's send timeout, here the 300
                // passed at the end of the `with_stream` call.
                EXPECT_EQ(stream.send_timeout(), 300u);
                auto sent = co_await stream.send_bytes(bytes_of(large));
                EXPECT_FALSE(sent);
                if (!sent) {
                    EXPECT_EQ(sent.error().text(), "deadline has elapsed");
                }
            }(stream, large);
        },
        300);
}

}  // namespace
