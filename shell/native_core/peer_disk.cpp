/*
 * Carries out file operations on peer paths by walking from one folder that stays open as a
 * descriptor. A path is first split into names, then opened one folder at a time, and the final
 * listing or change is made relative to the folder reached. Renaming and removal walk to the
 * parent and keep the last name for the final call, while listing and creation walk the whole
 * path. The listings and the pruning of empty folders share one reader, which decides what counts
 * as an entry. Failures come back as text, and the root descriptor is the only state kept between
 * calls.
 */
#include "native_core/peer_disk.h"

#include <cerrno>
#include <cstring>
#include <functional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace native_core {
namespace {

using nlohmann::json;

// Adds the system's reason to a message, taken from errno as it stands at the call: ENOENT after
// "Failed to open dir /a" gives "Failed to open dir /a: No such file or directory" on Linux.
std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// The reverse of split, in a normal form: {"a", "b"} gives "/a/b" and no parts give "/". A path
// asked for as "a//b/" is thus reported as "/a/b".
std::string joinPeer(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}


// One directory entry. A folder keeps size 0, and mtime is in whole seconds since the epoch.
struct Item {
    std::string name;
    bool dir = false;
    std::int64_t size = 0;
    std::int64_t mtime = 0;
};

// The names of a folder with their kinds; links and other special files are
// left out, as they are not followed.
DiskResult<std::vector<Item>> readItems(int dirFd, bool showHidden) {
    // closedir also closes the descriptor its stream was made from, so the stream gets a duplicate
    // and the caller's dirFd stays usable. Duplicates share one read position, which is why the
    // stream is rewound: a second listing of the same open folder would otherwise start where the
    // first ended.
    int dupFd = ::dup(dirFd);
    if (dupFd < 0) return std::unexpected(errnoText("Failed to read dir"));
    DIR* d = ::fdopendir(dupFd);
    if (d == nullptr) {
        ::close(dupFd);
        return std::unexpected(errnoText("Failed to read dir"));
    }
    ::rewinddir(d);
    std::vector<Item> items;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (!showHidden && name.front() == '.') continue;
        struct stat st {};
        // An entry that vanishes between readdir and this call is skipped and doesn't fail the
        // listing. Without following, a link reports itself as a link and so drops out at the type
        // test below.
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
        items.push_back({name, S_ISDIR(st.st_mode), S_ISDIR(st.st_mode) ? 0 : static_cast<std::int64_t>(st.st_size),
                         static_cast<std::int64_t>(st.st_mtim.tv_sec)});
    }
    ::closedir(d);
    return items;
}

// The name is passed apart from the item because listRecursive gives a relative path here, not the
// bare entry name.
json entryOf(const std::string& name, const Item& item) {
    return {{"entry_type", item.dir ? 0 : 4}, {"name", name}, {"size", item.size}, {"modified_time", item.mtime}};
}

}  // namespace

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

Fd& Fd::operator=(Fd&& other) noexcept {
    // Without this check a self-move would close the descriptor and then keep its number. After a
    // real move the other object holds -1, so each descriptor is closed once.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

DiskResult<PeerDisk> PeerDisk::open(const std::filesystem::path& root) {
    std::error_code ec;
    // The error code is not examined, because the open below fails if the folder could not be
    // made, and its message gives the reason. O_DIRECTORY also rejects a plain file at that path.
    std::filesystem::create_directories(root, ec);
    Fd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return std::unexpected(errnoText("Failed to open the peer folder " + root.string()));
    return PeerDisk(std::move(fd));
}

// Empty parts are dropped, so leading, doubled and trailing slashes mean nothing: "/a//b/" gives
// {"a", "b"}, and both "" and "/" give an empty list, which stands for the root.
DiskResult<std::vector<std::string>> PeerDisk::split(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    // When no slash is left, next becomes the path's size and at moves one past it, which ends the
    // loop after the last part.
    while (at <= path.size()) {
        auto next = path.find('/', at);
        if (next == std::string_view::npos) next = path.size();
        auto part = path.substr(at, next - at);
        if (!part.empty()) {
            if (!validComponent(part)) return std::unexpected("Invalid path: " + std::string(path));
            parts.emplace_back(part);
        }
        at = next + 1;
    }
    return parts;
}

// A NUL is refused because c_str() would end there for the system call, which would then act on a
// shorter name than the one checked.
bool PeerDisk::validComponent(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

DiskResult<Fd> PeerDisk::openDir(const std::vector<std::string>& components, bool create) const {
    return openBeneath(root_.get(), components, create);
}

DiskResult<Fd> PeerDisk::openBeneath(int base, const std::vector<std::string>& components, bool create) {
    // Working on a duplicate leaves base open for its owner. With no components the duplicate
    // itself is returned, giving the caller a descriptor of its own for the base folder.
    Fd current(::dup(base));
    if (!current) return std::unexpected(errnoText("Failed to open dir"));
    for (const auto& name : components) {
        // Checked again here because this function is public and may be given names that did not
        // come from split.
        if (!validComponent(name)) return std::unexpected("Invalid path: " + joinPeer(components));
        // O_NOFOLLOW covers just the last part of a path, so opening a single name at a time is
        // what applies it to every level.
        int fd = ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT && create) {
            // EEXIST is accepted because another process may have made the entry since the failed
            // open. The second open then decides whether it is a usable folder.
            if (::mkdirat(current.get(), name.c_str(), 0755) != 0 && errno != EEXIST) {
                return std::unexpected(errnoText("Failed to create dir " + joinPeer(components)));
            }
            fd = ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0) return std::unexpected(errnoText("Failed to open dir " + joinPeer(components)));
        // The assignment closes the folder above, so the walk holds no chain of open parents
        // however long the path is.
        current = Fd(fd);
    }
    return current;
}

DiskResult<nlohmann::json> PeerDisk::list(std::string_view path, bool showHidden, std::int64_t id) const {
    auto parts = split(path);
    if (!parts) return std::unexpected(parts.error());
    auto dir = openDir(*parts);
    if (!dir) return std::unexpected(dir.error());
    auto items = readItems(dir->get(), showHidden);
    if (!items) return std::unexpected(items.error());
    json entries = json::array();
    for (const auto& item : *items) entries.push_back(entryOf(item.name, item));
    return json{{"id", id}, {"path", joinPeer(*parts)}, {"entries", entries}};
}

DiskResult<nlohmann::json> PeerDisk::listRecursive(std::string_view path, bool showHidden, std::int64_t id) const {
    auto parts = split(path);
    if (!parts) return std::unexpected(parts.error());
    auto dir = openDir(*parts);
    if (!dir) return std::unexpected(dir.error());
    json entries = json::array();
    // Goes depth first and adds files only; a folder shows up just through the names of the files
    // below it. One descriptor per level stays open during the recursion.
    std::function<DiskResult<void>(int, const std::string&, int)> walk = [&](int fd, const std::string& prefix,
                                                                             int depth) -> DiskResult<void> {
        // The starting folder is depth 0, so depth 256 is still read and 257 fails the whole
        // listing, not just that branch.
        if (depth > 256) return std::unexpected(std::string("Failed to read dir: too deep"));
        auto items = readItems(fd, showHidden);
        if (!items) return std::unexpected(items.error());
        for (const auto& item : *items) {
            const std::string name = prefix.empty() ? item.name : prefix + "/" + item.name;
            if (!item.dir) {
                entries.push_back(entryOf(name, item));
                continue;
            }
            Fd sub(::openat(fd, item.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            // A subfolder that can't be opened is left out, whereas an error inside one that was
            // opened ends the listing.
            if (!sub) continue;
            if (auto r = walk(sub.get(), name, depth + 1); !r) return r;
        }
        return {};
    };
    if (auto r = walk(dir->get(), "", 0); !r) return std::unexpected(r.error());
    return json{{"id", id}, {"path", joinPeer(*parts)}, {"entries", entries}};
}

DiskResult<std::vector<std::string>> PeerDisk::emptyDirs(std::string_view path, bool showHidden) const {
    auto parts = split(path);
    if (!parts) return std::unexpected(parts.error());
    auto dir = openDir(*parts);
    if (!dir) return std::unexpected(dir.error());
    std::vector<std::string> out;
    std::function<void(int, const std::string&, int)> walk = [&](int fd, const std::string& peerPath, int depth) {
        auto items = readItems(fd, showHidden);
        // Here an unreadable or too deep folder is passed over silently, and the rest of the
        // result is still returned.
        if (!items || depth > 256) return;
        if (items->empty()) out.push_back(peerPath);
        for (const auto& item : *items) {
            if (!item.dir) continue;
            Fd sub(::openat(fd, item.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            // The root is treated apart so that its children become "/a" and not "//a".
            if (sub) walk(sub.get(), peerPath == "/" ? "/" + item.name : peerPath + "/" + item.name, depth + 1);
        }
    };
    walk(dir->get(), joinPeer(*parts), 0);
    return out;
}

// An existing folder, the root included, counts as success. If a later component fails, the
// parents already made remain.
DiskResult<void> PeerDisk::createDir(std::string_view path) const {
    auto parts = split(path);
    if (!parts) return std::unexpected(parts.error());
    auto dir = openDir(*parts, /*create=*/true);
    if (!dir) return std::unexpected(dir.error());
    return {};
}

DiskResult<void> PeerDisk::rename(std::string_view path, std::string_view newName) const {
    auto parts = split(path);
    if (!parts) return std::unexpected(parts.error());
    // The root has no parent here to rename it in. The new name must be a single component, so an
    // entry can be renamed but not moved to another folder.
    if (parts->empty() || !validComponent(newName)) return std::unexpected("Invalid path: " + std::string(newName));
    const std::string name = parts->back();
    parts->pop_back();
    auto dir = openDir(*parts);
    if (!dir) return std::unexpected(dir.error());
    const std::string target(newName);
    struct stat st {};
    // renameat would silently replace an existing file, so a taken name is refused first. A link
    // with that name counts as taken, and so does the entry's own current name.
    if (::fstatat(dir->get(), target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return std::unexpected("Failed to rename: " + target + " already exists");
    }
    if (::renameat(dir->get(), name.c_str(), dir->get(), target.c_str()) != 0) {
        return std::unexpected(errnoText("Failed to rename " + std::string(path)));
    }
    return {};
}

DiskResult<void> PeerDisk::removeFile(std::string_view path) const {
    auto parts = split(path);
    if (!parts) return std::unexpected(parts.error());
    if (parts->empty()) return std::unexpected("Invalid path: " + std::string(path));
    const std::string name = parts->back();
    parts->pop_back();
    auto dir = openDir(*parts);
    if (!dir) return std::unexpected(dir.error());
    // unlinkat never follows: a link is removed itself, not what it names.
    if (::unlinkat(dir->get(), name.c_str(), 0) != 0) {
        return std::unexpected(errnoText("Failed to remove " + std::string(path)));
    }
    return {};
}

DiskResult<void> PeerDisk::removeEmptyDirs(std::string_view path) const {
    auto parts = split(path);
    if (!parts) return std::unexpected(parts.error());
    if (parts->empty()) return std::unexpected("Invalid path: " + std::string(path));
    const std::string name = parts->back();
    auto parentParts = *parts;
    parentParts.pop_back();
    auto parent = openDir(parentParts);
    if (!parent) return std::unexpected(parent.error());
    // Removes the empty folders below fd/name, then name itself; folders that
    // still hold files stay, which is not an error.
    std::function<void(int, const std::string&, int)> prune = [&](int fd, const std::string& dirName, int depth) {
        if (depth > 256) return;
        Fd sub(::openat(fd, dirName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sub) return;
        // Hidden entries are included, since a hidden empty folder left behind would keep its
        // parent from being removed.
        if (auto items = readItems(sub.get(), true)) {
            for (const auto& item : *items) {
                if (item.dir) prune(sub.get(), item.name, depth + 1);
            }
        }
        (void)::unlinkat(fd, dirName.c_str(), AT_REMOVEDIR);
    };
    // Opened just to report a missing path or one that isn't a folder, as prune returns nothing
    // and would pass over it.
    Fd top(::openat(parent->get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!top) return std::unexpected(errnoText("Failed to open dir " + std::string(path)));
    prune(parent->get(), name, 0);
    return {};
}

}  // namespace native_core
