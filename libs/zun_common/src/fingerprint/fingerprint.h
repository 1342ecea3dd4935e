#pragma once

// The device fingerprint the update check sends: SHA-512 of the joined device
// facts except their last 32 bytes, which are encrypted block by block with
// AES-128 so the receiver can read the device ID and hardware address back.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zun_common::fingerprint {

using Bytes = std::vector<std::uint8_t>;

// The fact names in the order the update check uses.
const std::vector<std::string>& update_check_names();

// The fingerprint of the named facts, in the order of `names`; unknown names
// are skipped. The facts are gathered once per process.
Bytes compute_fingerprint(const std::vector<std::string>& names);

// The hardware address text behind the `addr` fact (with its ":").
std::string primary_mac_address();

// The text of one fact (facts gathered first); nothing for an unknown name.
std::optional<std::string> device_fact(std::string_view name);

// The 16-byte key of the encrypted blocks (a build setting).
std::array<std::uint8_t, 16> fingerprint_key();

// Pieces of the fact texts, shared with tests.
std::string pad_id(std::string_view id);
std::string pad_address(std::string_view address_without_colons);

// The update check's fingerprint cache. It exists (empty) from the first
// computation on; lookups and stores before that find and keep nothing.
std::optional<Bytes> cached_fingerprint(const std::string& names_key);
void store_cached_fingerprint(const std::string& names_key, Bytes fingerprint);

namespace testing {
void reset_device_facts();
}  // namespace testing

}  // namespace zun_common::fingerprint
