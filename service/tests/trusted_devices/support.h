#pragma once

// A sandboxed configuration store with a fixed machine key, a virtual clock
// and a counting random source, plus helpers that put grant sets and raw
// field values on disk and read them back.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/records.h"
#include "testkit/sandbox.h"
#include "testkit/virtual_clock.h"
#include "trusted_devices/environment.h"
#include "trusted_devices/records.h"

namespace td_test {

using kestrova::trusted_devices::Digest;
using kestrova::trusted_devices::Grants;
using kestrova::trusted_devices::Record;

// Fills each buffer with a running counter; can be told to fail.
class CountingRandom final : public kestrova::trusted_devices::RandomSource {
public:
    bool fill(std::span<std::uint8_t> out) override;
    bool fail = false;
    int draws = 0;
};

// A fixed "now" well after the epoch: 2026-01-01T00:00:00Z.
inline constexpr std::int64_t kNow = 1'767'225'600'000LL;
inline constexpr std::int64_t kDay = 86'400'000LL;

class TrustedDevicesTest : public testkit::SandboxTest {
protected:
    TrustedDevicesTest();
    ~TrustedDevicesTest() override;

    // Moves the wall clock and the steady clock by `by`.
    void advance(std::chrono::milliseconds by);
    void set_now(std::int64_t ms);

    // Writes the raw fields as the file holds them (v2 absent when nullopt).
    void put_fields(std::optional<std::string> v2, std::string legacy);
    // (trusted_devices_v2, trusted_devices) as the file holds them.
    std::pair<std::string, std::string> fields() const;
    // The grant set as stored (decrypted); nothing when none or unreadable.
    std::optional<Grants> stored_grants() const;
    // Seals a text the way secrets are sealed: "00" + Base64.
    static std::string seal(std::string_view text);
    // A legacy field holding `json` (a JSON array of devices).
    static std::string legacy_field(std::string_view json) { return seal(json); }

    // Stores `grants` under the storage lock.
    void store(const Grants& grants);
    // The current scope digest (the test fails when it cannot be computed).
    Digest current_scope() const;
    // Sets main options in memory and on disk.
    void set_option(const std::string& key, const std::string& value);

    testkit::VirtualClock clock_;
    CountingRandom random_;
};

Digest digest_of(std::uint8_t fill);
// An active record made at `time`, expiring at `expires_at`.
Record grant(std::uint8_t verifier, std::int64_t time, std::optional<std::int64_t> expires_at,
             std::optional<std::uint8_t> origin = std::nullopt, bool legacy = false);

}  // namespace td_test
