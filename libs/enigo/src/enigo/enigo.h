#pragma once

// The injector of logical keys. One instance is shared by a process behind a
// mutex: it is not safe to use from two threads at once.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core_graphics/event_source.h"
#include "enigo/key.h"

namespace enigo {

// Key code 0xFFFF stands for "no key code".
inline constexpr std::uint16_t kNoKeyCode = 0xFFFF;

// Owns one retained event source.
struct SourceRelease {
    void operator()(macos_standin::core_graphics::EventSource* source) const {
        macos_standin::core_graphics::CFRelease(source);
    }
};
using EventSourceHandle = std::unique_ptr<macos_standin::core_graphics::EventSource, SourceRelease>;

class Enigo {
public:
    // Asks the system for its double-click interval (500 ms when it cannot
    // say) and creates the event source of the combined session state; the
    // source stays absent when that fails.
    static Enigo create();

    EventSourceHandle event_source;
    macos_standin::core_graphics::CGEventFlags flags = 0;
    bool ignore_flags = false;  // when set, posted events keep their own flags
    // Input-source id → character → key code; one map per id for the injector's life.
    std::map<std::string, std::map<char32_t, std::uint16_t>> layout_cache;
    std::uint32_t double_click_interval_ms = 500;
    std::optional<std::chrono::steady_clock::time_point> last_click;
    std::int64_t click_counter = 1;
};

}  // namespace enigo
