#include "log/log_filter.h"

#include <algorithm>
#include <cctype>

namespace zun_common::log {
namespace {

// Library roles quietened by default: HTTP client and its HTTP library, TLS,
// the WebRTC stack (SCTP, the stack itself, its ICE agent internals and the
// peer connection) and a Wayland client toolkit.
constexpr std::string_view kDefaultFilter =
    "debug,curl=warn,nghttp2=warn,openssl=warn,gst_sctp=warn,gst_webrtc=warn,"
    "gst_webrtc::nice_agent=error,gst_webrtc::peer_connection=error,wayland=warn";

std::string_view trim(std::string_view text) {
    auto is_space = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && is_space(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

bool has_space(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace

std::optional<Level> parse_level(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "off") return Level::off;
    if (lower == "error") return Level::error;
    if (lower == "warn") return Level::warn;
    if (lower == "info") return Level::info;
    if (lower == "debug") return Level::debug;
    if (lower == "trace") return Level::trace;
    return std::nullopt;
}

std::expected<Filter, std::string> Filter::parse(std::string_view text) {
    Filter filter;
    std::string_view directives = text;
    auto slash = text.find('/');
    if (slash != std::string_view::npos) {
        if (text.find('/', slash + 1) != std::string_view::npos) {
            return std::unexpected("the filter has more than one \"/\"");
        }
        directives = text.substr(0, slash);
        std::string pattern(text.substr(slash + 1));
        try {
            filter.message_pattern_.emplace(pattern);
        } catch (const std::regex_error& e) {
            return std::unexpected("the message pattern does not compile: " + std::string(e.what()));
        }
    }
    while (true) {
        auto comma = directives.find(',');
        auto part = trim(directives.substr(0, comma));
        if (!part.empty()) {
            auto eq = part.find('=');
            if (eq == std::string_view::npos) {
                if (auto level = parse_level(part)) {
                    filter.directives_.push_back({std::nullopt, *level});
                } else if (has_space(part)) {
                    return std::unexpected("the target \"" + std::string(part) + "\" contains white space");
                } else {
                    filter.directives_.push_back({std::string(part), Level::trace});
                }
            } else {
                if (part.find('=', eq + 1) != std::string_view::npos) {
                    return std::unexpected("the directive \"" + std::string(part) + "\" has more than one \"=\"");
                }
                auto target = part.substr(0, eq);
                auto level_text = part.substr(eq + 1);
                if (has_space(target)) {
                    return std::unexpected("the target \"" + std::string(target) + "\" contains white space");
                }
                Level level = Level::trace;
                if (!level_text.empty()) {
                    auto parsed = parse_level(level_text);
                    if (!parsed) {
                        return std::unexpected("unknown level \"" + std::string(level_text) + "\"");
                    }
                    level = *parsed;
                }
                if (target.empty()) {
                    filter.directives_.push_back({std::nullopt, level});
                } else {
                    filter.directives_.push_back({std::string(target), level});
                }
            }
        }
        if (comma == std::string_view::npos) {
            break;
        }
        directives.remove_prefix(comma + 1);
    }
    return filter;
}

std::string_view Filter::default_text() { return kDefaultFilter; }

Filter Filter::default_filter() {
    auto parsed = parse(kDefaultFilter);
    return parsed ? std::move(*parsed) : Filter{};
}

Level Filter::level_for(std::string_view target) const {
    const Directive* best = nullptr;
    std::optional<Level> bare;
    for (const auto& d : directives_) {
        if (!d.target) {
            bare = d.level;
            continue;
        }
        if (target.starts_with(*d.target) && (best == nullptr || d.target->size() >= best->target->size())) {
            best = &d;
        }
    }
    if (best != nullptr) {
        return best->level;
    }
    return bare.value_or(Level::off);
}

bool Filter::allows_level(Level level, std::string_view target) const {
    auto limit = level_for(target);
    return level != Level::off && limit != Level::off && level <= limit;
}

bool Filter::allows_message(std::string_view message) const {
    if (!message_pattern_) {
        return true;
    }
    return std::regex_search(message.begin(), message.end(), *message_pattern_);
}

}  // namespace zun_common::log
