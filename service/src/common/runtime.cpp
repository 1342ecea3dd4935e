#include "common/runtime.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "log/log.h"

namespace kestrova::common {

namespace {

constexpr std::string_view kTarget = "libkestrova::common";

thread_local Runtime* current_runtime = nullptr;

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

void ignore_sigpipe() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

Runtime::Runtime() : context_(1), pool_(kBlockingThreads) {}

Runtime::~Runtime() {
    pool_.join();
}

std::expected<std::unique_ptr<Runtime>, std::string> Runtime::build() {
    ignore_sigpipe();
    try {
        return std::unique_ptr<Runtime>(new Runtime());
    } catch (const std::exception& e) {
        return std::unexpected(std::string("Failed building the Runtime: ") + e.what());
    }
}

Runtime* Runtime::current() {
    return current_runtime;
}

Runtime::CurrentScope::CurrentScope(Runtime* runtime) : previous(current_runtime) {
    current_runtime = runtime;
}

Runtime::CurrentScope::~CurrentScope() {
    current_runtime = previous;
}

}  // namespace kestrova::common
