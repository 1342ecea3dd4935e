#pragma once

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "ui_engine/scheduler.h"

namespace ui_engine {

namespace detail {
template <typename T>
struct TimeoutState {
    std::optional<T> value;
    bool finished = false;  // answered or timed out
    WaitId waiter = 0;
    TimerId timer = 0;
    void finish(Scheduler& scheduler) {
        if (finished) return;
        finished = true;
        scheduler.cancel(timer);
        if (waiter) scheduler.post([id = waiter] { Waits::resume(id); });
    }
};

template <typename T>
QCoro::Task<> run_for_timeout(QCoro::Task<T> task, std::shared_ptr<TimeoutState<T>> state, Scheduler& scheduler) {
    T result = co_await std::move(task);
    if (state->finished) co_return;  // too late: the answer is dropped
    state->value = std::move(result);
    state->finish(scheduler);
}

template <typename T>
struct TimeoutAwaiter {
    std::shared_ptr<TimeoutState<T>> state;
    WaitSlot wait;
    bool await_ready() const noexcept { return state->finished; }
    bool await_suspend(std::coroutine_handle<> handle) {
        if (!wait.suspend(handle)) return false;
        state->waiter = wait.id;
        return true;
    }
    std::optional<T> await_resume() {
        wait.check();
        return std::move(state->value);
    }
};
}  // namespace detail

// Awaits a task for at most `limit` on the scheduler: its result, or nothing
// when the time ran out first. The task itself runs on; a late answer is dropped.
template <typename T>
QCoro::Task<std::optional<T>> with_timeout(Scheduler& scheduler, QCoro::Task<T> task, std::chrono::milliseconds limit) {
    auto state = std::make_shared<detail::TimeoutState<T>>();
    state->timer = scheduler.call_after(limit, [state, &scheduler] { state->finish(scheduler); });
    detail::run_for_timeout(std::move(task), state, scheduler);
    // Named, not a braced temporary: g++ 12 destroys those twice in co_await.
    detail::TimeoutAwaiter<T> awaiter{state, {}};
    auto result = co_await awaiter;
    co_return result;
}

}  // namespace ui_engine
