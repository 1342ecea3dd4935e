#pragma once

// The configuration records of the service as their TOML files hold them.
// Field order is the declared order of the files (and of the configuration
// sync): readers and writers walk the fields in this order.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace zun_common::config {

using Bytes = std::vector<std::uint8_t>;

// A raw TOML value as a record file can hold it (the trusted-device grants are
// kept this way, whatever type the file gives them).
struct TomlValue;
using TomlArray = std::vector<TomlValue>;
using TomlTable = std::map<std::string, TomlValue>;  // keys sorted by bytes

// A TOML date, time or date-time, kept as its canonical TOML text
// (for example "1979-05-27T07:32:00Z", "1979-05-27", "07:32:00").
struct TomlDatetime {
    std::string text;
    bool operator==(const TomlDatetime&) const = default;
};

struct TomlValue {
    using Storage =
        std::variant<std::string, std::int64_t, double, bool, TomlDatetime, TomlArray, TomlTable>;
    Storage value;

    TomlValue() = default;
    template <typename T>
        requires std::is_constructible_v<Storage, T&&>
    TomlValue(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit on purpose

    bool is_string() const { return std::holds_alternative<std::string>(value); }
    const std::string* as_string() const { return std::get_if<std::string>(&value); }
};

// Same TOML type and content; arrays element by element, tables key by key.
bool operator==(const TomlValue& a, const TomlValue& b);

// Checks `text` against the TOML date/time syntax and gives its canonical form.
std::optional<TomlDatetime> parse_toml_datetime(std::string_view text);

// The device's Ed25519 signing key pair: a 64-byte secret key (seed followed by
// the public key) and the 32-byte public key. The secret half is wiped when a
// pair is dropped.
struct KeyPair {
    Bytes secret_key;
    Bytes public_key;

    KeyPair() = default;
    KeyPair(Bytes secret, Bytes pub) : secret_key(std::move(secret)), public_key(std::move(pub)) {}
    KeyPair(const KeyPair&) = default;
    KeyPair(KeyPair&&) noexcept = default;
    KeyPair& operator=(const KeyPair&) = default;
    KeyPair& operator=(KeyPair&&) noexcept = default;
    ~KeyPair();

    bool operator==(const KeyPair&) const = default;
};

// The main record (file suffix ""). In memory `id` is the plain ID and an
// encrypted password its plain text; on disk `id` is never written.
struct Config {
    std::string id;
    std::string enc_id;
    std::string password;  // secret: empty, "00"+Base64, "01"+Base64 (hash form) or plain
    std::string salt;      // secret
    KeyPair key_pair;      // secret
    bool key_confirmed = false;
    std::map<std::string, bool> keys_confirmed;

    bool operator==(const Config&) const = default;

    // The record as its file holds it (defaults when missing or unreadable); no repairs.
    static Config load();
    // Writes a copy in its stored form (ID and password encrypted); false when
    // the file could not be written (the failure is logged).
    static bool store(const Config& record);
};

// The proxy record; an absent proxy is an absent record, not empty fields.
struct Socks5Server {
    std::string proxy;
    std::string username;
    std::string password;  // secret

    bool operator==(const Socks5Server&) const = default;
};

// The second record (file suffix "2").
struct Config2 {
    std::string rendezvous_server;
    std::int32_t nat_type = 0;
    std::int32_t serial = 0;
    std::string unlock_pin;  // secret
    std::string trusted_devices;
    std::optional<TomlValue> trusted_devices_v2;
    std::optional<Socks5Server> socks;
    std::map<std::string, std::string> options;

    bool operator==(const Config2&) const = default;

    // Loads and repairs the record for the process-wide holder.
    static Config2 load();
    // Writes a copy with the secrets sealed and the file's trusted-device
    // fields carried over; false when nothing was written (logged).
    static bool store(const Config2& record);
};

// The local record (file suffix "_local"); the service reads only `options`.
struct LocalConfig {
    std::string remote_id;
    std::string kb_layout_type;
    std::array<std::int32_t, 4> size{};
    std::vector<std::string> fav;
    std::map<std::string, std::string> options;
    std::map<std::string, std::string> ui_options;

    bool operator==(const LocalConfig&) const = default;

    static LocalConfig load();
    static bool store(const LocalConfig& record);
};

}  // namespace zun_common::config
