#pragma once

// Switch-sides identifiers: the requests this side made (peer id → when and
// which identifier) and the grants it holds (checked, expired after 10 s and
// consumed here).

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "clock/clock.h"
#include "ipc/connection.h"

namespace kestrova::ipc {

Task<void> handle_switch_sides_request(Connection& connection, const data::SwitchSidesRequest& message);
Task<void> handle_switch_sides_uuid(Connection& connection, const data::SwitchSidesUuid& message);

}  // namespace kestrova::ipc

namespace kestrova::connection {

using Uuid = std::array<std::uint8_t, 16>;

// A new random (version 4) identifier.
Uuid new_uuid_v4();
// Lower-case hyphenated text, 36 characters.
std::string uuid_text(const Uuid& uuid);
// Hyphenated, simple (32 digits), braced or "urn:uuid:" forms, either case.
std::optional<Uuid> parse_uuid(std::string_view text);

void insert_switch_sides_request(std::string peer_id, const Uuid& uuid);
bool match_switch_grant(const Uuid& uuid, ipc::SwitchSidesUuidMode mode, const std::string& peer_id);

namespace testing {
// The clock of both maps (null: the machine's).
void set_clock(zun_common::clock::Clock* clock);
void add_grant(std::string peer_id, const Uuid& uuid, std::chrono::steady_clock::time_point when);
std::optional<Uuid> request_of(const std::string& peer_id);
std::size_t request_count();
void reset();
}  // namespace testing

}  // namespace kestrova::connection
