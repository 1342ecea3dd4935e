#pragma once

// Every outgoing TCP socket of the system is made here.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <expected>
#include <string>

#include "bytes_codec/io_error.h"

namespace zun_common::tcp {

using Endpoint = boost::asio::ip::tcp::endpoint;

// An unconnected TCP socket of the local address's family, non-blocking, with
// SO_REUSEPORT and SO_REUSEADDR asked for (refusals ignored), bound to `local`
// (for IPv6 with its flow information and scope). Fails with the system's error.
std::expected<boost::asio::ip::tcp::socket, bytes_codec::IoError> new_socket(
    const boost::asio::any_io_executor& executor, const Endpoint& local);

// "a.b.c.d:port", or "[v6]:port" for IPv6 (with "%scope" when it has one).
std::string endpoint_text(const Endpoint& endpoint);

}  // namespace zun_common::tcp
