#pragma once

// The narrow face of the WebRTC stack (ICE, DTLS, SCTP data channels, SDP):
// only what the set-up, the callbacks and the data-channel I/O call. Every
// callback the stack raises, and every completion of its operations, is run
// on the executor given to `create_peer_connection` (the "webrtc-io" run time).

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/address.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/runtime.h"
#include "webrtc/endpoint.h"
#include "webrtc/ice_servers.h"

namespace zun_common::webrtc::stack {

using runtime::Task;
template <typename T>
using Result = std::expected<T, std::string>;

enum class PeerConnectionState : std::uint8_t { New, Connecting, Connected, Disconnected, Failed, Closed };
// The usual names: "new", "connecting", "connected", "disconnected", "failed", "closed".
std::string_view state_name(PeerConnectionState state);

enum class IceTransportPolicy : std::uint8_t { All, Relay };

struct Configuration {
    std::vector<IceServer> ice_servers;
    IceTransportPolicy policy = IceTransportPolicy::All;
    // Local addresses the ICE agent may gather candidates on.
    std::function<bool(const boost::asio::ip::address&)> candidate_filter;
    // Binding requests per candidate pair; nothing keeps the stack's default.
    std::optional<std::uint32_t> max_binding_requests;
    bool detach_data_channels = true;
    bool congestion_control_off = true;
};

struct DataChannelOptions {
    bool ordered = true;
    std::optional<std::uint16_t> max_retransmits;
    std::optional<std::uint16_t> max_packet_lifetime;
};

// A local candidate: its SDP attribute value, without "candidate:".
struct LocalCandidate {
    std::string attribute;
};

// An open channel in raw message mode.
class DetachedChannel {
public:
    virtual ~DetachedChannel() = default;
    // One whole message into `window`: its length, 0 when the channel was
    // reset or closed or the message was empty, an error for a message
    // longer than the window. Waits without bound.
    virtual Task<Result<std::size_t>> read(std::span<std::uint8_t> window) = 0;
    // Sends one message made of `head` followed by `body`; returns once the
    // stack has accepted it.
    virtual Task<Result<void>> write(std::span<const std::uint8_t> head, std::span<const std::uint8_t> body) = 0;
};

class DataChannel {
public:
    virtual ~DataChannel() = default;
    virtual std::string label() const = 0;
    virtual DataChannelOptions options() const = 0;
    // Raised once when the channel opens (at once when it is open already).
    virtual void on_open(std::function<void()> callback) = 0;
    // Fails while the channel is not open.
    virtual Result<std::shared_ptr<DetachedChannel>> detach() = 0;
    virtual Task<Result<void>> close() = 0;
};

class PeerConnection {
public:
    virtual ~PeerConnection() = default;
    virtual Result<std::shared_ptr<DataChannel>> create_data_channel(const std::string& label,
                                                                     const DataChannelOptions& options) = 0;
    virtual Task<Result<SessionDescription>> create_offer() = 0;
    virtual Task<Result<SessionDescription>> create_answer() = 0;
    virtual Task<Result<void>> set_local_description(SessionDescription description) = 0;
    virtual Task<Result<void>> set_remote_description(SessionDescription description) = 0;
    // `candidate` is "candidate:" and the attribute value.
    virtual Task<Result<void>> add_ice_candidate(std::string candidate, std::uint32_t mline_index) = 0;
    virtual Task<Result<void>> close() = 0;

    // Nothing at the end of gathering.
    virtual void on_ice_candidate(std::function<void(std::optional<LocalCandidate>)> callback) = 0;
    virtual void on_data_channel(std::function<void(std::shared_ptr<DataChannel>)> callback) = 0;
    virtual void on_connection_state_change(std::function<void(PeerConnectionState)> callback) = 0;

    // The DER form of the peer's DTLS certificate, once the handshake is done.
    virtual Result<std::vector<std::uint8_t>> remote_certificate() = 0;
};

class Stack {
public:
    virtual ~Stack() = default;
    virtual Result<std::shared_ptr<PeerConnection>> create_peer_connection(
        const Configuration& configuration, boost::asio::any_io_executor callbacks) = 0;
};

// The stack on GStreamer's webrtcbin: checks that the elements exist
// (naming the package to install) and initialises GStreamer once.
Result<std::unique_ptr<Stack>> make_gst_stack();

}  // namespace zun_common::webrtc::stack
