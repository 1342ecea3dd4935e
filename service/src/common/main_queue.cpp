#include "common/main_queue.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <boost/asio/post.hpp>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "dispatch/main_queue.h"

namespace kestrova::common {

namespace {

class IoContextMainQueue final : public macos_standin::dispatch::MainQueue {
public:
    explicit IoContextMainQueue(asio::io_context& context)
        : context_(context), thread_(std::this_thread::get_id()) {}

    void async(macos_standin::dispatch::Job job) override { asio::post(context_, std::move(job)); }

    void after(std::chrono::nanoseconds delay, macos_standin::dispatch::Job job) override {
        auto timer = std::make_shared<asio::steady_timer>(context_, delay);
        timer->async_wait([timer, job = std::move(job)](const boost::system::error_code& error) {
            if (!error) job();
        });
    }

    void sync(macos_standin::dispatch::Job job) override {
        if (is_main_thread()) {
            std::fputs("dispatch_sync on the main queue from the main thread would wait for itself\n", stderr);
            std::abort();
        }
        std::promise<void> ran;
        auto finished = ran.get_future();
        asio::post(context_, [&job, &ran] {
            job();
            ran.set_value();
        });
        finished.wait();
    }

    bool is_main_thread() const override { return std::this_thread::get_id() == thread_; }

private:
    asio::io_context& context_;
    const std::thread::id thread_;
};

}  // namespace

std::unique_ptr<MainQueueBinding> MainQueueBinding::bind_if_main_thread(Runtime& runtime) {
    if (::syscall(SYS_gettid) != ::getpid()) return nullptr;
    macos_standin::dispatch::bind_main_queue(std::make_shared<IoContextMainQueue>(runtime.context()));
    return std::unique_ptr<MainQueueBinding>(new MainQueueBinding);
}

MainQueueBinding::~MainQueueBinding() {
    macos_standin::dispatch::bind_main_queue(nullptr);
}

}  // namespace kestrova::common
