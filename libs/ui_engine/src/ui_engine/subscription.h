#pragma once

#include <memory>
#include <utility>

#include "ui_engine/observable.h"

namespace ui_engine {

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

}  // namespace ui_engine
