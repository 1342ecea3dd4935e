#pragma once

// One TLS stream type over any Asio byte stream (a socket, or a tunnel through
// a proxy), made by either back end: the portable one with the certificate
// policy of verifier::client_config, or the platform-native one. Callers try
// the back ends in their own order (and remember what worked in tls_cache);
// a failed handshake says whether certificate verification was the cause, so
// a caller can retry with checks off where the user allowed it.
//
// The handshake has no time limit of its own: callers bound the whole
// connection attempt and close the transport to cancel it.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "security/platform_tls.h"
#include "tls/tls_cache.h"
#include "verifier/verifier.h"

namespace zun_common::tls {

struct TlsError {
    TlsType backend = TlsType::Portable;
    std::string message;
    // The server's certificate chain, name or dates did not pass verification.
    bool certificate_verification = false;
};

// What a failed handshake on `ssl` means: its text, with the verification
// result when that was the cause.
TlsError describe_handshake_failure(TlsType backend, const boost::system::error_code& error, SSL* ssl);

template <typename NextLayer>
class TlsStream {
public:
    using Stream = boost::asio::ssl::stream<NextLayer>;

    // The portable back end with a configuration from verifier::client_config.
    static std::expected<TlsStream, TlsError> portable(NextLayer next, const verifier::ClientConfig& config,
                                                       std::string_view host) {
        TlsStream stream(TlsType::Portable, config.context, std::move(next));
        if (auto ready = config.prepare(stream.ssl().native_handle(), host); !ready) {
            return std::unexpected(TlsError{TlsType::Portable, std::move(ready.error()), false});
        }
        return stream;
    }

    // The platform-native back end with a connector of its own.
    static std::expected<TlsStream, TlsError> platform(NextLayer next,
                                                       const macos_standin::security::PlatformConnector& connector,
                                                       std::string_view host) {
        TlsStream stream(TlsType::Platform, connector.context(), std::move(next));
        if (auto ready = connector.prepare(stream.ssl().native_handle(), host); !ready) {
            return std::unexpected(TlsError{TlsType::Platform, std::move(ready.error().message), false});
        }
        stream.injected_ = connector.injected_handshake_failure();
        return stream;
    }

    TlsType backend() const { return backend_; }
    Stream& ssl() { return *stream_; }
    NextLayer& next_layer() { return stream_->next_layer(); }

    // The client handshake.
    boost::asio::awaitable<std::expected<void, TlsError>> handshake() {
        if (injected_) {
            co_return std::unexpected(TlsError{backend_, injected_->message, injected_->certificate_verification});
        }
        auto [error] = co_await stream_->async_handshake(boost::asio::ssl::stream_base::client,
                                                         boost::asio::as_tuple(boost::asio::use_awaitable));
        if (error) co_return std::unexpected(describe_handshake_failure(backend_, error, stream_->native_handle()));
        co_return std::expected<void, TlsError>{};
    }

private:
    TlsStream(TlsType backend, std::shared_ptr<boost::asio::ssl::context> context, NextLayer next)
        : backend_(backend),
          context_(std::move(context)),
          stream_(std::make_unique<Stream>(std::move(next), *context_)) {}

    TlsType backend_;
    // Declared before the stream, so it is destroyed after it.
    std::shared_ptr<boost::asio::ssl::context> context_;
    std::unique_ptr<Stream> stream_;
    std::optional<macos_standin::security::PlatformTlsError> injected_;
};

}  // namespace zun_common::tls
