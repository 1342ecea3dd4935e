#include "webrtc/io_runtime.h"

#include <pthread.h>

#include <algorithm>
#include <mutex>

#include "log/log.h"

namespace zun_common::webrtc {
namespace {

std::function<stack::Result<std::unique_ptr<stack::Stack>>()>& stack_factory() {
    static std::function<stack::Result<std::unique_ptr<stack::Stack>>()> factory = stack::make_gst_stack;
    return factory;
}

}  // namespace

IoRuntime::IoRuntime(std::unique_ptr<stack::Stack> stack, unsigned threads)
    : stack_(std::move(stack)), work_(boost::asio::make_work_guard(context_)) {
    for (unsigned i = 0; i < threads; ++i) {
        threads_.emplace_back([this] {
            ::pthread_setname_np(::pthread_self(), "webrtc-io");
            context_.run();
        });
    }
}

IoRuntime::~IoRuntime() {
    work_.reset();
    context_.stop();
    for (auto& thread : threads_) {
        thread.join();
    }
}

IoRuntime* io_runtime() {
    // Lives until the process ends: detached close tasks may still run on it
    // while static destructors run, so it is never destroyed.
    static IoRuntime* runtime = [] () -> IoRuntime* {
        auto stack = stack_factory()();
        if (!stack) {
            ZLOG_ERROR("zun_common::webrtc", "failed to build the WebRTC I/O runtime: {}", stack.error());
            return nullptr;
        }
        const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
        return new IoRuntime(std::move(*stack), threads);
    }();
    return runtime;
}

namespace testing {
void set_stack_factory(std::function<stack::Result<std::unique_ptr<stack::Stack>>()> factory) {
    stack_factory() = std::move(factory);
}
}  // namespace testing

}  // namespace zun_common::webrtc
