#pragma once

// The reader and writer of `FS` for the schema's codecs (internal).

#include "ipc/data_nested_codec.h"
#include "ipc/fs/fs.h"

namespace kestrova::ipc::detail {

template <>
struct Codec<fs::FS> {
    template <typename Src>
    static void read(Src& s, fs::FS& out);
    static void write(json::Writer& w, const fs::FS& v);
};

extern template void Codec<fs::FS>::read<TextSource>(TextSource&, fs::FS&);
extern template void Codec<fs::FS>::read<ValueSource>(ValueSource&, fs::FS&);

}  // namespace kestrova::ipc::detail
