#pragma once

// The calls the stand-in core answers, generated from the App's call table.

#include <span>
#include <string_view>

namespace native_core {

struct CoreCall {
    std::string_view name;
    std::string_view kind;    // "sync", "async" or "stream"
    std::string_view result;  // result type word
};

std::span<const CoreCall> core_calls();

}  // namespace native_core
