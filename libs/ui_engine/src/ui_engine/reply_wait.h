#pragma once

#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

class QNetworkReply;

namespace ui_engine {

// Waits until `reply` has finished, or at most `limit`: true when it has.
// Registered with Waits, so the end of the process cancels it. The caller
// keeps the reply alive while it waits.
QCoro::Task<bool> wait_finished(QNetworkReply* reply, std::optional<std::chrono::milliseconds> limit = std::nullopt);

}  // namespace ui_engine
