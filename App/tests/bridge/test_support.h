#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QCoreApplication>
#include <QEventLoop>
#include <qcoro/qcorotask.h>

namespace bridge_test {

// The loop every engine of these tests runs on.
inline QCoreApplication& qt_app() {
    static int argc = 1;
    static char name[] = "app_bridge_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs the loop until `done` holds or the time is up; true when it held.
inline bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    qt_app();
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

template <class T>
QCoro::Task<void> store_into(QCoro::Task<T> task, std::optional<T>* out) {
    *out = co_await std::move(task);
}

// Awaits a task on the loop; nullopt when it did not finish in time.
template <class T>
std::optional<T> await(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    auto out = std::make_shared<std::optional<T>>();
    auto waiting = store_into<T>(std::move(task), out.get());
    run_until([&] { return out->has_value(); }, limit);
    // A task still running keeps writing into `out`, which stays alive with it.
    auto keep = out;
    return *keep;
}

}  // namespace bridge_test
