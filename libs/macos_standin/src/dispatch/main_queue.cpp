#include "dispatch/main_queue.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "clock/clock.h"

namespace macos_standin::dispatch {

namespace {

[[noreturn]] void sync_on_main_thread() {
    std::fputs("dispatch_sync on the main queue from the main thread would wait for itself\n", stderr);
    std::abort();
}

bool on_process_main_thread() {
    return ::syscall(SYS_gettid) == ::getpid();
}

// The main queue of a process whose main thread never services it: jobs are
// kept and never run.
class UnservicedQueue final : public MainQueue {
public:
    void async(Job job) override { keep(std::move(job)); }
    void after(std::chrono::nanoseconds, Job job) override { keep(std::move(job)); }
    void sync(Job job) override {
        if (is_main_thread()) sync_on_main_thread();
        keep(std::move(job));
        std::promise<void> never;
        never.get_future().wait();  // as on the platform: nobody runs it
    }
    bool is_main_thread() const override { return on_process_main_thread(); }

private:
    void keep(Job job) {
        std::lock_guard lock(mutex_);
        held_.push_back(std::move(job));
    }
    std::mutex mutex_;
    std::vector<Job> held_;
};

struct Binding {
    std::mutex mutex;
    std::shared_ptr<MainQueue> queue = std::make_shared<UnservicedQueue>();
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
    auto& b = binding();
    std::lock_guard lock(b.mutex);
    b.queue = queue ? std::move(queue) : std::make_shared<UnservicedQueue>();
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

ManualMainQueue::ManualMainQueue(zun_common::clock::Clock& clock)
    : clock_(clock), main_thread_(std::this_thread::get_id()) {}

ManualMainQueue::~ManualMainQueue() = default;

void ManualMainQueue::push(std::chrono::steady_clock::time_point due, Job job) {
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(Entry{due, next_sequence_++, std::move(job)});
    }
    changed_.notify_all();
}

void ManualMainQueue::async(Job job) {
    push(clock_.steady_now(), std::move(job));
}

void ManualMainQueue::after(std::chrono::nanoseconds delay, Job job) {
    push(clock_.steady_now() + delay, std::move(job));
}

void ManualMainQueue::sync(Job job) {
    if (is_main_thread()) sync_on_main_thread();
    std::promise<void> ran;
    auto finished = ran.get_future();
    push(clock_.steady_now(), [&job, &ran] {
        job();
        ran.set_value();
    });
    finished.wait();
}

bool ManualMainQueue::is_main_thread() const {
    return std::this_thread::get_id() == main_thread_;
}

bool ManualMainQueue::pop_due(Job& job) {
    const auto now = clock_.steady_now();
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
    const auto target = clock_.steady_now() + duration;
    std::size_t ran = run_ready();
    for (;;) {
        std::chrono::steady_clock::time_point next = target;
        {
            std::lock_guard lock(mutex_);
            for (const auto& e : entries_) next = std::min(next, e.due);
        }
        const auto now = clock_.steady_now();
        if (next > now) clock_.sleep_for(next - now);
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
