#include "trusted_devices/grant_json.h"

#include <array>
#include <cstdint>
#include <limits>

#include "json/json_fields.h"
#include "json/json_reader.h"
#include "json/json_writer.h"

// Reading rules, the same for every record: an object may list its keys in
// any order, unknown keys are skipped, a key given twice fails; Grants, Record
// and DeviceInfo may also come as an array of their fields in declaration
// order (missing trailing optional fields take their defaults, extra elements
// fail). null stands only for the optional fields. Integers must be written
// without fraction or exponent.

namespace kestrova::trusted_devices::storage {
namespace {

using json::ErrorKind;
using json::expect_kind;
using json::Field;
using json::Kind;
using json::read_fields;
using json::Reader;
using json::Writer;

// ---- writer ----

void write_digest(Writer& w, const Digest& d) {
    w.begin_array();
    for (auto b : d) w.u64(b);
    w.end_array();
}

void write_info(Writer& w, const DeviceInfo& info) {
    w.begin_object();
    w.key("time");
    w.i64(info.time);
    w.key("expires_at");
    if (info.expires_at) {
        w.i64(*info.expires_at);
    } else {
        w.null();
    }
    w.key("id");
    w.string(info.id);
    w.key("name");
    w.string(info.name);
    w.key("platform");
    w.string(info.platform);
    w.end_object();
}

void write_record(Writer& w, const Record& r) {
    w.begin_object();
    w.key("verifier");
    write_digest(w, r.verifier);
    w.key("info");
    write_info(w, r.info);
    w.key("legacy");
    w.boolean(r.legacy);
    if (r.origin) {
        w.key("origin");
        write_digest(w, *r.origin);
    }
    w.end_object();
}

// ---- reader helpers ----

std::uint8_t read_byte(Reader& r) {
    expect_kind(r, Kind::number, "a byte value");
    auto n = r.read_number();
    if (n.kind != json::NumberKind::unsigned_integer || n.u > 255) {
        r.fail(ErrorKind::invalid_value, "invalid value: " + std::string(n.text) + ", expected a byte value");
    }
    return static_cast<std::uint8_t>(n.u);
}

Digest read_digest(Reader& r) {
    expect_kind(r, Kind::array, "an array of 32 bytes");
    r.begin_array();
    Digest d{};
    std::size_t n = 0;
    while (r.next_element()) {
        if (n == d.size()) {
            r.fail(ErrorKind::invalid_length, "invalid length, expected an array of 32 bytes");
        }
        d[n++] = read_byte(r);
    }
    if (n != d.size()) {
        r.fail(ErrorKind::invalid_length, "invalid length " + std::to_string(n) + ", expected an array of 32 bytes");
    }
    return d;
}

std::optional<Digest> read_optional_digest(Reader& r) {
    if (r.peek() == Kind::null) {
        r.read_null();
        return std::nullopt;
    }
    return read_digest(r);
}

std::vector<std::uint8_t> read_bytes(Reader& r) {
    expect_kind(r, Kind::array, "an array of bytes");
    r.begin_array();
    std::vector<std::uint8_t> out;
    while (r.next_element()) out.push_back(read_byte(r));
    return out;
}

std::int64_t read_i64(Reader& r) {
    expect_kind(r, Kind::number, "i64");
    auto n = r.read_number();
    switch (n.kind) {
        case json::NumberKind::unsigned_integer:
            if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return static_cast<std::int64_t>(n.u);
            }
            break;
        case json::NumberKind::signed_integer:
            return n.i;
        case json::NumberKind::floating:
            break;
    }
    r.fail(ErrorKind::invalid_type, "invalid type: " + std::string(n.text) + ", expected i64");
}

std::optional<std::int64_t> read_optional_i64(Reader& r) {
    if (r.peek() == Kind::null) {
        r.read_null();
        return std::nullopt;
    }
    return read_i64(r);
}

std::string read_text(Reader& r) {
    expect_kind(r, Kind::string, "a string");
    std::string out;
    r.read_string(out);
    return out;
}

bool read_boolean(Reader& r) {
    expect_kind(r, Kind::boolean, "a boolean");
    return r.read_bool();
}

constexpr std::array<Field, 5> kInfoFields{{
    {"time", true}, {"expires_at", false}, {"id", true}, {"name", true}, {"platform", true}}};

void read_info_field(Reader& r, DeviceInfo& info, std::size_t index) {
    switch (index) {
        case 0: info.time = read_i64(r); break;
        case 1: info.expires_at = read_optional_i64(r); break;
        case 2: info.id = read_text(r); break;
        case 3: info.name = read_text(r); break;
        default: info.platform = read_text(r); break;
    }
}

DeviceInfo read_info(Reader& r) {
    DeviceInfo info;
    read_fields(r, kInfoFields, true, "struct DeviceInfo", [&](std::size_t i) { read_info_field(r, info, i); });
    return info;
}

constexpr std::array<Field, 4> kRecordFields{{{"verifier", true}, {"info", true}, {"legacy", false}, {"origin", false}}};

Record read_record(Reader& r) {
    Record rec;
    read_fields(r, kRecordFields, true, "struct Record", [&](std::size_t i) {
        switch (i) {
            case 0: rec.verifier = read_digest(r); break;
            case 1: rec.info = read_info(r); break;
            case 2: rec.legacy = read_boolean(r); break;
            default: rec.origin = read_optional_digest(r); break;
        }
    });
    return rec;
}

constexpr std::array<Field, 3> kGrantsFields{{{"scope", false}, {"generation", true}, {"records", true}}};

Grants read_grants_value(Reader& r) {
    Grants g;
    read_fields(r, kGrantsFields, true, "struct Grants", [&](std::size_t i) {
        switch (i) {
            case 0: g.scope = read_optional_digest(r); break;
            case 1: g.generation = read_digest(r); break;
            default:
                expect_kind(r, Kind::array, "a sequence of records");
                r.begin_array();
                g.records.clear();
                while (r.next_element()) g.records.push_back(read_record(r));
                break;
        }
    });
    return g;
}

constexpr std::array<Field, 6> kLegacyFields{{{"hwid", true},
                                              {"time", true},
                                              {"expires_at", false},
                                              {"id", true},
                                              {"name", true},
                                              {"platform", true}}};

LegacyDevice read_legacy(Reader& r) {
    LegacyDevice d;
    read_fields(r, kLegacyFields, false, "struct LegacyDevice", [&](std::size_t i) {
        if (i == 0) {
            d.hwid = read_bytes(r);
        } else {
            read_info_field(r, d.info, i - 1);
        }
    });
    return d;
}

}  // namespace

std::string write_grants(const Grants& grants) {
    std::string out;
    Writer w(out);
    w.begin_object();
    w.key("scope");
    if (grants.scope) {
        write_digest(w, *grants.scope);
    } else {
        w.null();
    }
    w.key("generation");
    write_digest(w, grants.generation);
    w.key("records");
    w.begin_array();
    for (const auto& r : grants.records) write_record(w, r);
    w.end_array();
    w.end_object();
    return out;
}

std::expected<Grants, json::Error> read_grants(std::string_view text) {
    return json::read(text, [](Reader& r) { return read_grants_value(r); });
}

std::expected<std::vector<LegacyDevice>, json::Error> read_legacy_devices(std::string_view text) {
    return json::read(text, [](Reader& r) {
        expect_kind(r, Kind::array, "a sequence of devices");
        r.begin_array();
        std::vector<LegacyDevice> out;
        while (r.next_element()) out.push_back(read_legacy(r));
        return out;
    });
}

std::optional<Digest> legacy_verifier(std::span<const std::uint8_t> hwid, const DeviceInfo& info) {
    if (hwid.empty()) {
        return std::nullopt;
    }
    std::string text;
    Writer w(text);
    w.begin_array();
    w.begin_array();
    for (auto b : hwid) w.u64(b);
    w.end_array();
    w.string(info.id);
    w.string(info.name);
    w.string(info.platform);
    w.end_array();
    return sha256(text);
}

}  // namespace kestrova::trusted_devices::storage
