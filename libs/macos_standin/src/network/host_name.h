#pragma once

#include <expected>
#include <optional>
#include <string>

namespace macos_standin::network {

// The system's host name (at most 255 bytes); the error is the system's text.
std::expected<std::string, std::string> host_name();

namespace testing {
// Replaces the answer (nullopt: back to the system).
void set_host_name(std::optional<std::expected<std::string, std::string>> answer);
}  // namespace testing

}  // namespace macos_standin::network
