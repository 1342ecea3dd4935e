#include "ui_engine/back_interceptors.h"

#include <algorithm>

namespace ui_engine {

InterceptorId BackInterceptorChain::add(std::string name, std::function<bool()> handler) {
    InterceptorId id = next_++;
    entries_.push_back(Entry{id, std::move(name), std::move(handler)});
    return id;
}

void BackInterceptorChain::remove(InterceptorId id) {
    std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
}

void BackInterceptorChain::remove_named(const std::string& name) {
    std::erase_if(entries_, [&name](const Entry& e) { return e.name == name; });
}

bool BackInterceptorChain::contains(const std::string& name) const {
    return std::any_of(entries_.begin(), entries_.end(), [&name](const Entry& e) { return e.name == name; });
}

bool BackInterceptorChain::dispatch() {
    // A handler may remove itself or others: walk a snapshot of the ids and
    // skip the ones gone meanwhile.
    std::vector<InterceptorId> ids;
    ids.reserve(entries_.size());
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) ids.push_back(it->id);
    for (InterceptorId id : ids) {
        auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
        if (it == entries_.end()) continue;
        auto handler = it->handler;
        if (handler()) return true;
    }
    return false;
}

}  // namespace ui_engine
