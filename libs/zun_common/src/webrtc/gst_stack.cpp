// The WebRTC stack on GStreamer's webrtcbin (with libnice as its ICE agent).
// Every signal and promise reply arrives on a GStreamer thread; its data is
// copied there and the work posted to the callback executor.

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <mutex>

#include "log/log.h"
#include "url/url.h"
#include "webrtc/gst_common.h"
#include "webrtc/stack.h"
#include "webrtc/wait.h"

namespace zun_common::webrtc::stack {
namespace {

namespace asio = boost::asio;
using gst::GPtr;
using gst::kTarget;
using gst::take_gerror;

// GStreamer's own warnings and errors go into our log, without credentials.
void log_gst(GstDebugCategory* category, GstDebugLevel level, const gchar*, const gchar*, gint, GObject*,
             GstDebugMessage* message, gpointer) {
    if (level > GST_LEVEL_WARNING) {
        return;
    }
    const char* text = gst_debug_message_get(message);
    const auto line = redact_credentials(fmt::format("{}: {}", gst_debug_category_get_name(category),
                                                     text ? text : ""));
    if (level == GST_LEVEL_ERROR) {
        ZLOG_ERROR(kTarget, "GStreamer: {}", line);
    } else {
        ZLOG_WARN(kTarget, "GStreamer: {}", line);
    }
}

void log_glib(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
    if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) == 0) {
        return;
    }
    ZLOG_WARN(kTarget, "{}: {}", domain ? domain : "GLib", redact_credentials(message ? message : ""));
}

// ---- peer connections -------------------------------------------------------

struct PeerShared {
    explicit PeerShared(asio::any_io_executor on) : executor(std::move(on)) {}
    asio::any_io_executor executor;
    std::mutex mutex;
    std::function<void(std::optional<LocalCandidate>)> on_candidate;
    std::function<void(std::shared_ptr<DataChannel>)> on_channel;
    std::function<void(PeerConnectionState)> on_state;
    std::optional<PeerConnectionState> last_state;
    bool closed = false;
    // Every channel of the connection, closed (reset) before the pipeline stops
    // so the peer learns of the end at once.
    std::vector<GstWebRTCDataChannel*> channels;  // referenced

    void keep(GstWebRTCDataChannel* channel) {
        std::lock_guard lock(mutex);
        channels.push_back(GST_WEBRTC_DATA_CHANNEL(g_object_ref(channel)));
    }
    ~PeerShared() {
        for (auto* channel : channels) {
            g_object_unref(channel);
        }
    }

    template <typename F, typename... A>
    void raise(std::function<F> PeerShared::*member, A... arguments) {
        std::function<F> callback;
        {
            std::lock_guard lock(mutex);
            callback = this->*member;
        }
        if (callback) {
            asio::post(executor, [callback = std::move(callback), ... arguments = std::move(arguments)]() mutable {
                callback(std::move(arguments)...);
            });
        }
    }

    void report_state(PeerConnectionState state) {
        {
            std::lock_guard lock(mutex);
            if (last_state == state || last_state == PeerConnectionState::Closed) {
                return;
            }
            last_state = state;
        }
        raise(&PeerShared::on_state, state);
    }
};

PeerConnectionState map_state(GstWebRTCPeerConnectionState state) {
    switch (state) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_NEW: return PeerConnectionState::New;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING: return PeerConnectionState::Connecting;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED: return PeerConnectionState::Connected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED: return PeerConnectionState::Disconnected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED: return PeerConnectionState::Failed;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED: return PeerConnectionState::Closed;
    }
    return PeerConnectionState::Closed;
}

// One promise reply, awaited from any executor.
struct PromiseWait {
    Condition condition;
    bool done = false;
    GstStructure* reply = nullptr;  // copied, owned
    ~PromiseWait() {
        if (reply) {
            gst_structure_free(reply);
        }
    }
};

void promise_replied(GstPromise* promise, gpointer data) {
    auto& wait = **static_cast<std::shared_ptr<PromiseWait>*>(data);
    const GstStructure* reply = gst_promise_get_reply(promise);
    GstStructure* copy = reply ? gst_structure_copy(reply) : nullptr;
    wait.condition.update([&] {
        wait.reply = copy;
        wait.done = true;
    });
}

// Starts `emit` with a fresh promise and waits for its reply; the reply's
// "error" field, when present, is the error.
template <typename F>
Task<Result<GstStructure*>> await_promise(std::shared_ptr<PromiseWait> wait, F emit) {
    auto* hold = new std::shared_ptr<PromiseWait>(wait);
    GstPromise* promise = gst_promise_new_with_change_func(
        promise_replied, hold, [](gpointer data) { delete static_cast<std::shared_ptr<PromiseWait>*>(data); });
    emit(promise);
    gst_promise_unref(promise);
    auto replied = [&] { return wait->done; };
    co_await wait->condition.wait(replied);
    if (wait->reply && gst_structure_has_field(wait->reply, "error")) {
        GError* error = nullptr;
        gst_structure_get(wait->reply, "error", G_TYPE_ERROR, &error, nullptr);
        co_return std::unexpected(take_gerror(error));
    }
    co_return wait->reply;
}

Result<GstWebRTCSessionDescription*> to_gst(const SessionDescription& description) {
    GstWebRTCSDPType type;
    if (description.type == "offer") {
        type = GST_WEBRTC_SDP_TYPE_OFFER;
    } else if (description.type == "answer") {
        type = GST_WEBRTC_SDP_TYPE_ANSWER;
    } else if (description.type == "pranswer") {
        type = GST_WEBRTC_SDP_TYPE_PRANSWER;
    } else if (description.type == "rollback") {
        type = GST_WEBRTC_SDP_TYPE_ROLLBACK;
    } else {
        return std::unexpected("unsupported session description type " + description.type);
    }
    GstSDPMessage* sdp = nullptr;
    gst_sdp_message_new_from_text(description.sdp.c_str(), &sdp);
    if (sdp == nullptr) {
        return std::unexpected(std::string("the SDP of the session description cannot be read"));
    }
    return gst_webrtc_session_description_new(type, sdp);
}

std::string type_name(GstWebRTCSDPType type) {
    switch (type) {
    case GST_WEBRTC_SDP_TYPE_OFFER: return "offer";
    case GST_WEBRTC_SDP_TYPE_ANSWER: return "answer";
    case GST_WEBRTC_SDP_TYPE_PRANSWER: return "pranswer";
    case GST_WEBRTC_SDP_TYPE_ROLLBACK: return "rollback";
    }
    return "Unspecified";
}

// "turn://user:pass@host:port", user and password percent-encoded.
std::string encode_userinfo(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

class GstPeerConnection final : public PeerConnection {
public:
    explicit GstPeerConnection(asio::any_io_executor executor)
        : shared_(std::make_shared<PeerShared>(std::move(executor))) {}

    Result<void> build(const Configuration& configuration) {
        pipeline_ = GST_ELEMENT(gst_pipeline_new(nullptr));
        webrtc_ = gst_element_factory_make("webrtcbin", nullptr);
        if (!pipeline_ || !webrtc_) {
            return std::unexpected(std::string("webrtcbin cannot be created"));
        }
        gst_bin_add(GST_BIN(pipeline_), webrtc_);
        g_object_set(webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
        g_object_set(webrtc_, "ice-transport-policy",
                     configuration.policy == IceTransportPolicy::Relay ? GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY
                                                                       : GST_WEBRTC_ICE_TRANSPORT_POLICY_ALL,
                     nullptr);
        bool stun_set = false;
        for (const auto& server : configuration.ice_servers) {
            for (const auto& address : server.urls) {
                if (address.starts_with("stun:") && !stun_set) {
                    const auto stun = "stun://" + address.substr(5);
                    g_object_set(webrtc_, "stun-server", stun.c_str(), nullptr);
                    stun_set = true;
                } else if (address.starts_with("turn:") || address.starts_with("turns:")) {
                    const auto colon = address.find(':');
                    const auto turn = address.substr(0, colon) + "://" + encode_userinfo(server.username) + ":" +
                                      encode_userinfo(server.credential) + "@" + address.substr(colon + 1);
                    gboolean added = FALSE;
                    g_signal_emit_by_name(webrtc_, "add-turn-server", turn.c_str(), &added);
                    if (!added) {
                        return std::unexpected("the ICE agent refused the TURN server " + address);
                    }
                }
            }
        }
        GObject* ice = nullptr;
        g_object_get(webrtc_, "ice-agent", &ice, nullptr);
        if (ice != nullptr) {
            if (configuration.max_binding_requests &&
                g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent") != nullptr) {
                GObject* agent = nullptr;
                g_object_get(ice, "agent", &agent, nullptr);
                if (agent && g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "stun-max-retransmissions")) {
                    g_object_set(agent, "stun-max-retransmissions", guint(*configuration.max_binding_requests),
                                 nullptr);
                }
                if (agent) {
                    g_object_unref(agent);
                }
            }
            for (const auto& address : local_addresses()) {
                if (configuration.candidate_filter && !configuration.candidate_filter(address)) {
                    continue;
                }
                auto text = address.is_v6() ? address.to_v6().to_string() : address.to_string();
                gboolean added = FALSE;
                g_signal_emit_by_name(ice, "add-local-ip-address", text.c_str(), &added);
            }
            g_object_unref(ice);
        }

        connect("on-ice-candidate", G_CALLBACK(on_candidate_signal));
        connect("on-data-channel", G_CALLBACK(on_channel_signal));
        connect("notify::connection-state", G_CALLBACK(on_state_signal));
        connect("notify::ice-gathering-state", G_CALLBACK(on_gathering_signal));
        if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            return std::unexpected(std::string("the WebRTC pipeline does not start"));
        }
        return {};
    }

    ~GstPeerConnection() override {
        if (webrtc_) {
            for (auto id : handlers_) {
                g_signal_handler_disconnect(webrtc_, id);
            }
        }
        if (pipeline_) {
            gst_element_set_state(pipeline_, GST_STATE_NULL);
            gst_object_unref(pipeline_);
        }
    }

    Result<std::shared_ptr<DataChannel>> create_data_channel(const std::string& label,
                                                             const DataChannelOptions& options) override {
        GstStructure* init = gst_structure_new("init", "ordered", G_TYPE_BOOLEAN, options.ordered ? TRUE : FALSE,
                                               nullptr);
        if (options.max_retransmits) {
            gst_structure_set(init, "max-retransmits", G_TYPE_INT, int(*options.max_retransmits), nullptr);
        }
        if (options.max_packet_lifetime) {
            gst_structure_set(init, "max-packet-lifetime", G_TYPE_INT, int(*options.max_packet_lifetime), nullptr);
        }
        GstWebRTCDataChannel* channel = nullptr;
        g_signal_emit_by_name(webrtc_, "create-data-channel", label.c_str(), init, &channel);
        gst_structure_free(init);
        if (channel == nullptr) {
            return std::unexpected("the data channel " + label + " cannot be created");
        }
        auto out = gst::wrap_data_channel(channel, shared_->executor);
        shared_->keep(channel);
        g_object_unref(channel);
        return out;
    }

    Task<Result<SessionDescription>> create_offer() override { return describe("create-offer", "offer"); }
    Task<Result<SessionDescription>> create_answer() override { return describe("create-answer", "answer"); }

    Task<Result<void>> set_local_description(SessionDescription description) override {
        return apply("set-local-description", std::move(description));
    }
    Task<Result<void>> set_remote_description(SessionDescription description) override {
        return apply("set-remote-description", std::move(description));
    }

    Task<Result<void>> add_ice_candidate(std::string candidate, std::uint32_t mline_index) override {
        g_signal_emit_by_name(webrtc_, "add-ice-candidate", guint(mline_index), candidate.c_str());
        co_return Result<void>();
    }

    Task<Result<void>> close() override {
        std::vector<GstWebRTCDataChannel*> channels;
        {
            std::lock_guard lock(shared_->mutex);
            if (shared_->closed) {
                co_return Result<void>();
            }
            shared_->closed = true;
            channels = shared_->channels;
        }
        for (auto* channel : channels) {
            gst_webrtc_data_channel_close(channel);
        }
        // The resets go out before the pipeline stops, within a short bound.
        auto executor = co_await asio::this_coro::executor;
        asio::steady_timer timer(executor);
        for (int round = 0; round < 200; ++round) {
            bool all_closed = true;
            for (auto* channel : channels) {
                GstWebRTCDataChannelState state;
                g_object_get(channel, "ready-state", &state, nullptr);
                all_closed = all_closed && state == GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
            }
            if (all_closed) {
                break;
            }
            timer.expires_after(std::chrono::milliseconds(5));
            co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        }
        if (gst_element_set_state(pipeline_, GST_STATE_NULL) == GST_STATE_CHANGE_FAILURE) {
            co_return std::unexpected(std::string("the WebRTC pipeline does not stop"));
        }
        // The element reports no state once it is stopped; the session's
        // cleanup runs on "closed" all the same.
        shared_->report_state(PeerConnectionState::Closed);
        co_return Result<void>();
    }

    void on_ice_candidate(std::function<void(std::optional<LocalCandidate>)> callback) override {
        std::lock_guard lock(shared_->mutex);
        shared_->on_candidate = std::move(callback);
    }
    void on_data_channel(std::function<void(std::shared_ptr<DataChannel>)> callback) override {
        std::lock_guard lock(shared_->mutex);
        shared_->on_channel = std::move(callback);
    }
    void on_connection_state_change(std::function<void(PeerConnectionState)> callback) override {
        std::lock_guard lock(shared_->mutex);
        shared_->on_state = std::move(callback);
    }

    Result<std::vector<std::uint8_t>> remote_certificate() override {
        GObject* sctp = nullptr;
        g_object_get(webrtc_, "sctp-transport", &sctp, nullptr);
        if (sctp == nullptr) {
            return std::unexpected(std::string("no SCTP transport"));
        }
        GObject* dtls = nullptr;
        g_object_get(sctp, "transport", &dtls, nullptr);
        g_object_unref(sctp);
        if (dtls == nullptr) {
            return std::unexpected(std::string("no DTLS transport"));
        }
        gchar* pem = nullptr;
        g_object_get(dtls, "remote-certificate", &pem, nullptr);
        g_object_unref(dtls);
        if (pem == nullptr) {
            return std::unexpected(std::string("the peer presented no DTLS certificate"));
        }
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem, -1), BIO_free);
        std::unique_ptr<X509, decltype(&X509_free)> certificate(
            PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
        g_free(pem);
        if (!certificate) {
            return std::unexpected(std::string("the peer's DTLS certificate cannot be read"));
        }
        const int length = i2d_X509(certificate.get(), nullptr);
        if (length <= 0) {
            return std::unexpected(std::string("the peer's DTLS certificate cannot be encoded"));
        }
        std::vector<std::uint8_t> der(static_cast<std::size_t>(length));
        auto* out = der.data();
        i2d_X509(certificate.get(), &out);
        return der;
    }

private:
    Task<Result<SessionDescription>> describe(const char* signal, const char* field) {
        auto wait = std::make_shared<PromiseWait>();
        auto emit = [&](GstPromise* promise) {
            g_signal_emit_by_name(webrtc_, signal, nullptr, promise);
        };
        auto reply = co_await await_promise(wait, emit);
        if (!reply) {
            co_return std::unexpected(reply.error());
        }
        GstWebRTCSessionDescription* description = nullptr;
        if (*reply == nullptr ||
            !gst_structure_get(*reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr) ||
            description == nullptr) {
            co_return std::unexpected(std::string("the stack gave no ") + field);
        }
        gchar* text = gst_sdp_message_as_text(description->sdp);
        SessionDescription out{type_name(description->type), text ? text : ""};
        g_free(text);
        gst_webrtc_session_description_free(description);
        co_return out;
    }

    Task<Result<void>> apply(const char* signal, SessionDescription description) {
        auto converted = to_gst(description);
        if (!converted) {
            co_return std::unexpected(converted.error());
        }
        auto wait = std::make_shared<PromiseWait>();
        auto emit = [&](GstPromise* promise) {
            g_signal_emit_by_name(webrtc_, signal, *converted, promise);
        };
        auto reply = co_await await_promise(wait, emit);
        gst_webrtc_session_description_free(*converted);
        if (!reply) {
            co_return std::unexpected(reply.error());
        }
        co_return Result<void>();
    }

    void connect(const char* signal, GCallback callback) {
        auto* hold = new std::shared_ptr<PeerShared>(shared_);
        auto release = [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<PeerShared>*>(data); };
        handlers_.push_back(g_signal_connect_data(webrtc_, signal, callback, hold, release, GConnectFlags(0)));
    }
    static PeerShared& of(gpointer data) { return **static_cast<std::shared_ptr<PeerShared>*>(data); }

    static void on_candidate_signal(GstElement*, guint, gchar* candidate, gpointer data) {
        std::string text = candidate ? candidate : "";
        if (text.starts_with("candidate:")) {
            text.erase(0, 10);
        }
        of(data).raise(&PeerShared::on_candidate, std::optional<LocalCandidate>(LocalCandidate{std::move(text)}));
    }
    static void on_channel_signal(GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
        auto& shared = of(data);
        shared.keep(channel);
        std::shared_ptr<DataChannel> wrapped = gst::wrap_data_channel(channel, shared.executor);
        shared.raise(&PeerShared::on_channel, std::move(wrapped));
    }
    static void on_state_signal(GstElement* element, GParamSpec*, gpointer data) {
        GstWebRTCPeerConnectionState state;
        g_object_get(element, "connection-state", &state, nullptr);
        of(data).report_state(map_state(state));
    }
    static void on_gathering_signal(GstElement* element, GParamSpec*, gpointer data) {
        GstWebRTCICEGatheringState state;
        g_object_get(element, "ice-gathering-state", &state, nullptr);
        if (state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) {
            of(data).raise(&PeerShared::on_candidate, std::optional<LocalCandidate>());
        }
    }

    std::shared_ptr<PeerShared> shared_;
    GstElement* pipeline_ = nullptr;
    GstElement* webrtc_ = nullptr;  // owned by the pipeline
    std::vector<gulong> handlers_;
};

class GstStack final : public Stack {
public:
    Result<std::shared_ptr<PeerConnection>> create_peer_connection(const Configuration& configuration,
                                                                   asio::any_io_executor callbacks) override {
        auto peer = std::make_shared<GstPeerConnection>(std::move(callbacks));
        auto built = peer->build(configuration);
        if (!built) {
            return std::unexpected(built.error());
        }
        return peer;
    }
};

}  // namespace

Result<std::unique_ptr<Stack>> make_gst_stack() {
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        return std::unexpected("GStreamer does not start: " + take_gerror(error));
    }
    if (g_getenv("GST_DEBUG") == nullptr) {
        gst_debug_set_default_threshold(GST_LEVEL_WARNING);
    }
    gst_debug_remove_log_function(gst_debug_log_default);
    gst_debug_add_log_function(log_gst, nullptr, nullptr);
    g_log_set_default_handler(log_glib, nullptr);

    struct Needed {
        const char* element;
        const char* package;
    };
    for (const auto& needed : {Needed{"webrtcbin", "gstreamer1.0-plugins-bad"}, Needed{"nicesrc", "gstreamer1.0-nice"},
                               Needed{"dtlsdec", "gstreamer1.0-plugins-bad"},
                               Needed{"sctpdec", "gstreamer1.0-plugins-bad"}}) {
        GstElementFactory* factory = gst_element_factory_find(needed.element);
        if (factory == nullptr) {
            return std::unexpected(std::string("the GStreamer element ") + needed.element +
                                   " is missing (install the Debian package " + needed.package + ")");
        }
        gst_object_unref(factory);
    }
    return std::unique_ptr<Stack>(std::make_unique<GstStack>());
}

}  // namespace zun_common::webrtc::stack
