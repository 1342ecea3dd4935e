// Data channels of webrtcbin. Their signals arrive on GStreamer threads: a
// message is copied there into a bounded queue that the reader drains.

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include "webrtc/gst_common.h"
#include "webrtc/wait.h"

namespace zun_common::webrtc::stack::gst {
namespace {

namespace asio = boost::asio;

// Incoming messages wait here for the reader; a full queue holds the
// stack's receive thread until there is room (or the channel closes).
constexpr std::size_t kReceiveQueueMessages = 256;
// Sends wait while more than this is buffered in the channel.
constexpr std::uint64_t kSendBufferThreshold = 4 * 1024 * 1024;

struct ChannelShared {
    explicit ChannelShared(asio::any_io_executor on) : executor(std::move(on)) {}
    asio::any_io_executor executor;

    std::mutex mutex;
    std::function<void()> on_open;
    bool opened = false;
    bool open_reported = false;

    // Receive queue: the reader waits on `readable`, the stack's thread on `room`.
    Condition readable;
    std::deque<std::vector<std::uint8_t>> messages;  // under readable's lock
    bool closed = false;                             // under readable's lock
    std::mutex room_mutex;
    std::condition_variable room;
    std::size_t queued = 0;  // under room_mutex

    void report_open() {
        std::function<void()> callback;
        {
            std::lock_guard lock(mutex);
            opened = true;
            if (open_reported || !on_open) {
                return;
            }
            open_reported = true;
            callback = on_open;
        }
        asio::post(executor, std::move(callback));
    }

    void push(std::vector<std::uint8_t> message) {
        {
            std::unique_lock lock(room_mutex);
            room.wait(lock, [&] { return queued < kReceiveQueueMessages || readable.read([&] { return closed; }); });
            ++queued;
        }
        readable.update([&] {
            if (!closed) {
                messages.push_back(std::move(message));
            }
        });
    }

    void close() {
        readable.update([&] { closed = true; });
        std::lock_guard lock(room_mutex);
        room.notify_all();
    }
};

class GstDetachedChannel final : public DetachedChannel {
public:
    GstDetachedChannel(GstWebRTCDataChannel* channel, std::shared_ptr<ChannelShared> shared)
        : channel_(GST_WEBRTC_DATA_CHANNEL(g_object_ref(channel))), shared_(std::move(shared)) {}

    Task<Result<std::size_t>> read(std::span<std::uint8_t> window) override {
        std::optional<std::vector<std::uint8_t>> message;
        bool ended = false;
        auto ready = [&] {
            if (!shared_->messages.empty()) {
                message = std::move(shared_->messages.front());
                shared_->messages.pop_front();
                return true;
            }
            ended = shared_->closed;
            return ended;
        };
        const bool done = co_await shared_->readable.wait(ready);
        if (!done) {
            co_return std::unexpected(std::string("read cancelled"));
        }
        if (message) {
            std::lock_guard lock(shared_->room_mutex);
            --shared_->queued;
            shared_->room.notify_one();
        }
        if (!message) {
            co_return std::size_t{0};
        }
        if (message->size() > window.size()) {
            co_return std::unexpected("a message of " + std::to_string(message->size()) +
                                      " bytes does not fit the " + std::to_string(window.size()) +
                                      "-byte read window");
        }
        std::memcpy(window.data(), message->data(), message->size());
        co_return message->size();
    }

    Task<Result<void>> write(std::span<const std::uint8_t> head, std::span<const std::uint8_t> body) override {
        auto executor = co_await asio::this_coro::executor;
        asio::steady_timer timer(executor);
        for (;;) {
            if (shared_->readable.read([&] { return shared_->closed; })) {
                co_return std::unexpected(std::string("data channel closed"));
            }
            guint64 buffered = 0;
            g_object_get(channel_.get(), "buffered-amount", &buffered, nullptr);
            if (buffered <= kSendBufferThreshold) {
                break;
            }
            timer.expires_after(std::chrono::milliseconds(1));
            auto [error] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
            if (error) {
                co_return std::unexpected(std::string("send cancelled"));
            }
        }
        auto* joined = static_cast<std::uint8_t*>(g_malloc(head.size() + body.size() + 1));
        if (!head.empty()) {
            std::memcpy(joined, head.data(), head.size());
        }
        if (!body.empty()) {
            std::memcpy(joined + head.size(), body.data(), body.size());
        }
        GBytes* bytes = g_bytes_new_take(joined, head.size() + body.size());
        GError* error = nullptr;
        const gboolean sent = gst_webrtc_data_channel_send_data_full(channel_.get(), bytes, &error);
        g_bytes_unref(bytes);
        if (!sent) {
            co_return std::unexpected(take_gerror(error));
        }
        co_return Result<void>();
    }

private:
    GPtr<GstWebRTCDataChannel> channel_;
    std::shared_ptr<ChannelShared> shared_;
};

class GstDataChannel final : public DataChannel {
public:
    GstDataChannel(GstWebRTCDataChannel* channel, asio::any_io_executor executor)
        : channel_(GST_WEBRTC_DATA_CHANNEL(g_object_ref(channel))),
          shared_(std::make_shared<ChannelShared>(std::move(executor))) {
        auto* hold = new std::shared_ptr<ChannelShared>(shared_);
        auto release = [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<ChannelShared>*>(data); };
        handlers_.push_back(g_signal_connect_data(channel_.get(), "on-open", G_CALLBACK(on_open_signal), hold,
                                                  release, GConnectFlags(0)));
        connect("on-close", G_CALLBACK(on_close_signal));
        connect("on-error", G_CALLBACK(on_error_signal));
        connect("on-message-data", G_CALLBACK(on_data_signal));
        connect("on-message-string", G_CALLBACK(on_string_signal));
        // A channel the peer opened may be open before "on-open" could be
        // connected; its state change is the other witness.
        connect("notify::ready-state", G_CALLBACK(on_ready_state_signal));
        GstWebRTCDataChannelState state;
        g_object_get(channel_.get(), "ready-state", &state, nullptr);
        if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) {
            shared_->report_open();
        }
    }

    ~GstDataChannel() override {
        for (auto id : handlers_) {
            g_signal_handler_disconnect(channel_.get(), id);
        }
        shared_->close();
    }

    std::string label() const override {
        gchar* label = nullptr;
        g_object_get(channel_.get(), "label", &label, nullptr);
        std::string out = label ? label : "";
        g_free(label);
        return out;
    }

    DataChannelOptions options() const override {
        gboolean ordered = TRUE;
        gint retransmits = -1;
        gint lifetime = -1;
        g_object_get(channel_.get(), "ordered", &ordered, "max-retransmits", &retransmits, "max-packet-lifetime",
                     &lifetime, nullptr);
        DataChannelOptions out;
        out.ordered = ordered != FALSE;
        if (retransmits >= 0) {
            out.max_retransmits = static_cast<std::uint16_t>(retransmits);
        }
        if (lifetime >= 0) {
            out.max_packet_lifetime = static_cast<std::uint16_t>(lifetime);
        }
        return out;
    }

    void on_open(std::function<void()> callback) override {
        bool now = false;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->on_open = std::move(callback);
            now = shared_->opened;
        }
        if (now) {
            shared_->report_open();
        }
    }

    Result<std::shared_ptr<DetachedChannel>> detach() override {
        GstWebRTCDataChannelState state;
        g_object_get(channel_.get(), "ready-state", &state, nullptr);
        if (state != GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) {
            return std::unexpected(std::string("the data channel is not open"));
        }
        return std::make_shared<GstDetachedChannel>(channel_.get(), shared_);
    }

    Task<Result<void>> close() override {
        gst_webrtc_data_channel_close(channel_.get());
        shared_->close();
        co_return Result<void>();
    }

private:
    void connect(const char* signal, GCallback callback) {
        auto* hold = new std::shared_ptr<ChannelShared>(shared_);
        auto release = [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<ChannelShared>*>(data); };
        handlers_.push_back(g_signal_connect_data(channel_.get(), signal, callback, hold, release, GConnectFlags(0)));
    }
    static ChannelShared& of(gpointer data) { return **static_cast<std::shared_ptr<ChannelShared>*>(data); }
    static void on_open_signal(GstWebRTCDataChannel*, gpointer data) { of(data).report_open(); }
    static void on_close_signal(GstWebRTCDataChannel*, gpointer data) { of(data).close(); }
    // "on-error" carries the error before the user data: a handler of the
    // close signal's shape would read the error as the channel's state.
    static void on_error_signal(GstWebRTCDataChannel*, GError*, gpointer data) { of(data).close(); }
    static void on_ready_state_signal(GstWebRTCDataChannel* channel, GParamSpec*, gpointer data) {
        GstWebRTCDataChannelState state;
        g_object_get(channel, "ready-state", &state, nullptr);
        if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) {
            of(data).report_open();
        } else if (state == GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED) {
            of(data).close();
        }
    }
    static void on_data_signal(GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
        std::vector<std::uint8_t> message;
        if (bytes) {
            gsize size = 0;
            const auto* raw = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
            message.assign(raw, raw + size);
        }
        of(data).push(std::move(message));
    }
    static void on_string_signal(GstWebRTCDataChannel*, const gchar* text, gpointer data) {
        std::vector<std::uint8_t> message;
        if (text) {
            message.assign(text, text + std::strlen(text));
        }
        of(data).push(std::move(message));
    }

    GPtr<GstWebRTCDataChannel> channel_;
    std::shared_ptr<ChannelShared> shared_;
    std::vector<gulong> handlers_;
};

}  // namespace

std::shared_ptr<DataChannel> wrap_data_channel(GstWebRTCDataChannel* channel, asio::any_io_executor executor) {
    return std::make_shared<GstDataChannel>(channel, std::move(executor));
}

}  // namespace zun_common::webrtc::stack::gst
