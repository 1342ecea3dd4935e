#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace native_core {

// Writes a BGRA picture as a PNG file (through a temporary file beside it,
// renamed into place); answers the error text, empty on success.
std::string write_png(const std::string& path, const std::vector<uint8_t>& bgra, int width, int height);

}  // namespace native_core
