// The SOCKS5 client: RFC 1928 CONNECT, with RFC 1929 user name and password
// authentication when credentials are given.

#include <array>
#include <vector>

#include "proxy/connect.h"

namespace zun_common::proxy {

using bytes_codec::IoErrorKind;

namespace {

constexpr std::uint8_t kVersion = 5;
constexpr std::uint8_t kNoAuthentication = 0;
constexpr std::uint8_t kUserPassword = 2;
constexpr std::uint8_t kNoAcceptableMethod = 0xFF;
constexpr std::uint8_t kConnect = 1;
constexpr std::uint8_t kIpv4 = 1;
constexpr std::uint8_t kDomain = 3;
constexpr std::uint8_t kIpv6 = 4;

IoError socks_error(std::string text) {
    return IoError(IoErrorKind::Other, "SOCKS5 proxy: " + std::move(text));
}

std::string reply_text(std::uint8_t code) {
    switch (code) {
        case 1: return "general SOCKS server failure";
        case 2: return "connection not allowed by ruleset";
        case 3: return "network unreachable";
        case 4: return "host unreachable";
        case 5: return "connection refused";
        case 6: return "TTL expired";
        case 7: return "command not supported";
        case 8: return "address type not supported";
        default: return "unknown reply code " + std::to_string(code);
    }
}

Task<std::expected<void, IoError>> write_all(AsyncByteStream& stream, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        auto write = stream.write_some(bytes);
        auto written = co_await std::move(write);
        if (!written) {
            co_return std::unexpected(written.error());
        }
        if (*written == 0) {
            co_return std::unexpected(IoError(IoErrorKind::WriteZero, "failed to write to the SOCKS5 proxy"));
        }
        bytes = bytes.subspan(*written);
    }
    auto flush = stream.flush();
    co_return co_await std::move(flush);
}

Task<std::expected<void, IoError>> read_exact(AsyncByteStream& stream, std::span<std::uint8_t> into) {
    while (!into.empty()) {
        auto read = stream.read_some(into);
        auto received = co_await std::move(read);
        if (!received) {
            co_return std::unexpected(received.error());
        }
        if (*received == 0) {
            co_return std::unexpected(IoError(IoErrorKind::UnexpectedEof, "SOCKS5 proxy closed the connection"));
        }
        into = into.subspan(*received);
    }
    co_return std::expected<void, IoError>();
}

void append(std::vector<std::uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

Task<std::expected<void, IoError>> authenticate(AsyncByteStream& stream, const ProxyAuth& auth) {
    if (auth.username.size() > 255 || auth.password.size() > 255) {
        co_return std::unexpected(socks_error("user name or password longer than 255 bytes"));
    }
    std::vector<std::uint8_t> request{1, static_cast<std::uint8_t>(auth.username.size())};
    append(request, auth.username);
    request.push_back(static_cast<std::uint8_t>(auth.password.size()));
    append(request, auth.password);
    auto write = write_all(stream, request);
    auto sent = co_await std::move(write);
    std::fill(request.begin(), request.end(), 0);
    if (!sent) {
        co_return sent;
    }
    std::array<std::uint8_t, 2> reply{};
    auto read = read_exact(stream, reply);
    if (auto got = co_await std::move(read); !got) {
        co_return got;
    }
    if (reply[0] != 1) {
        co_return std::unexpected(socks_error("invalid authentication reply version"));
    }
    if (reply[1] != 0) {
        co_return std::unexpected(socks_error("user name and password were refused"));
    }
    co_return std::expected<void, IoError>();
}

}  // namespace

Task<std::expected<void, IoError>> socks5_connect(AsyncByteStream& stream, const TargetAddr& target,
                                                  const std::optional<ProxyAuth>& auth) {
    const std::uint8_t method = auth ? kUserPassword : kNoAuthentication;
    const std::array<std::uint8_t, 3> greeting{kVersion, 1, method};
    auto greet = write_all(stream, greeting);
    if (auto sent = co_await std::move(greet); !sent) {
        co_return sent;
    }
    std::array<std::uint8_t, 2> chosen{};
    auto read_choice = read_exact(stream, chosen);
    if (auto got = co_await std::move(read_choice); !got) {
        co_return got;
    }
    if (chosen[0] != kVersion) {
        co_return std::unexpected(socks_error("invalid response version"));
    }
    if (chosen[1] == kNoAcceptableMethod) {
        co_return std::unexpected(socks_error("no acceptable authentication method"));
    }
    if (chosen[1] != method) {
        co_return std::unexpected(socks_error("unknown authentication method " + std::to_string(chosen[1])));
    }
    if (method == kUserPassword) {
        auto login = authenticate(stream, *auth);
        if (auto done = co_await std::move(login); !done) {
            co_return done;
        }
    }

    std::vector<std::uint8_t> request{kVersion, kConnect, 0};
    std::uint16_t port = 0;
    if (const auto* host = std::get_if<HostTarget>(&target)) {
        if (host->host.size() > 255) {
            co_return std::unexpected(socks_error("host name longer than 255 bytes"));
        }
        request.push_back(kDomain);
        request.push_back(static_cast<std::uint8_t>(host->host.size()));
        append(request, host->host);
        port = host->port;
    } else {
        const auto& endpoint = std::get<Endpoint>(target);
        if (endpoint.address().is_v4()) {
            request.push_back(kIpv4);
            const auto bytes = endpoint.address().to_v4().to_bytes();
            request.insert(request.end(), bytes.begin(), bytes.end());
        } else {
            request.push_back(kIpv6);
            const auto bytes = endpoint.address().to_v6().to_bytes();
            request.insert(request.end(), bytes.begin(), bytes.end());
        }
        port = endpoint.port();
    }
    request.push_back(static_cast<std::uint8_t>(port >> 8));
    request.push_back(static_cast<std::uint8_t>(port & 0xFF));
    auto send_request = write_all(stream, request);
    if (auto sent = co_await std::move(send_request); !sent) {
        co_return sent;
    }

    std::array<std::uint8_t, 4> head{};
    auto read_head = read_exact(stream, head);
    if (auto got = co_await std::move(read_head); !got) {
        co_return got;
    }
    if (head[0] != kVersion) {
        co_return std::unexpected(socks_error("invalid response version"));
    }
    if (head[1] != 0) {
        co_return std::unexpected(socks_error(reply_text(head[1])));
    }
    if (head[2] != 0) {
        co_return std::unexpected(socks_error("invalid reserved byte"));
    }
    // The bound address is read and dropped.
    std::size_t rest = 0;
    if (head[3] == kIpv4) {
        rest = 4 + 2;
    } else if (head[3] == kIpv6) {
        rest = 16 + 2;
    } else if (head[3] == kDomain) {
        std::array<std::uint8_t, 1> length{};
        auto read_length = read_exact(stream, length);
        if (auto got = co_await std::move(read_length); !got) {
            co_return got;
        }
        rest = length[0] + 2u;
    } else {
        co_return std::unexpected(socks_error("invalid address type " + std::to_string(head[3])));
    }
    std::vector<std::uint8_t> bound(rest);
    auto read_bound = read_exact(stream, bound);
    co_return co_await std::move(read_bound);
}

}  // namespace zun_common::proxy
