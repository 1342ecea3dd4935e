#pragma once

#include <boost/system/error_code.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace zun_common::bytes_codec {

// The broad class of an I/O failure; callers branch on it, people read the text.
enum class IoErrorKind {
    NotFound,
    PermissionDenied,
    ConnectionRefused,
    ConnectionReset,
    ConnectionAborted,
    NotConnected,
    AddrInUse,
    AddrNotAvailable,
    BrokenPipe,
    AlreadyExists,
    WouldBlock,
    InvalidInput,
    InvalidData,
    TimedOut,
    WriteZero,
    Interrupted,
    Unsupported,
    UnexpectedEof,
    OutOfMemory,
    Other,
};

std::string_view kind_name(IoErrorKind kind);

// An I/O error value: a kind, a sentence, and the system error number when
// the failure came from the system.
class IoError {
public:
    IoError(IoErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    // The error of a failed system call: its kind follows errno, its text is the
    // system's description with the number, e.g. "No such file or directory (os error 2)".
    static IoError from_errno(int code);

    IoErrorKind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    std::optional<int> os_code() const { return os_code_; }

    // The display form used inside log lines and error texts.
    const std::string& to_string() const { return text_; }
    // Kind, system code and message, for logs that need every detail.
    std::string detailed() const;

private:
    IoErrorKind kind_;
    std::string text_;
    std::optional<int> os_code_;
};

IoErrorKind kind_from_errno(int code);

// The error of a failed system or socket operation as Asio reports it.
IoError io_error_from(const boost::system::error_code& code);

}  // namespace zun_common::bytes_codec
