#pragma once

// The error of every step of the root updater: a fixed sentence, and for a
// few of them the lower-level error that caused it. Log lines carry only the
// outer sentence; the cause is there for tests and debug lines.

#include <expected>
#include <string>

namespace kestrova::updater {

struct Error {
    std::string message;
    std::string cause;  // empty when the sentence says it all

    // "<message>: <cause>", or the message alone.
    std::string with_cause() const { return cause.empty() ? message : message + ": " + cause; }
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message, std::string cause = {}) {
    return std::unexpected(Error{std::move(message), std::move(cause)});
}

}  // namespace kestrova::updater
