#include "ipc/fs/fs.h"

#include "ipc/fs/fs_codec.h"


namespace kestrova::ipc::detail {

// `data` of WriteBlock: a byte list, or a string whose bytes become the data.
template <>
struct Codec<fs::SharedBytes> {
    static void read(auto& s, fs::SharedBytes& out) {
        const Kind k = s.peek();
        if (k == Kind::string) {
            std::string text;
            s.string(text);
            out = fs::SharedBytes(Bytes(text.begin(), text.end()));
            return;
        }
        if (k != Kind::array) invalid_type(s, "byte array");
        Bytes bytes;
        Codec<Bytes>::read(s, bytes);
        out = fs::SharedBytes(std::move(bytes));
    }
    static void write(json::Writer& w, const fs::SharedBytes& v) { Codec<Bytes>::write(w, v.bytes()); }
};

#define KESTROVA_FS_RECORD(Type, position, ...)                                       \
    template <>                                                                       \
    struct RecordTraits<fs::Type> {                                                   \
        using T = fs::Type;                                                           \
        static constexpr std::string_view expecting = fs::kFsRecordExpectations[position]; \
        static constexpr bool array_form = false;                                     \
        static constexpr auto fields() { return std::tuple{__VA_ARGS__}; }            \
    };

KESTROVA_FS_RECORD(ReadEmptyDirs, 0, field("dir", &T::dir), field("include_hidden", &T::include_hidden))
KESTROVA_FS_RECORD(ReadDir, 1, field("dir", &T::dir), field("include_hidden", &T::include_hidden))
KESTROVA_FS_RECORD(RemoveDir, 2, field("path", &T::path), field("id", &T::id),
                   field("recursive", &T::recursive))
KESTROVA_FS_RECORD(RemoveFile, 3, field("path", &T::path), field("id", &T::id),
                   field("file_num", &T::file_num))
KESTROVA_FS_RECORD(CreateDir, 4, field("path", &T::path), field("id", &T::id))
KESTROVA_FS_RECORD(NewWrite, 5, field("path", &T::path), field("id", &T::id),
                   field("file_num", &T::file_num), field("files", &T::files),
                   field("overwrite_detection", &T::overwrite_detection),
                   field("total_size", &T::total_size), field("conn_id", &T::conn_id))
KESTROVA_FS_RECORD(CancelWrite, 6, field("id", &T::id))
KESTROVA_FS_RECORD(WriteBlock, 7, field("id", &T::id), field("file_num", &T::file_num),
                   field("data", &T::data), field("compressed", &T::compressed))
KESTROVA_FS_RECORD(WriteDone, 8, field("id", &T::id), field("file_num", &T::file_num))
KESTROVA_FS_RECORD(WriteError, 9, field("id", &T::id), field("file_num", &T::file_num),
                   field("err", &T::err))
KESTROVA_FS_RECORD(WriteOffset, 10, field("id", &T::id), field("file_num", &T::file_num),
                   field("offset_blk", &T::offset_blk))
KESTROVA_FS_RECORD(CheckDigest, 11, field("id", &T::id), field("file_num", &T::file_num),
                   field("file_size", &T::file_size), field("last_modified", &T::last_modified),
                   field("is_upload", &T::is_upload), field("is_resume", &T::is_resume))
KESTROVA_FS_RECORD(Rename, 12, field("id", &T::id), field("path", &T::path),
                   field("new_name", &T::new_name))
KESTROVA_FS_RECORD(ReadFile, 13, field("path", &T::path), field("id", &T::id),
                   field("file_num", &T::file_num), field("include_hidden", &T::include_hidden),
                   field("conn_id", &T::conn_id), field("overwrite_detection", &T::overwrite_detection))
KESTROVA_FS_RECORD(CancelRead, 14, field("id", &T::id), field("conn_id", &T::conn_id))
KESTROVA_FS_RECORD(SendConfirmForRead, 15, field("id", &T::id), field("file_num", &T::file_num),
                   field("skip", &T::skip), field("offset_blk", &T::offset_blk),
                   field("conn_id", &T::conn_id))
KESTROVA_FS_RECORD(ReadAllFiles, 16, field("path", &T::path), field("id", &T::id),
                   field("include_hidden", &T::include_hidden), field("conn_id", &T::conn_id))

#undef KESTROVA_FS_RECORD

namespace {
const UnionInfo& fs_info() {
    static const UnionInfo u{"FS", fs::kFsNames, true};
    return u;
}
}  // namespace

template <>
struct AdjacentTraits<fs::FS> {
    static const UnionInfo& info() { return fs_info(); }
};

template <typename Src>
void Codec<fs::FS>::read(Src& s, fs::FS& out) {
    AdjacentCodec<fs::FS>::read(s, out);
}

void Codec<fs::FS>::write(json::Writer& w, const fs::FS& v) { AdjacentCodec<fs::FS>::write(w, v); }

template void Codec<fs::FS>::read<TextSource>(TextSource&, fs::FS&);
template void Codec<fs::FS>::read<ValueSource>(ValueSource&, fs::FS&);

}  // namespace kestrova::ipc::detail

namespace kestrova::ipc::fs {

void FS::serialize(std::string& out) const {
    json::Writer w(out);
    detail::Codec<FS>::write(w, *this);
}

}  // namespace kestrova::ipc::fs
