#pragma once

// The trusted-device grant set and its records, and the values derived from
// them: a record's identity, its record id and whether it is active.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::trusted_devices {

using Digest = std::array<std::uint8_t, 32>;

// A trusted device as the user sees it. Times are milliseconds since the
// Unix epoch; an expiry of 0 means never, no expiry at all means inactive.
struct DeviceInfo {
    std::int64_t time = 0;
    std::optional<std::int64_t> expires_at;
    std::string id;
    std::string name;
    std::string platform;

    bool operator==(const DeviceInfo&) const = default;
};

// One grant. `verifier` and `origin` are opaque to the service; `origin`, when
// present, is the grant's identity in place of `verifier`.
struct Record {
    Digest verifier{};
    DeviceInfo info;
    bool legacy = false;
    std::optional<Digest> origin;

    bool operator==(const Record&) const = default;
};

// The grant set, bound to the authentication scope digest it was made under.
struct Grants {
    std::optional<Digest> scope;
    Digest generation{};
    std::vector<Record> records;

    bool operator==(const Grants&) const = default;
};

// One entry of the older device list, imported once into the grant set.
struct LegacyDevice {
    std::vector<std::uint8_t> hwid;
    DeviceInfo info;

    bool operator==(const LegacyDevice&) const = default;
};

// At most this many grants that are not legacy are kept.
inline constexpr std::size_t kMaxGrants = 128;

Digest sha256(std::span<const std::uint8_t> bytes);
Digest sha256(std::string_view text);
// Constant-time equality of two digests.
bool digests_equal(const Digest& a, const Digest& b);

// `origin` when present, else `verifier`.
const Digest& identity(const Record& record);
// SHA-256 of the identity: the only handle the user interface sees.
Digest record_id(const Record& record);
// `time` not after now, an expiry present, and it is 0 or later than now.
bool is_active(const DeviceInfo& info, std::int64_t now);

}  // namespace kestrova::trusted_devices
