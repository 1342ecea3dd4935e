#include "ipc/error.h"

#include <cerrno>

namespace kestrova::ipc {

Error error_from(const boost::system::error_code& code) {
    return zun_common::bytes_codec::io_error_from(code);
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
