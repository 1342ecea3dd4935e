#include "bytes_codec/io_error.h"

#include <boost/asio/error.hpp>

#include <cerrno>
#include <cstring>

namespace zun_common::bytes_codec {

std::string_view kind_name(IoErrorKind kind) {
    switch (kind) {
    case IoErrorKind::NotFound: return "NotFound";
    case IoErrorKind::PermissionDenied: return "PermissionDenied";
    case IoErrorKind::ConnectionRefused: return "ConnectionRefused";
    case IoErrorKind::ConnectionReset: return "ConnectionReset";
    case IoErrorKind::ConnectionAborted: return "ConnectionAborted";
    case IoErrorKind::NotConnected: return "NotConnected";
    case IoErrorKind::AddrInUse: return "AddrInUse";
    case IoErrorKind::AddrNotAvailable: return "AddrNotAvailable";
    case IoErrorKind::BrokenPipe: return "BrokenPipe";
    case IoErrorKind::AlreadyExists: return "AlreadyExists";
    case IoErrorKind::WouldBlock: return "WouldBlock";
    case IoErrorKind::InvalidInput: return "InvalidInput";
    case IoErrorKind::InvalidData: return "InvalidData";
    case IoErrorKind::TimedOut: return "TimedOut";
    case IoErrorKind::WriteZero: return "WriteZero";
    case IoErrorKind::Interrupted: return "Interrupted";
    case IoErrorKind::Unsupported: return "Unsupported";
    case IoErrorKind::UnexpectedEof: return "UnexpectedEof";
    case IoErrorKind::OutOfMemory: return "OutOfMemory";
    case IoErrorKind::Other: return "Other";
    }
    return "Other";
}

IoErrorKind kind_from_errno(int code) {
    switch (code) {
    case ENOENT: return IoErrorKind::NotFound;
    case EACCES:
    case EPERM: return IoErrorKind::PermissionDenied;
    case ECONNREFUSED: return IoErrorKind::ConnectionRefused;
    case ECONNRESET: return IoErrorKind::ConnectionReset;
    case ECONNABORTED: return IoErrorKind::ConnectionAborted;
    case ENOTCONN: return IoErrorKind::NotConnected;
    case EADDRINUSE: return IoErrorKind::AddrInUse;
    case EADDRNOTAVAIL: return IoErrorKind::AddrNotAvailable;
    case EPIPE: return IoErrorKind::BrokenPipe;
    case EEXIST: return IoErrorKind::AlreadyExists;
    case EAGAIN: return IoErrorKind::WouldBlock;
    case EINVAL:
    case ENAMETOOLONG: return IoErrorKind::InvalidInput;
    case ETIMEDOUT: return IoErrorKind::TimedOut;
    case EINTR: return IoErrorKind::Interrupted;
    case ENOSYS:
    case EOPNOTSUPP: return IoErrorKind::Unsupported;
    case ENOMEM: return IoErrorKind::OutOfMemory;
    default: return IoErrorKind::Other;
    }
}

IoError IoError::from_errno(int code) {
    char buffer[256];
    // The GNU variant returns a pointer that may or may not be `buffer`.
    const char* message = strerror_r(code, buffer, sizeof buffer);
    IoError error(kind_from_errno(code), std::string(message) + " (os error " + std::to_string(code) + ")");
    error.os_code_ = code;
    return error;
}

IoError io_error_from(const boost::system::error_code& code) {
    if (code.category() == boost::system::system_category() ||
        code.category() == boost::system::generic_category()) {
        return IoError::from_errno(code.value());
    }
    if (code == boost::asio::error::eof) {
        return IoError(IoErrorKind::UnexpectedEof, "end of stream");
    }
    return IoError(IoErrorKind::Other, code.message());
}

std::string IoError::detailed() const {
    std::string out = "kind=";
    out += kind_name(kind_);
    if (os_code_) {
        out += ", code=" + std::to_string(*os_code_);
    }
    out += ", message=" + text_;
    return out;
}

}  // namespace zun_common::bytes_codec
