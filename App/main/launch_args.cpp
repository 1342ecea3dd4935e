#include "main/launch_args.h"

#include <nlohmann/json.hpp>

#include "common/log_redaction.h"

namespace app {

std::string describe_launch_args_for_log(const std::vector<std::string>& args) {
    std::vector<std::string> shown = args;
    // A window argument is a JSON object. A text that does not read as one is
    // not shown at all: whatever form it has, it may still carry a secret.
    if (shown.size() > 2 && shown[0] == "multi_window" && !shown[2].empty()) {
        auto parsed = nlohmann::ordered_json::parse(shown[2], nullptr, /*allow_exceptions=*/false);
        if (!parsed.is_object()) shown[2] = "<not a JSON object, " + std::to_string(shown[2].size()) + " bytes>";
    }
    return common::redactArgumentsForLog(shown);
}

}  // namespace app
