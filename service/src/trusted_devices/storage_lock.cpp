#include "trusted_devices/storage_lock.h"

#include <atomic>
#include <exception>

namespace kestrova::trusted_devices::storage {
namespace {

struct LockState {
    std::mutex mutex;
    std::atomic<bool> poisoned{false};
};

LockState& state() {
    static LockState s;
    return s;
}

}  // namespace

StorageGuard::StorageGuard(std::unique_lock<std::mutex> held)
    : held_(std::move(held)), exceptions_at_entry_(std::uncaught_exceptions()) {}

StorageGuard::StorageGuard(StorageGuard&& other) noexcept
    : held_(std::move(other.held_)), exceptions_at_entry_(other.exceptions_at_entry_) {}

StorageGuard::~StorageGuard() {
    if (held_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) {
        state().poisoned.store(true);
    }
}

void StorageGuard::release() {
    if (held_.owns_lock()) {
        held_.unlock();
    }
}

std::expected<StorageGuard, Error> lock() {
    auto& s = state();
    std::unique_lock held(s.mutex);
    if (s.poisoned.load()) {
        return std::unexpected(make_error(errors::kLockPoisoned));
    }
    return StorageGuard(std::move(held));
}

bool is_poisoned() { return state().poisoned.load(); }

namespace testing {
void reset_storage_lock() { state().poisoned.store(false); }
}  // namespace testing

}  // namespace kestrova::trusted_devices::storage
