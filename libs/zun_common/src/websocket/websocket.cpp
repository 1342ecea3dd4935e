#include "websocket/websocket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <charconv>
#include <chrono>
#include <limits>
#include <regex>

#include "config/options.h"
#include "config/server_settings.h"
#include "log/log.h"
#include "proxy/websocket_via_proxy.h"
#include "tcp/socket.h"
#include "websocket/handshake.h"

namespace zun_common::websocket {

namespace beast = boost::beast;
using bytes_codec::IoErrorKind;
using Socket = asio::ip::tcp::socket;

namespace {

constexpr std::string_view kTarget = "zun_common::websocket";
constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);

// --- The address rule ---

const std::regex& ipv6_like() {
    static const std::regex pattern(
        R"(^((([a-fA-F0-9]{1,4}:{1,2})+[a-fA-F0-9]{1,4})|(\[([a-fA-F0-9]{1,4}:{1,2})+[a-fA-F0-9]{1,4}\]:\d+))$)");
    return pattern;
}

const std::regex& ipv4_with_port() {
    static const std::regex pattern(
        R"(^(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.)"
        R"((?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)(:\d+)?$)");
    return pattern;
}

std::vector<std::string_view> split_all(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const auto at = text.find(separator);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return pieces;
        text.remove_prefix(at + separator.size());
    }
}

// A signed 32-bit decimal number: an optional sign, then digits only.
std::optional<std::int32_t> parse_i32(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// An unsigned 16-bit decimal number other than 0: an optional "+", then digits only.
std::optional<std::uint16_t> parse_port_option(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::uint16_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
    return value;
}

struct HostPort {
    std::string host;
    std::int32_t port = 0;
};

// Host and port of a server address: a bracketed IPv6 address split at "]:",
// anything else at ":" into exactly two pieces; the port above 0.
std::optional<HostPort> split_host_port(std::string_view target) {
    std::string host;
    std::string_view port_text;
    if (std::regex_match(target.begin(), target.end(), ipv6_like())) {
        if (!target.starts_with('[')) return std::nullopt;
        const auto pieces = split_all(target, "]:");
        if (pieces.size() != 2) return std::nullopt;
        host = std::string(pieces[0]) + "]";
        port_text = pieces[1];
    } else {
        const auto pieces = split_all(target, ":");
        if (pieces.size() != 2) return std::nullopt;
        host = std::string(pieces[0]);
        port_text = pieces[1];
    }
    const auto port = parse_i32(port_text);
    if (!port || *port <= 0) return std::nullopt;
    return HostPort{std::move(host), *port};
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string port_suffix(const std::string& host) {
    const std::string option = config::get_option("websocket-port");
    if (option.empty()) return {};
    const std::string candidates[] = {config::get_rendezvous_override(), config::get_option("custom-rendezvous-server"),
                                      config::get_rendezvous_fallback(), config::get_option("relay-server")};
    bool matched = false;
    for (const auto& text : candidates) {
        const auto split = split_host_port(text);
        if (equals_ignoring_ascii_case(host, split ? split->host : text)) {
            matched = true;
            break;
        }
    }
    if (!matched) return {};
    if (const auto port = parse_port_option(option)) return ":" + std::to_string(*port);
    if (const auto count = websocket_port_warning_limiter().check()) {
        ZLOG_WARN(kTarget, "{}", LogRateLimiter::with_count("Ignoring invalid websocket-port: " + option, *count));
    }
    return {};
}

// --- One attempt and the ladder ---

struct Attempt {
    tls::TlsType type = tls::TlsType::Portable;
    bool type_cached = false;
    std::optional<bool> accept_invalid;
    std::optional<bool> first_accept_invalid;
};

// An attempt's failure, and whether it ends the connect without the ladder.
struct Failed {
    AttemptFailure failure;
    bool at_once = false;
};

Task<std::expected<std::vector<Endpoint>, IoError>> resolve(std::string target, runtime::Deadline deadline,
                                                            const tcp::Resolver& resolver) {
    auto lookup = runtime::spawn_blocking_until(deadline, [resolver, target] { return resolver(target); });
    auto resolved = co_await std::move(lookup);
    if (!resolved) co_return std::unexpected(IoError(IoErrorKind::TimedOut, runtime::Elapsed{}.to_string()));
    co_return std::move(*resolved);
}

struct Opened {
    std::unique_ptr<WsConnection> connection;
    Endpoint local_addr;
};

Task<std::expected<Opened, Failed>> direct_road(const WsRequest& request, const WsConnector& connector,
                                                runtime::Deadline deadline, const tcp::Resolver& resolver) {
    const std::uint16_t port = request.port.value_or(request.secure ? 443 : 80);
    auto lookup = resolve(request.host + ":" + std::to_string(port), deadline, resolver);
    auto addresses = co_await std::move(lookup);
    if (!addresses) co_return std::unexpected(Failed{AttemptFailure::of(addresses.error())});
    auto executor = co_await asio::this_coro::executor;
    std::optional<IoError> last;
    for (const Endpoint& remote : *addresses) {
        const Endpoint local = remote.address().is_v6() ? Endpoint(asio::ip::address_v6::any(), 0)
                                                        : Endpoint(asio::ip::address_v4::any(), 0);
        auto socket = tcp::new_socket(executor, local);
        if (!socket) {
            last = socket.error();
            continue;
        }
        auto [code] = co_await socket->async_connect(remote, kUseTuple);
        if (code) {
            last = bytes_codec::io_error_from(code);
            continue;
        }
        const int one = 1;
        (void)::setsockopt(socket->native_handle(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        boost::system::error_code ignored;
        const Endpoint local_addr = socket->local_endpoint(ignored);
        auto run = handshake(AnyStream::socket(std::move(*socket)), request, connector);
        auto connection = co_await std::move(run);
        if (!connection) co_return std::unexpected(Failed{std::move(connection.error())});
        co_return Opened{std::move(*connection), local_addr};
    }
    co_return std::unexpected(Failed{AttemptFailure::of(
        last.value_or(IoError(IoErrorKind::NotFound, "no address for " + request.host)))});
}

Task<std::expected<Opened, Failed>> proxy_road(const config::Socks5Server& proxy, const std::string& url,
                                               const WsRequest& request, const WsConnector& connector,
                                               tls::TlsType type, std::uint64_t timeout_ms,
                                               const tcp::Resolver& resolver) {
    auto via = proxy::connect_websocket_via_proxy(
        proxy, timeout_ms, request.host + ":" + std::to_string(request.port.value_or(request.secure ? 443 : 80)),
        std::nullopt, url, request, connector, type, resolver);
    auto opened = co_await std::move(via);
    if (!opened) co_return std::unexpected(Failed{std::move(opened.error())});
    co_return Opened{std::move(opened->connection), opened->local_addr};
}

std::expected<WsConnector, IoError> build_connector(const Attempt& attempt) {
    WsConnector connector;
    connector.type = attempt.type;
    const bool accept_invalid = attempt.accept_invalid.value_or(false);
    if (attempt.type == tls::TlsType::Platform) {
        auto built = macos_standin::security::PlatformConnector::build(accept_invalid);
        if (!built) return std::unexpected(IoError(IoErrorKind::Other, built.error().message));
        connector.platform.emplace(std::move(*built));
    } else if (attempt.type == tls::TlsType::Portable) {
        auto config = verifier::client_config(accept_invalid);
        if (config) {
            connector.portable.emplace(std::move(*config));
        } else {
            ZLOG_WARN(kTarget, "Failed to get client config: {}, fallback to default connector", config.error());
            auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
            context->set_default_verify_paths();
            context->set_verify_mode(asio::ssl::verify_peer);
            connector.portable.emplace(verifier::ClientConfig{std::move(context), false});
        }
    }
    return connector;
}

Task<std::expected<Opened, Failed>> run_attempt(const std::string& url, const WsRequest& request,
                                                const Attempt& attempt,
                                                const std::optional<config::Socks5Server>& proxy,
                                                std::uint64_t timeout_ms, const tcp::Resolver& resolver) {
    auto connector = build_connector(attempt);
    if (!connector) co_return std::unexpected(Failed{AttemptFailure::of(connector.error()), true});
    if (proxy) {
        // The road through the proxy names its target itself, so it needs a
        // host and a port it can tell.
        if (request.host.empty()) {
            co_return std::unexpected(
                Failed{AttemptFailure::of(IoError(IoErrorKind::InvalidInput, "Invalid WebSocket URL: no host")), true});
        }
        if (!request.port && !url.starts_with("ws://") && !url.starts_with("wss://")) {
            co_return std::unexpected(
                Failed{AttemptFailure::of(IoError(IoErrorKind::InvalidInput, "Invalid WebSocket URL scheme")), true});
        }
    }
    const runtime::Deadline deadline = runtime::deadline_after_ms(timeout_ms);
    auto road = proxy ? proxy_road(*proxy, url, request, *connector, attempt.type, timeout_ms, resolver)
                      : direct_road(request, *connector, deadline, resolver);
    auto bounded = runtime::with_deadline(deadline, std::move(road));
    auto outcome = co_await std::move(bounded);
    if (!outcome) {
        co_return std::unexpected(
            Failed{AttemptFailure::of(IoError(IoErrorKind::TimedOut, runtime::Elapsed{}.to_string()))});
    }
    co_return std::move(*outcome);
}

// The attempt after a failed one, or nothing when the ladder ends. A step
// without certificate checks follows only a failure on certificate
// verification: after any other failure, a lucky retry would teach the
// cache for good that a host with a good certificate needs checks off, so
// the ladder goes on as if that step had been taken and had failed too.
std::optional<Attempt> next_attempt(const Attempt& failed, const AttemptFailure& failure, const std::string& url) {
    const std::string detail = url + ", " + failure.error.text();
    if (failed.type == tls::TlsType::Platform && !failed.accept_invalid) {
        if (failure.certificate_verification) {
            ZLOG_WARN(kTarget, "The platform-native TLS back end failed, trying it with invalid certificates accepted: {}",
                      detail);
            Attempt next = failed;
            next.accept_invalid = true;
            return next;
        }
        return std::nullopt;
    }
    if (failed.type == tls::TlsType::Portable && !failed.accept_invalid && failure.certificate_verification) {
        ZLOG_WARN(kTarget, "The portable TLS back end failed, trying it with invalid certificates accepted: {}", detail);
        Attempt next = failed;
        next.accept_invalid = true;
        return next;
    }
    if (failed.type == tls::TlsType::Portable && !failed.type_cached) {
        ZLOG_WARN(kTarget, "The portable TLS back end failed, trying the platform-native one: {}", detail);
        Attempt next = failed;
        next.type = tls::TlsType::Platform;
        next.accept_invalid = failed.first_accept_invalid;
        next.type_cached = false;
        return next;
    }
    return std::nullopt;
}

IoError final_error(const AttemptFailure& failure) {
    const std::string& text = failure.error.text();
    if (failure.http_status && *failure.http_status >= 300 && *failure.http_status <= 399) {
        return IoError(failure.error.kind(),
                       "WebSocket connection failed (" + text + "). The server may not support WebSocket.");
    }
    return IoError(failure.error.kind(), "WebSocket error: " + text);
}

// --- Receiving ---

struct Received {
    boost::system::error_code code;
    bool text = false;
    bytes_codec::BytesMut bytes;
};

}  // namespace

std::string ws_url_for_target(std::string_view target) {
    if (config::get_option("allow-websocket") != "Y") return std::string(target);
    if (target.empty()) return {};
    if (target.starts_with("ws://") || target.starts_with("wss://")) return std::string(target);
    const auto split = split_host_port(target);
    if (!split) return std::string(target);
    const auto rendezvous = split_host_port(config::get_rendezvous_server());
    const std::int64_t r = rendezvous ? rendezvous->port : config::kRendezvousPort;
    const std::int64_t p = split->port;
    const bool rendezvous_target = p == r || p == r - 1;
    // Computed wide, so the largest 32-bit port does not overflow. A port past
    // 65535 is not refused here: the URL carries it and its connect fails.
    const std::int64_t ws_port = p == r - 1 ? p + 3 : p + 2;
    if (std::regex_match(target.begin(), target.end(), ipv4_with_port()) ||
        std::regex_match(target.begin(), target.end(), ipv6_like())) {
        return "ws://" + split->host + ":" + std::to_string(ws_port);
    }
    const std::string path = rendezvous_target ? "/ws/id" : "/ws/relay";
    const std::string suffix = port_suffix(split->host);
    const std::string scheme = config::get_option("api-server").starts_with("https") ? "wss" : "ws";
    return scheme + "://" + split->host + suffix + path;
}

LogRateLimiter& websocket_port_warning_limiter() {
    static LogRateLimiter limiter(std::chrono::seconds(60));
    return limiter;
}

Task<std::expected<WsStream, IoError>> connect(std::string url, std::uint64_t timeout_ms, tcp::Resolver resolver) {
    const auto proxy = config::get_socks();
    const auto cached_type = tls::get_cached_tls_type(url);
    const auto accept_invalid = tls::get_cached_tls_accept_invalid_cert(url);
    Attempt attempt{cached_type.value_or(tls::TlsType::Portable), cached_type.has_value(), accept_invalid,
                    accept_invalid};
    auto request = request_for(url);
    if (!request) co_return std::unexpected(IoError(IoErrorKind::Other, request.error()));
    for (;;) {
        auto run = run_attempt(url, *request, attempt, proxy, timeout_ms, resolver);
        auto outcome = co_await std::move(run);
        if (outcome) {
            tls::upsert_tls_cache(url, attempt.type, attempt.accept_invalid.value_or(false));
            co_return WsStream(std::move(outcome->connection), outcome->local_addr, timeout_ms);
        }
        if (outcome.error().at_once) co_return std::unexpected(std::move(outcome.error().failure.error));
        const AttemptFailure& failure = outcome.error().failure;
        if (auto next = next_attempt(attempt, failure, url)) {
            attempt = *next;
            continue;
        }
        ZLOG_ERROR(kTarget, "WebSocket connection failed with tls_type {}: {}, {}", tls::tls_type_name(attempt.type),
                   url, failure.error.text());
        co_return std::unexpected(final_error(failure));
    }
}

// --- WsStream ---

// The read in progress, kept apart from the stream so that a receive whose
// time limit passed leaves it running (cancelling a WebSocket read would
// end the connection) and the next receive takes its result.
struct WsStreamReader {
    explicit WsStreamReader(asio::any_io_executor executor) : signal(std::move(executor)) {}
    std::optional<Received> result;
    bool pending = false;
    asio::steady_timer signal;
    // Kept from read to read, so a stream of large messages reads into room
    // it already has instead of growing a new buffer each time.
    beast::flat_buffer buffer;
};

namespace {

Task<void> read_one(std::shared_ptr<WsConnection> connection, std::shared_ptr<WsStreamReader> reader) {
    auto& buffer = reader->buffer;
    buffer.clear();
    auto [code, count] = co_await connection->socket.async_read(buffer, kUseTuple);
    Received received;
    received.code = code;
    if (!code) {
        received.text = connection->socket.got_text();
        received.bytes = bytes_codec::BytesMut(count);
        received.bytes.extend(std::span(static_cast<const std::uint8_t*>(buffer.data().data()), buffer.size()));
    }
    // A rare huge message does not keep its room for the life of the stream.
    if (buffer.capacity() > (1u << 20)) buffer.shrink_to_fit();
    reader->result = std::move(received);
    reader->pending = false;
    reader->signal.cancel();
}

}  // namespace

WsStream::WsStream(std::unique_ptr<WsConnection> connection, const Endpoint& local_addr,
                   std::uint64_t send_timeout_ms)
    : connection_(std::move(connection)),
      reader_(std::make_shared<WsStreamReader>(connection_->socket.get_executor())),
      local_addr_(local_addr),
      send_timeout_ms_(send_timeout_ms) {}

WsStream::WsStream(WsStream&&) noexcept = default;
WsStream& WsStream::operator=(WsStream&&) noexcept = default;

WsStream::~WsStream() {
    // Ends a read still in progress: it holds the connection until it completes.
    if (connection_) connection_->socket.next_layer().close();
}

Task<std::expected<void, IoError>> WsStream::write_message(std::span<const std::uint8_t> payload) {
    auto [code, written] = co_await connection_->socket.async_write(asio::buffer(payload.data(), payload.size()),
                                                                   kUseTuple);
    (void)written;
    if (code) co_return std::unexpected(bytes_codec::io_error_from(code));
    // A tunnel through a proxy buffers writes until flushed.
    auto flush = connection_->socket.next_layer().flush();
    co_return co_await std::move(flush);
}

Task<std::expected<void, IoError>> WsStream::send_bytes(std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> sealed;
    if (keys_) {
        auto seal = keys_->seal(payload);
        if (!seal) co_return std::unexpected(seal.error());
        sealed = std::move(*seal);
        payload = sealed;
    }
    if (send_timeout_ms_ == 0) co_return co_await write_message(payload);
    auto bounded = runtime::with_deadline(runtime::deadline_after_ms(send_timeout_ms_), write_message(payload));
    auto outcome = co_await std::move(bounded);
    if (!outcome) co_return std::unexpected(IoError(IoErrorKind::TimedOut, runtime::Elapsed{}.to_string()));
    co_return std::move(*outcome);
}

std::optional<NextFrame> WsStream::take_result() {
    if (!reader_->result) return std::nullopt;
    Received received = std::move(*reader_->result);
    reader_->result.reset();
    const auto& code = received.code;
    if (code == beast::websocket::error::closed || code == asio::error::eof ||
        code == asio::ssl::error::stream_truncated) {
        finished_ = true;
        return NextFrame();
    }
    if (code) {
        finished_ = true;
        ZLOG_ERROR(kTarget, "{}", code.message());
        return NextFrame(std::unexpected(IoError(IoErrorKind::Other, "WebSocket protocol error: " + code.message())));
    }
    if (received.text) {
        if (keys_) {
            return NextFrame(std::unexpected(
                IoError(IoErrorKind::InvalidData, "WebSocket text frame received after encryption was enabled")));
        }
        return NextFrame(std::move(received.bytes));
    }
    if (keys_) {
        if (auto opened = keys_->open(received.bytes); !opened) return NextFrame(std::unexpected(opened.error()));
    }
    return NextFrame(std::move(received.bytes));
}

Task<NextFrame> WsStream::next() {
    for (;;) {
        if (finished_) co_return NextFrame();
        if (auto ready = take_result()) co_return std::move(*ready);
        if (!reader_->pending) {
            reader_->pending = true;
            asio::co_spawn(connection_->socket.get_executor(), read_one(connection_, reader_), asio::detached);
        }
        // Woken when the read completes; a time limit passing wakes it too,
        // and the read goes on for the next receive.
        reader_->signal.expires_at(asio::steady_timer::time_point::max());
        (void)co_await reader_->signal.async_wait(kUseTuple);
        const auto state = co_await asio::this_coro::cancellation_state;
        if (state.cancelled() != asio::cancellation_type::none && !reader_->result) co_return NextFrame();
    }
}

Task<NextFrame> WsStream::next_timeout(std::uint64_t timeout_ms) {
    if (auto ready = take_result()) co_return std::move(*ready);
    auto bounded = runtime::with_deadline(runtime::deadline_after_ms(timeout_ms), next());
    auto outcome = co_await std::move(bounded);
    if (!outcome) co_return NextFrame();
    co_return std::move(*outcome);
}

}  // namespace zun_common::websocket
