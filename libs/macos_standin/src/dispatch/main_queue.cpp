#include "dispatch/main_queue.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <utility>


namespace macos_standin::dispatch {

namespace {

[[noreturn]] void sync_on_main_thread() {
    std::fputs("dispatch_sync on the main queue from the main thread would wait for itself\n", stderr);
    std::abort();
}

bool on_process_main_thread() {
    return ::syscall(SYS_gettid) == ::getpid();
}

// The main queue before anyone services it: jobs are held, in order, and go
// to the first queue bound after it, as the platform's main queue runs what
// was queued once the main thread starts servicing it.
class HeldQueue final : public MainQueue {
public:
    void async(Job job) override { keep(std::chrono::nanoseconds(0), std::move(job)); }
    void after(std::chrono::nanoseconds delay, Job job) override { keep(delay, std::move(job)); }
    void sync(Job job) override {
        if (is_main_thread()) sync_on_main_thread();
        std::promise<void> ran;
        auto finished = ran.get_future();
        keep(std::chrono::nanoseconds(0), [&job, &ran] {
            job();
            ran.set_value();
        });
        finished.wait();
    }
    bool is_main_thread() const override { return on_process_main_thread(); }

    // Gives every held job to `next` (delays count from now).
    void hand_over(MainQueue& next) {
        std::vector<std::pair<std::chrono::nanoseconds, Job>> jobs;
        {
            std::lock_guard lock(mutex_);
            jobs.swap(held_);
        }
        for (auto& [delay, job] : jobs) {
            if (delay.count() == 0) {
                next.async(std::move(job));
            } else {
                next.after(delay, std::move(job));
            }
        }
    }

private:
    void keep(std::chrono::nanoseconds delay, Job job) {
        std::lock_guard lock(mutex_);
        held_.emplace_back(delay, std::move(job));
    }
    std::mutex mutex_;
    std::vector<std::pair<std::chrono::nanoseconds, Job>> held_;
};

struct Binding {
    std::mutex mutex;
    std::shared_ptr<HeldQueue> held = std::make_shared<HeldQueue>();
    std::shared_ptr<MainQueue> queue = held;
};

Binding& binding() {
    static Binding* b = new Binding;  // jobs may still be queued while the process ends
    return *b;
}

std::shared_ptr<MainQueue> bound() {
    auto& b = binding();
    std::lock_guard lock(b.mutex);
    return b.queue;
}

}  // namespace

void bind_main_queue(std::shared_ptr<MainQueue> queue) {
    std::shared_ptr<HeldQueue> held;
    {
        auto& b = binding();
        std::lock_guard lock(b.mutex);
        if (!queue) {
            b.held = std::make_shared<HeldQueue>();
            b.queue = b.held;
            return;
        }
        held = std::exchange(b.held, nullptr);
        b.queue = queue;
    }
    if (held) held->hand_over(*queue);
}

void dispatch_async(Job job) {
    bound()->async(std::move(job));
}

void dispatch_async_f(void* context, void (*work)(void*)) {
    bound()->async([context, work] { work(context); });
}

void dispatch_after(std::chrono::nanoseconds delay, Job job) {
    bound()->after(delay, std::move(job));
}

void dispatch_after_f(std::chrono::nanoseconds delay, void* context, void (*work)(void*)) {
    bound()->after(delay, [context, work] { work(context); });
}

void dispatch_sync(Job job) {
    bound()->sync(std::move(job));
}

bool NSThreadIsMainThread() {
    return bound()->is_main_thread();
}

ManualMainQueue::ManualMainQueue(Now now, Sleep sleep)
    : now_(std::move(now)), sleep_(std::move(sleep)), main_thread_(std::this_thread::get_id()) {}

ManualMainQueue::~ManualMainQueue() = default;

void ManualMainQueue::push(std::chrono::steady_clock::time_point due, Job job) {
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(Entry{due, next_sequence_++, std::move(job)});
    }
    changed_.notify_all();
}

void ManualMainQueue::async(Job job) {
    push(now_(), std::move(job));
}

void ManualMainQueue::after(std::chrono::nanoseconds delay, Job job) {
    push(now_() + delay, std::move(job));
}

void ManualMainQueue::sync(Job job) {
    if (is_main_thread()) sync_on_main_thread();
    std::promise<void> ran;
    auto finished = ran.get_future();
    push(now_(), [&job, &ran] {
        job();
        ran.set_value();
    });
    finished.wait();
}

bool ManualMainQueue::is_main_thread() const {
    return std::this_thread::get_id() == main_thread_;
}

bool ManualMainQueue::pop_due(Job& job) {
    const auto now = now_();
    std::lock_guard lock(mutex_);
    auto first = std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
        return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
    });
    if (first == entries_.end() || first->due > now) return false;
    job = std::move(first->job);
    entries_.erase(first);
    return true;
}

std::size_t ManualMainQueue::run_ready() {
    std::size_t ran = 0;
    Job job;
    while (pop_due(job)) {
        job();
        ++ran;
    }
    return ran;
}

std::size_t ManualMainQueue::advance(std::chrono::nanoseconds duration) {
    const auto target = now_() + duration;
    std::size_t ran = run_ready();
    for (;;) {
        std::chrono::steady_clock::time_point next = target;
        {
            std::lock_guard lock(mutex_);
            for (const auto& e : entries_) next = std::min(next, e.due);
        }
        const auto now = now_();
        if (next > now) sleep_(next - now);
        ran += run_ready();
        if (next >= target) return ran;
    }
}

bool ManualMainQueue::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (run_ready() > 0) continue;
        std::unique_lock lock(mutex_);
        if (std::chrono::steady_clock::now() >= give_up) break;
        // Short waits: `done` may turn true without any job being queued.
        changed_.wait_for(lock, std::chrono::milliseconds(5));
    }
    return done();
}

std::size_t ManualMainQueue::pending() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

bool ManualMainQueue::wait_for_pending(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return entries_.size() >= count; });
}

}  // namespace macos_standin::dispatch
