#pragma once

// The one process-wide lock around every read-modify-write of the two
// trusted-device fields. It guards no data of its own; it orders access.
// A holder that leaves by an exception (a failure in the middle of an update)
// poisons it for the rest of the process: the stored grants may be half
// changed, so nobody may change them again until the daemon restarts.
//
// Lock order: this lock first, then the configuration store's locks (taken
// inside the store's calls). Never call lock() while holding a configuration lock.

#include <expected>
#include <mutex>

#include "trusted_devices/error.h"

namespace kestrova::trusted_devices::storage {

class StorageGuard {
public:
    StorageGuard(StorageGuard&& other) noexcept;
    StorageGuard& operator=(StorageGuard&&) = delete;
    StorageGuard(const StorageGuard&) = delete;
    StorageGuard& operator=(const StorageGuard&) = delete;
    ~StorageGuard();

    // Releases the lock before the guard ends (idempotent).
    void release();

private:
    friend std::expected<StorageGuard, Error> lock();
    explicit StorageGuard(std::unique_lock<std::mutex> held);

    std::unique_lock<std::mutex> held_;
    int exceptions_at_entry_;
};

// Waits for the lock; "Trusted-device storage lock is poisoned" once poisoned.
std::expected<StorageGuard, Error> lock();

bool is_poisoned();

namespace testing {
// Clears the poisoned flag (tests only; the daemon never clears it).
void reset_storage_lock();
}  // namespace testing

}  // namespace kestrova::trusted_devices::storage
