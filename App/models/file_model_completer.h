#pragma once

// A one-shot result that any number of coroutines can await: the pending
// reads of the file fetcher hand the same listing to every reader. The first
// complete() or fail() wins; later ones do nothing. Waiters resume in the
// order they began waiting, on the thread that completes.

#include <coroutine>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui_engine/waits.h"

namespace app {

template <typename T>
class Completer {
    // Declared ahead: Awaiter, a nested class, names it.
    struct State;

public:
    using Result = std::expected<T, std::string>;

    Completer() : state_(std::make_shared<State>()) {}

    bool isCompleted() const { return state_->result.has_value(); }
    bool complete(T value) { return settle(Result(std::move(value))); }
    bool fail(std::string error) { return settle(Result(std::unexpect, std::move(error))); }

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<typename Completer::State> state) : state_(std::move(state)) {}
        bool await_ready() const noexcept { return state_->result.has_value(); }
        bool await_suspend(std::coroutine_handle<> handle) {
            if (!wait_.suspend(handle)) return false;
            state_->waiters.push_back(wait_.id);
            return true;
        }
        Result await_resume() const {
            wait_.check();
            return *state_->result;
        }

    private:
        std::shared_ptr<typename Completer::State> state_;
        ui_engine::WaitSlot wait_;
    };
    // Awaitable for the result; it keeps the state alive on its own.
    Awaiter future() const { return Awaiter(state_); }

    bool sameAs(const Completer& other) const { return state_ == other.state_; }

private:
    struct State {
        std::optional<Result> result;
        std::vector<ui_engine::WaitId> waiters;
    };
    bool settle(Result result) {
        if (state_->result) return false;
        state_->result = std::move(result);
        auto keep = state_;
        auto waiters = std::exchange(keep->waiters, {});
        for (auto id : waiters) ui_engine::Waits::resume(id);
        return true;
    }
    std::shared_ptr<State> state_;
};

// A completer without a value.
struct Done {};
using DoneCompleter = Completer<Done>;

}  // namespace app
