#include "ipc/data_config.h"

#include <array>
#include <bitset>

#include <sodium.h>

namespace kestrova::ipc::detail {

using zun_common::config::Config;
using zun_common::config::Config2;
using zun_common::config::KeyPair;
using zun_common::config::TomlArray;
using zun_common::config::TomlDatetime;
using zun_common::config::TomlTable;
using zun_common::config::TomlValue;

namespace {

constexpr std::string_view kDatetimeKey = "$__toml_private_datetime";

constexpr std::array<std::string_view, 7> kConfigFields = {
    "id", "enc_id", "password", "salt", "key_pair", "key_confirmed", "keys_confirmed"};
constexpr std::array<std::string_view, 8> kConfig2Fields = {
    "rendezvous_server", "nat_type", "serial", "unlock_pin", "trusted_devices",
    "trusted_devices_v2", "socks", "options"};

// An object of the record's fields (unknown ones skipped, a repeated one an
// error), or an array of the field values in declaration order (a shorter
// one leaves the rest at their defaults).
template <typename Src, std::size_t N, typename F>
void read_loose_record(Src& s, const std::array<std::string_view, N>& names, std::string_view expecting,
                       F&& read_field) {
    const Kind k = s.peek();
    if (k == Kind::object) {
        std::bitset<N> seen;
        s.begin_object();
        std::string_view key;
        while (s.next_key(key)) {
            std::size_t i = 0;
            while (i < N && names[i] != key) ++i;
            if (i == N) {
                s.skip();
                continue;
            }
            if (seen[i]) s.fail(ErrorKind::duplicate_field, "duplicate field `" + std::string(names[i]) + "`");
            seen.set(i);
            read_field(i, s);
        }
        return;
    }
    if (k == Kind::array) {
        s.begin_array();
        for (std::size_t i = 0; i < N; ++i) {
            if (!s.next_element()) return;
            read_field(i, s);
        }
        if (s.next_element()) too_long(s, std::string(expecting) + " with " + std::to_string(N) + " elements");
        return;
    }
    invalid_type(s, expecting);
}

// The secret key may pass through these buffers.
void wipe(Bytes& b) {
    if (!b.empty()) sodium_memzero(b.data(), b.size());
    b.clear();
}

template <typename Src>
void tolerant_i32(Src& s, std::int32_t& out) {
    out = 0;
    if (s.peek() != Kind::number) {
        s.skip();
        return;
    }
    const json::Number n = s.number();
    check_double_range(s, n);
    if (n.kind == json::NumberKind::unsigned_integer && n.u <= 2147483647u) {
        out = static_cast<std::int32_t>(n.u);
    } else if (n.kind == json::NumberKind::signed_integer && n.i >= -2147483648LL) {
        out = static_cast<std::int32_t>(n.i);
    }
}

template <typename Src>
void tolerant_bool(Src& s, bool& out) {
    out = false;
    if (s.peek() == Kind::boolean) out = s.boolean();
    else s.skip();
}

// Gives false (with `out` partly filled) when the value is not a byte list.
template <typename Src>
bool tolerant_bytes(Src& s, Bytes& out) {
    out.clear();
    if (s.peek() != Kind::array) {
        s.skip();
        return false;
    }
    bool ok = true;
    s.begin_array();
    while (s.next_element()) {
        if (!ok || s.peek() != Kind::number) {
            s.skip();
            ok = false;
            continue;
        }
        const json::Number n = s.number();
        check_double_range(s, n);
        if (n.kind == json::NumberKind::unsigned_integer && n.u <= 255) {
            out.push_back(static_cast<std::uint8_t>(n.u));
        } else {
            ok = false;
        }
    }
    return ok;
}

template <typename Src>
void tolerant_key_pair(Src& s, KeyPair& out) {
    out = KeyPair{};
    if (s.peek() != Kind::array) {
        s.skip();
        return;
    }
    Bytes parts[2];
    Bytes extra;
    std::size_t count = 0;
    bool ok = true;
    s.begin_array();
    while (s.next_element()) {
        if (count < 2) ok = tolerant_bytes(s, parts[count]) && ok;
        else ok = tolerant_bytes(s, extra) && false;
        ++count;
    }
    if (ok && count == 2) out = KeyPair(std::move(parts[0]), std::move(parts[1]));
    wipe(extra);
    wipe(parts[0]);
    wipe(parts[1]);
}

// A map whose values must all be of one kind; any other value empties it.
template <typename Src, typename V, typename ReadValue>
void tolerant_map(Src& s, std::map<std::string, V>& out, Kind value_kind, ReadValue&& read_value) {
    out.clear();
    if (s.peek() != Kind::object) {
        s.skip();
        return;
    }
    bool ok = true;
    s.begin_object();
    std::string_view key;
    while (s.next_key(key)) {
        if (!ok || s.peek() != value_kind) {
            s.skip();
            ok = false;
            continue;
        }
        std::string k(key);
        insert_last_wins(out, std::move(k), read_value(s));
    }
    if (!ok) out.clear();
}

template <typename Src>
void read_config(Src& s, Config& c) {
    c = Config{};
    read_loose_record(s, kConfigFields, "struct Config", [&](std::size_t i, Src& src) {
        switch (i) {
            case 0: read_tolerant_string(src, c.id); break;
            case 1: read_tolerant_string(src, c.enc_id); break;
            case 2: read_tolerant_string(src, c.password); break;
            case 3: read_tolerant_string(src, c.salt); break;
            case 4: tolerant_key_pair(src, c.key_pair); break;
            case 5: tolerant_bool(src, c.key_confirmed); break;
            case 6:
                tolerant_map(src, c.keys_confirmed, Kind::boolean, [](Src& v) { return v.boolean(); });
                break;
        }
    });
}

template <typename Src>
void read_config2(Src& s, Config2& c) {
    c = Config2{};
    read_loose_record(s, kConfig2Fields, "struct Config2", [&](std::size_t i, Src& src) {
        switch (i) {
            case 0: read_tolerant_string(src, c.rendezvous_server); break;
            case 1: tolerant_i32(src, c.nat_type); break;
            case 2: tolerant_i32(src, c.serial); break;
            case 3: read_tolerant_string(src, c.unlock_pin); break;
            case 4: read_tolerant_string(src, c.trusted_devices); break;
            case 5: Codec<std::optional<TomlValue>>::read(src, c.trusted_devices_v2); break;
            case 6: Codec<std::optional<Socks5Server>>::read(src, c.socks); break;
            case 7:
                tolerant_map(src, c.options, Kind::string, [](Src& v) {
                    std::string t;
                    v.string(t);
                    return t;
                });
                break;
        }
    });
}

bool holds_table(const TomlValue& v) { return std::holds_alternative<TomlTable>(v.value); }

bool is_array_with_table(const TomlValue& v) {
    const auto* a = std::get_if<TomlArray>(&v.value);
    if (!a) return false;
    for (const auto& e : *a) {
        if (holds_table(e)) return true;
    }
    return false;
}

}  // namespace

template <typename Src>
void Codec<TomlValue>::read(Src& s, TomlValue& out) {
    switch (s.peek()) {
        case Kind::null: invalid_type(s, "any valid TOML value");
        case Kind::boolean: out = TomlValue(s.boolean()); return;
        case Kind::string: {
            std::string t;
            s.string(t);
            out = TomlValue(std::move(t));
            return;
        }
        case Kind::number: {
            const json::Number n = s.number();
            if (n.kind == json::NumberKind::unsigned_integer) {
                if (n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                    s.fail(ErrorKind::invalid_value, "invalid value: " + describe(n) +
                                                         ", expected a TOML integer (i64)");
                }
                out = TomlValue(static_cast<std::int64_t>(n.u));
            } else if (n.kind == json::NumberKind::signed_integer) {
                out = TomlValue(n.i);
            } else {
                out = TomlValue(s.to_double(n));
            }
            return;
        }
        case Kind::array: {
            TomlArray items;
            s.begin_array();
            while (s.next_element()) {
                items.emplace_back();
                read(s, items.back());
            }
            out = TomlValue(std::move(items));
            return;
        }
        case Kind::object: {
            s.begin_object();
            std::string_view key;
            TomlTable table;
            bool first = true;
            while (s.next_key(key)) {
                if (first && key == kDatetimeKey) {
                    if (s.peek() != Kind::string) invalid_type(s, "a TOML datetime string");
                    std::string text;
                    s.string(text);
                    auto dt = zun_common::config::parse_toml_datetime(text);
                    if (!dt) s.fail(ErrorKind::invalid_value, "invalid value: string, expected a TOML datetime");
                    if (s.next_key(key)) {
                        s.fail(ErrorKind::invalid_value, "invalid value: datetime object with further members");
                    }
                    out = TomlValue(std::move(*dt));
                    return;
                }
                first = false;
                // The name is reserved for datetimes: a table holding it would be
                // written with it first (keys ascend) and then read back as a
                // datetime that goes on, so no reader would take the text again.
                if (key == kDatetimeKey) {
                    s.fail(ErrorKind::invalid_value,
                           "invalid value: a TOML table member named `$__toml_private_datetime`, which is reserved for a datetime");
                }
                std::string name(key);
                if (table.contains(name)) {
                    s.fail(ErrorKind::duplicate_field, "duplicate key `" + name + "` in a TOML table");
                }
                TomlValue v;
                read(s, v);
                table.emplace(std::move(name), std::move(v));
            }
            out = TomlValue(std::move(table));
            return;
        }
    }
}

void Codec<TomlValue>::write(json::Writer& w, const TomlValue& v) {
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::string>) {
                w.string(x);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                w.i64(x);
            } else if constexpr (std::is_same_v<T, double>) {
                w.f64(x);
            } else if constexpr (std::is_same_v<T, bool>) {
                w.boolean(x);
            } else if constexpr (std::is_same_v<T, TomlDatetime>) {
                w.begin_object();
                w.key(kDatetimeKey);
                w.string(x.text);
                w.end_object();
            } else if constexpr (std::is_same_v<T, TomlArray>) {
                w.begin_array();
                for (const auto& e : x) write(w, e);
                w.end_array();
            } else {
                // Plain values first, then arrays that hold tables, then tables,
                // each pass in ascending key order.
                w.begin_object();
                for (int pass = 0; pass < 3; ++pass) {
                    for (const auto& [k, e] : x) {
                        const int p = holds_table(e) ? 2 : is_array_with_table(e) ? 1 : 0;
                        if (p != pass) continue;
                        w.key(k);
                        write(w, e);
                    }
                }
                w.end_object();
            }
        },
        v.value);
}

template <typename Src>
void Codec<ConfigPair>::read(Src& s, ConfigPair& out) {
    static constexpr std::string_view expected = "a tuple of size 2";
    if (s.peek() != Kind::array) invalid_type(s, expected);
    s.begin_array();
    if (!s.next_element()) invalid_length(s, 0, expected);
    read_config(s, out.config);
    if (!s.next_element()) invalid_length(s, 1, expected);
    read_config2(s, out.config2);
    if (s.next_element()) too_long(s, expected);
}

void Codec<ConfigPair>::write(json::Writer& w, const ConfigPair& v) {
    const Config& c = v.config;
    w.begin_array();
    w.begin_object();
    if (!c.id.empty()) {
        w.key("id");
        w.string(c.id);
    }
    w.key("enc_id");
    w.string(c.enc_id);
    w.key("password");
    w.string(c.password);
    w.key("salt");
    w.string(c.salt);
    w.key("key_pair");
    w.begin_array();
    Codec<Bytes>::write(w, c.key_pair.secret_key);
    Codec<Bytes>::write(w, c.key_pair.public_key);
    w.end_array();
    w.key("key_confirmed");
    w.boolean(c.key_confirmed);
    w.key("keys_confirmed");
    w.begin_object();
    for (const auto& [k, b] : c.keys_confirmed) {
        w.key(k);
        w.boolean(b);
    }
    w.end_object();
    w.end_object();

    const Config2& c2 = v.config2;
    w.begin_object();
    w.key("rendezvous_server");
    w.string(c2.rendezvous_server);
    w.key("nat_type");
    w.i64(c2.nat_type);
    w.key("serial");
    w.i64(c2.serial);
    w.key("unlock_pin");
    w.string(c2.unlock_pin);
    if (!c2.trusted_devices.empty()) {
        w.key("trusted_devices");
        w.string(c2.trusted_devices);
    }
    if (c2.trusted_devices_v2) {
        w.key("trusted_devices_v2");
        Codec<TomlValue>::write(w, *c2.trusted_devices_v2);
    }
    w.key("socks");
    Codec<std::optional<Socks5Server>>::write(w, c2.socks);
    w.key("options");
    Codec<std::map<std::string, std::string>>::write(w, c2.options);
    w.end_object();
    w.end_array();
}

template void Codec<ConfigPair>::read<TextSource>(TextSource&, ConfigPair&);
template void Codec<ConfigPair>::read<ValueSource>(ValueSource&, ConfigPair&);
template void Codec<TomlValue>::read<TextSource>(TextSource&, TomlValue&);
template void Codec<TomlValue>::read<ValueSource>(ValueSource&, TomlValue&);

}  // namespace kestrova::ipc::detail
