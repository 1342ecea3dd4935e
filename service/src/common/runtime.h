#pragma once

// The asynchronous run time of the daemon: one single-threaded io_context on
// the calling thread for every IPC task, a pool of threads for blocking work,
// time limits on awaited operations, and the rule that an exception escaping
// a task ends the process at once (launchd starts it again).

#include <boost/asio/awaitable.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kestrova::common {

namespace asio = boost::asio;

template <typename T>
using Task = asio::awaitable<T>;

namespace detail {
// The run time's spawning machinery default-constructs results; an optional
// lets any result type through it.
template <typename T>
Task<std::optional<T>> as_optional(Task<T> operation) {
    co_return co_await std::move(operation);
}
}  // namespace detail

// Ends the process after logging what escaped; never returns.
[[noreturn]] void panic_abort(std::string_view what);
// Logs the exception held by `error` and ends the process.
[[noreturn]] void panic_on_exception(std::exception_ptr error);

// Makes writes to a socket whose peer has gone an error result instead of a
// signal that ends the process.
void ignore_sigpipe();

class Runtime {
public:
    // Threads of the blocking pool.
    static constexpr std::size_t kBlockingThreads = 4;

    // Builds the run time; the error says why it could not be built.
    static std::expected<std::unique_ptr<Runtime>, std::string> build();
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::io_context& context() { return context_; }
    asio::thread_pool& blocking_pool() { return pool_; }

    // Runs `task` on this thread until it finishes and gives its result.
    // Detached tasks still pending when it finishes are dropped with the run time.
    template <typename T>
    T block_on(Task<T> task);

    // The run time whose block_on is running on this thread, if any.
    static Runtime* current();

private:
    Runtime();
    struct CurrentScope;

    asio::io_context context_;
    asio::thread_pool pool_;
};

// Starts a task that nobody awaits; an exception escaping it ends the process.
inline void spawn_detached(const asio::any_io_executor& executor, Task<void> task) {
    asio::co_spawn(executor, std::move(task), [](std::exception_ptr error) {
        if (error) {
            panic_on_exception(error);
        }
    });
}

// Runs `work` on the blocking pool of the current run time and resumes the
// awaiting task on its own executor with the result. Outside a run time (or
// with no pool) the work runs inline. An exception thrown by the work ends the process.
template <typename F>
Task<std::invoke_result_t<F>> spawn_blocking(F work) {
    using R = std::invoke_result_t<F>;
    Runtime* runtime = Runtime::current();
    if (runtime == nullptr) {
        co_return work();
    }
    auto guarded = [work = std::move(work)]() mutable -> Task<R> {
        try {
            co_return work();
        } catch (...) {
            panic_on_exception(std::current_exception());
        }
    };
    if constexpr (std::is_void_v<R>) {
        co_await asio::co_spawn(runtime->blocking_pool().get_executor(), guarded(), asio::use_awaitable);
    } else {
        co_return std::move(*co_await asio::co_spawn(runtime->blocking_pool().get_executor(),
                                                     detail::as_optional(guarded()), asio::use_awaitable));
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

// --- template definitions ---

struct Runtime::CurrentScope {
    explicit CurrentScope(Runtime* runtime);
    ~CurrentScope();
    Runtime* previous;
};

template <typename T>
T Runtime::block_on(Task<T> task) {
    CurrentScope scope(this);
    std::conditional_t<std::is_void_v<T>, std::monostate, std::optional<T>> result;
    std::exception_ptr failure;
    bool finished = false;
    if constexpr (std::is_void_v<T>) {
        asio::co_spawn(context_, std::move(task), [&](std::exception_ptr error) {
            failure = error;
            finished = true;
            context_.stop();
        });
    } else {
        asio::co_spawn(context_, detail::as_optional(std::move(task)),
                       [&](std::exception_ptr error, std::optional<T> value) {
                           failure = error;
                           if (!error) {
                               result = std::move(value);
                           }
                           finished = true;
                           context_.stop();
                       });
    }
    context_.restart();
    context_.run();
    if (failure) {
        panic_on_exception(failure);
    }
    if (!finished) {
        panic_abort("the run time stopped before its task finished");
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*result);
    }
}

}  // namespace kestrova::common
