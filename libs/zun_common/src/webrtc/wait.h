#pragma once

// Waiting across threads and run times: the WebRTC stack, the "webrtc-io"
// threads and the callers' own run times meet in these two cells.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/runtime.h"

namespace zun_common::webrtc {

namespace asio = boost::asio;
using runtime::Task;

// A condition that tasks on any executor can wait for. The predicate runs
// under the condition's lock, so it may also take what it waited for.
class Condition {
public:
    // Runs `change` under the lock, then wakes every waiter.
    template <typename F>
    auto update(F change) {
        std::unique_lock lock(mutex_);
        if constexpr (std::is_void_v<decltype(change())>) {
            change();
            wake(lock);
        } else {
            auto result = change();
            wake(lock);
            return result;
        }
    }
    template <typename F>
    auto read(F get) const {
        std::lock_guard lock(mutex_);
        return get();
    }

    // Returns when `ready()` gave true; false when the wait was cancelled first.
    template <typename P>
    Task<bool> wait(P ready) {
        auto executor = co_await asio::this_coro::executor;
        for (;;) {
            auto waiter = std::make_shared<Waiter>(executor, 1);
            {
                std::lock_guard lock(mutex_);
                if (ready()) {
                    co_return true;
                }
                waiters_.push_back(waiter);
            }
            // The entry leaves the list with the wait, however it ends (woken,
            // cancelled, or its run time destroyed), so no one ever wakes a
            // channel whose run time is gone.
            Enlisted enlisted{*this, waiter.get()};
            co_await waiter->async_receive(asio::as_tuple(asio::use_awaitable));
            auto state = co_await asio::this_coro::cancellation_state;
            if (state.cancelled() != asio::cancellation_type::none) {
                co_return false;
            }
        }
    }

private:
    using Waiter = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

    struct Enlisted {
        Condition& condition;
        Waiter* waiter;
        ~Enlisted() {
            std::lock_guard lock(condition.mutex_);
            std::erase_if(condition.waiters_, [&](const auto& entry) { return entry.get() == waiter; });
        }
    };

    // Under the lock: a waiter leaves the list (and may free its channel)
    // only while no wake touches it. try_send posts the wake-up, never runs
    // the waiter inline.
    void wake(std::unique_lock<std::mutex>& lock) {
        for (auto& waiter : waiters_) {
            waiter->try_send(boost::system::error_code{});
        }
        waiters_.clear();
        lock.unlock();
    }

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Waiter>> waiters_;
};

// A semaphore of one permit: the send gate. A permit is a value; dropping it
// gives it back, so a wait that loses a race with its time limit loses nothing.
class Gate : public std::enable_shared_from_this<Gate> {
public:
    class Permit {
    public:
        Permit() = default;
        explicit Permit(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
        Permit(Permit&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
        Permit& operator=(Permit&& other) noexcept {
            if (this != &other) {
                release();
                gate_ = std::exchange(other.gate_, nullptr);
            }
            return *this;
        }
        ~Permit() { release(); }
        void release() {
            if (auto gate = std::exchange(gate_, nullptr)) {
                gate->give_back();
            }
        }
        explicit operator bool() const { return gate_ != nullptr; }

    private:
        std::shared_ptr<Gate> gate_;
    };

    // The permit, or the reason the gate was closed. Waits without bound.
    Task<std::expected<Permit, std::string>> acquire();
    void close(std::string reason);
    std::size_t available() const;

private:
    void give_back();

    Condition condition_;
    std::size_t permits_ = 1;
    std::optional<std::string> closed_;
};

inline Task<std::expected<Gate::Permit, std::string>> Gate::acquire() {
    bool taken = false;
    std::optional<std::string> closed;
    auto ready = [&] {
        if (closed_) {
            closed = *closed_;
            return true;
        }
        if (permits_ > 0) {
            --permits_;
            taken = true;
            return true;
        }
        return false;
    };
    co_await condition_.wait(ready);
    if (taken) {
        co_return Permit(shared_from_this());
    }
    co_return std::unexpected(closed.value_or("cancelled"));
}

inline void Gate::close(std::string reason) {
    condition_.update([&] { closed_ = std::move(reason); });
}

inline std::size_t Gate::available() const {
    return condition_.read([&] { return permits_; });
}

inline void Gate::give_back() {
    condition_.update([&] { ++permits_; });
}

}  // namespace zun_common::webrtc
