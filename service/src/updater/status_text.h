#pragma once

#include <cstdint>
#include <string>

namespace kestrova::updater {

// "404 Not Found"; "599 <unknown status code>" for a code without a standard phrase.
std::string status_text(std::uint16_t code);

}  // namespace kestrova::updater
