// The session rules against the fake stack: set-up and cache, callbacks,
// closes and the data-channel I/O with its gate and time limits.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <thread>

#include "config/settings.h"
#include "config_sandbox.h"
#include "fake_stack.h"
#include "log/log.h"
#include "stream/stream.h"
#include "webrtc/endpoint.h"
#include "webrtc/io_runtime.h"
#include "webrtc/session.h"
#include "webrtc/webrtc_stream.h"

namespace fake {
Stack& stack() {
    static Stack* instance = new Stack();
    return *instance;
}
}  // namespace fake

namespace {

using namespace zun_common::webrtc;
using zun_common::log::Level;
using PeerState = stack::PeerConnectionState;

const bool fake_installed = [] {
    zun_common::webrtc::testing::set_stack_factory(
        [] { return stack::Result<std::unique_ptr<stack::Stack>>(std::unique_ptr<stack::Stack>(&fake::stack())); });
    return true;
}();

template <typename T>
T run(Task<T> task) {
    boost::asio::io_context context(1);
    std::optional<T> result;
    std::exception_ptr failure;
    boost::asio::co_spawn(context, zun_common::runtime::detail::as_optional(std::move(task)),
                          [&](std::exception_ptr error, std::optional<T> value) {
                              failure = error;
                              result = std::move(value);
                          });
    context.run_for(std::chrono::seconds(20));
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (!result) {
        throw std::runtime_error("the task did not finish within 20 s");
    }
    return std::move(*result);
}

// Waits (briefly, for real) until `done` holds; background work runs on the
// "webrtc-io" threads.
template <typename F>
bool eventually(F done) {
    for (int i = 0; i < 400; ++i) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// A set-up on the "webrtc-io" run time whose hand-off the test holds.
Task<std::expected<Handoff, IoError>> handoff_on_runtime(std::string endpoint, bool relay_only) {
    auto task = zun_common::runtime::detail::as_optional(new_stream(std::move(endpoint), 0, relay_only));
    auto handed = co_await boost::asio::co_spawn(io_runtime()->executor(), std::move(task), boost::asio::use_awaitable);
    co_return std::move(*handed);
}

std::shared_ptr<fake::Peer> peer_of(const WebRtcStream& stream) {
    return std::static_pointer_cast<fake::Peer>(stream.session()->peer);
}

class WebRtcSession : public config_test::ConfigSandbox {
protected:
    WebRtcSession() {
        zun_common::webrtc::testing::set_builtin_stun_servers(IceServer{{"stun:127.0.0.1:9"}, {}, {}});
        fake::stack().sdp_padding = "pad" + std::to_string(counter_++);
    }
    ~WebRtcSession() override {
        zun_common::webrtc::testing::set_builtin_stun_servers(std::nullopt);
        zun_common::webrtc::testing::set_before_abandoned_check(nullptr);
        fake::stack().throw_on_create = false;
        fake::stack().shared_certificate.reset();
    }

    // An offering side, and an answering side built from its endpoint.
    WebRtcStream offer(std::uint64_t timeout_ms = 0, bool relay_only = false) {
        auto stream = run(setup_on_io_runtime("", timeout_ms, relay_only));
        EXPECT_TRUE(stream) << stream.error().text();
        return *stream;
    }
    WebRtcStream answer(const WebRtcStream& to, std::uint64_t timeout_ms = 0, bool relay_only = false) {
        auto stream = run(setup_on_io_runtime(to.local_endpoint(), timeout_ms, relay_only));
        EXPECT_TRUE(stream) << stream.error().text();
        return *stream;
    }
    // An offering side whose bootstrap channel is open.
    std::pair<WebRtcStream, std::shared_ptr<fake::Channel>> open_offer(std::uint64_t timeout_ms = 0) {
        auto stream = offer(timeout_ms);
        auto answering = answer(stream);
        EXPECT_TRUE(run(stream.accept_answer(answering.local_endpoint())));
        peer_of(stream)->certificate = peer_of(answering)->own_certificate;
        auto channel = peer_of(stream)->local_channel;
        channel->open();
        return {stream, channel};
    }

    zun_common::log::Capture capture_;
    static inline int counter_ = 0;
};

TEST_F(WebRtcSession, SetUpReadsTheOptionsAndBuildsTheOffer) {
    zun_common::config::put_setting(zun_common::config::SettingsTable::override_settings,
                                    "allow-webrtc-congestion-control", "y");
    zun_common::config::put_setting(zun_common::config::SettingsTable::override_settings, "ice-servers",
                                    "stun:127.0.0.1:3478");
    auto stream = offer(0, true);
    auto peer = peer_of(stream);
    EXPECT_TRUE(peer->configuration.congestion_control_off);  // only "Y" allows it
    EXPECT_TRUE(congestion_control_off());
    EXPECT_EQ(peer->configuration.ice_servers, (std::vector<IceServer>{{{"stun:127.0.0.1:3478"}, {}, {}}}));
    EXPECT_EQ(peer->configuration.policy, stack::IceTransportPolicy::Relay);
    EXPECT_FALSE(peer->configuration.max_binding_requests);
    ASSERT_TRUE(peer->local_channel);
    EXPECT_EQ(peer->local_channel->label(), "bootstrap");
    EXPECT_EQ(stream.key(), fake::fingerprint_of(peer->own_certificate) + " " + peer->ufrag);
    // The relay-only endpoint: no candidates, no "ice_policy".
    auto json = *parse_endpoint(stream.local_endpoint());
    EXPECT_TRUE(json.starts_with(R"({"sdp":"v=0\r\n)")) << json;
    EXPECT_EQ(json.find("a=candidate"), std::string::npos);

    auto answering = answer(stream);
    EXPECT_EQ(peer_of(answering)->configuration.max_binding_requests, std::optional<std::uint32_t>(74));
    EXPECT_EQ(peer_of(answering)->configuration.policy, stack::IceTransportPolicy::All);
    EXPECT_TRUE(zun_common::webrtc::testing::cache_holds("offer:" + stream.key()));
    EXPECT_TRUE(zun_common::webrtc::testing::cache_holds("answer:" + stream.key()));
}

TEST_F(WebRtcSession, SetUpErrors) {
    struct Row {
        std::string endpoint;
        std::string error;
    };
    const auto answer_endpoint = *endpoint_from_description(
        {"answer", "v=0\r\na=fingerprint:sha-256 AA\r\nm=application 9 x\r\n"}, false);
    for (const auto& row : std::vector<Row>{
             {"webrtc:/", "Invalid WebRTC endpoint format"},
             {"webrtc://e30=", "missing field `type`"},
             {*endpoint_from_description({"offer", "v=0\r\nm=audio 9 x\r\n"}, false),
              "SDP fingerprint attribute not found"},
             {answer_endpoint, "cannot apply a description of type answer"},
         }) {
        const auto built = fake::stack().created();
        auto stream = run(setup_on_io_runtime(row.endpoint, 0, false));
        ASSERT_FALSE(stream) << row.endpoint;
        EXPECT_NE(stream.error().text().find(row.error), std::string::npos) << stream.error().text();
        if (row.endpoint == answer_endpoint) {
            // A failed description step closes the new peer connection first.
            ASSERT_EQ(fake::stack().created(), built + 1);
            EXPECT_EQ(fake::stack().last()->closes.load(), 1);
        } else {
            EXPECT_EQ(fake::stack().created(), built);
        }
    }
    fake::stack().throw_on_create = true;
    auto failed = run(setup_on_io_runtime("", 0, false));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "WebRTC setup task failed: stack exploded");
}

TEST_F(WebRtcSession, UdpBudgetWarningAbove1024Bytes) {
    // Endpoint lengths step by 4; find paddings giving 1021 and 1025 bytes.
    // Fingerprints of the fake certificates all have the same length.
    const auto fingerprint = fake::fingerprint_of(fake::next_certificate());
    auto length_with = [&](const std::string& padding) {
        return endpoint_from_description({"offer", fake::description_sdp(fingerprint, fake::next_ufrag(), padding)},
                                          false)
            ->size();
    };
    for (const std::size_t want : {std::size_t{1021}, std::size_t{1025}}) {
        std::string padding;
        while (length_with(padding) < want) {
            padding.push_back('p');
        }
        ASSERT_EQ(length_with(padding), want);
        fake::stack().sdp_padding = padding;
        capture_.clear();
        auto stream = offer();
        ASSERT_EQ(stream.local_endpoint().size(), want);
        const auto warnings = capture_.messages(Level::warn);
        if (want > 1024) {
            EXPECT_EQ(warnings, std::vector<std::string>{"WebRTC endpoint is 1025 bytes, over the 1024 byte UDP "
                                                         "budget; a peer reached over UDP may never receive it"});
        } else {
            EXPECT_TRUE(warnings.empty());
        }
    }
}

TEST_F(WebRtcSession, CacheReuseAndDisplacement) {
    auto offering = offer();
    auto first = answer(offering);
    const auto built = fake::stack().created();
    capture_.clear();
    auto again = answer(offering);
    EXPECT_EQ(again.session(), first.session());
    EXPECT_EQ(fake::stack().created(), built);
    EXPECT_TRUE(capture_.contains("Start webrtc with cached peer"));

    capture_.clear();
    auto relayed = answer(offering, 0, true);
    EXPECT_NE(relayed.session(), first.session());
    EXPECT_EQ(fake::stack().created(), built + 1);
    EXPECT_TRUE(capture_.contains("Ignoring cached webrtc peer (relay_only false, wanted true)"));
    // The new session displaced the old one under the same name.
    auto third = answer(offering, 0, true);
    EXPECT_EQ(third.session(), relayed.session());
}

TEST_F(WebRtcSession, OffersSharingOneCertificateAreTwoSessions) {
    fake::stack().shared_certificate = fake::next_certificate();
    auto first = offer();
    auto second = offer();
    EXPECT_NE(first.session(), second.session());
    EXPECT_NE(first.key(), second.key());
    EXPECT_TRUE(zun_common::webrtc::testing::cache_holds("offer:" + first.key()));
    EXPECT_TRUE(zun_common::webrtc::testing::cache_holds("offer:" + second.key()));
    // Each answer belongs to its own offer; the same offer again is the cached one.
    auto to_first = answer(first);
    auto to_second = answer(second);
    EXPECT_NE(to_first.session(), to_second.session());
    EXPECT_EQ(answer(second).session(), to_second.session());
    // The DTLS check still compares against the fingerprint alone.
    peer_of(first)->certificate = peer_of(to_first)->own_certificate;
    EXPECT_TRUE(run(first.accept_answer(to_first.local_endpoint())));
    peer_of(first)->local_channel->open();
    EXPECT_TRUE(run(first.send_bytes(std::vector<std::uint8_t>{1})));
}

TEST_F(WebRtcSession, ClosedFlagFollowsTheStatesAndBlocksReuse) {
    auto offering = offer();
    auto answering = answer(offering);
    auto peer = peer_of(answering);
    for (auto state : {PeerState::Connecting, PeerState::Connected, PeerState::Disconnected, PeerState::Connected}) {
        peer->raise_state(state);
    }
    EXPECT_FALSE(zun_common::webrtc::testing::closed_flag(answering));
    peer->raise_state(PeerState::Disconnected);
    EXPECT_TRUE(zun_common::webrtc::testing::closed_flag(answering));
    const auto built = fake::stack().created();
    auto fresh = answer(offering);
    EXPECT_NE(fresh.session(), answering.session());
    EXPECT_EQ(fake::stack().created(), built + 1);
    EXPECT_TRUE(capture_.contains("WebRTC session peer connection state: disconnected"));
}

TEST_F(WebRtcSession, FailedStateEndsAPendingReceiveAndEmptiesTheCache) {
    auto offering = offer();
    auto answering = answer(offering);
    const auto name = "answer:" + answering.key();
    ASSERT_TRUE(zun_common::webrtc::testing::cache_holds(name));
    std::thread raise([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        peer_of(answering)->raise_state(PeerState::Failed);
    });
    auto frame = run(answering.next());
    raise.join();
    ASSERT_TRUE(frame && !*frame);
    EXPECT_EQ(frame->error().text(), "WebRTC connection closed: failed");
    EXPECT_FALSE(zun_common::webrtc::testing::cache_holds(name));
    EXPECT_TRUE(capture_.contains("WebRTC session closing due to failed"));
    EXPECT_TRUE(capture_.contains("WebRTC session removed key: " + name));
    // The candidate queue ended with the session.
    EXPECT_FALSE(run(answering.next_local_candidate()));
}

TEST_F(WebRtcSession, AcceptsOneOrderedReliableChannel) {
    auto offering = offer();
    auto answering = answer(offering);
    auto peer = peer_of(answering);
    stack::DataChannelOptions unordered;
    unordered.ordered = false;
    stack::DataChannelOptions no_retransmit;
    no_retransmit.max_retransmits = 0;
    auto rejected = peer->raise_channel("loose", unordered);
    auto limited = peer->raise_channel("limited", no_retransmit);
    auto good = peer->raise_channel("data", {});
    auto extra = peer->raise_channel("second", {});
    EXPECT_EQ(capture_.messages(Level::warn),
              (std::vector<std::string>{"Rejecting WebRTC data channel loose: not ordered and fully reliable",
                                        "Rejecting WebRTC data channel limited: not ordered and fully reliable",
                                        "Ignoring extra WebRTC data channel second"}));
    EXPECT_TRUE(capture_.contains("Remote data channel data ready"));
    for (const auto& closed : {rejected, limited, extra}) {
        closed->open();
        EXPECT_TRUE(eventually([&] { return closed->closes.load() == 1; })) << closed->label();
    }
    peer->certificate = peer_of(offering)->own_certificate;
    good->open();
    EXPECT_EQ(good->closes.load(), 0);
    good->detached->deliver({0, 'h', 'i'});
    auto frame = run(answering.next());
    ASSERT_TRUE(frame && *frame);
    EXPECT_EQ((*frame)->as_string_view(), "hi");
}

TEST_F(WebRtcSession, LocalCandidateTexts) {
    auto offering = offer();
    auto peer = peer_of(offering);
    peer->raise_candidate(stack::LocalCandidate{"1 1 UDP 2122260223 127.0.0.1 50000 typ host"});
    peer->raise_candidate(stack::LocalCandidate{"2 1 UDP 1 10.0.0.1 3478 typ relay raddr 1.2.3.4 rport 5"});
    peer->raise_candidate(std::nullopt);
    peer->raise_candidate(stack::LocalCandidate{"3 1 UDP 1 127.0.0.1 1 typ host"});  // after the end: ignored
    std::vector<std::string> texts;
    while (auto text = run(offering.next_local_candidate())) {
        texts.push_back(*text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{
                         R"({"candidate":"candidate:1 1 UDP 2122260223 127.0.0.1 50000 typ host","sdpMid":"","sdpMLineIndex":0,"usernameFragment":null})",
                         R"({"candidate":"candidate:2 1 UDP 1 10.0.0.1 3478 typ relay raddr 1.2.3.4 rport 5","sdpMid":"","sdpMLineIndex":0,"usernameFragment":null})",
                     }));
    // The peer's texts go to the stack as they are.
    ASSERT_TRUE(run(offering.add_remote_candidate(texts[0])));
    EXPECT_EQ(peer->remote_candidates,
              std::vector<std::string>{"candidate:1 1 UDP 2122260223 127.0.0.1 50000 typ host"});
}

TEST_F(WebRtcSession, OpenNeedsTheCertificateOfTheFingerprint) {
    auto offering = offer();
    auto answering = answer(offering);
    ASSERT_TRUE(run(offering.accept_answer(answering.local_endpoint())));
    auto peer = peer_of(offering);
    peer->certificate = {1, 2, 3};
    peer->local_channel->open();
    auto frame = run(offering.next());
    ASSERT_TRUE(frame && !*frame);
    EXPECT_EQ(frame->error().text(), "WebRTC connection closed: failed");
    EXPECT_TRUE(eventually([&] { return peer->closes.load() >= 1; }));
}

TEST_F(WebRtcSession, FramesOnTheWire) {
    auto [stream, channel] = open_offer();
    ASSERT_TRUE(run(stream.send_bytes(std::vector<std::uint8_t>(120'000, 9))));
    ASSERT_TRUE(run(stream.send_bytes(std::vector<std::uint8_t>())));
    auto& sent = channel->detached->sent;
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].size(), 60'001u);
    EXPECT_EQ(sent[0][0], FRAG_MORE);
    EXPECT_EQ(sent[1].size(), 60'001u);
    EXPECT_EQ(sent[1][0], FRAG_END);
    EXPECT_EQ(sent[2], std::vector<std::uint8_t>{FRAG_END});

    // Reading: 1|a 1|b 0| gives "ab", an empty frame comes through, then a
    // bad header is an error that closes the session.
    for (auto message : std::vector<std::vector<std::uint8_t>>{{1, 'a'}, {1, 'b'}, {0}, {0}, {2}}) {
        channel->detached->deliver(message);
    }
    auto ab = run(stream.next());
    ASSERT_TRUE(ab && *ab);
    EXPECT_EQ((*ab)->as_string_view(), "ab");
    auto empty = run(stream.next());
    ASSERT_TRUE(empty && *empty);
    EXPECT_TRUE((*empty)->empty());
    auto bad = run(stream.next());
    ASSERT_TRUE(bad && !*bad);
    EXPECT_EQ(bad->error().text(), "WebRTC fragment header 2 is neither FRAG_END nor FRAG_MORE");
    EXPECT_TRUE(eventually([&] { return peer_of(stream)->closes.load() == 1; }));
}

TEST_F(WebRtcSession, ReadErrorsAndTheEnd) {
    struct Row {
        std::vector<std::uint8_t> message;
        std::optional<std::string> error;  // nothing: the end of the stream
    };
    for (const auto& row : std::vector<Row>{
             {std::vector<std::uint8_t>(kReadWindow + 1, 0), "data channel read error: message too long"},
             {{1}, "WebRTC FRAG_MORE fragment carries no payload"},
             {{}, std::nullopt},
         }) {
        auto [stream, channel] = open_offer();
        channel->detached->deliver(row.message);
        auto frame = run(stream.next());
        ASSERT_TRUE(frame.has_value() == row.error.has_value());
        if (row.error) {
            ASSERT_FALSE(*frame);
            EXPECT_EQ(frame->error().text(), *row.error);
        } else {
            EXPECT_TRUE(capture_.contains("WebRTC data channel ended (reset or empty message)"));
        }
        EXPECT_TRUE(eventually([&] { return peer_of(stream)->closes.load() == 1; }));
    }
}

TEST_F(WebRtcSession, SendTimeLimits) {
    // Never opens: connect time-out.
    auto never = offer(100);
    auto unopened = run(never.send_bytes(std::vector<std::uint8_t>{1}));
    ASSERT_FALSE(unopened);
    EXPECT_EQ(unopened.error().text(), "WebRTC connect timeout");
    EXPECT_EQ(unopened.error().kind(), zun_common::bytes_codec::IoErrorKind::TimedOut);

    // A send the stack never accepts: send time-out; the gate stays taken
    // until the background close has finished.
    auto [stream, channel] = open_offer(100);
    auto peer = peer_of(stream);
    peer->hold_close.set(true);
    channel->detached->hold_writes.set(true);
    auto stuck = run(stream.send_bytes(std::vector<std::uint8_t>(10, 1)));
    ASSERT_FALSE(stuck);
    EXPECT_EQ(stuck.error().text(), "WebRTC send timeout");
    EXPECT_TRUE(eventually([&] { return peer->closes.load() == 1; }));
    auto gated = run(stream.send_bytes(std::vector<std::uint8_t>(10, 1)));
    ASSERT_FALSE(gated);
    EXPECT_EQ(gated.error().text(), "WebRTC send gate timeout");
    peer->hold_close.set(false);
    EXPECT_TRUE(eventually([&] { return stream.session()->send_gate->available() == 1; }));
    auto after = run(stream.send_bytes(std::vector<std::uint8_t>(10, 1)));
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().text(), "WebRTC connection closed: closed");
}

TEST_F(WebRtcSession, SendErrorsKeepOrCloseTheSession) {
    // Failing before any fragment went out: the session stays, the gate is free.
    auto [stream, channel] = open_offer();
    channel->detached->fail_writes_after = 0;
    auto first = run(stream.send_bytes(std::vector<std::uint8_t>(10, 1)));
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().text(), "send failed");
    EXPECT_EQ(stream.session()->send_gate->available(), 1u);
    EXPECT_EQ(peer_of(stream)->closes.load(), 0);
    // Failing after one fragment: the half-sent frame closes the session.
    channel->detached->fail_writes_after = 1;
    auto second = run(stream.send_bytes(std::vector<std::uint8_t>(70'000, 1)));
    ASSERT_FALSE(second);
    EXPECT_TRUE(eventually([&] { return peer_of(stream)->closes.load() == 1; }));
}

TEST_F(WebRtcSession, AbandonedSetUpIsClosedUnlessHandedOutAgain) {
    auto offering = offer();
    // A result nobody takes: the session is closed as abandoned.
    {
        auto handed = run(handoff_on_runtime(offering.local_endpoint(), false));
        ASSERT_TRUE(handed);
    }
    auto abandoned_peer = fake::stack().last();
    EXPECT_TRUE(eventually([&] { return abandoned_peer->closes.load() == 1; }));

    // The race: the cache hands the session out again before the abandoned
    // close takes the cache lock, so it stays open.
    auto handed = run(handoff_on_runtime(offering.local_endpoint(), true));
    ASSERT_TRUE(handed);
    auto kept_peer = fake::stack().last();
    std::optional<Handoff> again;
    std::atomic<bool> checked{false};
    zun_common::webrtc::testing::set_before_abandoned_check([&] {
        again = zun_common::webrtc::testing::reuse_cached("answer:" + offering.key(), true);
        checked = true;
    });
    handed = std::unexpected(IoError(zun_common::bytes_codec::IoErrorKind::Other, "dropped"));
    ASSERT_TRUE(eventually([&] { return checked.load(); }));
    ASSERT_TRUE(again);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(kept_peer->closes.load(), 0);
    auto delivered = again->deliver();
    EXPECT_FALSE(zun_common::webrtc::testing::abandoned(delivered));
}

}  // namespace

namespace {

TEST_F(WebRtcSession, KeyExchangeOnlyMarksTheStream) {
    struct Row {
        std::uint32_t version;
        std::optional<std::string> error;
    };
    for (const auto& row : std::vector<Row>{{0, std::nullopt},
                                            {1, "key exchange version 1 does not apply to WebRTC"},
                                            {2, "unsupported key exchange version 2"}}) {
        zun_common::stream::Stream stream(offer());
        std::array<std::uint8_t, 32> key;
        key.fill(0xab);
        zun_common::tcp::KeyExchangeTranscript transcript{};
        transcript.used_version = row.version;
        auto set = stream.set_key(key, true, transcript);
        EXPECT_EQ(set.has_value(), !row.error) << row.version;
        if (row.error) {
            EXPECT_EQ(set.error().text(), *row.error);
        }
        EXPECT_EQ(std::get<WebRtcStream>(stream.transport()).key_set(), !row.error);
        EXPECT_EQ(key, (std::array<std::uint8_t, 32>{})) << "the key is wiped";
    }
}

}  // namespace
