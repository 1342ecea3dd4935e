#pragma once

// The three runners of bridge calls (sync, async, stream) and the reply
// actions: [0, value] success, [1, code, message, details] failure, [2]
// close, anything else unsupported. All of it runs on the engine's loop.

#include <coroutine>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include <qcoro/qcorotask.h>

#include "ui_engine/waits.h"

#include "generated_bridge/bridge_error.h"
#include "generated_bridge/bridge_host.h"
#include "generated_bridge/call_description.h"
#include "generated_bridge/kestrova_wire.h"
#include "generated_bridge/wire_value.h"

namespace app::bridge {

template <class T>
using Decoder = std::expected<T, std::string> (*)(const WireValue&);

namespace detail {

// A reply as the runners see it: the success value, or the call's failure.
enum class ReplyAction { Value, Error, Close };
struct Reply {
    ReplyAction action = ReplyAction::Value;
    WireValue value;  // ReplyAction::Value
    CallError error;  // ReplyAction::Error
};
Reply interpret_reply(PortMessage&& message);

// Reads a synchronous result [value, ok]; fails with the sync codes.
std::expected<WireValue, CallError> read_sync_return(const CallDescription& call, WireSyncReturn result);
CallError sync_abort(const CallDescription& call, const std::string& why);

template <class T>
Result<T> apply_decoder(Decoder<T> decode, const WireValue& value) {
    auto decoded = decode(value);
    if (!decoded) {
        return std::unexpected(CallError::decode(decoded.error()));
    }
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*decoded);
    }
}

// The single-use reply port of an asynchronous call.
class ReplySlot : public PortSink {
public:
    void on_message(PortMessage&& message) override {
        reply_ = interpret_reply(std::move(message));
        wake();
    }
    void on_closed(const std::string& why) override {
        reply_ = Reply{ReplyAction::Error, {}, CallError::closed(why)};
        wake();
    }
    bool ready() const { return reply_.has_value(); }
    void set_waiter(ui_engine::WaitId id) { waiter_ = id; }
    Reply take() { return std::move(*reply_); }

private:
    void wake() {
        if (auto id = std::exchange(waiter_, 0)) {
            ui_engine::Waits::resume(id);
        }
    }
    std::optional<Reply> reply_;
    ui_engine::WaitId waiter_ = 0;
};

// Holds a plain pointer: g++ 12 may destroy a temporary awaiter of a
// co_await expression twice, which a shared_ptr member would not survive.
// The awaiting coroutine keeps the slot alive.
struct ReplyAwaiter {
    ReplySlot* slot;
    ui_engine::WaitSlot wait{};
    bool await_ready() const noexcept { return slot->ready(); }
    bool await_suspend(std::coroutine_handle<> h) {
        if (!wait.suspend(h)) return false;
        slot->set_waiter(wait.id);
        return true;
    }
    Reply await_resume() {
        wait.check();
        return slot->take();
    }
};

template <class T>
QCoro::Task<Result<T>> finish_async(std::shared_ptr<ReplySlot> slot, std::expected<void, std::string> started, Decoder<T> decode) {
    if (!started) {
        co_return std::unexpected(CallError::lookup(started.error()));
    }
    ReplyAwaiter replied{slot.get(), {}};
    Reply reply = co_await replied;
    switch (reply.action) {
        case ReplyAction::Value: co_return apply_decoder<T>(decode, reply.value);
        case ReplyAction::Error: co_return std::unexpected(std::move(reply.error));
        case ReplyAction::Close: co_return std::unexpected(CallError::closed("the native core closed the reply port without an answer"));
    }
    co_return std::unexpected(CallError::closed("unreachable reply action"));
}

}  // namespace detail

// A stream of decoded items from the core. The native function runs when the
// stream is first listened to. An error item ends the stream with its error,
// a close item ends it cleanly. Items arrive on the engine's loop.
template <class T>
class BridgeStream {
    // Declared ahead: NextAwaiter, a nested class, names it.
    struct State;

public:
    using Start = std::function<void(int64_t port)>;
    using OnItem = std::function<void(T&&)>;
    using OnDone = std::function<void(std::optional<CallError>)>;  // nullopt: closed by the core

    BridgeStream() = default;
    BridgeStream(BridgeHost& host, std::expected<Start, std::string> start, Decoder<T> decode)
        : state_(std::make_shared<State>(host, std::move(start), decode)) {}
    ~BridgeStream() {
        if (state_) {
            state_->detach();
        }
    }
    BridgeStream(BridgeStream&&) noexcept = default;
    BridgeStream& operator=(BridgeStream&& other) noexcept {
        if (state_) {
            state_->detach();
        }
        state_ = std::move(other.state_);
        return *this;
    }

    // Delivers every item to `on_item` and the end to `on_done`, for as long
    // as the core keeps the stream open, also after this object is gone.
    void listen(OnItem on_item, OnDone on_done = {}) {
        state_->on_item = std::move(on_item);
        state_->on_done = std::move(on_done);
        state_->keep_listening = true;
        state_->begin();
        state_->flush();
    }

    // The next item; nullopt once the stream has ended cleanly, an error once it ended with one.
    // A plain pointer for the reason given at ReplyAwaiter; the stream (or,
    // while it is open, its port) keeps the state alive.
    struct NextAwaiter {
        typename BridgeStream::State* state;
        ui_engine::WaitSlot wait{};
        bool await_ready() const noexcept { return state->has_next(); }
        bool await_suspend(std::coroutine_handle<> h) {
            if (!wait.suspend(h)) return false;
            state->waiter = wait.id;
            return true;
        }
        std::optional<Result<T>> await_resume() {
            wait.check();
            return state->pop();
        }
    };
    NextAwaiter next() {
        state_->begin();
        return NextAwaiter{state_.get(), {}};
    }

    bool ended() const { return state_ && state_->ended && state_->queue.empty(); }
    bool valid() const { return state_ != nullptr; }

private:
    struct State : PortSink, std::enable_shared_from_this<State> {
        State(BridgeHost& h, std::expected<Start, std::string> s, Decoder<T> d) : host(&h), start(std::move(s)), decode(d) {}

        void begin() {
            if (started) {
                return;
            }
            started = true;
            if (!start) {
                finish(CallError::lookup(start.error()));
                return;
            }
            port = host->open_port(this->shared_from_this(), false);
            (*start)(port);
        }
        void on_message(PortMessage&& message) override {
            if (ended) {
                return;
            }
            auto reply = detail::interpret_reply(std::move(message));
            switch (reply.action) {
                case detail::ReplyAction::Value: {
                    auto item = detail::apply_decoder<T>(decode, reply.value);
                    if (!item) {
                        finish(std::move(item.error()));
                    } else {
                        push(std::move(*item));
                    }
                    break;
                }
                case detail::ReplyAction::Error: finish(std::move(reply.error)); break;
                case detail::ReplyAction::Close: finish(std::nullopt); break;
            }
        }
        void on_closed(const std::string& why) override {
            host = nullptr;
            if (!ended) {
                finish(CallError::closed(why));
            }
        }
        void push(T&& item) {
            if (on_item) {
                on_item(std::move(item));
                return;
            }
            if (detached) {
                return;
            }
            queue.emplace_back(std::move(item));
            wake();
        }
        void finish(std::optional<CallError> error) {
            ended = true;
            end_error = std::move(error);
            if (host != nullptr && port != 0) {
                host->close_port(port);  // may drop the last owner but ours: keep self alive
            }
            if (on_done) {
                auto done = std::move(on_done);
                done(end_error);
            }
            wake();
        }
        void flush() {
            while (!queue.empty() && on_item) {
                auto item = std::move(queue.front());
                queue.pop_front();
                if (item) {
                    on_item(std::move(*item));
                }
            }
        }
        bool has_next() const { return !queue.empty() || ended; }
        std::optional<Result<T>> pop() {
            if (!queue.empty()) {
                auto item = std::move(queue.front());
                queue.pop_front();
                return item;
            }
            if (end_error) {
                auto e = std::move(*end_error);
                end_error.reset();
                return Result<T>(std::unexpected(std::move(e)));
            }
            return std::nullopt;
        }
        void wake() {
            if (auto id = std::exchange(waiter, 0)) {
                ui_engine::Waits::resume(id);
            }
        }
        void detach() {
            detached = true;
            if (!keep_listening) {
                queue.clear();
            }
        }

        BridgeHost* host;
        std::expected<Start, std::string> start;
        Decoder<T> decode;
        int64_t port = 0;
        bool started = false;
        bool ended = false;
        bool detached = false;
        bool keep_listening = false;
        std::optional<CallError> end_error;
        std::deque<Result<T>> queue;
        ui_engine::WaitId waiter = 0;
        OnItem on_item;
        OnDone on_done;
    };

    std::shared_ptr<State> state_;
};

}  // namespace app::bridge
