#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include "ui_engine/scheduler.h"

namespace ui_engine {

// Calls back with the last value once no new value came for `delay`. A value
// equal to the last one does nothing; a different one restarts the delay.
//
// A value still pending when the debouncer goes is delivered all the same
// (the timer keeps the state alive): a change made just before its control
// closes is not lost. The callback therefore must not reach the control that
// owned the debouncer, only what outlives it. cancel() drops a pending value.
template <typename T>
class Debouncer {
public:
    using Callback = std::function<void(const T&)>;

    Debouncer(Scheduler& scheduler, std::chrono::milliseconds delay, T initial, Callback onValue)
        : state_(std::make_shared<State>(scheduler, delay, std::move(initial), std::move(onValue))) {}
    Debouncer(const Debouncer&) = delete;
    Debouncer& operator=(const Debouncer&) = delete;

    const T& value() const { return state_->last; }
    bool pending() const { return state_->timer != 0; }

    void setValue(T value) {
        auto& s = *state_;
        if (s.last == value) return;
        s.last = std::move(value);
        if (s.timer) s.scheduler.cancel(s.timer);
        std::shared_ptr<State> keep = state_;
        s.timer = s.scheduler.call_after(s.delay, [keep] {
            keep->timer = 0;
            if (keep->onValue) keep->onValue(keep->last);
        });
    }

    void cancel() {
        if (state_->timer) state_->scheduler.cancel(state_->timer);
        state_->timer = 0;
    }

private:
    struct State {
        State(Scheduler& s, std::chrono::milliseconds d, T v, Callback cb)
            : scheduler(s), delay(d), last(std::move(v)), onValue(std::move(cb)) {}
        Scheduler& scheduler;
        std::chrono::milliseconds delay;
        T last;
        Callback onValue;
        TimerId timer = 0;
    };
    std::shared_ptr<State> state_;
};

}  // namespace ui_engine
