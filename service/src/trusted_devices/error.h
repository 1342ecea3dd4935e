#pragma once

// The error of every trusted-device operation: a fixed sentence that callers
// pass on as it is (IPC answers carry `text()` only), and the underlying
// cause where there is one (a file or TOML error), shown by `with_causes()`.

#include <string>
#include <string_view>
#include <utility>

namespace kestrova::trusted_devices {

struct Error {
    std::string message;
    std::string cause;

    Error() = default;
    explicit Error(std::string text, std::string why = {}) : message(std::move(text)), cause(std::move(why)) {}

    // The outermost text alone.
    const std::string& text() const { return message; }
    // The text, then ": " and the cause when there is one.
    std::string with_causes() const { return cause.empty() ? message : message + ": " + cause; }

    bool operator==(const Error&) const = default;
};

// The fixed texts of this module, shared by the code and its tests.
namespace errors {
inline constexpr std::string_view kLockPoisoned = "Trusted-device storage lock is poisoned";
inline constexpr std::string_view kInvalidEncrypted = "Invalid encrypted trusted-device grants";
inline constexpr std::string_view kCannotDecrypt = "Could not decrypt trusted-device grants";
inline constexpr std::string_view kInvalidGrants = "Invalid trusted-device grants";
inline constexpr std::string_view kCannotDecryptLegacy = "Could not decrypt legacy trusted devices";
inline constexpr std::string_view kInvalidLegacy = "Invalid legacy trusted devices";
inline constexpr std::string_view kCannotEncrypt = "Could not encrypt trusted-device grants";
inline constexpr std::string_view kNoRandom = "Could not initialize secure random generation";
inline constexpr std::string_view kGrantsOutOfSync =
    "Trusted-device grants are out of sync; restart the host to synchronize";
inline constexpr std::string_view kOpenSettings = "Open trusted-device authentication settings";
inline constexpr std::string_view kReadSettings = "Read trusted-device authentication settings";
inline constexpr std::string_view kSettingsOutOfSync =
    "Trusted-device authentication settings are out of sync; reconnect after configuration sync";
inline constexpr std::string_view kOptionsNotStored = "Failed to store the options";
inline constexpr std::string_view kSaltNotStored = "Failed to store the salt";
inline constexpr std::string_view kSelectDevice = "Select at least one trusted device";
inline constexpr std::string_view kNeedTwoFactor = "Trusted devices require two-factor authentication to be enabled";
inline constexpr std::string_view kNeverExpire = "Trusted devices are configured to never expire";
inline constexpr std::string_view kExpiredOrRevoked = "Trusted device expired or was revoked; refresh the list";
}  // namespace errors

inline Error make_error(std::string_view text, std::string cause = {}) {
    return Error(std::string(text), std::move(cause));
}

}  // namespace kestrova::trusted_devices
