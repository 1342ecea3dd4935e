#include "websocket/handshake.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket.hpp>

#include "url/url.h"

namespace zun_common::websocket {

namespace beast = boost::beast;
using bytes_codec::IoError;
using bytes_codec::IoErrorKind;

std::expected<WsRequest, std::string> request_for(std::string_view text) {
    auto parsed = url::Url::parse(text);
    if (!parsed) {
        return std::unexpected("URL error: " + std::string(url::error_text(parsed.error())));
    }
    if (parsed->scheme() != "ws" && parsed->scheme() != "wss") {
        return std::unexpected(std::string("URL error: URL scheme not supported"));
    }
    if (!parsed->has_host() || parsed->host().empty()) {
        return std::unexpected(std::string("URL error: No host name in the URL"));
    }
    WsRequest request;
    request.secure = parsed->scheme() == "wss";
    request.host = parsed->host();
    request.tls_name = request.host;
    if (request.tls_name.size() >= 2 && request.tls_name.front() == '[') {
        request.tls_name = request.tls_name.substr(1, request.tls_name.size() - 2);
    }
    request.port = parsed->port();
    request.host_header = request.host + (request.port ? ":" + std::to_string(*request.port) : "");
    request.target = parsed->path().empty() ? "/" : parsed->path();
    if (parsed->query()) {
        request.target += "?" + *parsed->query();
    }
    return request;
}

namespace {

constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);

Task<std::expected<AnyStream, AttemptFailure>> tls_over(AnyStream transport, const WsRequest& request,
                                                        const WsConnector& connector) {
    auto stream = connector.type == tls::TlsType::Platform
                      ? tls::TlsStream<AnyStream>::platform(std::move(transport), *connector.platform, request.tls_name)
                      : tls::TlsStream<AnyStream>::portable(std::move(transport), *connector.portable,
                                                            request.tls_name);
    if (!stream) {
        co_return std::unexpected(AttemptFailure::of(IoError(IoErrorKind::Other, stream.error().message)));
    }
    auto run = stream->handshake();
    if (auto done = co_await std::move(run); !done) {
        co_return std::unexpected(AttemptFailure{IoError(IoErrorKind::Other, done.error().message),
                                                 done.error().certificate_verification, std::nullopt});
    }
    co_return AnyStream::tls(std::move(*stream));
}

}  // namespace

Task<std::expected<std::unique_ptr<WsConnection>, AttemptFailure>> handshake(AnyStream transport,
                                                                             const WsRequest& request,
                                                                             const WsConnector& connector) {
    if (request.secure && connector.type != tls::TlsType::Plain) {
        auto secured = tls_over(std::move(transport), request, connector);
        auto stream = co_await std::move(secured);
        if (!stream) {
            co_return std::unexpected(std::move(stream.error()));
        }
        transport = std::move(*stream);
    }
    auto connection = std::make_unique<WsConnection>(std::move(transport));
    auto& socket = connection->socket;
    socket.read_message_max(kMaxMessageSize);
    socket.auto_fragment(false);
    socket.binary(true);
    // Client frames are masked through this buffer; a larger one means fewer writes.
    socket.write_buffer_bytes(64 * 1024);
    beast::websocket::response_type response;
    auto [code] = co_await socket.async_handshake(response, request.host_header, request.target, kUseTuple);
    if (code) {
        if (code == beast::websocket::error::upgrade_declined) {
            const unsigned status = response.result_int();
            std::string text = "HTTP error: " + std::to_string(status);
            if (!response.reason().empty()) {
                text += " " + std::string(response.reason());
            }
            co_return std::unexpected(AttemptFailure{IoError(IoErrorKind::Other, text), false, status});
        }
        co_return std::unexpected(AttemptFailure::of(bytes_codec::io_error_from(code)));
    }
    co_return connection;
}

}  // namespace zun_common::websocket
