#include "desktop/pages/file_manager_page.h"

#include <QString>

namespace app {

std::string enumText(ListSearchAction value) {
    return value == ListSearchAction::search ? "ListSearchAction.search" : "ListSearchAction.next";
}

TimeoutStringBuffer::TimeoutStringBuffer(const ui_engine::Scheduler& clock) : clock_(clock), last_(clock.now()) {}

ListSearchAction TimeoutStringBuffer::input(const std::string& text) {
    const std::string lower = QString::fromStdString(text).toLower().toStdString();
    const auto now = clock_.now();
    const bool timedOut = now - last_ > kTimeout;
    last_ = now;
    if (timedOut) {
        buffer_ = lower;
        return ListSearchAction::search;
    }
    if (lower == buffer_) return ListSearchAction::next;
    buffer_ += lower;
    return ListSearchAction::search;
}

}  // namespace app
