#pragma once

// A protocol stream over one WebRTC data channel: its set-up (offer or
// answer, the local endpoint, the process-wide session cache), the stack's
// callbacks, the background closes and the fragmenting I/O behind a
// one-frame send gate. Frames are not sealed here: the channel's DTLS,
// bound to the fingerprints of both descriptions, protects them.

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "bytes_codec/bytes.h"
#include "bytes_codec/io_error.h"
#include "runtime/runtime.h"
#include "webrtc/stack.h"
#include "webrtc/wait.h"

namespace zun_common::webrtc {

using bytes_codec::BytesMut;
using bytes_codec::IoError;
using NextFrame = std::optional<std::expected<BytesMut, IoError>>;

struct Session;

// A cheap handle; every copy shares one session.
class WebRtcStream {
public:
    explicit WebRtcStream(std::shared_ptr<Session> session) : session_(std::move(session)) {}

    // The reassembled next frame, an error, or nothing at the end.
    Task<NextFrame> next();
    Task<std::expected<void, IoError>> send_bytes(std::span<const std::uint8_t> frame);

    // The session key: the DTLS fingerprint of the offer.
    const std::string& key() const;
    // The endpoint text this side hands to its peer.
    const std::string& local_endpoint() const;
    // The next local candidate text; nothing once gathering has ended.
    Task<std::optional<std::string>> next_local_candidate();

    // What the signalling path brings back: the offering side's answer, and
    // the peer's candidates (texts of the local-candidate form).
    Task<std::expected<void, IoError>> accept_answer(std::string endpoint);
    Task<std::expected<void, IoError>> add_remote_candidate(std::string candidate);

    // A data channel has no socket of its own: the unspecified IPv4 address,
    // port 0, for callers that ask every transport for its local address.
    boost::asio::ip::tcp::endpoint local_addr() const { return {}; }

    std::uint64_t timeout_ms() const;
    bool relay_only() const;
    // Set once the key exchange took place (frames stay unsealed).
    bool key_set() const;
    void mark_key_set();

    const std::shared_ptr<Session>& session() const { return session_; }

private:
    std::shared_ptr<Session> session_;
};

// One set-up's hold on a session: delivering it gives the caller its stream;
// dropping it undelivered may leave the session abandoned, and then closes it.
class Handoff {
public:
    explicit Handoff(std::shared_ptr<Session> session) : session_(std::move(session)) {}
    Handoff(Handoff&& other) noexcept : session_(std::move(other.session_)) {}
    Handoff& operator=(Handoff&& other) noexcept;
    Handoff(const Handoff&) = delete;
    Handoff& operator=(const Handoff&) = delete;
    ~Handoff();

    WebRtcStream deliver();
    const std::shared_ptr<Session>& session() const { return session_; }

private:
    void drop();
    std::shared_ptr<Session> session_;
};

// Builds a stream on the current (the "webrtc-io") run time. An empty
// endpoint makes the offering side; an offer endpoint the answering side.
Task<std::expected<Handoff, IoError>> new_stream(std::string endpoint, std::uint64_t timeout_ms, bool relay_only);

// The entry of the connection code: the set-up runs on the "webrtc-io" run
// time, the caller only waits for it.
Task<std::expected<WebRtcStream, IoError>> setup_on_io_runtime(std::string endpoint, std::uint64_t timeout_ms,
                                                               bool relay_only);

// Closes `peer` in the background.
void spawn_close(std::shared_ptr<stack::PeerConnection> peer);
// The same, giving `permit` back only once the close has ended.
void spawn_close_releasing(std::shared_ptr<stack::PeerConnection> peer, Gate::Permit permit);

namespace testing {
// Run by the abandoned-session close before it takes the cache lock.
void set_before_abandoned_check(std::function<void()> hook);
// A cache reuse under `name` ("offer:" or "answer:" and the key), as a set-up does it.
std::optional<Handoff> reuse_cached(const std::string& name, bool relay_only);
std::size_t cache_size();
bool cache_holds(const std::string& name);
std::uint64_t pending_handoffs(const WebRtcStream& stream);
bool abandoned(const WebRtcStream& stream);
bool closed_flag(const WebRtcStream& stream);
}  // namespace testing

}  // namespace zun_common::webrtc
