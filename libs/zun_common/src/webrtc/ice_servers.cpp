#include "webrtc/ice_servers.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <mutex>

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "log/log.h"
#include "password_security/password_security.h"
#include "url/url.h"

namespace zun_common::webrtc {
namespace {

constexpr const char* kTarget = "zun_common::webrtc";
constexpr std::uint16_t kDefaultPort = 3478;

std::mutex builtin_mutex;
std::optional<IceServer> builtin_override;
std::atomic<bool> congestion_off{false};
std::optional<std::vector<boost::asio::ip::address>> addresses_override;

std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// One or more decimal digits after an optional single "+", at most 65535.
std::optional<std::uint16_t> port_text(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (char c : text) {
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint16_t>(value);
}

std::string decoded_text(const std::string& encoded) {
    const auto bytes = url::percent_decode(encoded);
    return password_security::utf8_lossy(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

struct HostPort {
    std::string host;
    std::uint16_t port = kDefaultPort;
};

// The path form: "host", "host:port" or "[v6]" with an optional ":port".
std::optional<HostPort> path_host_port(std::string_view path) {
    const auto cut = path.find_first_of("?#");
    const std::string_view entry = path.substr(0, cut);
    if (entry.empty()) {
        return std::nullopt;
    }
    if (entry.front() == '[') {
        const auto close = entry.find(']', 1);
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        HostPort out{std::string(entry.substr(0, close + 1)), kDefaultPort};
        const auto rest = entry.substr(close + 1);
        if (rest.size() > 1 && rest.front() == ':') {
            out.port = port_text(rest.substr(1)).value_or(kDefaultPort);
        }
        return out;
    }
    const auto colons = std::ranges::count(entry, ':');
    if (colons >= 2) {
        ZLOG_WARN(kTarget, "Ignoring ICE server {}: bracket IPv6 literals as [addr]:port", entry);
        return std::nullopt;
    }
    if (colons == 0) {
        return HostPort{std::string(entry), kDefaultPort};
    }
    const auto colon = entry.find(':');
    if (colon == 0) {
        // No host before the only colon: nothing a stack could reach, so it
        // goes the way of any other unusable port text.
        ZLOG_WARN(kTarget, "Ignoring ICE server {}: invalid port", entry);
        return std::nullopt;
    }
    const auto port = port_text(entry.substr(colon + 1));
    if (!port) {
        ZLOG_WARN(kTarget, "Ignoring ICE server {}: invalid port", entry);
        return std::nullopt;
    }
    return HostPort{std::string(entry.substr(0, colon)), *port};
}

}  // namespace

IceServer builtin_stun_servers() {
    std::lock_guard lock(builtin_mutex);
    if (builtin_override) {
        return *builtin_override;
    }
    return IceServer{{"stun:stun.l.google.com:19302", "stun:stun1.l.google.com:19302",
                      "stun:stun.cloudflare.com:3478", "stun:stun.nextcloud.com:3478"},
                     {},
                     {}};
}

std::vector<IceServer> parse_ice_servers(std::string_view text) {
    std::vector<IceServer> out;
    bool stun_given = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find(',', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const auto piece = trim(text.substr(start, end - start));
        start = end + 1;

        auto parsed = url::Url::parse(piece);
        if (!parsed) {
            continue;
        }
        const auto& scheme = parsed->scheme();
        if (scheme != "stun" && scheme != "stuns" && scheme != "turn" && scheme != "turns") {
            continue;
        }
        HostPort where;
        std::string username;
        std::string password;
        if (parsed->has_host()) {
            where.host = parsed->host();
            where.port = parsed->port().value_or(kDefaultPort);
            username = decoded_text(parsed->username());
            password = decoded_text(parsed->password().value_or(""));
        } else {
            auto found = path_host_port(parsed->path());
            if (!found) {
                continue;
            }
            where = std::move(*found);
        }
        if (where.host.empty()) {
            continue;
        }
        if ((scheme == "turn" || scheme == "turns") && (username.empty() || password.empty())) {
            ZLOG_WARN(kTarget, "Ignoring TURN server without credentials: {}:{}:{} (use {}://user:pass@host:port)",
                      scheme, where.host, where.port, scheme);
            continue;
        }
        std::string address = scheme + ":" + where.host + ":" + std::to_string(where.port);
        if (address.starts_with("stun:") || address.starts_with("stuns:")) {
            stun_given = true;
        }
        out.push_back(IceServer{{std::move(address)}, std::move(username), std::move(password)});
    }
    if (!stun_given) {
        out.insert(out.begin(), builtin_stun_servers());
    }
    return out;
}

bool passes_candidate_filter(const boost::asio::ip::address& address) {
    if (address.is_v4()) {
        return true;
    }
    const auto bytes = address.to_v6().to_bytes();
    return !(bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80);
}

std::vector<boost::asio::ip::address> local_addresses() {
    {
        std::lock_guard lock(builtin_mutex);
        if (addresses_override) {
            return *addresses_override;
        }
    }
    std::vector<boost::asio::ip::address> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return out;
    }
    for (auto* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        if (entry->ifa_addr->sa_family == AF_INET) {
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            out.emplace_back(boost::asio::ip::address_v4(ntohl(v4->sin_addr.s_addr)));
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            boost::asio::ip::address_v6::bytes_type bytes;
            std::memcpy(bytes.data(), v6->sin6_addr.s6_addr, bytes.size());
            out.emplace_back(boost::asio::ip::address_v6(bytes, v6->sin6_scope_id));
        }
    }
    ::freeifaddrs(list);
    return out;
}

std::string redact_credentials(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t found = std::string_view::npos;
        std::size_t scheme_end = 0;
        for (std::string_view scheme : {"turn://", "turns://"}) {
            const auto position = text.find(scheme, at);
            if (position < found) {
                found = position;
                scheme_end = position + scheme.size();
            }
        }
        if (found == std::string_view::npos) {
            out.append(text.substr(at));
            break;
        }
        out.append(text.substr(at, scheme_end - at));
        const auto stop = text.find_first_of("@/ \t\r\n", scheme_end);
        if (stop != std::string_view::npos && text[stop] == '@') {
            out.append("***@");
            at = stop + 1;
        } else {
            at = scheme_end;
        }
    }
    return out;
}

bool congestion_control_off() { return congestion_off.load(std::memory_order_acquire); }
void set_congestion_control_off(bool off) { congestion_off.store(off, std::memory_order_release); }

namespace testing {
void set_builtin_stun_servers(std::optional<IceServer> entry) {
    std::lock_guard lock(builtin_mutex);
    builtin_override = std::move(entry);
}
void set_local_addresses(std::optional<std::vector<boost::asio::ip::address>> addresses) {
    std::lock_guard lock(builtin_mutex);
    addresses_override = std::move(addresses);
}
}  // namespace testing

}  // namespace zun_common::webrtc
