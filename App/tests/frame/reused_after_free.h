#pragma once

#include <cstring>
#include <memory>
#include <new>

namespace app::testing {

// An object freed before what refers to it, its memory then reused, as when
// a teardown frees a process-wide model before the window that shows it.
// Whatever still touches it afterwards reads garbage and fails at once.
template <typename T>
class ReusedAfterFree {
public:
    ReusedAfterFree() { new (storage_) T(); }
    template <typename... Args>
    explicit ReusedAfterFree(Args&&... args) {
        new (storage_) T(std::forward<Args>(args)...);
    }
    ReusedAfterFree(const ReusedAfterFree&) = delete;
    ReusedAfterFree& operator=(const ReusedAfterFree&) = delete;
    ~ReusedAfterFree() {
        if (!freed_) get().~T();
    }
    T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }
    // A pointer that does not own it, as a caller sure of the lifetime passes.
    std::shared_ptr<T> unowned() { return std::shared_ptr<T>(&get(), [](T*) {}); }
    void free() {
        get().~T();
        std::memset(storage_, 0xA5, sizeof storage_);
        freed_ = true;
    }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
    bool freed_ = false;
};

}  // namespace app::testing
