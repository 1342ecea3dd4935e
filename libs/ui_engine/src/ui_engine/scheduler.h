#pragma once

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "ui_engine/waits.h"

namespace ui_engine {

using TimerId = std::uint64_t;

// The one seam for every timer of the UI: real windows run on QtScheduler,
// tests on ManualScheduler, where time moves only when the test says so.
// Callbacks always run on the thread that owns the scheduler (the event loop).
class Scheduler {
public:
    virtual ~Scheduler() = default;

    virtual std::chrono::steady_clock::time_point now() const = 0;
    // Runs fn once after delay (a delay of 0 means the next turn of the loop).
    virtual TimerId call_after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
    // Runs fn every period until cancelled.
    virtual TimerId call_every(std::chrono::milliseconds period, std::function<void()> fn) = 0;
    // Cancelling an unknown or finished timer does nothing.
    virtual void cancel(TimerId id) = 0;

    TimerId post(std::function<void()> fn) { return call_after(std::chrono::milliseconds(0), std::move(fn)); }
};

// Awaitable pause on a scheduler: `co_await ui_engine::sleep_for(s, 100ms);`
// Its members stay trivially destructible: g++ 12 may destroy a temporary
// awaiter twice.
class SleepAwaiter {
public:
    SleepAwaiter(Scheduler& scheduler, std::chrono::milliseconds delay) : scheduler_(&scheduler), delay_(delay) {}
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle) {
        if (!wait_.suspend(handle)) return false;
        scheduler_->call_after(delay_, [id = wait_.id] { Waits::resume(id); });
        return true;
    }
    void await_resume() const { wait_.check(); }

private:
    Scheduler* scheduler_;
    std::chrono::milliseconds delay_;
    WaitSlot wait_;
};

inline SleepAwaiter sleep_for(Scheduler& scheduler, std::chrono::milliseconds delay) {
    return SleepAwaiter(scheduler, delay);
}

// Timers on the Qt event loop of the calling thread.
class QtScheduler final : public Scheduler {
public:
    QtScheduler();
    ~QtScheduler() override;
    QtScheduler(const QtScheduler&) = delete;
    QtScheduler& operator=(const QtScheduler&) = delete;

    std::chrono::steady_clock::time_point now() const override;
    TimerId call_after(std::chrono::milliseconds delay, std::function<void()> fn) override;
    TimerId call_every(std::chrono::milliseconds period, std::function<void()> fn) override;
    void cancel(TimerId id) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Virtual time for tests: nothing runs until advance() or run_ready().
class ManualScheduler final : public Scheduler {
public:
    std::chrono::steady_clock::time_point now() const override { return now_; }
    TimerId call_after(std::chrono::milliseconds delay, std::function<void()> fn) override;
    TimerId call_every(std::chrono::milliseconds period, std::function<void()> fn) override;
    void cancel(TimerId id) override;

    // Moves time forward, running every timer that falls due on the way, in
    // time order (timers scheduled by callbacks included).
    void advance(std::chrono::milliseconds by);
    // Runs what is due now, including zero-delay posts made meanwhile.
    void run_ready() { advance(std::chrono::milliseconds(0)); }
    std::size_t pending() const { return timers_.size(); }

private:
    struct Timer {
        std::chrono::steady_clock::time_point due;
        std::chrono::milliseconds period;  // 0 = one-shot
        std::function<void()> fn;
    };
    std::chrono::steady_clock::time_point now_{};
    TimerId next_id_ = 1;
    std::map<TimerId, Timer> timers_;
};

}  // namespace ui_engine
