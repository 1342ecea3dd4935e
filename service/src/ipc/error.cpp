#include "ipc/error.h"

#include <boost/asio/error.hpp>

#include <cerrno>

namespace kestrova::ipc {

Error error_from(const boost::system::error_code& code) {
    if (code.category() == boost::system::system_category() ||
        code.category() == boost::system::generic_category()) {
        return Error::from_errno(code.value());
    }
    if (code == boost::asio::error::eof) {
        return Error(ErrorKind::UnexpectedEof, "end of stream");
    }
    return Error(ErrorKind::Other, code.message());
}

Error last_os_error() {
    return Error::from_errno(errno);
}

Error timed_out() {
    return Error(ErrorKind::TimedOut, "deadline has elapsed");
}

Error reset_by_peer() {
    return Error(ErrorKind::ConnectionReset, "reset by the peer");
}

}  // namespace kestrova::ipc
