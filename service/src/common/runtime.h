#pragma once

// The asynchronous run time of the daemon: one single-threaded io_context on
// the calling thread for every IPC task and a pool of threads for blocking
// work. Tasks, time limits, `spawn_blocking` and the panic rule are the shared
// ones of zun_common; the run time makes its pool theirs while it runs.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "runtime/runtime.h"

namespace kestrova::common {

namespace asio = boost::asio;

using zun_common::runtime::Elapsed;
using zun_common::runtime::panic_abort;
using zun_common::runtime::panic_on_exception;
using zun_common::runtime::spawn_blocking;
using zun_common::runtime::Task;
using zun_common::runtime::with_timeout;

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

// --- template definitions ---

struct Runtime::CurrentScope {
    explicit CurrentScope(Runtime* runtime);
    ~CurrentScope();
    Runtime* previous;
    zun_common::runtime::BlockingPoolScope pool;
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
        asio::co_spawn(context_, zun_common::runtime::detail::as_optional(std::move(task)),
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
