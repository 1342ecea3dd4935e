#pragma once

// The JSON text of the grant set and the readers of it and of the older
// device list. The application shell reads and writes the same text, so the
// form is fixed: compact, keys in declaration order, 32-byte values as arrays
// of 32 integers. The readers are strict (see grant_json.cpp).

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_error.h"
#include "trusted_devices/records.h"

namespace kestrova::trusted_devices::storage {

std::string write_grants(const Grants& grants);

// The grant set of a text; any fault makes the whole text unreadable.
std::expected<Grants, json::Error> read_grants(std::string_view text);

// The older device list: an array of device objects.
std::expected<std::vector<LegacyDevice>, json::Error> read_legacy_devices(std::string_view text);

// SHA-256 of [hwid bytes, id, name, platform] as compact JSON; nothing for an
// empty hwid.
std::optional<Digest> legacy_verifier(std::span<const std::uint8_t> hwid, const DeviceInfo& info);

}  // namespace kestrova::trusted_devices::storage
