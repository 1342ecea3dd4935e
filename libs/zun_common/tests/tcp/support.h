#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <exception>
#include <optional>

#include "runtime/runtime.h"

namespace tcp_test {

namespace asio = boost::asio;
using zun_common::runtime::Task;

// Runs one task on a fresh single-threaded run time with a blocking pool, as
// the daemon runs its tasks, and gives its result.
template <typename T>
T run(Task<T> task) {
    asio::io_context context(1);
    asio::thread_pool pool(2);
    std::optional<T> result;
    std::exception_ptr failure;
    {
        zun_common::runtime::BlockingPoolScope scope(&pool);
        asio::co_spawn(context, zun_common::runtime::detail::as_optional(std::move(task)),
                       [&](std::exception_ptr error, std::optional<T> value) {
                           failure = error;
                           result = std::move(value);
                       });
        context.run();
    }
    pool.join();
    if (failure) {
        std::rethrow_exception(failure);
    }
    return std::move(*result);
}

}  // namespace tcp_test
