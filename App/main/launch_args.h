#pragma once

#include <string>
#include <vector>

namespace app {

// The launch arguments as they may be logged (common/log_redaction.h): the
// value after "--password", the secret parameters of links and the secret
// members of a window-argument JSON text are masked; a window argument that is
// not a JSON object is not shown.
std::string describe_launch_args_for_log(const std::vector<std::string>& args);

}  // namespace app
