#pragma once

// The encrypted grant set in `Config2.trusted_devices_v2` ("00" + Base64 of
// the sealed JSON text, under the machine-bound key), the one-time import of
// the older `trusted_devices` list, and the reset of a set.
//
// Every operation here but lock() expects the caller to hold the storage lock
// (storage_lock.h) for its whole read-modify-write. The two fields are read
// and written only through the configuration store's raw-field calls, which
// work on the file on disk.

#include <expected>
#include <optional>

#include "trusted_devices/error.h"
#include "trusted_devices/grant_json.h"
#include "trusted_devices/records.h"
#include "trusted_devices/storage_lock.h"

namespace kestrova::trusted_devices::storage {

// Legacy entries without an expiry live 90 days from their time.
inline constexpr std::int64_t kLegacyLifetimeMs = 90 * 86'400'000LL;

// The stored set; the empty set (zero generation, no scope) when none is
// stored. An unreadable set is revoked (both fields cleared, a rate-limited
// warning) and the empty set returned. Waiting legacy devices are imported
// into a set bound to the current scope, and the result stored.
std::expected<Grants, Error> load_grants();

// Seals and writes the set; also empties the legacy field.
std::expected<void, Error> store_grants(const Grants& grants);

// A fresh random generation, no records, the given scope. Writes nothing.
std::expected<void, Error> reset_grants(Grants& grants, const std::optional<Digest>& scope);

// load_grants, plus: creates and stores a set bound to `scope` when nothing
// is stored, refuses a set bound to another scope (or none), and stores the
// set when pruning removed grants.
std::expected<Grants, Error> load_for_management(const Digest& scope);

// Grants exist when `trusted_devices_v2` is not empty, or else the legacy
// field is not empty (both as the file holds them).
std::expected<bool, Error> grants_exist();

}  // namespace kestrova::trusted_devices::storage
