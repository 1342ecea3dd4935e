#pragma once

// The mark of input this system injects. The key injector writes it into the
// source user-data field of every event it posts; the privacy-mode event tap
// lets events that carry it through while it drops local input. Both must use
// this one constant.

#include <cstdint>

namespace injected_input {

inline constexpr std::int64_t kMarker = 0x3D5A9C1E7B24F086;

}  // namespace injected_input
