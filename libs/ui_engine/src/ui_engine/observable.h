#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace ui_engine {

using ListenerId = std::uint64_t;

// Listeners of a reactive value. A listener may remove itself (or others)
// while being notified; the ones present when the change happened are called.
class Listeners {
public:
    ListenerId add(std::function<void()> fn) {
        ListenerId id = next_++;
        fns_.emplace(id, std::move(fn));
        return id;
    }
    void remove(ListenerId id) { fns_.erase(id); }
    std::size_t size() const { return fns_.size(); }
    void notify() const {
        std::vector<ListenerId> ids;
        ids.reserve(fns_.size());
        for (const auto& [id, fn] : fns_) ids.push_back(id);
        for (ListenerId id : ids) {
            auto it = fns_.find(id);
            if (it != fns_.end()) {
                auto fn = it->second;
                fn();
            }
        }
    }

private:
    ListenerId next_ = 1;
    std::map<ListenerId, std::function<void()>> fns_;
};

// An observable value: set() notifies only when the value changed.
template <typename T>
class Observable {
public:
    Observable() = default;
    explicit Observable(T initial) : value_(std::move(initial)) {}

    const T& get() const { return value_; }
    const T& operator()() const { return value_; }
    void set(T value) {
        if (value_ == value) return;
        value_ = std::move(value);
        listeners_.notify();
    }
    // Changes the value in place and always notifies (for maps and lists).
    template <typename F>
    void update(F&& change) {
        change(value_);
        listeners_.notify();
    }
    // Notifies without a change, as after a rebuild.
    void refresh() const { listeners_.notify(); }

    ListenerId listen(std::function<void()> fn) { return listeners_.add(std::move(fn)); }
    void unlisten(ListenerId id) { listeners_.remove(id); }
    std::size_t listener_count() const { return listeners_.size(); }

private:
    T value_{};
    Listeners listeners_;
};

// An observable list; every change notifies.
template <typename T>
class ObservableList {
public:
    const std::vector<T>& items() const { return items_; }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const T& operator[](std::size_t i) const { return items_[i]; }

    void assign(std::vector<T> items) {
        items_ = std::move(items);
        listeners_.notify();
    }
    void push_back(T item) {
        items_.push_back(std::move(item));
        listeners_.notify();
    }
    void insert(std::size_t index, T item) {
        if (index > items_.size()) index = items_.size();
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
        listeners_.notify();
    }
    bool remove_at(std::size_t index) {
        if (index >= items_.size()) return false;
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
        listeners_.notify();
        return true;
    }
    void clear() {
        if (items_.empty()) return;
        items_.clear();
        listeners_.notify();
    }

    // Tells the listeners that items held by pointer changed in place.
    void refresh() const { listeners_.notify(); }

    ListenerId listen(std::function<void()> fn) { return listeners_.add(std::move(fn)); }
    void unlisten(ListenerId id) { listeners_.remove(id); }

private:
    std::vector<T> items_;
    Listeners listeners_;
};

}  // namespace ui_engine
