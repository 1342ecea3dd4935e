#include "ui_engine/scheduler.h"

#include <QObject>
#include <QTimer>
#include <limits>

namespace ui_engine {

struct QtScheduler::Impl {
    QObject owner;  // parent of every QTimer, so they die with the scheduler
    TimerId next_id = 1;
    std::map<TimerId, QTimer*> timers;

    TimerId start(std::chrono::milliseconds delay, bool repeat, std::function<void()> fn) {
        TimerId id = next_id++;
        auto* timer = new QTimer(&owner);
        timer->setSingleShot(!repeat);
        timer->setInterval(static_cast<int>(std::min<long long>(delay.count(), std::numeric_limits<int>::max())));
        QObject::connect(timer, &QTimer::timeout, &owner, [this, id, repeat, fn = std::move(fn)] {
            if (!repeat) {
                finish(id);
            }
            fn();
        });
        timers[id] = timer;
        timer->start();
        return id;
    }

    void finish(TimerId id) {
        auto it = timers.find(id);
        if (it == timers.end()) return;
        it->second->stop();
        it->second->deleteLater();
        timers.erase(it);
    }
};

QtScheduler::QtScheduler() : impl_(std::make_unique<Impl>()) {}
QtScheduler::~QtScheduler() = default;

std::chrono::steady_clock::time_point QtScheduler::now() const { return std::chrono::steady_clock::now(); }

TimerId QtScheduler::call_after(std::chrono::milliseconds delay, std::function<void()> fn) {
    return impl_->start(delay, false, std::move(fn));
}

TimerId QtScheduler::call_every(std::chrono::milliseconds period, std::function<void()> fn) {
    return impl_->start(period, true, std::move(fn));
}

void QtScheduler::cancel(TimerId id) { impl_->finish(id); }

TimerId ManualScheduler::call_after(std::chrono::milliseconds delay, std::function<void()> fn) {
    TimerId id = next_id_++;
    timers_[id] = Timer{now_ + delay, std::chrono::milliseconds(0), std::move(fn)};
    return id;
}

TimerId ManualScheduler::call_every(std::chrono::milliseconds period, std::function<void()> fn) {
    TimerId id = next_id_++;
    if (period.count() <= 0) period = std::chrono::milliseconds(1);  // a zero period would never let time move
    timers_[id] = Timer{now_ + period, period, std::move(fn)};
    return id;
}

void ManualScheduler::cancel(TimerId id) { timers_.erase(id); }

void ManualScheduler::advance(std::chrono::milliseconds by) {
    const auto target = now_ + by;
    for (;;) {
        // The earliest due timer; equal times run in the order they were made.
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->second.due <= target && (next == timers_.end() || it->second.due < next->second.due)) {
                next = it;
            }
        }
        if (next == timers_.end()) break;
        now_ = std::max(now_, next->second.due);
        if (next->second.period.count() > 0) {
            next->second.due += next->second.period;
            auto fn = next->second.fn;  // the callback may cancel its own timer
            fn();
        } else {
            auto fn = std::move(next->second.fn);
            timers_.erase(next);
            fn();
        }
    }
    now_ = target;
}

}  // namespace ui_engine
