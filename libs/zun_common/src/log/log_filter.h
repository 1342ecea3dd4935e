#pragma once

#include <expected>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.h"

namespace zun_common::log {

// A target filter: "level", "target", "target=", "target=level" directives
// separated by ",", optionally followed by "/" and a message regex.
class Filter {
public:
    struct Directive {
        std::optional<std::string> target;  // none: the bare level for every target
        Level level;
    };

    // Fails (with the first problem found) on any malformed part: the caller
    // then falls back to the default as a whole.
    static std::expected<Filter, std::string> parse(std::string_view text);

    // The built-in filter: debug, with the noisy libraries quietened.
    static Filter default_filter();
    static std::string_view default_text();

    // The level that decides for a target: the directive with the longest
    // target that is a plain prefix of it, else the bare level, else off.
    Level level_for(std::string_view target) const;
    bool allows_level(Level level, std::string_view target) const;
    bool allows_message(std::string_view message) const;

    const std::vector<Directive>& directives() const { return directives_; }

private:
    std::vector<Directive> directives_;
    std::optional<std::regex> message_pattern_;
};

// Reads a level name in any letter case ("off", "error", "warn", "info", "debug", "trace").
std::optional<Level> parse_level(std::string_view text);

}  // namespace zun_common::log
