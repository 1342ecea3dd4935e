/*
 * Keeps a per-thread table of suspended coroutines and resumes them by id, or all of them with
 * their cancelled flag set. While ending is above zero, add refuses new waits. It is a count, so
 * cancel_all can run inside an Ending and the refusal still holds until that scope closes.
 */
#include "ui_engine/waits.h"

#include <unordered_map>

namespace ui_engine {

namespace {

struct Registry {
    struct Entry {
        std::coroutine_handle<> handle;
        bool* cancelled;
    };
    // Starts at 1 because 0 means that no wait was registered.
    WaitId next = 1;
    int ending = 0;
    std::unordered_map<WaitId, Entry> open;
};

Registry& registry() {
    thread_local Registry r;
    return r;
}

}  // namespace

WaitId Waits::add(std::coroutine_handle<> handle, bool* cancelled) {
    auto& r = registry();
    if (r.ending > 0) {
        *cancelled = true;
        return 0;
    }
    const WaitId id = r.next++;
    r.open.emplace(id, Registry::Entry{handle, cancelled});
    return id;
}

bool Waits::resume(WaitId id) {
    auto& r = registry();
    auto it = r.open.find(id);
    if (it == r.open.end()) return false;
    auto handle = it->second.handle;
    // Erased before resuming: the frame may add waits, or resume this id again, which must find
    // nothing.
    r.open.erase(it);
    handle.resume();
    return true;
}

bool Waits::open(WaitId id) { return registry().open.contains(id); }

std::size_t Waits::count() { return registry().open.size(); }

void Waits::cancel_all() {
    auto& r = registry();
    ++r.ending;
    // One at a time: resuming a frame can end or open others.
    while (!r.open.empty()) {
        auto it = r.open.begin();
        auto entry = it->second;
        r.open.erase(it);
        *entry.cancelled = true;
        entry.handle.resume();
    }
    --r.ending;
}

Waits::Ending::Ending() {
    ++registry().ending;
    cancel_all();
}

Waits::Ending::~Ending() {
    cancel_all();
    --registry().ending;
}

}  // namespace ui_engine
