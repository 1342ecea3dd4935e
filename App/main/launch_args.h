#pragma once

#include <string>
#include <vector>

namespace app {

// The launch arguments as they may be logged: the value after "--password" and
// the "password" member of a window-argument JSON text are left out.
std::string describe_launch_args_for_log(const std::vector<std::string>& args);

}  // namespace app
