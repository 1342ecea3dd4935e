#pragma once

// A WebRTC stack that connects nothing: it records what the session code
// asks of it, and the test raises the stack's callbacks (on the callback
// executor, waiting until they ran), feeds channel messages and holds or
// fails operations.

#include <boost/asio/post.hpp>

#include <openssl/evp.h>

#include <atomic>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "webrtc/stack.h"
#include "webrtc/wait.h"

namespace fake {

namespace asio = boost::asio;
using namespace zun_common::webrtc;
using namespace zun_common::webrtc::stack;

// Each fake peer has a certificate of its own, as real peers do.
inline std::vector<std::uint8_t> next_certificate() {
    static std::atomic<std::uint32_t> serial{0};
    const auto n = serial.fetch_add(1);
    return {0x30, 0x04, 0x02, 0x02, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
}
// Each fake peer draws its own ICE user fragment, all of one length.
inline std::string next_ufrag() {
    static std::atomic<std::uint32_t> serial{0};
    return fmt::format("uf{:06}", serial.fetch_add(1));
}
inline std::string fingerprint_of(const std::vector<std::uint8_t>& der) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(der.data(), der.size(), digest, &length, EVP_sha256(), nullptr);
    std::string out = "sha-256 ";
    for (unsigned int i = 0; i < length; ++i) {
        out += fmt::format("{}{:02X}", i ? ":" : "", digest[i]);
    }
    return out;
}
// The SDP of a fake description, without its candidate line.
inline std::string description_sdp(const std::string& fingerprint, const std::string& ufrag,
                                   const std::string& padding) {
    return "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\na=fingerprint:" + fingerprint +
           "\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=ice-ufrag:" + ufrag + "\r\na=x:" + padding +
           "\r\n";
}

// Runs `f` on `executor` and waits until it ran.
template <typename F>
void run_on(const asio::any_io_executor& executor, F f) {
    std::promise<void> done;
    asio::post(executor, [&] {
        f();
        done.set_value();
    });
    done.get_future().wait();
}

// A switch that holds an operation until opened.
struct Hold {
    Condition condition;
    bool held = false;
    void set(bool on) {
        condition.update([&] { held = on; });
    }
    Task<void> pass() {
        auto opened = [&] { return !held; };
        co_await condition.wait(opened);
    }
};

class Detached final : public DetachedChannel {
public:
    Task<Result<std::size_t>> read(std::span<std::uint8_t> window) override {
        std::optional<std::vector<std::uint8_t>> message;
        auto taken = [&] {
            if (!messages.empty()) {
                message = std::move(messages.front());
                messages.pop_front();
                return true;
            }
            return ended;
        };
        co_await inbox.wait(taken);
        if (!message) {
            co_return std::size_t{0};
        }
        if (message->size() > window.size()) {
            co_return std::unexpected(std::string("message too long"));
        }
        std::copy(message->begin(), message->end(), window.begin());
        co_return message->size();
    }
    Task<Result<void>> write(std::span<const std::uint8_t> head, std::span<const std::uint8_t> body) override {
        co_await hold_writes.pass();
        if (fail_writes_after && written_count() >= *fail_writes_after) {
            co_return std::unexpected(std::string("send failed"));
        }
        std::lock_guard lock(mutex);
        auto& message = sent.emplace_back(head.begin(), head.end());
        message.insert(message.end(), body.begin(), body.end());
        co_return Result<void>();
    }

    void deliver(std::vector<std::uint8_t> message) {
        inbox.update([&] { messages.push_back(std::move(message)); });
    }
    void end() {
        inbox.update([&] { ended = true; });
    }
    std::size_t written_count() {
        std::lock_guard lock(mutex);
        return sent.size();
    }

    Condition inbox;
    std::deque<std::vector<std::uint8_t>> messages;
    bool ended = false;
    Hold hold_writes;
    std::optional<std::size_t> fail_writes_after;
    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> sent;
};

class Channel final : public DataChannel {
public:
    Channel(std::string label, DataChannelOptions options, asio::any_io_executor executor)
        : label_(std::move(label)), options_(options), executor_(std::move(executor)) {}

    std::string label() const override { return label_; }
    DataChannelOptions options() const override { return options_; }
    void on_open(std::function<void()> callback) override {
        std::lock_guard lock(mutex_);
        on_open_ = std::move(callback);
    }
    Result<std::shared_ptr<DetachedChannel>> detach() override {
        if (!opened) {
            return std::unexpected(std::string("the data channel is not open"));
        }
        return detached;
    }
    Task<Result<void>> close() override {
        closes.fetch_add(1);
        detached->end();
        co_return Result<void>();
    }

    // The stack says the channel opened.
    void open() {
        opened = true;
        std::function<void()> callback;
        {
            std::lock_guard lock(mutex_);
            callback = on_open_;
        }
        if (callback) {
            run_on(executor_, callback);
        }
    }

    std::shared_ptr<Detached> detached = std::make_shared<Detached>();
    std::atomic<int> closes{0};
    std::atomic<bool> opened{false};

private:
    std::string label_;
    DataChannelOptions options_;
    asio::any_io_executor executor_;
    std::mutex mutex_;
    std::function<void()> on_open_;
};

class Peer final : public PeerConnection {
public:
    Peer(Configuration given, asio::any_io_executor executor, std::string sdp_padding)
        : configuration(std::move(given)), executor_(std::move(executor)), padding_(std::move(sdp_padding)) {}

    Result<std::shared_ptr<DataChannel>> create_data_channel(const std::string& label,
                                                             const DataChannelOptions& options) override {
        auto channel = std::make_shared<Channel>(label, options, executor_);
        local_channel = channel;
        return std::shared_ptr<DataChannel>(channel);
    }
    Task<Result<SessionDescription>> create_offer() override {
        offered = true;
        co_return description("offer");
    }
    Task<Result<SessionDescription>> create_answer() override { co_return description("answer"); }
    Task<Result<void>> set_local_description(SessionDescription) override { co_return Result<void>(); }
    Task<Result<void>> set_remote_description(SessionDescription description) override {
        if (description.type != (offered ? "answer" : "offer")) {
            co_return std::unexpected("cannot apply a description of type " + description.type);
        }
        remote_type = description.type;
        co_return Result<void>();
    }
    Task<Result<void>> add_ice_candidate(std::string candidate, std::uint32_t) override {
        std::lock_guard lock(mutex_);
        remote_candidates.push_back(std::move(candidate));
        co_return Result<void>();
    }
    Task<Result<void>> close() override {
        closes.fetch_add(1);
        co_await hold_close.pass();
        raise_state(PeerConnectionState::Closed, false);
        co_return Result<void>();
    }
    void on_ice_candidate(std::function<void(std::optional<LocalCandidate>)> callback) override {
        std::lock_guard lock(mutex_);
        on_candidate_ = std::move(callback);
    }
    void on_data_channel(std::function<void(std::shared_ptr<DataChannel>)> callback) override {
        std::lock_guard lock(mutex_);
        on_channel_ = std::move(callback);
    }
    void on_connection_state_change(std::function<void(PeerConnectionState)> callback) override {
        std::lock_guard lock(mutex_);
        on_state_ = std::move(callback);
    }
    // The certificate the peer at the far end presented (the test links them).
    Result<std::vector<std::uint8_t>> remote_certificate() override { return certificate; }

    // The stack's callbacks, raised by the test.
    void raise_state(PeerConnectionState state, bool wait = true) {
        std::function<void(PeerConnectionState)> callback;
        {
            std::lock_guard lock(mutex_);
            callback = on_state_;
        }
        if (!callback) {
            return;
        }
        if (wait) {
            run_on(executor_, [&] { callback(state); });
        } else {
            asio::post(executor_, [callback, state] { callback(state); });
        }
    }
    std::shared_ptr<Channel> raise_channel(std::string label, DataChannelOptions options) {
        auto channel = std::make_shared<Channel>(std::move(label), options, executor_);
        std::function<void(std::shared_ptr<DataChannel>)> callback;
        {
            std::lock_guard lock(mutex_);
            callback = on_channel_;
        }
        run_on(executor_, [&] { callback(channel); });
        return channel;
    }
    void raise_candidate(std::optional<LocalCandidate> candidate) {
        std::function<void(std::optional<LocalCandidate>)> callback;
        {
            std::lock_guard lock(mutex_);
            callback = on_candidate_;
        }
        run_on(executor_, [&] { callback(candidate); });
    }

    Configuration configuration;
    std::shared_ptr<Channel> local_channel;
    std::string remote_type;
    std::vector<std::string> remote_candidates;
    std::vector<std::uint8_t> own_certificate = next_certificate();
    std::string ufrag = next_ufrag();
    std::vector<std::uint8_t> certificate;
    std::atomic<bool> offered{false};
    std::atomic<int> closes{0};
    Hold hold_close;

private:
    SessionDescription description(const std::string& type) {
        return {type, description_sdp(fingerprint_of(own_certificate), ufrag, padding_) +
                          "a=candidate:1 1 UDP 1 127.0.0.1 9 typ host\r\n"};
    }

    asio::any_io_executor executor_;
    std::string padding_;
    std::mutex mutex_;
    std::function<void(std::optional<LocalCandidate>)> on_candidate_;
    std::function<void(std::shared_ptr<DataChannel>)> on_channel_;
    std::function<void(PeerConnectionState)> on_state_;
};

class Stack final : public stack::Stack {
public:
    Result<std::shared_ptr<PeerConnection>> create_peer_connection(const Configuration& configuration,
                                                                   asio::any_io_executor callbacks) override {
        std::lock_guard lock(mutex);
        if (throw_on_create) {
            throw std::runtime_error("stack exploded");
        }
        auto peer = std::make_shared<Peer>(configuration, std::move(callbacks), sdp_padding);
        if (shared_certificate) {
            // As a stack with one certificate per process does.
            peer->own_certificate = *shared_certificate;
        }
        peers.push_back(peer);
        return std::shared_ptr<PeerConnection>(peer);
    }

    std::shared_ptr<Peer> last() {
        std::lock_guard lock(mutex);
        return peers.empty() ? nullptr : peers.back();
    }
    std::size_t created() {
        std::lock_guard lock(mutex);
        return peers.size();
    }

    std::mutex mutex;
    std::vector<std::shared_ptr<Peer>> peers;
    std::string sdp_padding = "pad";
    bool throw_on_create = false;
    std::optional<std::vector<std::uint8_t>> shared_certificate;
};

// The process's fake stack, installed before the run time is first built.
Stack& stack();

}  // namespace fake
