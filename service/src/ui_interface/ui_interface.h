#pragma once

#include <string>
#include <string_view>

namespace kestrova::ui_interface {

// The option as the interface sees it: a process-wide snapshot of the merged
// option map, read under one lock. The snapshot is taken again whenever the
// stored options have changed, so a new "api-server" counts without a
// restart. "" when the key is absent.
std::string get_option(std::string_view key);

}  // namespace kestrova::ui_interface
