#pragma once

// Errors of the IPC channel are I/O error values: a kind and a sentence.

#include <boost/system/error_code.hpp>

#include <optional>
#include <string>

#include "bytes_codec/io_error.h"

namespace kestrova::ipc {

using Error = zun_common::bytes_codec::IoError;
using ErrorKind = zun_common::bytes_codec::IoErrorKind;

// The error of a failed system or socket operation.
Error error_from(const boost::system::error_code& code);
// The system error of the current errno.
Error last_os_error();
// What a time limit gives when it passes first.
Error timed_out();
// What reading gives when the peer ended the stream cleanly.
Error reset_by_peer();

// "Some(5)" or "None", the way log lines show an optional number.
template <typename T>
std::string optional_text(const std::optional<T>& value) {
    return value ? "Some(" + std::to_string(*value) + ")" : std::string("None");
}

}  // namespace kestrova::ipc
