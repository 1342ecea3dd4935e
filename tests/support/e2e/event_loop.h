#pragma once

// Waits on the test program's own Qt event loop: for a state, not for a time.

#include <chrono>
#include <functional>

#include <QCoreApplication>
#include <QEventLoop>

namespace e2e {

// Runs the event loop until `done` holds (true) or `limit` has passed (false).
inline bool runEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

// Runs the event loop for a while: for a picture, whose paint has no event to wait for.
inline void settleEvents(std::chrono::milliseconds for_ = std::chrono::milliseconds(150)) {
    const auto end = std::chrono::steady_clock::now() + for_;
    while (std::chrono::steady_clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace e2e
