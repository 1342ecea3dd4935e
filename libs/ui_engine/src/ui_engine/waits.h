#pragma once

#include <coroutine>
#include <cstdint>

namespace ui_engine {

// Thrown into a coroutine that still waits when its process ends, so that
// its frames unwind (their locals destroyed, their owners freed) instead of
// staying suspended for ever. Deliberately not a std::exception: the
// handlers that report a failed step must let it pass.
struct Cancelled {};

using WaitId = std::uint64_t;

// Every suspension of the UI's coroutines (a timer, a reply of the core, a
// dialog, a network reply) is registered here while it waits. Whoever holds
// the event resumes it by id, so a late event for a wait that has already
// ended does nothing. At the end of the process every wait still open is
// resumed once, and its awaiter throws Cancelled.
//
// Only the UI thread uses it; the registry is per thread.
class Waits {
public:
    // Registers a suspended coroutine. `cancelled` (part of the awaiter, which
    // lives in the suspended frame) is set before the end resumes it. While
    // the end is running nothing may suspend: this answers 0, sets
    // `cancelled`, and the awaiter must not suspend (await_suspend -> false).
    static WaitId add(std::coroutine_handle<> handle, bool* cancelled);
    // The event came: resumes the wait if it is still open. False when it
    // was resumed or cancelled before (nothing happens then).
    static bool resume(WaitId id);
    static bool open(WaitId id);
    static std::size_t count();

    // Cancels every open wait, and every wait opened while it runs (a frame
    // that unwinds may start others), until none is left.
    static void cancel_all();

    // Within its scope every wait ends at once: for the end of a process or a
    // test, while the objects the coroutines use still exist.
    class Ending {
    public:
        Ending();
        ~Ending();
        Ending(const Ending&) = delete;
        Ending& operator=(const Ending&) = delete;
    };
};

// Takes the first wait of a queue of waiters that is still open off it (a
// waiter whose coroutine was cancelled takes no turn); 0 when none is.
template <typename Queue>
WaitId take_first_open(Queue& waiters) {
    while (!waiters.empty()) {
        const WaitId id = waiters.front();
        waiters.pop_front();
        if (Waits::open(id)) return id;
    }
    return 0;
}

// The body of an awaiter's await_suspend/await_resume pair.
struct WaitSlot {
    WaitId id = 0;
    bool cancelled = false;
    // True when the coroutine is to stay suspended.
    bool suspend(std::coroutine_handle<> handle) {
        id = Waits::add(handle, &cancelled);
        return id != 0;
    }
    void check() const {
        if (cancelled) throw Cancelled{};
    }
};

}  // namespace ui_engine
