#include "common/runtime.h"

#include <csignal>
#include <stdexcept>

namespace kestrova::common {

namespace {

thread_local Runtime* current_runtime = nullptr;

}  // namespace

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

Runtime::CurrentScope::CurrentScope(Runtime* runtime)
    : previous(current_runtime), pool(&runtime->blocking_pool()) {
    current_runtime = runtime;
}

Runtime::CurrentScope::~CurrentScope() {
    current_runtime = previous;
}

}  // namespace kestrova::common
