#pragma once

// The asynchronous run-time pieces shared by everything that awaits I/O:
// tasks, time limits, the blocking pool and the rule that an exception
// escaping a task ends the process. The run time itself (the io_context and
// the pool) belongs to whoever runs the tasks; it makes its pool known to
// `spawn_blocking` with a `BlockingPoolScope`.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace zun_common::runtime {

namespace asio = boost::asio;

template <typename T>
using Task = asio::awaitable<T>;

namespace detail {
// Asio's spawning machinery default-constructs results; an optional lets any
// result type through it.
template <typename T>
Task<std::optional<T>> as_optional(Task<T> operation) {
    co_return co_await std::move(operation);
}
}  // namespace detail

// Ends the process after logging what escaped; never returns.
[[noreturn]] void panic_abort(std::string_view what);
// Logs the exception held by `error` and ends the process.
[[noreturn]] void panic_on_exception(std::exception_ptr error);

// The blocking pool that `spawn_blocking` uses on this thread while the scope lives.
class BlockingPoolScope {
public:
    explicit BlockingPoolScope(asio::thread_pool* pool);
    ~BlockingPoolScope();
    BlockingPoolScope(const BlockingPoolScope&) = delete;
    BlockingPoolScope& operator=(const BlockingPoolScope&) = delete;

private:
    asio::thread_pool* previous_;
};

// The pool of the innermost scope on this thread, or null.
asio::thread_pool* current_blocking_pool();

// Runs `work` on the current blocking pool and resumes the awaiting task on its
// own executor with the result. With no pool the work runs inline. An
// exception thrown by the work ends the process.
template <typename F>
Task<std::invoke_result_t<F>> spawn_blocking(F work) {
    using R = std::invoke_result_t<F>;
    asio::thread_pool* pool = current_blocking_pool();
    if (pool == nullptr) {
        co_return work();
    }
    // The work is a parameter, so the pool's frame owns it.
    auto guarded = [](F run) -> Task<R> {
        try {
            co_return run();
        } catch (...) {
            panic_on_exception(std::current_exception());
        }
    };
    if constexpr (std::is_void_v<R>) {
        co_await asio::co_spawn(pool->get_executor(), guarded(std::move(work)), asio::use_awaitable);
    } else {
        co_return std::move(*co_await asio::co_spawn(pool->get_executor(), detail::as_optional(guarded(std::move(work))),
                                                     asio::use_awaitable));
    }
}

// The error a time limit gives when it passes first.
struct Elapsed {
    std::string to_string() const { return "deadline has elapsed"; }
};

// Awaits `operation` for at most `limit`. When the limit passes first the
// operation is cancelled and Elapsed is given; an operation that reports its
// own errors as values (never by throwing) keeps them.
template <typename T>
Task<std::expected<T, Elapsed>> with_timeout(std::chrono::steady_clock::duration limit, Task<T> operation) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    if constexpr (std::is_void_v<T>) {
        auto outcome = co_await (std::move(operation) || timer.async_wait(asio::use_awaitable));
        if (outcome.index() == 1) {
            co_return std::unexpected(Elapsed{});
        }
        co_return std::expected<void, Elapsed>();
    } else {
        auto outcome = co_await (detail::as_optional(std::move(operation)) || timer.async_wait(asio::use_awaitable));
        if (outcome.index() == 1) {
            co_return std::unexpected(Elapsed{});
        }
        co_return std::move(*std::get<0>(outcome));
    }
}

// Time limits are given in milliseconds. One too far ahead for the clock is
// cut to about 30 years, which nobody can tell from no limit at all.
inline constexpr std::uint64_t kLongestTimeoutMs = 30ull * 36525 * 24 * 3600 * 10;  // 30 years of 365.25 days

using Deadline = std::chrono::steady_clock::time_point;

Deadline deadline_after_ms(std::uint64_t timeout_ms, Deadline now = std::chrono::steady_clock::now());

// Awaits `operation` until `deadline`. A deadline already passed gives Elapsed
// without starting the operation, so a time limit of 0 never races it.
template <typename T>
Task<std::expected<T, Elapsed>> with_deadline(Deadline deadline, Task<T> operation) {
    const auto now = std::chrono::steady_clock::now();
    if (deadline <= now) {
        co_return std::unexpected(Elapsed{});
    }
    co_return co_await with_timeout(deadline - now, std::move(operation));
}

// Runs `work` on the current blocking pool and waits for it at most until
// `deadline`. Work that cannot be cancelled (a name lookup) is left to finish
// on the pool when the deadline passes; its result is dropped. With no pool
// the work runs inline. The awaiting task must run on a single-threaded executor.
template <typename F>
Task<std::expected<std::invoke_result_t<F>, Elapsed>> spawn_blocking_until(Deadline deadline, F work) {
    using R = std::invoke_result_t<F>;
    static_assert(!std::is_void_v<R>);
    if (deadline <= std::chrono::steady_clock::now()) {
        co_return std::unexpected(Elapsed{});
    }
    asio::thread_pool* pool = current_blocking_pool();
    if (pool == nullptr) {
        co_return work();
    }
    auto executor = co_await asio::this_coro::executor;
    struct State {
        explicit State(const asio::any_io_executor& on, Deadline until) : timer(on, until) {}
        std::optional<R> result;
        asio::steady_timer timer;
    };
    auto state = std::make_shared<State>(executor, deadline);
    asio::post(pool->get_executor(), [state, executor, work = std::move(work)]() mutable {
        std::optional<R> value;
        try {
            value.emplace(work());
        } catch (...) {
            panic_on_exception(std::current_exception());
        }
        asio::post(executor, [state, value = std::move(value)]() mutable {
            state->result = std::move(value);
            state->timer.cancel();
        });
    });
    co_await state->timer.async_wait(asio::as_tuple(asio::use_awaitable));
    if (!state->result) {
        co_return std::unexpected(Elapsed{});
    }
    co_return std::move(*state->result);
}

}  // namespace zun_common::runtime
