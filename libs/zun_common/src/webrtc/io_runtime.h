#pragma once

// The "webrtc-io" run time: an io_context run by worker threads of that name,
// shared by every WebRTC set-up, stack callback and background close, and the
// stack it drives. Built once per process; a failed build is final.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "webrtc/stack.h"

namespace zun_common::webrtc {

class IoRuntime {
public:
    IoRuntime(std::unique_ptr<stack::Stack> stack, unsigned threads);
    ~IoRuntime();
    IoRuntime(const IoRuntime&) = delete;
    IoRuntime& operator=(const IoRuntime&) = delete;

    boost::asio::any_io_executor executor() { return context_.get_executor(); }
    stack::Stack& stack() { return *stack_; }

private:
    std::unique_ptr<stack::Stack> stack_;
    boost::asio::io_context context_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::vector<std::thread> threads_;
};

// The shared run time, or null when it could not be built.
IoRuntime* io_runtime();

namespace testing {
// The stack the run time is built with; must be set before its first use.
void set_stack_factory(std::function<stack::Result<std::unique_ptr<stack::Stack>>()> factory);
}  // namespace testing

}  // namespace zun_common::webrtc
