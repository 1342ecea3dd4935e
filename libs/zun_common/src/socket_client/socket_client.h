#pragma once

// The entry every connection to a server goes through: the transport is
// chosen from the target text and the settings, read afresh for each call.
// With a proxy configured, TCP connections go through it and only through it;
// a proxy setting that cannot be read fails the connection. Errors of the
// chosen transport are passed up unchanged, with no fallback and no retry.

#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "bytes_codec/io_error.h"
#include "runtime/runtime.h"
#include "stream/stream.h"
#include "tcp/framed_stream.h"

namespace zun_common::socket_client {

using bytes_codec::IoError;
using runtime::Task;
using tcp::Endpoint;

// Completes a server address with `port` where it has none. Bare IPv6-like
// literals are bracketed; a literal that begins with "::" is left as it is.
std::string add_default_port(std::string address, std::int32_t port);

// A connected, unsecured framed stream to `target`: through the configured
// proxy (from `local`, else the unspecified address of the proxy's family),
// or directly. `resolver` looks up names that are resolved here (the direct
// target, HTTP and HTTPS proxy names, SOCKS5 proxy names).
Task<std::expected<tcp::FramedStream, IoError>> connect_tcp_stream(std::string target, std::optional<Endpoint> local,
                                                                   std::uint64_t timeout_ms,
                                                                   tcp::Resolver resolver = tcp::system_resolver());

// A connected, unsecured stream to `target` within `timeout_ms`.
Task<std::expected<stream::Stream, IoError>> connect_stream(std::string target, std::uint64_t timeout_ms);

// The same for any value with a text form.
template <typename T>
    requires(!std::convertible_to<T, std::string> && fmt::is_formattable<T>::value)
Task<std::expected<stream::Stream, IoError>> connect_stream(const T& target, std::uint64_t timeout_ms) {
    return connect_stream(fmt::format("{}", target), timeout_ms);
}

}  // namespace zun_common::socket_client
