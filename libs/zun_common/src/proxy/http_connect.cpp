// The CONNECT handshake of HTTP and HTTPS proxies and the reading of its reply.

#include <algorithm>
#include <cctype>
#include <cstring>

#include "password_security/password_security.h"
#include "proxy/connect.h"
#include "text/utf8.h"

namespace zun_common::proxy {

using bytes_codec::IoErrorKind;

namespace {

constexpr std::size_t kMaxReplyHead = 4096;
constexpr std::size_t kMaxHeaders = 16;

bool is_token_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Takes one line (ended by "\r\n" or "\n") off the front of `text`.
std::optional<std::string_view> take_line(std::string_view& text) {
    const auto newline = text.find('\n');
    if (newline == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline + 1);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    if (line.find('\r') != std::string_view::npos) {
        return std::nullopt;
    }
    return line;
}

// An HTTP/1.x response head with at most 16 header lines: the status code,
// nothing when the text holds no status line, or the parser's complaint.
std::expected<std::optional<std::uint16_t>, std::string> parse_response_head(std::string_view text) {
    // Empty lines before the status line are skipped.
    while (text.starts_with("\r\n") || text.starts_with("\n")) {
        text.remove_prefix(text.front() == '\r' ? 2 : 1);
    }
    if (text.empty()) {
        return std::optional<std::uint16_t>();
    }
    auto status = take_line(text);
    if (!status) {
        return std::unexpected(std::string("invalid new line"));
    }
    if (status->size() < 8 || !status->starts_with("HTTP/1.") || (*status)[7] < '0' || (*status)[7] > '9') {
        return std::unexpected(std::string("invalid HTTP version"));
    }
    std::string_view rest = status->substr(8);
    if (rest.size() < 4 || rest[0] != ' ' || !std::isdigit(static_cast<unsigned char>(rest[1])) ||
        !std::isdigit(static_cast<unsigned char>(rest[2])) || !std::isdigit(static_cast<unsigned char>(rest[3])) ||
        (rest.size() > 4 && rest[4] != ' ')) {
        return std::unexpected(std::string("invalid response status"));
    }
    const auto code = static_cast<std::uint16_t>((rest[1] - '0') * 100 + (rest[2] - '0') * 10 + (rest[3] - '0'));
    for (char c : rest.substr(4)) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
            return std::unexpected(std::string("invalid response status"));
        }
    }
    std::size_t headers = 0;
    for (;;) {
        auto line = take_line(text);
        if (!line) {
            return std::unexpected(std::string("invalid new line"));
        }
        if (line->empty()) {
            break;
        }
        if (++headers > kMaxHeaders) {
            return std::unexpected(std::string("too many headers"));
        }
        const auto colon = line->find(':');
        if (colon == 0 || colon == std::string_view::npos ||
            !std::ranges::all_of(line->substr(0, colon), is_token_char)) {
            return std::unexpected(std::string("invalid header name"));
        }
        for (char c : line->substr(colon + 1)) {
            const auto byte = static_cast<unsigned char>(c);
            if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
                return std::unexpected(std::string("invalid header value"));
            }
        }
    }
    return std::optional<std::uint16_t>(code);
}

std::string base64(std::string_view text) {
    return password_security::base64_encode(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Task<std::expected<void, IoError>> write_all(BufferedStream& stream, std::string_view bytes) {
    std::span<const std::uint8_t> rest(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    while (!rest.empty()) {
        auto write = stream.write_some(rest);
        auto written = co_await std::move(write);
        if (!written) {
            co_return std::unexpected(written.error());
        }
        if (*written == 0) {
            co_return std::unexpected(IoError(IoErrorKind::WriteZero, "failed to write the whole CONNECT request"));
        }
        rest = rest.subspan(*written);
    }
    co_return co_await stream.flush();
}

}  // namespace

std::pair<std::string, std::uint16_t> target_host_port(const TargetAddr& target) {
    if (const auto* host = std::get_if<HostTarget>(&target)) {
        return {host->host, host->port};
    }
    const auto& endpoint = std::get<Endpoint>(target);
    const auto& address = endpoint.address();
    return {address.is_v6() ? "[" + address.to_string() + "]" : address.to_string(), endpoint.port()};
}

std::string build_connect_request(const ProxyScheme& scheme, const std::string& host, std::uint16_t port) {
    const std::string authority = host + ":" + std::to_string(port);
    std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    if (const auto& auth = scheme.auth()) {
        request += "Proxy-Authorization: Basic " + base64(auth->username + ":" + auth->password) + "\r\n";
    }
    request += "\r\n";
    return request;
}

Task<std::expected<std::unique_ptr<BufferedStream>, ProxyError>> http_connect(
    std::unique_ptr<AsyncByteStream> inner, const ProxyScheme& scheme, const TargetAddr& target) {
    auto stream = std::make_unique<BufferedStream>(std::move(inner));
    const auto [host, port] = target_host_port(target);
    const std::string request = build_connect_request(scheme, host, port);
    auto write = write_all(*stream, request);
    if (auto sent = co_await std::move(write); !sent) {
        co_return std::unexpected(ProxyError::io(sent.error()));
    }
    std::string reply;
    for (;;) {
        // A line is read only as far as the head may still grow, so a reply
        // without line ends cannot fill memory.
        auto read = stream->read_line(kMaxReplyHead + 1 - reply.size());
        auto line = co_await std::move(read);
        if (!line) {
            co_return std::unexpected(ProxyError::io(line.error()));
        }
        if (line->empty()) {
            co_return std::unexpected(ProxyError::end_of_file());
        }
        if (!text::is_valid_utf8(*line)) {
            co_return std::unexpected(
                ProxyError::io(IoError(IoErrorKind::InvalidData, "stream did not contain valid UTF-8")));
        }
        reply += *line;
        if (reply.size() > kMaxReplyHead) {
            co_return std::unexpected(ProxyError::header_too_long(reply.size()));
        }
        if (reply.ends_with("\r\n\r\n")) {
            break;
        }
        if (line->back() != '\n') {
            // The stream ended inside a line.
            co_return std::unexpected(ProxyError::end_of_file());
        }
    }
    auto head = parse_response_head(reply);
    if (!head) {
        co_return std::unexpected(ProxyError::http_parse(std::move(head.error())));
    }
    if (!*head) {
        co_return std::unexpected(ProxyError::no_http_code());
    }
    if (**head != 200) {
        co_return std::unexpected(ProxyError::http_code(**head));
    }
    co_return std::move(stream);
}

}  // namespace zun_common::proxy
