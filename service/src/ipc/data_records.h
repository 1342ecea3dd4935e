#pragma once

// The fields of the record variants of `Data`, in declaration order (internal
// to the schema's codecs).

#include "ipc/data.h"
#include "ipc/data_nested_codec.h"

namespace kestrova::ipc::detail {

#define KESTROVA_DATA_RECORD(Type, ...)                                    \
    template <>                                                            \
    struct RecordTraits<data::Type> {                                      \
        using T = data::Type;                                              \
        static constexpr std::string_view expecting = "struct variant Data::" #Type; \
        static constexpr bool array_form = false;                          \
        static constexpr auto fields() { return std::tuple{__VA_ARGS__}; } \
    };

KESTROVA_DATA_RECORD(Login, field("id", &T::id), field("is_file_transfer", &T::is_file_transfer),
                     field("is_view_camera", &T::is_view_camera), field("is_terminal", &T::is_terminal),
                     field("peer_id", &T::peer_id), field("name", &T::name), field("avatar", &T::avatar),
                     field("authorized", &T::authorized), field("port_forward", &T::port_forward),
                     field("keyboard", &T::keyboard), field("clipboard", &T::clipboard),
                     field("audio", &T::audio), field("file", &T::file),
                     field("file_transfer_enabled", &T::file_transfer_enabled),
                     field("restart", &T::restart), field("recording", &T::recording),
                     field("block_input", &T::block_input), field("privacy_mode", &T::privacy_mode),
                     field("from_switch", &T::from_switch))
KESTROVA_DATA_RECORD(ChatMessage, field("text", &T::text))
KESTROVA_DATA_RECORD(SwitchPermission, field("name", &T::name), field("enabled", &T::enabled))
KESTROVA_DATA_RECORD(ReadJobInitResult, field("id", &T::id), field("file_num", &T::file_num),
                     field("include_hidden", &T::include_hidden), field("conn_id", &T::conn_id),
                     field("result", &T::result))
KESTROVA_DATA_RECORD(FileBlockFromCM, field("id", &T::id), field("file_num", &T::file_num),
                     field("compressed", &T::compressed), field("conn_id", &T::conn_id))
KESTROVA_DATA_RECORD(FileReadDone, field("id", &T::id), field("file_num", &T::file_num),
                     field("conn_id", &T::conn_id))
KESTROVA_DATA_RECORD(FileReadError, field("id", &T::id), field("file_num", &T::file_num),
                     field("err", &T::err), field("conn_id", &T::conn_id))
KESTROVA_DATA_RECORD(FileDigestFromCM, field("id", &T::id), field("file_num", &T::file_num),
                     field("last_modified", &T::last_modified), field("file_size", &T::file_size),
                     field("is_resume", &T::is_resume), field("conn_id", &T::conn_id))
KESTROVA_DATA_RECORD(AllFilesResult, field("id", &T::id), field("conn_id", &T::conn_id),
                     field("path", &T::path), field("result", &T::result))

#undef KESTROVA_DATA_RECORD

}  // namespace kestrova::ipc::detail
