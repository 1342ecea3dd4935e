#pragma once

// A process-wide record behind a reader-writer lock, loaded once at first use.

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>

namespace zun_common::config::detail {

template <typename Record>
class Holder {
public:
    explicit Holder(std::function<Record()> loader) : loader_(std::move(loader)) {}

    template <typename F>
    auto read(F&& f) {
        ensure_loaded();
        std::shared_lock guard(lock_);
        return f(static_cast<const Record&>(*record_));
    }

    template <typename F>
    auto write(F&& f) {
        ensure_loaded();
        std::unique_lock guard(lock_);
        return f(*record_);
    }

    // Lets the next use load from the file again (tests only).
    void reset() {
        std::lock_guard init(init_lock_);
        std::unique_lock guard(lock_);
        record_.reset();
        loaded_.store(false);
    }

private:
    void ensure_loaded() {
        if (loaded_.load(std::memory_order_acquire)) {
            return;
        }
        std::lock_guard init(init_lock_);
        if (loaded_.load(std::memory_order_relaxed)) {
            return;
        }
        Record loaded = loader_();
        {
            std::unique_lock guard(lock_);
            record_ = std::move(loaded);
        }
        loaded_.store(true, std::memory_order_release);
    }

    std::function<Record()> loader_;
    std::mutex init_lock_;
    std::atomic<bool> loaded_{false};
    std::shared_mutex lock_;
    std::optional<Record> record_;
};

}  // namespace zun_common::config::detail
