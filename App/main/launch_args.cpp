#include "main/launch_args.h"

#include <nlohmann/json.hpp>

#include "common/common.h"

namespace app {
namespace {

// A window argument is a JSON object whose password and token members are
// secret. A text that does not read as one is not shown at all: it may still
// carry a secret.
std::string redact_window_argument(const std::string& text) {
    if (text.empty()) return text;
    auto parsed = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object()) {
        return "<not a JSON object, " + std::to_string(text.size()) + " bytes>";
    }
    return common::argumentsForLog(parsed);
}

}  // namespace

std::string describe_launch_args_for_log(const std::vector<std::string>& args) {
    std::string out = "[";
    bool multi_window = !args.empty() && args[0] == "multi_window";
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--password" && i + 1 < args.size()) {
            if (i > 0) out += ", ";
            out += "\"--password\"";
            ++i;  // the value itself is never shown
            continue;
        }
        std::string shown = (multi_window && i == 2) ? redact_window_argument(args[i]) : args[i];
        if (i > 0) out += ", ";
        out += nlohmann::json(shown).dump();
    }
    out += "]";
    return out;
}

}  // namespace app
