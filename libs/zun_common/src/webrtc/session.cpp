#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <openssl/evp.h>

#include <cctype>
#include <map>

#include "config/options.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "log/log.h"
#include "webrtc/io_runtime.h"
#include "webrtc/session.h"
#include "webrtc/webrtc_stream.h"

namespace zun_common::webrtc {
namespace {

using bytes_codec::IoErrorKind;
using stack::PeerConnectionState;
using Phase = ConnectionState::Phase;

constexpr std::size_t kUdpBudget = 1024;

// The session cache. A plain mutex: it is never held across an await.
std::mutex cache_mutex;
std::map<std::string, std::shared_ptr<Session>>& cache() {
    static auto* map = new std::map<std::string, std::shared_ptr<Session>>();
    return *map;
}

std::mutex hook_mutex;
std::function<void()> before_abandoned_check;

IoError other(std::string text) { return IoError(IoErrorKind::Other, std::move(text)); }

bool reusable(const Session& session, bool relay_only) {
    return session.relay_only == relay_only && !session.abandoned.load(std::memory_order_acquire) &&
           !session.closed.load(std::memory_order_acquire) && !session.terminal();
}

const char* flag(bool value) { return value ? "true" : "false"; }

// Background tasks are coroutine functions with their state in by-value
// parameters, never capturing lambdas, whose captures would not outlive the
// lambda object.
void spawn_task(IoRuntime& runtime, Task<void> task) {
    boost::asio::co_spawn(runtime.executor(), std::move(task), [](std::exception_ptr error) {
        if (error) {
            runtime::panic_on_exception(error);
        }
    });
}

Task<void> abandoned_close_task(std::shared_ptr<Session> session);
Task<void> channel_close_task(std::shared_ptr<stack::DataChannel> channel, bool rejected);
Task<void> close_task(std::shared_ptr<stack::PeerConnection> peer, Gate::Permit permit);

void close_abandoned(std::shared_ptr<Session> session) {
    if (auto* runtime = io_runtime()) {
        spawn_task(*runtime, abandoned_close_task(std::move(session)));
    }
}

// Closes a session nobody received, unless the cache handed it out again
// before the lock was taken.
Task<void> abandoned_close_task(std::shared_ptr<Session> session) {
    {
        std::function<void()> hook;
        {
            std::lock_guard lock(hook_mutex);
            hook = before_abandoned_check;
        }
        if (hook) {
            hook();
        }
        std::lock_guard lock(cache_mutex);
        if (session->pending_handoffs.load() != 0 || session->delivered.load(std::memory_order_acquire)) {
            co_return;
        }
        session->abandoned.store(true, std::memory_order_release);
    }
    auto closed = co_await session->peer->close();
    if (!closed) {
        ZLOG_DEBUG(kLogTarget, "WebRTC close of an abandoned peer failed: {}", closed.error());
    }
}

std::optional<Handoff> lookup(const std::string& name, bool relay_only) {
    std::lock_guard lock(cache_mutex);
    auto found = cache().find(name);
    if (found == cache().end()) {
        return std::nullopt;
    }
    auto& cached = found->second;
    if (!reusable(*cached, relay_only)) {
        ZLOG_DEBUG(kLogTarget, "Ignoring cached webrtc peer (relay_only {}, wanted {})", flag(cached->relay_only),
                   flag(relay_only));
        return std::nullopt;
    }
    cached->pending_handoffs.fetch_add(1);
    ZLOG_DEBUG(kLogTarget, "Start webrtc with cached peer");
    return Handoff(cached);
}

Handoff store(std::shared_ptr<Session> built) {
    std::shared_ptr<Session> kept;
    {
        std::lock_guard lock(cache_mutex);
        auto& slot = cache()[built->cache_name];
        if (slot && slot != built && reusable(*slot, built->relay_only)) {
            kept = slot;
            kept->pending_handoffs.fetch_add(1);
        } else {
            slot = built;
            built->pending_handoffs.fetch_add(1);
            return Handoff(built);
        }
    }
    spawn_close(built->peer);
    return Handoff(kept);
}

void remove_from_cache(const Session& session) {
    std::lock_guard lock(cache_mutex);
    for (auto it = cache().begin(); it != cache().end();) {
        if (it->second->peer == session.peer) {
            ZLOG_DEBUG(kLogTarget, "WebRTC session removed key: {}", it->first);
            it = cache().erase(it);
        } else {
            ++it;
        }
    }
}

std::string candidate_text(const stack::LocalCandidate& candidate) {
    std::string out;
    kestrova::json::Writer writer(out);
    writer.begin_object();
    writer.key("candidate");
    writer.string("candidate:" + candidate.attribute);
    writer.key("sdpMid");
    writer.string("");
    writer.key("sdpMLineIndex");
    writer.u64(0);
    writer.key("usernameFragment");
    writer.null();
    writer.end_object();
    return out;
}

void push_candidate(Session& session, std::optional<stack::LocalCandidate> candidate) {
    session.candidate_condition.update([&] {
        if (session.candidates_ended) {
            return;
        }
        if (!candidate) {
            session.candidates_ended = true;
            return;
        }
        session.candidates.push_back(candidate_text(*candidate));
    });
}

// Publishes open once the peer's certificate matches the fingerprint of its
// description: without that check nothing binds the channel to the peer
// whose endpoint was exchanged.
void open_verified(const std::shared_ptr<Session>& session) {
    std::string fingerprint;
    {
        std::lock_guard lock(session->remote_mutex);
        fingerprint = session->remote_fingerprint;
    }
    auto certificate = session->peer->remote_certificate();
    auto checked = certificate ? check_remote_certificate(*certificate, fingerprint)
                               : std::expected<void, std::string>(std::unexpected(certificate.error()));
    if (!checked) {
        ZLOG_WARN(kLogTarget, "WebRTC peer certificate rejected: {}", checked.error());
        session->publish_closed("failed");
        spawn_close(session->peer);
        return;
    }
    session->publish_open();
}

void close_channel_in_background(std::shared_ptr<stack::DataChannel> channel, bool rejected) {
    if (auto* runtime = io_runtime()) {
        spawn_task(*runtime, channel_close_task(std::move(channel), rejected));
    }
}

Task<void> channel_close_task(std::shared_ptr<stack::DataChannel> channel, bool rejected) {
    auto closed = co_await channel->close();
    if (!closed && rejected) {
        ZLOG_DEBUG(kLogTarget, "failed to close rejected data channel: {}", closed.error());
    }
}

// Closes `peer`; the permit, if any, goes back only afterwards.
Task<void> close_task(std::shared_ptr<stack::PeerConnection> peer, Gate::Permit permit) {
    auto closed = co_await peer->close();
    if (!closed) {
        ZLOG_DEBUG(kLogTarget, "WebRTC close failed: {}", closed.error());
    }
    permit.release();
}

void on_connection_state(const std::weak_ptr<Session>& weak, PeerConnectionState state) {
    const auto name = stack::state_name(state);
    ZLOG_DEBUG(kLogTarget, "WebRTC session peer connection state: {}", name);
    auto session = weak.lock();
    if (!session) {
        return;
    }
    if (state == PeerConnectionState::Disconnected) {
        session->closed.store(true, std::memory_order_release);
    } else if (state == PeerConnectionState::Connected) {
        session->closed.store(false, std::memory_order_release);
    }
    if (state != PeerConnectionState::Failed && state != PeerConnectionState::Closed) {
        return;
    }
    session->publish_closed(std::string(name));
    ZLOG_DEBUG(kLogTarget, "WebRTC session closing due to {}", name);
    std::shared_ptr<stack::DataChannel> channel;
    {
        std::lock_guard lock(session->channel_mutex);
        channel = session->channel;
    }
    if (channel) {
        close_channel_in_background(channel, false);
    }
    ZLOG_DEBUG(kLogTarget, "WebRTC session stream closed");
    session->peer->on_ice_candidate([](std::optional<stack::LocalCandidate>) {});
    push_candidate(*session, std::nullopt);
    remove_from_cache(*session);
}

void on_data_channel(const std::weak_ptr<Session>& weak, std::shared_ptr<stack::DataChannel> channel) {
    auto session = weak.lock();
    const auto label = channel->label();
    const auto options = channel->options();
    auto reject_on_open = [channel] {
        std::weak_ptr<stack::DataChannel> held = channel;
        channel->on_open([held] {
            if (auto open = held.lock()) {
                close_channel_in_background(open, true);
            }
        });
    };
    if (!options.ordered || options.max_retransmits || options.max_packet_lifetime) {
        ZLOG_WARN(kLogTarget, "Rejecting WebRTC data channel {}: not ordered and fully reliable", label);
        reject_on_open();
        return;
    }
    if (!session || session->channel_taken.exchange(true)) {
        ZLOG_WARN(kLogTarget, "Ignoring extra WebRTC data channel {}", label);
        reject_on_open();
        return;
    }
    ZLOG_DEBUG(kLogTarget, "Remote data channel {} ready", label);
    {
        std::lock_guard lock(session->channel_mutex);
        session->channel = channel;
    }
    channel->on_open([weak] {
        if (auto open = weak.lock()) {
            open_verified(open);
        }
    });
}

std::string digest_name(std::string_view algorithm) {
    std::string name;
    for (char c : algorithm) {
        if (c != '-') {
            name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
    }
    return name;
}

}  // namespace

std::string_view stack::state_name(PeerConnectionState state) {
    switch (state) {
    case PeerConnectionState::New: return "new";
    case PeerConnectionState::Connecting: return "connecting";
    case PeerConnectionState::Connected: return "connected";
    case PeerConnectionState::Disconnected: return "disconnected";
    case PeerConnectionState::Failed: return "failed";
    case PeerConnectionState::Closed: return "closed";
    }
    return "closed";
}

void Session::publish_open() {
    state_condition.update([&] {
        if (state.phase == Phase::Pending) {
            state.phase = Phase::Open;
        }
    });
}

void Session::publish_closed(std::string reason) {
    state_condition.update([&] {
        if (state.phase != Phase::Closed) {
            state.phase = Phase::Closed;
            state.reason = std::move(reason);
        }
    });
}

std::expected<void, std::string> check_remote_certificate(const std::vector<std::uint8_t>& der,
                                                          const std::string& fingerprint) {
    const auto space = fingerprint.find(' ');
    if (fingerprint.empty() || space == std::string::npos) {
        return std::unexpected(std::string("the remote description carries no usable fingerprint"));
    }
    const EVP_MD* md = EVP_get_digestbyname(digest_name(std::string_view(fingerprint).substr(0, space)).c_str());
    if (md == nullptr) {
        return std::unexpected("unknown fingerprint algorithm " + fingerprint.substr(0, space));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(der.data(), der.size(), digest, &length, md, nullptr) != 1) {
        return std::unexpected(std::string("the certificate digest failed"));
    }
    std::string expected;
    for (unsigned int i = 0; i < length; ++i) {
        if (i > 0) {
            expected.push_back(':');
        }
        expected += fmt::format("{:02X}", digest[i]);
    }
    std::string given = fingerprint.substr(space + 1);
    for (char& c : given) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (given != expected) {
        return std::unexpected(std::string("the certificate does not match the fingerprint of the description"));
    }
    return {};
}

Task<std::expected<void, IoError>> wait_open(const std::shared_ptr<Session>& session) {
    ConnectionState seen;
    auto settled = [&] {
        seen = session->state;
        return seen.phase != Phase::Pending || seen.publisher_gone;
    };
    const bool done = co_await session->state_condition.wait(settled);
    if (!done) {
        co_return std::unexpected(other("WebRTC wait for the connection was cancelled"));
    }
    if (seen.phase == Phase::Open) {
        co_return std::expected<void, IoError>();
    }
    if (seen.phase == Phase::Closed) {
        co_return std::unexpected(other("WebRTC connection closed: " + seen.reason));
    }
    co_return std::unexpected(other("WebRTC connection state has no publisher any more"));
}

void spawn_close(std::shared_ptr<stack::PeerConnection> peer) {
    if (auto* runtime = io_runtime()) {
        spawn_task(*runtime, close_task(std::move(peer), Gate::Permit()));
    }
}

void spawn_close_releasing(std::shared_ptr<stack::PeerConnection> peer, Gate::Permit permit) {
    auto* runtime = io_runtime();
    if (runtime == nullptr) {
        permit.release();
        return;
    }
    spawn_task(*runtime, close_task(std::move(peer), std::move(permit)));
}

Handoff& Handoff::operator=(Handoff&& other) noexcept {
    if (this != &other) {
        drop();
        session_ = std::move(other.session_);
    }
    return *this;
}

Handoff::~Handoff() { drop(); }

void Handoff::drop() {
    auto session = std::exchange(session_, nullptr);
    if (!session) {
        return;
    }
    if (session->pending_handoffs.fetch_sub(1) == 1 && !session->delivered.load(std::memory_order_acquire)) {
        close_abandoned(std::move(session));
    }
}

WebRtcStream Handoff::deliver() {
    auto session = std::exchange(session_, nullptr);
    session->delivered.store(true, std::memory_order_release);
    session->pending_handoffs.fetch_sub(1);
    return WebRtcStream(std::move(session));
}

Task<std::expected<Handoff, IoError>> new_stream(std::string endpoint, std::uint64_t timeout_ms, bool relay_only) {
    ZLOG_DEBUG(kLogTarget, "New webrtc stream (remote endpoint: {} bytes)", endpoint.size());
    std::optional<SessionDescription> remote;
    std::string remote_key;
    std::string remote_fingerprint;
    if (!endpoint.empty()) {
        auto decoded = parse_endpoint(endpoint);
        if (!decoded) {
            co_return std::unexpected(decoded.error());
        }
        if (!decoded->empty()) {
            auto description = read_session_description(*decoded);
            if (!description) {
                co_return std::unexpected(IoError(IoErrorKind::InvalidData, description.error()));
            }
            auto key = session_key_from_sdp(description->sdp);
            if (!key) {
                co_return std::unexpected(IoError(IoErrorKind::InvalidData, key.error()));
            }
            remote_fingerprint = *fingerprint_from_sdp(description->sdp);
            remote = std::move(*description);
            remote_key = std::move(*key);
        }
    }
    const bool answering = remote.has_value();
    if (answering) {
        if (auto cached = lookup("answer:" + remote_key, relay_only)) {
            co_return std::move(*cached);
        }
    }
    auto* runtime = io_runtime();
    if (runtime == nullptr) {
        co_return std::unexpected(other("WebRTC I/O runtime unavailable"));
    }

    stack::Configuration configuration;
    const bool congestion_allowed = config::get_option("allow-webrtc-congestion-control") == "Y";
    set_congestion_control_off(!congestion_allowed);
    configuration.congestion_control_off = !congestion_allowed;
    configuration.candidate_filter = passes_candidate_filter;
    if (answering) {
        configuration.max_binding_requests = kAnswerBindingRequestLimit;
    }
    configuration.detach_data_channels = true;
    configuration.ice_servers = parse_ice_servers(config::get_option("ice-servers"));
    configuration.policy = relay_only ? stack::IceTransportPolicy::Relay : stack::IceTransportPolicy::All;
    auto created = runtime->stack().create_peer_connection(configuration, runtime->executor());
    if (!created) {
        co_return std::unexpected(other(created.error()));
    }

    auto session = std::make_shared<Session>();
    session->peer = *created;
    session->timeout_ms = timeout_ms;
    session->relay_only = relay_only;
    session->answering = answering;
    std::weak_ptr<Session> weak = session;
    auto& peer = *session->peer;

    auto steps = [&]() -> Task<stack::Result<void>> {
        peer.on_ice_candidate([weak](std::optional<stack::LocalCandidate> candidate) {
            if (auto held = weak.lock()) {
                push_candidate(*held, std::move(candidate));
            }
        });
        if (!answering) {
            auto channel = peer.create_data_channel("bootstrap", stack::DataChannelOptions{});
            if (!channel) {
                co_return std::unexpected(channel.error());
            }
            session->channel = *channel;
            session->channel_taken.store(true);
            (*channel)->on_open([weak] {
                ZLOG_DEBUG(kLogTarget, "Local data channel bootstrap open.");
                if (auto open = weak.lock()) {
                    open_verified(open);
                }
            });
        } else {
            peer.on_data_channel([weak](std::shared_ptr<stack::DataChannel> channel) {
                on_data_channel(weak, std::move(channel));
            });
        }
        peer.on_connection_state_change([weak](PeerConnectionState state) { on_connection_state(weak, state); });

        if (!answering) {
            auto offer = co_await peer.create_offer();
            if (!offer) {
                co_return std::unexpected(offer.error());
            }
            auto local = endpoint_from_description(*offer, relay_only);
            if (!local) {
                co_return std::unexpected(local.error().to_string());
            }
            session->local_endpoint = std::move(*local);
            auto set = co_await peer.set_local_description(*offer);
            if (!set) {
                co_return std::unexpected(set.error());
            }
            ZLOG_DEBUG(kLogTarget, "local offer SDP built ({} bytes, endpoint {} bytes)", offer->sdp.size(),
                       session->local_endpoint.size());
            auto key = session_key_from_sdp(offer->sdp);
            if (!key) {
                co_return std::unexpected(key.error());
            }
            session->key = std::move(*key);
            ZLOG_DEBUG(kLogTarget, "Start webrtc with local key: {}", session->key);
        } else {
            auto set_remote = co_await peer.set_remote_description(*remote);
            if (!set_remote) {
                co_return std::unexpected(set_remote.error());
            }
            {
                std::lock_guard lock(session->remote_mutex);
                session->remote_fingerprint = remote_fingerprint;
            }
            auto answer = co_await peer.create_answer();
            if (!answer) {
                co_return std::unexpected(answer.error());
            }
            auto local = endpoint_from_description(*answer, relay_only);
            if (!local) {
                co_return std::unexpected(local.error().to_string());
            }
            session->local_endpoint = std::move(*local);
            auto set = co_await peer.set_local_description(*answer);
            if (!set) {
                co_return std::unexpected(set.error());
            }
            ZLOG_DEBUG(kLogTarget, "remote offer SDP received ({} bytes), local answer endpoint {} bytes",
                       remote->sdp.size(), session->local_endpoint.size());
            session->key = remote_key;
            ZLOG_DEBUG(kLogTarget, "Start webrtc with remote key: {}", session->key);
        }
        co_return stack::Result<void>();
    };
    auto built = co_await steps();
    if (!built) {
        (void)co_await peer.close();
        co_return std::unexpected(other(built.error()));
    }
    if (session->local_endpoint.size() > kUdpBudget) {
        ZLOG_WARN(kLogTarget,
                  "WebRTC endpoint is {} bytes, over the {} byte UDP budget; a peer reached over UDP may never "
                  "receive it",
                  session->local_endpoint.size(), kUdpBudget);
    }
    session->cache_name = (answering ? "answer:" : "offer:") + session->key;
    co_return store(std::move(session));
}

namespace {

// Where a set-up leaves its result for the waiting caller; a result nobody
// takes is dropped with the slot, which counts as an undelivered hand-off.
struct SetupSlot {
    Condition condition;
    bool ended = false;
    std::optional<std::expected<Handoff, IoError>> result;
    std::optional<std::string> failure;
};

Task<void> setup_task(std::shared_ptr<SetupSlot> slot, std::string endpoint, std::uint64_t timeout_ms,
                      bool relay_only) {
    std::optional<std::expected<Handoff, IoError>> result;
    std::optional<std::string> failure;
    try {
        result.emplace(co_await new_stream(std::move(endpoint), timeout_ms, relay_only));
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "unknown exception";
    }
    slot->condition.update([&] {
        slot->result = std::move(result);
        slot->failure = std::move(failure);
        slot->ended = true;
    });
}

}  // namespace

Task<std::expected<WebRtcStream, IoError>> setup_on_io_runtime(std::string endpoint, std::uint64_t timeout_ms,
                                                               bool relay_only) {
    auto* runtime = io_runtime();
    if (runtime == nullptr) {
        co_return std::unexpected(other("WebRTC I/O runtime unavailable"));
    }
    auto slot = std::make_shared<SetupSlot>();
    spawn_task(*runtime, setup_task(slot, std::move(endpoint), timeout_ms, relay_only));
    auto ended_now = [&] { return slot->ended; };
    const bool ended = co_await slot->condition.wait(ended_now);
    if (!ended) {
        co_return std::unexpected(other("WebRTC setup task failed: cancelled"));
    }
    auto outcome = slot->condition.read([&] {
        return std::pair(std::exchange(slot->result, std::nullopt), std::exchange(slot->failure, std::nullopt));
    });
    if (outcome.second) {
        co_return std::unexpected(other("WebRTC setup task failed: " + *outcome.second));
    }
    if (!outcome.first) {
        co_return std::unexpected(other("WebRTC setup handoff was empty"));
    }
    if (!*outcome.first) {
        co_return std::unexpected(outcome.first->error());
    }
    co_return (**outcome.first).deliver();
}

const std::string& WebRtcStream::key() const { return session_->key; }
const std::string& WebRtcStream::local_endpoint() const { return session_->local_endpoint; }
std::uint64_t WebRtcStream::timeout_ms() const { return session_->timeout_ms; }
bool WebRtcStream::relay_only() const { return session_->relay_only; }
bool WebRtcStream::key_set() const { return session_->key_set.load(std::memory_order_acquire); }
void WebRtcStream::mark_key_set() { session_->key_set.store(true, std::memory_order_release); }

Task<std::optional<std::string>> WebRtcStream::next_local_candidate() {
    std::optional<std::string> out;
    auto& session = *session_;
    auto ready = [&] {
        if (!session.candidates.empty()) {
            out = std::move(session.candidates.front());
            session.candidates.pop_front();
            return true;
        }
        return session.candidates_ended;
    };
    co_await session.candidate_condition.wait(ready);
    co_return out;
}

Task<std::expected<void, IoError>> WebRtcStream::accept_answer(std::string endpoint) {
    auto decoded = parse_endpoint(endpoint);
    if (!decoded) {
        co_return std::unexpected(decoded.error());
    }
    auto description = read_session_description(*decoded);
    if (!description) {
        co_return std::unexpected(IoError(IoErrorKind::InvalidData, description.error()));
    }
    auto fingerprint = fingerprint_from_sdp(description->sdp);
    if (!fingerprint) {
        co_return std::unexpected(IoError(IoErrorKind::InvalidData, fingerprint.error()));
    }
    {
        std::lock_guard lock(session_->remote_mutex);
        session_->remote_fingerprint = *fingerprint;
    }
    auto set = co_await session_->peer->set_remote_description(std::move(*description));
    if (!set) {
        co_return std::unexpected(other(set.error()));
    }
    co_return std::expected<void, IoError>();
}

Task<std::expected<void, IoError>> WebRtcStream::add_remote_candidate(std::string candidate) {
    auto parsed = kestrova::json::read(candidate, [](kestrova::json::Reader& reader) {
        std::pair<std::string, std::uint32_t> out{{}, 0};
        reader.begin_object();
        std::string_view key;
        while (reader.next_key(key)) {
            if (key == "candidate") {
                reader.read_string(out.first);
            } else if (key == "sdpMLineIndex" && reader.peek() == kestrova::json::Kind::number) {
                const auto number = reader.read_number();
                if (number.kind != kestrova::json::NumberKind::unsigned_integer || number.u > 65535) {
                    reader.fail(kestrova::json::ErrorKind::invalid_value, "sdpMLineIndex out of range");
                }
                out.second = static_cast<std::uint32_t>(number.u);
            } else {
                reader.skip_value();
            }
        }
        return out;
    });
    if (!parsed) {
        co_return std::unexpected(IoError(IoErrorKind::InvalidData, parsed.error().to_string()));
    }
    auto added = co_await session_->peer->add_ice_candidate(std::move(parsed->first), parsed->second);
    if (!added) {
        co_return std::unexpected(other(added.error()));
    }
    co_return std::expected<void, IoError>();
}

namespace testing {
void set_before_abandoned_check(std::function<void()> hook) {
    std::lock_guard lock(hook_mutex);
    before_abandoned_check = std::move(hook);
}
std::optional<Handoff> reuse_cached(const std::string& name, bool relay_only) { return lookup(name, relay_only); }
std::size_t cache_size() {
    std::lock_guard lock(cache_mutex);
    return cache().size();
}
bool cache_holds(const std::string& name) {
    std::lock_guard lock(cache_mutex);
    return cache().contains(name);
}
std::uint64_t pending_handoffs(const WebRtcStream& stream) { return stream.session()->pending_handoffs.load(); }
bool abandoned(const WebRtcStream& stream) { return stream.session()->abandoned.load(); }
bool closed_flag(const WebRtcStream& stream) { return stream.session()->closed.load(); }
}  // namespace testing

}  // namespace zun_common::webrtc
