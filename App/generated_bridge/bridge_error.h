#pragma once

// How bridge calls fail. Contract for callers:
//   - A synchronous call fails only with kind Bridge, code "EXECUTE_SYNC" (the
//     core answered an error; message is its text) or "EXECUTE_SYNC_ABORT"
//     (the call could not be made or its result not read).
//   - An asynchronous call or a stream fails with kind Bridge when the core
//     posted an error item (its code, message and details), Lookup when an
//     entry point of the core is missing (raised at once, nothing awaited),
//     Decode when the reply did not have the shape the call expects, and
//     Closed when the reply port went away without an answer.
// None of these is retried by the bridge; the bridge shows nothing to the user.

#include <expected>
#include <optional>
#include <string>

#include "generated_bridge/wire_value.h"

namespace app::bridge {

struct BridgeError {
    std::string code;
    std::string message;
    std::optional<WireValue> details;  // absent when the core sent none (or null)

    std::string to_string() const;  // "BridgeError(code, message)"
};

struct CallError {
    enum class Kind { Bridge, Lookup, Decode, Closed };

    Kind kind = Kind::Bridge;
    BridgeError bridge;   // kind Bridge
    std::string message;  // the other kinds; also bridge.message for kind Bridge

    static CallError from_bridge(BridgeError error);
    static CallError lookup(std::string text);
    static CallError decode(std::string text);
    static CallError closed(std::string text);

    bool is_bridge() const { return kind == Kind::Bridge; }
    const std::string& code() const { return bridge.code; }  // empty unless kind Bridge
    std::string to_string() const;
};

template <class T>
using Result = std::expected<T, CallError>;

inline constexpr const char* kExecuteSync = "EXECUTE_SYNC";
inline constexpr const char* kExecuteSyncAbort = "EXECUTE_SYNC_ABORT";

}  // namespace app::bridge
