#pragma once

// The shared cells of one WebRTC session (internal to the module).

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "webrtc/fragment.h"
#include "webrtc/stack.h"
#include "webrtc/wait.h"

namespace zun_common::webrtc {

inline constexpr const char* kLogTarget = "zun_common::webrtc";

struct ConnectionState {
    enum class Phase : std::uint8_t { Pending, Open, Closed };
    Phase phase = Phase::Pending;
    std::string reason;       // when closed: "failed" or "closed"
    bool publisher_gone = false;
};

struct Session {
    std::string key;
    std::string cache_name;
    std::shared_ptr<stack::PeerConnection> peer;
    std::uint64_t timeout_ms = 0;
    bool relay_only = false;
    bool answering = false;
    std::string local_endpoint;

    // Connection state, guarded by its condition.
    Condition state_condition;
    ConnectionState state;

    std::mutex channel_mutex;
    std::shared_ptr<stack::DataChannel> channel;  // bootstrap, accepted, or null while none accepted
    std::atomic<bool> channel_taken{false};
    std::mutex detached_mutex;
    std::shared_ptr<stack::DetachedChannel> detached;

    std::shared_ptr<Gate> send_gate = std::make_shared<Gate>();
    std::shared_ptr<Gate> receive_lock = std::make_shared<Gate>();
    Reassembler reassembler;    // under receive_lock
    std::vector<std::uint8_t> read_buffer;

    // Local candidates, guarded by their condition.
    Condition candidate_condition;
    std::deque<std::string> candidates;
    bool candidates_ended = false;

    // The fingerprint the peer's DTLS certificate must have.
    std::mutex remote_mutex;
    std::string remote_fingerprint;

    std::atomic<std::uint64_t> pending_handoffs{0};
    std::atomic<bool> delivered{false};
    std::atomic<bool> abandoned{false};
    std::atomic<bool> closed{false};
    std::atomic<bool> key_set{false};

    void publish_open();
    void publish_closed(std::string reason);
    bool terminal() const {
        return state_condition.read([&] { return state.phase == ConnectionState::Phase::Closed; });
    }
};

// The connection state's wait of the I/O: nothing once open, the closing
// error otherwise.
Task<std::expected<void, IoError>> wait_open(const std::shared_ptr<Session>& session);

// The peer's certificate against the remote description's fingerprint.
std::expected<void, std::string> check_remote_certificate(const std::vector<std::uint8_t>& der,
                                                          const std::string& fingerprint);

}  // namespace zun_common::webrtc
