#pragma once

// The simulated peer's file system: a folder of this machine shown to the App
// as the peer's whole disk ("/" is the folder). Every operation stays inside
// the folder: peer paths are split into one-component names (never "." or
// ".."), and each component is opened with O_NOFOLLOW from the folder's own
// descriptor, so neither a hostile path nor a symbolic link planted inside
// the folder reaches anything outside it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace native_core {

// An owned file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd();
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

template <typename T>
using DiskResult = std::expected<T, std::string>;

class PeerDisk {
public:
    // The folder is created when missing.
    static DiskResult<PeerDisk> open(const std::filesystem::path& root);

    // The components of a peer path; "Invalid path: <path>" for "." or "..".
    static DiskResult<std::vector<std::string>> split(std::string_view path);

    // {"id", "path", "entries": [{"entry_type" (0 folder, 4 file), "name",
    // "size", "modified_time"}]}; links inside the folder are not listed.
    DiskResult<nlohmann::json> list(std::string_view path, bool showHidden, std::int64_t id) const;
    // Every file below `path`, named relative to it ("a/b.txt"), in one listing.
    DiskResult<nlohmann::json> listRecursive(std::string_view path, bool showHidden, std::int64_t id) const;
    // The folders below `path` (itself included) that hold nothing, as peer paths.
    DiskResult<std::vector<std::string>> emptyDirs(std::string_view path, bool showHidden) const;

    DiskResult<void> createDir(std::string_view path) const;  // with its missing parents
    DiskResult<void> rename(std::string_view path, std::string_view newName) const;
    DiskResult<void> removeFile(std::string_view path) const;
    // Removes the empty folders below `path`, deepest first, then `path` when empty.
    DiskResult<void> removeEmptyDirs(std::string_view path) const;

    // A folder below the root, opened without following links.
    DiskResult<Fd> openDir(const std::vector<std::string>& components, bool create = false) const;
    // The same below any open folder: each component one name (never "." or
    // ".."), opened with O_NOFOLLOW, created when asked.
    static DiskResult<Fd> openBeneath(int base, const std::vector<std::string>& components, bool create = false);
    static bool validComponent(std::string_view name);

private:
    explicit PeerDisk(Fd root) : root_(std::move(root)) {}
    Fd root_;
};

}  // namespace native_core
