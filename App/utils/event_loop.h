#pragma once

// A queue of events drained by a 100 ms poll, one event after the other,
// each handled to its end (its dialog answered) before the next begins. The
// poll stops while a drain runs, so two drains never overlap.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

#include "ui_engine/scheduler.h"
#include "ui_engine/task_result.h"

namespace app {

template <typename EventType, typename DataType>
class BaseEvent {
public:
    using Callback = std::function<QCoro::Task<>(const DataType&)>;

    BaseEvent(EventType t, DataType d) : type(std::move(t)), data(std::move(d)) {}
    virtual ~BaseEvent() = default;

    EventType type;
    DataType data;

    // The handler of a type; an empty function when there is none.
    virtual Callback findCallback(const EventType& eventType) = 0;

    QCoro::Task<> consume() {
        auto callback = findCallback(type);
        if (!callback) co_return;
        co_await callback(data);
    }
};

template <typename Event>
class BaseEventLoop {
public:
    static constexpr std::chrono::milliseconds kPeriod{100};

    explicit BaseEventLoop(ui_engine::Scheduler& scheduler) : scheduler_(scheduler) {}
    virtual ~BaseEventLoop() {
        *alive_ = false;
        if (timer_) scheduler_.cancel(*timer_);
    }
    BaseEventLoop(const BaseEventLoop&) = delete;
    BaseEventLoop& operator=(const BaseEventLoop&) = delete;

    void onReady() {
        if (closed_ || timer_ || draining_) return;
        timer_ = scheduler_.call_every(kPeriod, [this] { handleTimer(); });
    }
    void pushEvent(std::shared_ptr<Event> event) { events_.push_back(std::move(event)); }
    // Queued events stay queued and are never handled; a running drain ends
    // after its current event.
    void close() {
        closed_ = true;
        if (timer_) scheduler_.cancel(*timer_);
        timer_.reset();
    }

    bool isClosed() const { return closed_; }
    bool isDraining() const { return draining_; }
    bool isPolling() const { return timer_.has_value(); }
    std::size_t queued() const { return events_.size(); }

protected:
    virtual QCoro::Task<> onPreConsume(Event&) { co_return; }
    virtual QCoro::Task<> onEventsClear() { co_return; }

private:
    void handleTimer() {
        if (events_.empty()) return;
        if (timer_) scheduler_.cancel(*timer_);
        timer_.reset();
        ui_engine::spawn(drain());
    }

    QCoro::Task<> drain() {
        auto alive = alive_;  // the loop may go while a dialog is open
        draining_ = true;
        while (!events_.empty() && !closed_) {
            auto event = events_.front();
            events_.pop_front();
            co_await onPreConsume(*event);
            if (!*alive) co_return;
            co_await event->consume();
            if (!*alive) co_return;
        }
        co_await onEventsClear();
        if (!*alive) co_return;
        draining_ = false;
        if (!closed_) onReady();
    }

    ui_engine::Scheduler& scheduler_;
    std::deque<std::shared_ptr<Event>> events_;
    std::optional<ui_engine::TimerId> timer_;
    bool draining_ = false;
    bool closed_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app
