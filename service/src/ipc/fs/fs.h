#pragma once

// The file-system request union `FS`: the content of the message `Data::FS`.
// `service` reads and writes these requests as part of the shared schema but
// carries none of them out.

#include <array>
#include <cstdint>
#include <string_view>
#include <memory>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "ipc/data_types.h"

namespace kestrova::ipc::fs {

// An immutable byte buffer whose copies share one storage.
class SharedBytes {
public:
    SharedBytes() = default;
    SharedBytes(Bytes bytes) : bytes_(std::make_shared<const Bytes>(std::move(bytes))) {}  // NOLINT
    const Bytes& bytes() const {
        static const Bytes empty;
        return bytes_ ? *bytes_ : empty;
    }
    bool operator==(const SharedBytes& o) const { return bytes() == o.bytes(); }

private:
    std::shared_ptr<const Bytes> bytes_;
};

struct ReadEmptyDirs {
    std::string dir;
    bool include_hidden = false;
    bool operator==(const ReadEmptyDirs&) const = default;
};
struct ReadDir {
    std::string dir;
    bool include_hidden = false;
    bool operator==(const ReadDir&) const = default;
};
struct RemoveDir {
    std::string path;
    std::int32_t id = 0;
    bool recursive = false;
    bool operator==(const RemoveDir&) const = default;
};
struct RemoveFile {
    std::string path;
    std::int32_t id = 0;
    std::int32_t file_num = 0;
    bool operator==(const RemoveFile&) const = default;
};
struct CreateDir {
    std::string path;
    std::int32_t id = 0;
    bool operator==(const CreateDir&) const = default;
};
struct NewWrite {
    std::string path;
    std::int32_t id = 0;
    std::int32_t file_num = 0;
    std::vector<std::tuple<std::string, std::uint64_t>> files;
    bool overwrite_detection = false;
    std::uint64_t total_size = 0;
    std::int32_t conn_id = 0;
    bool operator==(const NewWrite&) const = default;
};
struct CancelWrite {
    std::int32_t id = 0;
    bool operator==(const CancelWrite&) const = default;
};
struct WriteBlock {
    std::int32_t id = 0;
    std::int32_t file_num = 0;
    SharedBytes data;
    bool compressed = false;
    bool operator==(const WriteBlock&) const = default;
};
struct WriteDone {
    std::int32_t id = 0;
    std::int32_t file_num = 0;
    bool operator==(const WriteDone&) const = default;
};
struct WriteError {
    std::int32_t id = 0;
    std::int32_t file_num = 0;
    std::string err;
    bool operator==(const WriteError&) const = default;
};
struct WriteOffset {
    std::int32_t id = 0;
    std::int32_t file_num = 0;
    std::uint32_t offset_blk = 0;
    bool operator==(const WriteOffset&) const = default;
};
struct CheckDigest {
    std::int32_t id = 0;
    std::int32_t file_num = 0;
    std::uint64_t file_size = 0;
    std::uint64_t last_modified = 0;
    bool is_upload = false;
    bool is_resume = false;
    bool operator==(const CheckDigest&) const = default;
};
using SendConfirm = Alt<12, Bytes>;
struct Rename {
    std::int32_t id = 0;
    std::string path;
    std::string new_name;
    bool operator==(const Rename&) const = default;
};
struct ReadFile {
    std::string path;
    std::int32_t id = 0;
    std::int32_t file_num = 0;
    bool include_hidden = false;
    std::int32_t conn_id = 0;
    bool overwrite_detection = false;
    bool operator==(const ReadFile&) const = default;
};
struct CancelRead {
    std::int32_t id = 0;
    std::int32_t conn_id = 0;
    bool operator==(const CancelRead&) const = default;
};
struct SendConfirmForRead {
    std::int32_t id = 0;
    std::int32_t file_num = 0;
    bool skip = false;
    std::uint32_t offset_blk = 0;
    std::int32_t conn_id = 0;
    bool operator==(const SendConfirmForRead&) const = default;
};
struct ReadAllFiles {
    std::string path;
    std::int32_t id = 0;
    bool include_hidden = false;
    std::int32_t conn_id = 0;
    bool operator==(const ReadAllFiles&) const = default;
};

struct FS {
    using Value = std::variant<ReadEmptyDirs, ReadDir, RemoveDir, RemoveFile, CreateDir, NewWrite,
                               CancelWrite, WriteBlock, WriteDone, WriteError, WriteOffset,
                               CheckDigest, SendConfirm, Rename, ReadFile, CancelRead,
                               SendConfirmForRead, ReadAllFiles>;
    Value value;

    // Appends the canonical JSON of this request to `out`.
    void serialize(std::string& out) const;
    bool operator==(const FS&) const = default;
};

// The 18 variant names in position order.
inline constexpr std::array<std::string_view, 18> kFsNames = {
    "ReadEmptyDirs", "ReadDir", "RemoveDir", "RemoveFile", "CreateDir", "NewWrite",
    "CancelWrite", "WriteBlock", "WriteDone", "WriteError", "WriteOffset", "CheckDigest",
    "SendConfirm", "Rename", "ReadFile", "CancelRead", "SendConfirmForRead", "ReadAllFiles",
};

// The expectation texts of the 17 record variants, in position order
// (`SendConfirm` has none).
inline constexpr std::array<std::string_view, 17> kFsRecordExpectations = {
    "struct variant FS::ReadEmptyDirs", "struct variant FS::ReadDir",
    "struct variant FS::RemoveDir",     "struct variant FS::RemoveFile",
    "struct variant FS::CreateDir",     "struct variant FS::NewWrite",
    "struct variant FS::CancelWrite",   "struct variant FS::WriteBlock",
    "struct variant FS::WriteDone",     "struct variant FS::WriteError",
    "struct variant FS::WriteOffset",   "struct variant FS::CheckDigest",
    "struct variant FS::Rename",        "struct variant FS::ReadFile",
    "struct variant FS::CancelRead",    "struct variant FS::SendConfirmForRead",
    "struct variant FS::ReadAllFiles",
};

}  // namespace kestrova::ipc::fs
