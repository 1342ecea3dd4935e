// Two peers in one process on the real stack, the test carrying the answer
// and the candidates between them.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <numeric>
#include <thread>

#include "config/settings.h"
#include "log/log.h"
#include "config_sandbox.h"
#include "socket_client/socket_client.h"
#include "stream/stream.h"
#include "turn_server.h"
#include "webrtc/endpoint.h"
#include "webrtc/ice_servers.h"
#include "webrtc/session.h"
#include "webrtc/webrtc_stream.h"

namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using zun_common::runtime::Task;
using zun_common::stream::Stream;
using zun_common::webrtc::WebRtcStream;

// Set before GStreamer starts: every run shares one plug-in registry.
const bool registry_set = [] {
    ::setenv("GST_REGISTRY", KESTROVA_GST_REGISTRY, 1);
    return true;
}();

template <typename T>
T run(Task<T> task) {
    asio::io_context context(1);
    std::optional<T> result;
    std::exception_ptr failure;
    asio::co_spawn(context, zun_common::runtime::detail::as_optional(std::move(task)),
                   [&](std::exception_ptr error, std::optional<T> value) {
                       failure = error;
                       result = std::move(value);
                   });
    // A stuck connection fails the test instead of hanging the run.
    context.run_for(std::chrono::seconds(60));
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (!result) {
        throw std::runtime_error("the WebRTC exchange did not finish within 60 s");
    }
    return std::move(*result);
}

WebRtcStream& webrtc_of(Stream& stream) { return std::get<WebRtcStream>(stream.transport()); }

// Candidates of `from` go to `to` until `from` has gathered all.
Task<bool> carry_candidates(WebRtcStream from, WebRtcStream to, std::shared_ptr<std::vector<std::string>> seen) {
    while (auto candidate = co_await from.next_local_candidate()) {
        seen->push_back(*candidate);
        auto added = co_await to.add_remote_candidate(*candidate);
        if (!added) {
            ADD_FAILURE() << added.error().text();
            co_return false;
        }
    }
    co_return true;
}

// Plain set-ups go through connect_stream, relay-only ones (which it never
// asks for) straight to the set-up.
Task<std::expected<WebRtcStream, zun_common::bytes_codec::IoError>> set_up(bool relay_only, std::string endpoint) {
    if (relay_only) {
        // A named text: g++ 12 mishandles a temporary text built inside a co_await.
        std::string remote = endpoint == "webrtc://" ? std::string() : endpoint;
        co_return co_await zun_common::webrtc::setup_on_io_runtime(std::move(remote), 20'000, true);
    }
    auto stream = co_await zun_common::socket_client::connect_stream(endpoint, 20'000);
    if (!stream) {
        co_return std::unexpected(stream.error());
    }
    co_return std::get<WebRtcStream>(stream->transport());
}

struct Pair {
    Stream offer;
    Stream answer;
    std::shared_ptr<std::vector<std::string>> candidates = std::make_shared<std::vector<std::string>>();
};

// The offering side through connect_stream("webrtc://"), the answering side
// through connect_stream(offer endpoint); the answer goes back by hand.
// `tamper` may change the answer's endpoint before the offering side gets it.
Task<std::optional<Pair>> connect_pair(bool relay_only, std::function<std::string(std::string)> tamper = {}) {
    auto offer = co_await set_up(relay_only, "webrtc://");
    if (!offer) {
        ADD_FAILURE() << offer.error().text();
        co_return std::nullopt;
    }
    auto answer = co_await set_up(relay_only, offer->local_endpoint());
    if (!answer) {
        ADD_FAILURE() << answer.error().text();
        co_return std::nullopt;
    }
    auto endpoint = answer->local_endpoint();
    if (tamper) {
        endpoint = tamper(endpoint);
    }
    auto accepted = co_await offer->accept_answer(endpoint);
    if (!accepted) {
        ADD_FAILURE() << accepted.error().text();
        co_return std::nullopt;
    }
    Pair pair{Stream(*offer), Stream(*answer)};
    auto executor = co_await asio::this_coro::executor;
    asio::co_spawn(executor, carry_candidates(*offer, *answer, pair.candidates), [](std::exception_ptr, bool) {});
    asio::co_spawn(executor, carry_candidates(*answer, *offer, pair.candidates), [](std::exception_ptr, bool) {});
    co_return pair;
}

std::vector<std::uint8_t> pattern(std::size_t length, std::uint8_t seed) {
    std::vector<std::uint8_t> out(length);
    for (std::size_t i = 0; i < length; ++i) {
        out[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 13));
    }
    return out;
}

struct Frame {
    std::vector<std::uint8_t> bytes;
    auto write_to_bytes() const { return bytes; }
};

// Sends `count` frames of `size` bytes from one side while the other
// receives and checks them.
Task<bool> one_way(Stream& from, Stream& to, std::size_t count, std::size_t size, std::uint8_t seed) {
    auto send = [](Stream& from, std::size_t count, std::size_t size, std::uint8_t seed) -> Task<bool> {
        for (std::size_t i = 0; i < count; ++i) {
            auto sent = co_await webrtc_of(from).send_bytes(pattern(size, static_cast<std::uint8_t>(seed + i)));
            if (!sent) {
                ADD_FAILURE() << "send: " << sent.error().text();
                co_return false;
            }
        }
        co_return true;
    };
    auto receive = [](Stream& to, std::size_t count, std::size_t size, std::uint8_t seed) -> Task<bool> {
        for (std::size_t i = 0; i < count; ++i) {
            auto frame = co_await to.next();
            if (!frame || !*frame) {
                ADD_FAILURE() << "receive: " << (frame ? (*frame).error().text() : "end of stream");
                co_return false;
            }
            const auto want = pattern(size, static_cast<std::uint8_t>(seed + i));
            if (!std::ranges::equal((*frame)->span(), want)) {
                ADD_FAILURE() << "frame " << i << " differs";
                co_return false;
            }
        }
        co_return true;
    };
    auto [sent, received] = co_await (send(from, count, size, seed) && receive(to, count, size, seed));
    co_return sent && received;
}

class WebRtcLoopback : public config_test::ConfigSandbox {
protected:
    static void SetUpTestSuite() { turn_ = new webrtc_e2e::TurnServer(); }
    static void TearDownTestSuite() {
        delete turn_;
        turn_ = nullptr;
    }

    WebRtcLoopback() {
        // Host candidates on loopback only; the STUN server is the local one.
        zun_common::webrtc::testing::set_local_addresses(
            std::vector<asio::ip::address>{asio::ip::make_address("127.0.0.1")});
        zun_common::webrtc::testing::set_builtin_stun_servers(
            zun_common::webrtc::IceServer{{turn_->stun_url()}, {}, {}});
    }
    ~WebRtcLoopback() override {
        // No session outlives its test, so each test starts with an empty
        // cache.
        for (auto& stream : made_) {
            zun_common::webrtc::spawn_close(stream.session()->peer);
        }
        for (int i = 0; i < 400 && zun_common::webrtc::testing::cache_size() > 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(zun_common::webrtc::testing::cache_size(), 0u);
        zun_common::webrtc::testing::set_builtin_stun_servers(std::nullopt);
        if (HasFailure()) {
            for (const auto& record : capture_.records()) {
                if (record.target.starts_with("zun_common::webrtc")) {
                    std::cerr << zun_common::log::level_name(record.level) << " " << record.message << "\n";
                }
            }
        }
    }

    // Sessions closed when the test ends.
    void keep(Pair& pair) {
        made_.push_back(webrtc_of(pair.offer));
        made_.push_back(webrtc_of(pair.answer));
    }

    zun_common::log::Capture capture_;
    std::vector<WebRtcStream> made_;

    static webrtc_e2e::TurnServer* turn_;
};

webrtc_e2e::TurnServer* WebRtcLoopback::turn_ = nullptr;

TEST_F(WebRtcLoopback, CarriesTenMegabytesEachWayAndEndsTheOtherSideOnClose) {
    auto pair = run(connect_pair(false));
    ASSERT_TRUE(pair);
    keep(*pair);
    EXPECT_TRUE(webrtc_of(pair->offer).key().starts_with("sha-256 "));
    EXPECT_EQ(webrtc_of(pair->offer).key(), webrtc_of(pair->answer).key());

    // 10 MB each way, at once, in frames that take many fragments.
    constexpr std::size_t kFrame = 1'000'000;
    const bool carried = run([](Pair& pair) -> Task<bool> {
        auto [forth, back] = co_await (one_way(pair.offer, pair.answer, 10, kFrame, 1) &&
                                       one_way(pair.answer, pair.offer, 10, kFrame, 101));
        co_return forth && back;
    }(*pair));
    EXPECT_TRUE(carried);

    std::array<std::uint8_t, 32> key{};
    zun_common::tcp::KeyExchangeTranscript transcript{};
    transcript.used_version = 0;
    EXPECT_TRUE(pair->offer.set_key(key, true, transcript));
    EXPECT_TRUE(webrtc_of(pair->offer).key_set());

    // Closing one side ends the other's receive (the channel reset), and its
    // session with it: the next receive reports the closed connection.
    zun_common::webrtc::spawn_close(webrtc_of(pair->offer).session()->peer);
    auto next_of = [](Stream& stream) -> Task<zun_common::webrtc::NextFrame> { co_return co_await stream.next(); };
    auto ended = run(next_of(pair->answer));
    EXPECT_TRUE(!ended || !*ended);
    // Until the background close has run, the reset channel reads as ended.
    zun_common::webrtc::NextFrame after;
    for (int i = 0; i < 200 && !(after && !*after); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        after = run(next_of(pair->answer));
    }
    ASSERT_TRUE(after && !*after);
    EXPECT_TRUE(after->error().text().starts_with("WebRTC connection closed: ")) << after->error().text();
}

TEST_F(WebRtcLoopback, SecondSetUpWithTheSameOfferReturnsTheCachedSession) {
    auto offer = run(zun_common::webrtc::setup_on_io_runtime("", 10'000, false));
    ASSERT_TRUE(offer);
    auto first = run(zun_common::webrtc::setup_on_io_runtime(offer->local_endpoint(), 10'000, false));
    auto second = run(zun_common::webrtc::setup_on_io_runtime(offer->local_endpoint(), 10'000, false));
    ASSERT_TRUE(first && second);
    made_.insert(made_.end(), {*offer, *first});
    EXPECT_EQ(first->session(), second->session());
    EXPECT_EQ(first->local_endpoint(), second->local_endpoint());
}

TEST_F(WebRtcLoopback, TwoSimultaneousConnectionsCarryTheirOwnFrames) {
    // Both offers carry the process's one DTLS certificate; they are still
    // two sessions.
    auto first = run(connect_pair(false));
    ASSERT_TRUE(first);
    keep(*first);
    auto second = run(connect_pair(false));
    ASSERT_TRUE(second);
    keep(*second);
    EXPECT_NE(webrtc_of(first->offer).session(), webrtc_of(second->offer).session());
    EXPECT_NE(webrtc_of(first->answer).session(), webrtc_of(second->answer).session());
    EXPECT_NE(webrtc_of(first->offer).key(), webrtc_of(second->offer).key());
    const bool carried = run([](Pair& first, Pair& second) -> Task<bool> {
        auto [a, b] = co_await (one_way(first.offer, first.answer, 3, 200'000, 11) &&
                                one_way(second.answer, second.offer, 3, 200'000, 77));
        co_return a && b;
    }(*first, *second));
    EXPECT_TRUE(carried);
}

TEST_F(WebRtcLoopback, TamperedFingerprintFailsTheConnectionBeforeItOpens) {
    // The answer's fingerprint no longer names the answering side's certificate.
    auto tamper = [](std::string endpoint) {
        auto json = *zun_common::webrtc::parse_endpoint(endpoint);
        auto description = *zun_common::webrtc::read_session_description(json);
        const auto at = description.sdp.find("a=fingerprint:sha-256 ") + 22;
        description.sdp[at] = description.sdp[at] == 'A' ? 'B' : 'A';
        return *zun_common::webrtc::endpoint_from_description(description, false);
    };
    auto pair = run(connect_pair(false, tamper));
    ASSERT_TRUE(pair);
    keep(*pair);
    auto sent = run(webrtc_of(pair->offer).send_bytes(std::vector<std::uint8_t>{1, 2, 3}));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().text(), "WebRTC connection closed: failed");
}

TEST_F(WebRtcLoopback, RelayOnlyPeersConnectThroughTurn) {
    ASSERT_TRUE(turn_->running()) << turn_->output();
    zun_common::config::put_setting(zun_common::config::SettingsTable::override_settings, "ice-servers",
                                    turn_->turn_url());
    auto pair = run(connect_pair(true));
    ASSERT_TRUE(pair);
    keep(*pair);
    const bool carried = run(one_way(pair->offer, pair->answer, 3, 200'000, 7));
    EXPECT_TRUE(carried);
    // Both sides offered relay candidates only.
    ASSERT_FALSE(pair->candidates->empty());
    for (const auto& candidate : *pair->candidates) {
        EXPECT_NE(candidate.find(" typ relay"), std::string::npos) << candidate;
    }
}

}  // namespace
