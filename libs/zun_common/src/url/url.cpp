#include "url/url.h"

#include <vector>

#include "url/host.h"
#include "url/percent_encode.h"

namespace zun_common::url {

namespace {

using detail::percent_encode_to;

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

bool equals_ignoring_case(std::string_view text, std::string_view lower_case) {
    if (text.size() != lower_case.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (lower(text[i]) != lower_case[i]) return false;
    }
    return true;
}

bool single_dot_segment(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }

bool double_dot_segment(std::string_view s) {
    return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
           equals_ignoring_case(s, "%2e%2e");
}

// The states of the standard's basic parser that a URL without a base can
// pass through (the file states aside).
enum class State {
    SchemeStart,
    Scheme,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    PathOrAuthority,
    Authority,
    Host,
    Port,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

// Leading and trailing controls and spaces go, and so do tabs and line breaks anywhere.
std::string preprocess(std::string_view raw) {
    while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
    while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
    std::string input;
    input.reserve(raw.size());
    for (char c : raw) {
        if (c != '\t' && c != '\n' && c != '\r') input += c;
    }
    return input;
}

}  // namespace

std::string_view error_text(ParseError error) {
    switch (error) {
        case ParseError::EmptyHost: return "empty host";
        case ParseError::InvalidPort: return "invalid port number";
        case ParseError::RelativeUrlWithoutBase: return "relative URL without a base";
        case ParseError::InvalidIpv4Address: return "invalid IPv4 address";
        case ParseError::InvalidIpv6Address: return "invalid IPv6 address";
        case ParseError::InvalidDomainCharacter: return "invalid domain character";
        case ParseError::InvalidDomain: return "invalid international domain name";
    }
    return "invalid URL";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

std::string percent_decode(std::string_view text) {
    auto hex = [](char c) -> int {
        if (is_digit(c)) return c - '0';
        c = lower(c);
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool Url::is_special() const { return special_scheme(scheme_); }

std::string Url::decoded_username() const { return percent_decode(username_); }

std::optional<std::string> Url::decoded_password() const {
    if (!password_) {
        return std::nullopt;
    }
    return percent_decode(*password_);
}

std::optional<std::uint16_t> Url::port_or_known_default() const {
    return port_ ? port_ : default_port(scheme_);
}

std::expected<Url, ParseError> Url::parse(std::string_view raw) {
    const std::string input = preprocess(raw);
    Url url;
    State state = State::SchemeStart;
    std::string buffer;
    bool special = false;
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;
    std::vector<std::string> path;
    // The host state's end: the buffer parsed as the URL's host.
    auto take_host = [&]() -> std::expected<void, ParseError> {
        auto host = detail::parse_host(buffer, !special);
        if (!host) return std::unexpected(host.error());
        url.host_kind_ = host->kind;
        url.host_ = std::move(host->text);
        buffer.clear();
        return {};
    };

    // One step per character and one for the end (c = 0 with at_end), as the
    // standard's pointer walks; a step that "decreases the pointer" sets i back.
    const std::size_t n = input.size();
    for (std::size_t i = 0; i <= n; ++i) {
        const bool at_end = i == n;
        const char c = at_end ? '\0' : input[i];
        const std::string_view remaining = at_end ? std::string_view() : std::string_view(input).substr(i + 1);
        // The characters that end an authority, a host, a port or a path segment.
        const bool ends_part = at_end || c == '/' || c == '?' || c == '#' || (special && c == '\\');
        switch (state) {
            case State::SchemeStart:
                if (!is_alpha(c)) return std::unexpected(ParseError::RelativeUrlWithoutBase);
                buffer += lower(c);
                state = State::Scheme;
                break;
            case State::Scheme:
                if (!at_end && (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) {
                    buffer += lower(c);
                } else if (c == ':' && !at_end) {
                    url.scheme_ = std::move(buffer);
                    buffer.clear();
                    special = url.is_special();
                    if (special) {
                        state = State::SpecialAuthoritySlashes;
                    } else if (remaining.starts_with('/')) {
                        state = State::PathOrAuthority;
                        ++i;
                    } else {
                        url.opaque_path_ = true;
                        state = State::OpaquePath;
                    }
                } else {
                    // No scheme, and there is no base to be relative to.
                    return std::unexpected(ParseError::RelativeUrlWithoutBase);
                }
                break;
            case State::SpecialAuthoritySlashes:
                state = State::SpecialAuthorityIgnoreSlashes;
                if (c == '/' && remaining.starts_with('/')) {
                    ++i;
                } else {
                    --i;
                }
                break;
            case State::SpecialAuthorityIgnoreSlashes:
                if (c != '/' && c != '\\') {
                    state = State::Authority;
                    --i;
                }
                break;
            case State::PathOrAuthority:
                if (c == '/') {
                    state = State::Authority;
                } else {
                    state = State::Path;
                    --i;
                }
                break;
            case State::Authority:
                if (c == '@' && !at_end) {
                    if (at_sign_seen) buffer.insert(0, "%40");
                    at_sign_seen = true;
                    for (char b : buffer) {
                        if (b == ':' && !password_token_seen) {
                            password_token_seen = true;
                            url.password_.emplace();
                            continue;
                        }
                        const char one[] = {b};
                        percent_encode_to(password_token_seen ? *url.password_ : url.username_,
                                          std::string_view(one, 1), detail::kUserinfoSet);
                    }
                    buffer.clear();
                } else if (ends_part) {
                    if (at_sign_seen && buffer.empty()) return std::unexpected(ParseError::EmptyHost);
                    i -= buffer.size() + 1;
                    buffer.clear();
                    state = State::Host;
                } else {
                    buffer += c;
                }
                break;
            case State::Host:
                if (c == ':' && !at_end && !inside_brackets) {
                    if (buffer.empty()) return std::unexpected(ParseError::EmptyHost);
                    if (auto taken = take_host(); !taken) return std::unexpected(taken.error());
                    state = State::Port;
                } else if (ends_part) {
                    --i;
                    if (special && buffer.empty()) return std::unexpected(ParseError::EmptyHost);
                    if (auto taken = take_host(); !taken) return std::unexpected(taken.error());
                    state = State::PathStart;
                } else {
                    if (c == '[') inside_brackets = true;
                    if (c == ']') inside_brackets = false;
                    buffer += c;
                }
                break;
            case State::Port:
                if (!at_end && is_digit(c)) {
                    buffer += c;
                    // Leading zeros may be many; the value may not.
                    if (buffer.size() > 5 && buffer.front() == '0') buffer.erase(0, 1);
                } else if (ends_part) {
                    if (!buffer.empty()) {
                        const unsigned long value = buffer.size() > 5 ? 65536ul : std::stoul(buffer);
                        if (value > 65535) return std::unexpected(ParseError::InvalidPort);
                        const auto port = static_cast<std::uint16_t>(value);
                        if (port != default_port(url.scheme_)) url.port_ = port;
                        buffer.clear();
                    }
                    state = State::PathStart;
                    --i;
                } else {
                    return std::unexpected(ParseError::InvalidPort);
                }
                break;
            case State::PathStart:
                if (special) {
                    state = State::Path;
                    if (c != '/' && c != '\\') --i;
                } else if (c == '?' && !at_end) {
                    url.query_.emplace();
                    state = State::Query;
                } else if (c == '#' && !at_end) {
                    url.fragment_.emplace();
                    state = State::Fragment;
                } else if (!at_end) {
                    state = State::Path;
                    if (c != '/') --i;
                }
                break;
            case State::Path:
                if (ends_part) {
                    const bool slash = !at_end && (c == '/' || (special && c == '\\'));
                    if (double_dot_segment(buffer)) {
                        if (!path.empty()) path.pop_back();
                        if (!slash) path.emplace_back();
                    } else if (single_dot_segment(buffer)) {
                        if (!slash) path.emplace_back();
                    } else {
                        path.push_back(std::move(buffer));
                    }
                    buffer.clear();
                    if (c == '?' && !at_end) {
                        url.query_.emplace();
                        state = State::Query;
                    } else if (c == '#' && !at_end) {
                        url.fragment_.emplace();
                        state = State::Fragment;
                    }
                } else {
                    percent_encode_to(buffer, std::string_view(&c, 1), detail::kPathSet);
                }
                break;
            case State::OpaquePath:
                if (at_end) {
                } else if (c == '?') {
                    url.query_.emplace();
                    state = State::Query;
                } else if (c == '#') {
                    url.fragment_.emplace();
                    state = State::Fragment;
                } else if (c == ' ' && (remaining.starts_with('?') || remaining.starts_with('#'))) {
                    // A space before the query or fragment would be lost when they go.
                    url.path_ += "%20";
                } else if (c == ' ') {
                    url.path_ += ' ';
                } else {
                    percent_encode_to(url.path_, std::string_view(&c, 1), detail::kC0ControlSet);
                }
                break;
            case State::Query:
                if (at_end || c == '#') {
                    percent_encode_to(*url.query_, buffer, special ? detail::kSpecialQuerySet : detail::kQuerySet);
                    buffer.clear();
                    if (!at_end) {
                        url.fragment_.emplace();
                        state = State::Fragment;
                    }
                } else {
                    buffer += c;
                }
                break;
            case State::Fragment:
                if (!at_end) {
                    percent_encode_to(*url.fragment_, std::string_view(&c, 1), detail::kFragmentSet);
                }
                break;
        }
    }
    if (!url.opaque_path_) {
        for (const auto& segment : path) {
            url.path_ += '/';
            url.path_ += segment;
        }
    }
    url.serialize();
    return url;
}

void Url::serialize() {
    serialized_ = scheme_ + ":";
    if (host_kind_ != HostKind::None) {
        serialized_ += "//";
        // A present password is written even when empty: "user:@host" gives
        // a proxy credentials and "user@host" does not.
        if (!username_.empty() || password_) {
            serialized_ += username_;
            if (password_) {
                serialized_ += ":" + *password_;
            }
            serialized_ += "@";
        }
        serialized_ += host_;
        if (port_) {
            serialized_ += ":" + std::to_string(*port_);
        }
    } else if (!opaque_path_ && path_.starts_with("//")) {
        // Without "/." the first empty segment would read back as an authority.
        serialized_ += "/.";
    }
    serialized_ += path_;
    if (query_) serialized_ += "?" + *query_;
    if (fragment_) serialized_ += "#" + *fragment_;
}

}  // namespace zun_common::url
