#pragma once

// The handler's rows that read and write single configuration values, the
// option map, the proxy setting and the device key over IPC.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/records.h"
#include "ipc/connection.h"

namespace kestrova::ipc {

// Contents are taken by reference and may be moved from; the caller owns
// the message until the call has finished.
// `Config` [name, value]: a read without a value, a write with one.
Task<void> handle_config(Connection& connection, data::Config& message);
Task<void> handle_options(Connection& connection, data::Options& message);
Task<void> handle_socks(Connection& connection, data::Socks& message);
Task<void> handle_socks_ws(Connection& connection, const data::SocksWs& message);
Task<void> handle_wayland_token(Connection& connection, const data::WaylandScreencastRestoreToken& message);
Task<void> handle_online_status(Connection& connection);
Task<void> handle_nat_type(Connection& connection);
Task<void> handle_confirmed_key(Connection& connection, const data::ConfirmedKey& message);

// The value a `Config` read answers for `name`; none for names it does not know.
std::optional<std::string> read_config_item(std::string_view name);

// The public key as lower-case hexadecimal digits in groups of four.
std::string key_fingerprint(std::span<const std::uint8_t> public_key);
// Whether a permanent-password write counts as a change for the trusted devices.
bool permanent_password_changes(std::string_view new_password);
// The running Config2 with the two trusted-device fields as the file holds them.
std::expected<zun_common::config::Config2, std::string> config2_with_disk_trust_fields();

}  // namespace kestrova::ipc

namespace kestrova::config {

// The largest measured rendezvous latency, 0 when none was measured.
std::int64_t online_status_value();
// A local option with the answers the shell expects for unset values.
std::string get_local_option_with_defaults(std::string_view key);
// SYNC_MANAGED_FLAG of the API-server sync; nothing in the daemon sets it.
bool sync_managed();

}  // namespace kestrova::config

namespace kestrova::common {

// True unless the application name is exactly "Kestrova".
bool uses_custom_name();

}  // namespace kestrova::common
