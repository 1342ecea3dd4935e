#pragma once

// The main dispatch queue, the main thread test of NSThread, and the queue
// that stands for the main thread in tests.
//
// Code calls the free functions below; which queue serves them is bound at
// run time. The daemon binds a queue that posts to its main thread's
// io_context; tests bind a ManualMainQueue that runs its jobs only when the
// test says so, on the clock it was given. Until a queue is first bound (and
// after unbinding), jobs are held and go to the next queue bound, as the
// platform's main queue runs what waited once the main thread services it;
// the main thread is then the process's initial thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace macos_standin::dispatch {

using Job = std::function<void()>;

class MainQueue {
public:
    virtual ~MainQueue() = default;
    // Runs `job` on the main thread after the jobs queued before it.
    virtual void async(Job job) = 0;
    // Runs `job` on the main thread once `delay` has passed.
    virtual void after(std::chrono::nanoseconds delay, Job job) = 0;
    // Runs `job` on the main thread and waits until it has run. Called on the
    // main thread itself it would wait for itself: the stand-ins stop the
    // process instead of hanging.
    virtual void sync(Job job) = 0;
    // The thread that services this queue.
    virtual bool is_main_thread() const = 0;
};

// Makes `queue` the main queue; held jobs move to it. nullptr goes back to
// holding. Jobs already handed to a bound queue stay with it.
void bind_main_queue(std::shared_ptr<MainQueue> queue);

// The platform's calls, served by the bound queue.
void dispatch_async(Job job);
void dispatch_async_f(void* context, void (*work)(void* context));
void dispatch_after(std::chrono::nanoseconds delay, Job job);
void dispatch_after_f(std::chrono::nanoseconds delay, void* context, void (*work)(void* context));
void dispatch_sync(Job job);
// NSThread's isMainThread: whether the caller is the bound queue's thread.
bool NSThreadIsMainThread();

// A main queue for tests: the thread that makes it is its main thread; jobs
// run only inside run_ready / advance / run_until, in order of due time and
// then of queueing. Time comes from a clock with steady_now and sleep_for (a
// virtual clock in tests; this layer sits below the one that defines it), and
// advance moves it with sleep_for.
class ManualMainQueue final : public MainQueue {
public:
    using Now = std::function<std::chrono::steady_clock::time_point()>;
    using Sleep = std::function<void(std::chrono::nanoseconds)>;
    ManualMainQueue(Now now, Sleep sleep);
    template <typename Clock>
    explicit ManualMainQueue(Clock& clock)
        : ManualMainQueue([&clock] { return clock.steady_now(); },
                          [&clock](std::chrono::nanoseconds d) { clock.sleep_for(d); }) {}
    ~ManualMainQueue() override;

    void async(Job job) override;
    void after(std::chrono::nanoseconds delay, Job job) override;
    void sync(Job job) override;
    bool is_main_thread() const override;

    // Runs every job that is due, including ones queued while it runs.
    std::size_t run_ready();
    // Moves the clock forward by `duration` in steps, running each job when
    // its time comes.
    std::size_t advance(std::chrono::nanoseconds duration);
    // Runs due jobs, and waits (in real time, at most `limit`) for jobs that
    // other threads queue, until `done` answers true; gives done().
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit);
    // Jobs queued and not yet run (also those not yet due).
    std::size_t pending() const;
    // Blocks (real time, at most `limit`) until at least `count` jobs are queued.
    bool wait_for_pending(std::size_t count, std::chrono::milliseconds limit) const;

private:
    struct Entry {
        std::chrono::steady_clock::time_point due;
        std::uint64_t sequence;
        Job job;
    };
    void push(std::chrono::steady_clock::time_point due, Job job);
    bool pop_due(Job& job);

    Now now_;
    Sleep sleep_;
    const std::thread::id main_thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Entry> entries_;
    std::uint64_t next_sequence_ = 0;
};

}  // namespace macos_standin::dispatch
