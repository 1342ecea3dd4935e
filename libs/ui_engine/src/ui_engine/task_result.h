#pragma once

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace ui_engine {

namespace detail {
template <typename T>
QCoro::Task<> store_result(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out) {
    *out = co_await std::move(task);
}
inline QCoro::Task<> store_done(QCoro::Task<> task, std::shared_ptr<bool> out) {
    co_await std::move(task);
    *out = true;
}
}  // namespace detail

// Starts a task without awaiting it and gives a slot that holds its result
// once it completed: for callers that fire and look later (tests, timers).
template <typename T>
std::shared_ptr<std::optional<T>> spawn(QCoro::Task<T> task) {
    auto out = std::make_shared<std::optional<T>>();
    detail::store_result(std::move(task), out);
    return out;
}

inline std::shared_ptr<bool> spawn(QCoro::Task<> task) {
    auto out = std::make_shared<bool>(false);
    detail::store_done(std::move(task), out);
    return out;
}

}  // namespace ui_engine
