#pragma once

// The configuration pair of a sync (`Config`, `Config2`) and the JSON form of
// the raw TOML value that `Config2` keeps (internal to the schema's codecs).
//
// Unlike the records of the schema, the configuration records read
// tolerantly: a field of the wrong kind takes its default, except for the
// strict `trusted_devices_v2` and `socks`.

#include "ipc/data_nested_codec.h"

namespace kestrova::ipc::detail {

template <>
struct Codec<ConfigPair> {
    template <typename Src>
    static void read(Src& s, ConfigPair& out);
    static void write(json::Writer& w, const ConfigPair& v);
};

template <>
struct Codec<zun_common::config::TomlValue> {
    template <typename Src>
    static void read(Src& s, zun_common::config::TomlValue& out);
    static void write(json::Writer& w, const zun_common::config::TomlValue& v);
};

extern template void Codec<ConfigPair>::read<TextSource>(TextSource&, ConfigPair&);
extern template void Codec<ConfigPair>::read<ValueSource>(ValueSource&, ConfigPair&);
extern template void Codec<zun_common::config::TomlValue>::read<TextSource>(
    TextSource&, zun_common::config::TomlValue&);
extern template void Codec<zun_common::config::TomlValue>::read<ValueSource>(
    ValueSource&, zun_common::config::TomlValue&);

}  // namespace kestrova::ipc::detail
