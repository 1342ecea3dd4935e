#include "native_core/config_sync.h"

#include "common/runtime.h"
#include "config/config2.h"
#include "config/main_config.h"
#include "ipc/client.h"
#include "ipc/data.h"
#include "log/log.h"
#include "log/rate_limiter.h"

namespace native_core {
namespace {

constexpr std::string_view kTarget = "native_core::config_sync";

kestrova::common::Task<std::expected<void, std::string>> exchange_once(std::chrono::milliseconds limit) {
    namespace ipc = kestrova::ipc;
    const auto started = std::chrono::steady_clock::now();
    auto connection = co_await ipc::connect(static_cast<std::uint64_t>(limit.count()), "_service");
    if (!connection) co_return std::unexpected("connect: " + connection.error().to_string());
    namespace zc = zun_common::config;
    const ipc::Data message(ipc::data::SyncConfig{ipc::Box<ipc::ConfigPair>(ipc::ConfigPair{zc::get_config(), zc::get_config2()})});
    if (auto sent = co_await connection->send(message); !sent) co_return std::unexpected("send: " + sent.error().to_string());
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    const auto left = std::max<std::int64_t>(1, (limit - spent).count());
    auto answer = co_await connection->next_timeout(static_cast<std::uint64_t>(left));
    if (!answer) co_return std::unexpected("answer: " + answer.error().to_string());
    if (!answer->has_value()) co_return std::unexpected(std::string("the daemon closed the connection"));
    if (const auto* refused = (**answer).get_if<ipc::data::SecurityConfigError>())
        co_return std::unexpected("refused: " + refused->value);
    if (const auto* sync = (**answer).get_if<ipc::data::SyncConfig>(); sync && !sync->value) co_return std::expected<void, std::string>{};
    co_return std::unexpected(std::string("unexpected answer"));
}

}  // namespace

std::expected<void, std::string> sync_with_daemon(std::chrono::milliseconds limit) {
    // One per calling thread (the sync's worker), gone with that thread.
    thread_local auto runtime = kestrova::common::Runtime::build();
    if (!runtime) return std::unexpected(runtime.error());
    return (*runtime)->block_on(exchange_once(limit));
}

ConfigSync& ConfigSync::instance() {
    static ConfigSync sync(&sync_with_daemon);
    return sync;
}

ConfigSync::ConfigSync(Exchange exchange, Timing timing) : exchange_(std::move(exchange)), timing_(timing) {
    worker_ = std::thread([this] { run(); });
}

ConfigSync::~ConfigSync() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void ConfigSync::changed() {
    {
        std::lock_guard lock(mutex_);
        const auto due = std::chrono::steady_clock::now() + timing_.grouping;
        // The first change of a group sets the time; later ones join it.
        if (!due_ || *due_ > due) due_ = due;
    }
    wake_.notify_all();
}

int ConfigSync::done() const {
    std::lock_guard lock(mutex_);
    return done_;
}

int ConfigSync::failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

void ConfigSync::run() {
    static zun_common::LogRateLimiter failures(std::chrono::seconds(30));
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stop_) return;
        if (!due_) {
            wake_.wait(lock);
            continue;
        }
        if (std::chrono::steady_clock::now() < *due_) {
            wake_.wait_until(lock, *due_);
            continue;
        }
        due_.reset();
        // Changes that come during the exchange start the next group.
        lock.unlock();
        auto result = exchange_(timing_.limit);
        lock.lock();
        if (result) {
            ++done_;
            continue;
        }
        ++failed_;
        if (auto count = failures.check())
            ZLOG_WARN(kTarget, "{}",
                      zun_common::LogRateLimiter::with_count("Failed to sync the configuration to the daemon: " + result.error(),
                                                             *count));
        const auto retry = std::chrono::steady_clock::now() + timing_.retry;
        if (!due_ || *due_ > retry) due_ = retry;
    }
}

}  // namespace native_core
