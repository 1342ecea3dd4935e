#include "runtime/runtime.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "log/log.h"

namespace zun_common::runtime {

namespace {

constexpr std::string_view kTarget = "zun_common::runtime";

thread_local asio::thread_pool* current_pool = nullptr;

}  // namespace

void panic_abort(std::string_view what) {
    ZLOG_ERROR(kTarget, "panic: {}", what);
    std::fprintf(stderr, "panic: %.*s\n", static_cast<int>(what.size()), what.data());
    std::fflush(stderr);
    std::abort();
}

void panic_on_exception(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        panic_abort(e.what());
    } catch (...) {
        panic_abort("unknown exception");
    }
}

BlockingPoolScope::BlockingPoolScope(asio::thread_pool* pool) : previous_(current_pool) {
    current_pool = pool;
}

BlockingPoolScope::~BlockingPoolScope() {
    current_pool = previous_;
}

asio::thread_pool* current_blocking_pool() {
    return current_pool;
}

Deadline deadline_after_ms(std::uint64_t timeout_ms, Deadline now) {
    return now + std::chrono::milliseconds(std::min(timeout_ms, kLongestTimeoutMs));
}

}  // namespace zun_common::runtime
