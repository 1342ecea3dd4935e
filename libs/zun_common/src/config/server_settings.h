#pragma once

// Rendezvous server choice, NAT type, serial and proxy settings.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/records.h"
#include "config/settings.h"

namespace zun_common::config {

inline constexpr std::string_view kDefaultRendezvousServer = "rs.kestrova.example";
inline constexpr int kRendezvousPort = 21116;

// RENDEZVOUS_OVERRIDE and RENDEZVOUS_FALLBACK: process-wide server texts,
// empty until set; the daemon sets neither.
std::string get_rendezvous_override();
void set_rendezvous_override(std::string server);
std::string get_rendezvous_fallback();
void set_rendezvous_fallback(std::string server);

// The server to connect to, with ":21116" added when the text has no colon.
std::string get_rendezvous_server();
// The candidates of the latency probe (never empty, no ports added).
std::vector<std::string> get_rendezvous_servers();

void clear_server_latencies();
// Records one probe result (whole microseconds, -1 when unreachable) and
// follows the fastest positive one into `rendezvous_server`.
void update_server_latency(std::string_view server, std::int64_t latency);
// A copy of the latency map, read under its lock.
std::map<std::string, std::int64_t, std::less<>> server_latencies();

// True when the file holds the code afterwards; a failed store keeps the old one.
bool set_nat_type(std::int32_t code);
std::int32_t get_nat_type();
// The stored serial, but never less than 3.
std::int32_t get_serial();

std::optional<Socks5Server> socks_from_settings(const SettingsMap& table);
std::optional<Socks5Server> get_socks();
// True when the setting is the stored (or default) one afterwards; false when
// an override fixes it, the password is too long to seal, or the store failed
// (the setting in memory is then unchanged).
bool set_socks(std::optional<Socks5Server> socks);

// True when DEFAULT_SETTINGS holds `key` with exactly `value`.
bool is_default_value(std::string_view key, std::string_view value);

}  // namespace zun_common::config
