#pragma once

// Secrets are left out of every log and debug line that shows arguments:
// launch arguments, links, window arguments, the arguments of inter-window
// methods and of native core calls. One function for all of them, so a new
// line cannot forget a form:
//   - a JSON text or value: the values of the members "password",
//     "connToken", "token", "access_token" and "os-password" (names in any
//     case), at any depth, also inside texts that hold JSON or links;
//   - a link: the values of those query parameters;
//   - an argument list: the value after "--password" (and "--password=...").
// A secret value becomes "***"; an empty one stays empty (nothing is hidden
// there, and the line still tells that none was given). Everything else of the
// text is kept, so the line stays useful.
//
// Header-only on purpose: the stand-in native core of the shell masks its call
// log with the same rules and links none of App's libraries.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace app::common {

inline constexpr std::string_view kRedactedValue = "***";

namespace redaction_detail {

// Deeper nesting than this is not looked into: such a value is not shown.
inline constexpr int kMaxDepth = 32;

inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A query parameter name as a link reader sees it: percent escapes and "+" decoded, lower case.
inline std::string decodedLowerName(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '%' && i + 2 < raw.size()) {
            int hi = hexValue(raw[i + 1]), lo = hexValue(raw[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(lowerAscii(static_cast<char>(hi * 16 + lo)));
                i += 2;
                continue;
            }
        }
        out.push_back(c == '+' ? ' ' : lowerAscii(c));
    }
    return out;
}

inline bool secretName(std::string_view name) {
    std::string lower(name);
    for (auto& c : lower) c = lowerAscii(c);
    for (std::string_view s : {"password", "conntoken", "token", "access_token", "os-password"}) {
        if (lower == s) return true;
    }
    return false;
}

inline std::string redactText(std::string_view text, int depth);

template <typename Json>
void redactValue(Json& value, int depth) {
    if (depth > kMaxDepth) {
        value = std::string(kRedactedValue);
        return;
    }
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            auto& member = it.value();
            if (secretName(it.key())) {
                if (!member.is_null() && !(member.is_string() && member.template get_ref<const std::string&>().empty())) {
                    member = std::string(kRedactedValue);
                }
            } else {
                redactValue(member, depth + 1);
            }
        }
    } else if (value.is_array()) {
        for (auto& item : value) redactValue(item, depth + 1);
    } else if (value.is_string()) {
        const auto& text = value.template get_ref<const std::string&>();
        std::string safe = redactText(text, depth + 1);
        if (safe != text) value = std::move(safe);
    }
}

// The pairs after the first "?" (a fragment's too: it is no parameter, but a
// secret written there is still a secret).
inline std::string redactLink(std::string_view text) {
    auto q = text.find('?');
    if (q == std::string_view::npos) return std::string(text);
    std::string out(text.substr(0, q + 1));
    std::string_view rest = text.substr(q + 1);
    while (true) {
        auto sep = rest.find_first_of("&#");
        std::string_view pair = rest.substr(0, sep);
        auto eq = pair.find('=');
        if (eq != std::string_view::npos && eq + 1 < pair.size() && secretName(decodedLowerName(pair.substr(0, eq)))) {
            out += pair.substr(0, eq + 1);
            out += kRedactedValue;
        } else {
            out += pair;
        }
        if (sep == std::string_view::npos) break;
        out += rest[sep];
        rest = rest.substr(sep + 1);
    }
    return out;
}

inline std::string redactText(std::string_view text, int depth) {
    if (depth > kMaxDepth) return std::string(kRedactedValue);
    std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start != std::string_view::npos && (text[start] == '{' || text[start] == '[')) {
        auto parsed = nlohmann::ordered_json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
        if (!parsed.is_discarded()) {
            redactValue(parsed, depth);
            return parsed.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        }
    }
    return redactLink(text);
}

}  // namespace redaction_detail

// True for the names whose values are secrets ("password", "connToken",
// "token", "access_token", "os-password"), in any case.
inline bool isSecretName(std::string_view name) { return redaction_detail::secretName(name); }

// A text as it may be logged: a JSON object or array text with its secret
// members masked (compact form), any other text with the secret parameters of
// the link it holds masked.
inline std::string redactForLog(std::string_view text) { return redaction_detail::redactText(text, 0); }

// A JSON value with its secret members masked, at any depth.
template <typename Json>
Json redactJsonForLog(Json value) {
    redaction_detail::redactValue(value, 0);
    return value;
}

// An argument list as it may be logged: a JSON list of the texts, each
// redacted as above, with the value after "--password" masked.
inline std::string redactArgumentsForLog(const std::vector<std::string>& args) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--password" && i + 1 < args.size()) {
            list.push_back(a);
            list.push_back(args[i + 1].empty() ? std::string() : std::string(kRedactedValue));
            ++i;
        } else if (a.starts_with("--password=")) {
            list.push_back(a.size() > 11 ? "--password=" + std::string(kRedactedValue) : a);
        } else {
            list.push_back(redactForLog(a));
        }
    }
    return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}


// A reply body as it may be logged: masked like redactForLog, also the
// members named "secret" (the first login step's answer), and cut to at most
// `maxChars` bytes so a large body cannot flood the log.
inline std::string redactReplyForLog(std::string_view text, std::size_t maxChars = 1024) {
    std::string out;
    std::size_t start = text.find_first_not_of(" \t\r\n");
    auto parsed = (start != std::string_view::npos && (text[start] == '{' || text[start] == '['))
                      ? nlohmann::ordered_json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false)
                      : nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
    if (!parsed.is_discarded()) {
        // "secret" first: redactValue masks the usual names and leaves the rest.
        std::function<void(nlohmann::ordered_json&, int)> maskSecret = [&](nlohmann::ordered_json& v, int depth) {
            if (depth > redaction_detail::kMaxDepth) return;
            if (v.is_object()) {
                for (auto it = v.begin(); it != v.end(); ++it) {
                    std::string key = it.key();
                    for (auto& c : key) c = redaction_detail::lowerAscii(c);
                    if (key == "secret" && it.value().is_string() && !it.value().get_ref<const std::string&>().empty()) {
                        it.value() = std::string(kRedactedValue);
                    } else {
                        maskSecret(it.value(), depth + 1);
                    }
                }
            } else if (v.is_array()) {
                for (auto& item : v) maskSecret(item, depth + 1);
            }
        };
        maskSecret(parsed, 0);
        redaction_detail::redactValue(parsed, 0);
        out = parsed.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    } else {
        out = redaction_detail::redactLink(text);
    }
    if (out.size() > maxChars) {
        out.resize(maxChars);
        out += "...";
    }
    return out;
}

}  // namespace app::common
