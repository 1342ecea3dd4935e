#pragma once

#include <chrono>
#include <string>

#include "ui_engine/scheduler.h"

namespace app {

enum class ListSearchAction { search, next };
std::string enumText(ListSearchAction value);

// The type-to-search text of a list: a pause of more than 1500 ms starts a
// new text; the same single character as the whole text asks for the next match.
class TimeoutStringBuffer {
public:
    static constexpr std::chrono::milliseconds kTimeout{1500};
    explicit TimeoutStringBuffer(const ui_engine::Scheduler& clock);
    ListSearchAction input(const std::string& text);
    const std::string& buffer() const { return buffer_; }

private:
    const ui_engine::Scheduler& clock_;
    std::string buffer_;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace app
