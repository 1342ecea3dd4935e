#pragma once

// Hands the configuration records to the root daemon after they change, as
// one SyncConfig message on its "_service" endpoint. Changes within the
// grouping time share one sync; one sync runs at a time, each within the
// exchange limit; a failed one is logged at a limited rate and tried again
// after the retry time or on the next change. Nothing waits for it.

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace native_core {

struct ConfigSyncTiming {
    std::chrono::milliseconds grouping{200};
    std::chrono::milliseconds limit{3000};
    std::chrono::milliseconds retry{5000};
};

class ConfigSync {
public:
    using Timing = ConfigSyncTiming;
    // One exchange with the daemon within `limit`; the error says why it failed.
    using Exchange = std::function<std::expected<void, std::string>(std::chrono::milliseconds limit)>;

    // The process's sync over the daemon's endpoint.
    static ConfigSync& instance();

    explicit ConfigSync(Exchange exchange, Timing timing = {});
    ~ConfigSync();
    ConfigSync(const ConfigSync&) = delete;
    ConfigSync& operator=(const ConfigSync&) = delete;

    // A record changed: a sync follows after the grouping time.
    void changed();
    // Syncs done and failed so far (tests).
    int done() const;
    int failed() const;

private:
    void run();
    Exchange exchange_;
    Timing timing_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<std::chrono::steady_clock::time_point> due_;
    bool stop_ = false;
    int done_ = 0, failed_ = 0;
    std::thread worker_;
};

// The exchange with the daemon: SyncConfig with both records, answered by an
// empty SyncConfig when applied.
std::expected<void, std::string> sync_with_daemon(std::chrono::milliseconds limit);

}  // namespace native_core
