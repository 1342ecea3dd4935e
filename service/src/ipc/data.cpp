#include "ipc/data.h"

#include "ipc/data_nested_codec.h"
#include "ipc/data_config.h"
#include "ipc/data_records.h"
#include "ipc/fs/fs_codec.h"

namespace kestrova::ipc::detail {


namespace {
const UnionInfo& data_info() {
    // The envelope names its variant by name only, never by position.
    static const UnionInfo u{"Data", kDataNames, false};
    return u;
}
}  // namespace

template <>
struct AdjacentTraits<Data> {
    static const UnionInfo& info() { return data_info(); }
};

}  // namespace kestrova::ipc::detail

namespace kestrova::ipc {

using detail::Codec;
using detail::TextSource;
using detail::ValueSource;

std::expected<Data, json::Error> Data::deserialize(std::string_view text) {
    return json::read_into<Data>(text, [](json::Reader& r, Data& d) {
        TextSource s(r);
        const json::Kind k = s.peek();
        if (k != json::Kind::object && k != json::Kind::array) {
            detail::invalid_type(s, "adjacently tagged enum Data");
        }
        Codec<Data>::read(s, d);
    });
}

Data Data::deserialize_content(std::size_t position, json::Reader& reader) {
    if (position >= kDataNames.size()) reader.fail(json::ErrorKind::invalid_value, "variant index out of range");
    TextSource s(reader);
    Data d;
    detail::read_alternative_at(position, s, d.value, detail::data_info());
    return d;
}

std::expected<Data, json::Error> Data::from_content(std::size_t position, json::Value content) {
    const json::Reader origin(std::string_view{});
    try {
        if (position >= kDataNames.size()) {
            origin.fail(json::ErrorKind::invalid_value, "variant index out of range");
        }
        ValueSource s(content, origin);
        Data d;
        detail::read_alternative_at(position, s, d.value, detail::data_info());
        return d;
    } catch (const json::ReadError& e) {
        return std::unexpected(e.error());
    }
}

std::size_t Data::read_tag(json::Reader& reader) {
    TextSource s(reader);
    return detail::read_tag(s, detail::data_info().table);
}

std::expected<std::size_t, json::Error> Data::variant_from_name(std::string_view name) {
    if (auto i = detail::data_info().table.find(name)) return *i;
    return std::unexpected(json::Error{json::ErrorKind::unknown_variant,
                                       detail::unknown_variant_message(name, kDataNames), 0, 0});
}

std::size_t Data::login_field_from_str(std::string_view key) {
    static const NameTable fields(kLoginFields);
    return fields.find(key).value_or(kLoginFields.size());
}

void Data::serialize(std::string& out) const {
    json::Writer w(out);
    Codec<Data>::write(w, *this);
}

namespace {

std::size_t map_text_size(const std::map<std::string, std::string>& m) {
    std::size_t n = 2;
    for (const auto& [k, v] : m) n += k.size() + v.size() + 6;
    return n;
}

// Room for the text before it is written, so that a large message does not
// grow its buffer step by step: the contents that can be large counted
// roughly (an escape may still need more), everything else within 128 bytes.
std::size_t estimated_text_size(const Data& d) {
    constexpr std::size_t base = 128;
    if (const auto* sync = d.get_if<data::SyncConfig>(); sync && sync->value) {
        const ConfigPair& p = **sync->value;
        std::size_t n = base + 4 * (p.config.key_pair.secret_key.size() + p.config.key_pair.public_key.size());
        for (const auto& [k, v] : p.config.keys_confirmed) n += k.size() + 9;
        n += p.config2.trusted_devices.size() + map_text_size(p.config2.options);
        if (p.config2.trusted_devices_v2) {
            if (const std::string* text = p.config2.trusted_devices_v2->as_string()) n += text->size();
        }
        return n;
    }
    if (const auto* options = d.get_if<data::Options>(); options && options->value) {
        return base + map_text_size(*options->value);
    }
    if (const auto* raw = d.get_if<data::RawMessage>()) return base + 4 * raw->value.size();
    return base;
}

}  // namespace

std::string Data::serialize() const {
    std::string out;
    out.reserve(estimated_text_size(*this));
    serialize(out);
    return out;
}

std::string serialize_config_pair(const ConfigPair& pair) {
    std::string out;
    json::Writer w(out);
    Codec<ConfigPair>::write(w, pair);
    return out;
}

}  // namespace kestrova::ipc
