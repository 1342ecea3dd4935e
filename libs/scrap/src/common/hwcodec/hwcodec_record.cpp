/*
 * Turns a hardware-codec record into JSON or debug text, and JSON back into a record. Reading
 * descends from `read_record` through `read_list` and `read_codec_info` to the scalar readers,
 * which report bad input through `r.fail`; `read_config` returns that as an error. Writing walks
 * the same structure with the same key names and name tables, so the written fields read back as
 * they were.
 */
#include "common/hwcodec/hwcodec_record.h"

#include <limits>

#include "json/json_fields.h"
#include "json/json_reader.h"
#include "json/json_writer.h"

namespace scrap::common::hwcodec {

namespace {

namespace json = kestrova::json;
using json::ErrorKind;
using json::Kind;
using json::Reader;

template <std::size_t N>
std::string_view table_name(const std::array<std::string_view, N>& table, std::size_t value) {
    // Keeps the index inside the table for whatever number the enum was cast from: format 7 of a
    // five-name table takes index 4, "AV1".
    return table[value < N ? value : N - 1];
}

// Exact, case-sensitive match against a name table.
template <typename E, std::size_t N>
E read_name(Reader& r, const std::array<std::string_view, N>& table, std::string_view what) {
    json::expect_kind(r, Kind::string, what);
    // Declared here to outlive `text`, which may refer to it.
    std::string scratch;
    const std::string_view text = r.read_string_view(scratch);
    for (std::size_t i = 0; i < N; ++i) {
        // The position in the table becomes the enum value, so table and enum must list their
        // entries in the same order: "VP8" is found at 2 and gives `HwVideoFormat::VP8`.
        if (table[i] == text) return static_cast<E>(i);
    }
    std::string expected;
    // Each name is put in backquotes, with a comma before all but the first: `H264`, `H265`,
    // `VP8`, `VP9`, `AV1`.
    for (std::size_t i = 0; i < N; ++i) expected += (i ? ", `" : "`") + std::string(table[i]) + "`";
    r.fail(ErrorKind::unknown_variant, "unknown variant `" + std::string(text) + "`, expected one of " + expected);
}

// Accepts just what the JSON reader classed as an unsigned integer; -4 is refused as an invalid
// value and 1.5 as an invalid type.
std::uint64_t read_u64(Reader& r) {
    json::expect_kind(r, Kind::number, "u64");
    const auto n = r.read_number();
    if (n.kind == json::NumberKind::signed_integer) {
        r.fail(ErrorKind::invalid_value, "invalid value: integer `" + std::string(n.text) + "`, expected u64");
    }
    if (n.kind != json::NumberKind::unsigned_integer) {
        r.fail(ErrorKind::invalid_type, "invalid type: floating point `" + std::string(n.text) + "`, expected u64");
    }
    return n.u;
}

// Checks the kind before touching `n.u` or `n.i`. 2147483647 and -2147483648 are the outermost
// values accepted; 2147483648 matches neither branch and falls through to the range failure at the
// end.
std::int32_t read_i32(Reader& r) {
    json::expect_kind(r, Kind::number, "i32");
    const auto n = r.read_number();
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    if (n.kind == json::NumberKind::floating) {
        r.fail(ErrorKind::invalid_type, "invalid type: floating point `" + std::string(n.text) + "`, expected i32");
    }
    if (n.kind == json::NumberKind::unsigned_integer && n.u <= static_cast<std::uint64_t>(kMax)) {
        return static_cast<std::int32_t>(n.u);
    }
    if (n.kind == json::NumberKind::signed_integer && n.i >= kMin) {
        return static_cast<std::int32_t>(n.i);
    }
    r.fail(ErrorKind::invalid_value, "invalid value: integer `" + std::string(n.text) + "`, expected i32");
}

// The position of a field here is the index the switch in `read_codec_info` receives, so both must
// be changed together.
constexpr std::array<json::Field, 4> kCodecInfoFields{
    {{"name", true}, {"format", true}, {"priority", true}, {"hwdevice", true}}};

CodecInfo read_codec_info(Reader& r) {
    CodecInfo info;
    // The callback stores one field per call, by index; `mc_name` has no index and stays empty.
    json::read_fields(r, kCodecInfoFields, true, "struct CodecInfo", [&](std::size_t i) {
        switch (i) {
            case 0:
                json::expect_kind(r, Kind::string, "a string");
                r.read_string(info.name);
                break;
            case 1: info.format = read_name<HwVideoFormat>(r, kHwVideoFormatNames, "a video format name"); break;
            case 2: info.priority = read_i32(r); break;
            default: info.hwdevice = read_name<HwDeviceKind>(r, kHwDeviceKindNames, "a device type name"); break;
        }
    });
    return info;
}

// An empty array gives an empty list; one bad item fails the whole record, since no item is
// skipped.
std::vector<CodecInfo> read_list(Reader& r) {
    json::expect_kind(r, Kind::array, "a sequence of CodecInfo");
    r.begin_array();
    std::vector<CodecInfo> list;
    while (r.next_element()) list.push_back(read_codec_info(r));
    return list;
}

// No field is required, so "{}" reads as signature 0 with two empty lists. The order must match
// the switch in `read_record`.
constexpr std::array<json::Field, 3> kConfigFields{
    {{"signature", false}, {"ram_encode", false}, {"ram_decode", false}}};

HwCodecConfig read_record(Reader& r) {
    HwCodecConfig config;
    json::read_fields(r, kConfigFields, true, "struct HwCodecConfig", [&](std::size_t i) {
        switch (i) {
            case 0: config.signature = read_u64(r); break;
            case 1: config.ram_encode = read_list(r); break;
            default: config.ram_decode = read_list(r); break;
        }
    });
    return config;
}

// `mc_name` is left out, so a record that has one does not compare equal after a write and a read.
void write_list(json::Writer& w, const std::vector<CodecInfo>& list) {
    w.begin_array();
    for (const auto& info : list) {
        w.begin_object();
        w.key("name");
        w.string(info.name);
        w.key("format");
        w.string(name_of(info.format));
        w.key("priority");
        w.i64(info.priority);
        w.key("hwdevice");
        w.string(name_of(info.hwdevice));
        w.end_object();
    }
    w.end_array();
}

std::string write(const HwCodecConfig& config, json::Layout layout) {
    std::string out;
    // An estimate that spares reallocations, not a limit: two codecs reserve 64 + 128 * 2 = 320
    // bytes, and longer names just make the string grow.
    out.reserve(64 + 128 * (config.ram_encode.size() + config.ram_decode.size()));
    json::Writer w(out, layout);
    w.begin_object();
    w.key("signature");
    w.u64(config.signature);
    w.key("ram_encode");
    write_list(w, config.ram_encode);
    w.key("ram_decode");
    write_list(w, config.ram_decode);
    w.end_object();
    return out;
}

// Strings go through the JSON string writer, while format and device names are appended bare, as
// in `format: H265`. An empty list gives `[]`.
void describe_list(std::string& out, const std::vector<CodecInfo>& list) {
    out += '[';
    bool first = true;
    for (const auto& info : list) {
        out += first ? "" : ", ";
        first = false;
        out += "CodecInfo { name: ";
        json::append_string(out, info.name);
        out += ", mc_name: ";
        if (info.mc_name) {
            out += "Some(";
            json::append_string(out, *info.mc_name);
            out += ')';
        } else {
            out += "None";
        }
        out += ", format: " + std::string(name_of(info.format));
        out += ", priority: " + std::to_string(info.priority);
        out += ", hwdevice: " + std::string(name_of(info.hwdevice)) + " }";
    }
    out += ']';
}

}  // namespace

std::string_view name_of(HwVideoFormat format) {
    return table_name(kHwVideoFormatNames, static_cast<std::size_t>(format));
}

std::string_view name_of(HwDeviceKind kind) { return table_name(kHwDeviceKindNames, static_cast<std::size_t>(kind)); }

std::expected<HwCodecConfig, kestrova::json::Error> read_config(std::string_view text) {
    // The lambda reads the record itself; `json::read` deals with what surrounds it and refuses
    // text left over after it.
    return json::read(text, [](Reader& r) { return read_record(r); });
}

std::string write_pretty(const HwCodecConfig& config) { return write(config, json::Layout::pretty); }

std::string write_compact(const HwCodecConfig& config) { return write(config, json::Layout::compact); }

std::string describe(const HwCodecConfig& config) {
    std::string out = "HwCodecConfig { signature: " + std::to_string(config.signature) + ", ram_encode: ";
    describe_list(out, config.ram_encode);
    out += ", ram_decode: ";
    describe_list(out, config.ram_decode);
    out += " }";
    return out;
}

}  // namespace scrap::common::hwcodec
