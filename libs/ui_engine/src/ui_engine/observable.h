#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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

// One listener, removed when the subscription goes. It holds the listeners
// weakly: a subscription that outlives what it listens to (a widget freed
// after its page, in whatever order a teardown runs) removes nothing and
// touches nothing.
class Subscription {
public:
    Subscription() = default;
    Subscription(const std::shared_ptr<Listeners>& listeners, std::function<void()> fn)
        : listeners_(listeners), id_(listeners->add(std::move(fn))) {}
    Subscription(Subscription&& other) noexcept
        : listeners_(std::exchange(other.listeners_, {})), id_(std::exchange(other.id_, 0)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            listeners_ = std::exchange(other.listeners_, {});
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset() {
        if (auto listeners = std::exchange(listeners_, {}).lock()) listeners->remove(id_);
        id_ = 0;
    }
    // Whether what it listens to is still there.
    bool active() const { return !listeners_.expired(); }

private:
    std::weak_ptr<Listeners> listeners_;
    ListenerId id_ = 0;
};

// Listeners of one observable, kept in a shared_ptr so a Subscription can
// hold them weakly. A copy starts with no listeners: they listen to an
// object, not to its value; a move takes them along.
class SharedListeners {
public:
    SharedListeners() = default;
    SharedListeners(const SharedListeners&) : SharedListeners() {}
    SharedListeners& operator=(const SharedListeners&) { return *this; }
    SharedListeners(SharedListeners&& other) noexcept : ptr_(std::exchange(other.ptr_, {})) {}
    SharedListeners& operator=(SharedListeners&& other) noexcept {
        if (this != &other) ptr_ = std::exchange(other.ptr_, {});
        return *this;
    }
    ~SharedListeners() = default;

    // Made on first use, so an observable nobody listens to costs nothing more.
    const std::shared_ptr<Listeners>& get() {
        if (!ptr_) ptr_ = std::make_shared<Listeners>();
        return ptr_;
    }
    void notify() const {
        if (ptr_) ptr_->notify();
    }
    ListenerId add(std::function<void()> fn) { return get()->add(std::move(fn)); }
    void remove(ListenerId id) {
        if (ptr_) ptr_->remove(id);
    }
    std::size_t size() const { return ptr_ ? ptr_->size() : 0; }

private:
    std::shared_ptr<Listeners> ptr_;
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
    // A listener that goes with the returned subscription, whichever of the
    // two is freed first.
    [[nodiscard]] Subscription subscribe(std::function<void()> fn) { return Subscription(listeners_.get(), std::move(fn)); }
    std::size_t listener_count() const { return listeners_.size(); }

private:
    T value_{};
    SharedListeners listeners_;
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
    [[nodiscard]] Subscription subscribe(std::function<void()> fn) { return Subscription(listeners_.get(), std::move(fn)); }

private:
    std::vector<T> items_;
    SharedListeners listeners_;
};

}  // namespace ui_engine
