#include "config/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <toml++/toml.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <csignal>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>

#include "config/app_paths.h"
#include "log/log.h"
#include "text/utf8.h"

namespace zun_common::config {
namespace {

constexpr const char* kTarget = "zun_common::config";

std::mutex& hook_mutex() {
    static std::mutex m;
    return m;
}

std::function<bool(const std::filesystem::path&)>& hook() {
    static std::function<bool(const std::filesystem::path&)> h;
    return h;
}

std::function<std::uint64_t(std::uint64_t)>& stamp_source() {
    static std::function<std::uint64_t(std::uint64_t)> s;
    return s;
}

// A process-unique thread number; the main thread is 1.
std::uint64_t thread_number() {
    static std::atomic<std::uint64_t> next{2};
    thread_local std::uint64_t number = [] {
        if (static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid()) {
            return std::uint64_t{1};
        }
        return next.fetch_add(1);
    }();
    return number;
}

bool write_all(int fd, std::string_view text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// The writer's pid when `name` is exactly a temporary name that
// temporary_path_for gives for a target whose name without extension is
// `base`: "<base>.<pid>_ThreadId(<n>)_<stamp>".
std::optional<pid_t> temporary_writer(std::string_view name, std::string_view base) {
    if (!name.starts_with(base) || name.size() <= base.size() || name[base.size()] != '.') return std::nullopt;
    name.remove_prefix(base.size() + 1);
    auto number = [&name]() -> std::optional<long long> {
        long long value = 0;
        auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), value);
        if (ec != std::errc{} || end == name.data() || value < 0) return std::nullopt;
        name.remove_prefix(static_cast<std::size_t>(end - name.data()));
        return value;
    };
    auto literal = [&name](std::string_view text) {
        if (!name.starts_with(text)) return false;
        name.remove_prefix(text.size());
        return true;
    };
    auto pid = number();
    if (!pid || *pid <= 0 || *pid > INT_MAX || !literal("_ThreadId(") || !number() || !literal(")_") || !number() ||
        !name.empty()) {
        return std::nullopt;
    }
    return static_cast<pid_t>(*pid);
}

// A writer killed between creating its temporary file and the rename leaves
// the file behind for good; the next store of the same target removes those
// of processes that are gone. Files of live processes (this one included)
// may be a store in progress and stay.
void remove_dead_writers_leftovers(const std::filesystem::path& target) {
    auto base = target.filename();
    base.replace_extension();
    const std::string prefix = base.string();
    std::error_code ec;
    std::filesystem::directory_iterator entries(target.parent_path(), ec);
    if (ec) return;
    for (const auto& entry : entries) {
        const auto name = entry.path().filename().string();
        const auto writer = temporary_writer(name, prefix);
        if (!writer || *writer == ::getpid()) continue;
        if (::kill(*writer, 0) == 0 || errno != ESRCH) continue;
        struct stat st{};
        if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlink(entry.path().c_str()) == 0) {
            ZLOG_DEBUG(kTarget, "Removed the temporary file of a writer that is gone: {}", entry.path().string());
        }
    }
}

FileIdentity identity_of(const struct stat& st) {
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev),         static_cast<std::uint64_t>(st.st_ino),
                        static_cast<std::uint64_t>(st.st_size),        static_cast<std::int64_t>(st.st_mtim.tv_sec),
                        static_cast<std::int64_t>(st.st_mtim.tv_nsec), static_cast<std::int64_t>(st.st_ctim.tv_sec),
                        static_cast<std::int64_t>(st.st_ctim.tv_nsec)};
}

}  // namespace

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return identity_of(st);
}

std::string ConfigFileError::text() const {
    switch (kind_) {
        case Kind::open_for_read: return "Failed to load configuration file";
        case Kind::read_text: return "Failed to read configuration file";
        case Kind::bad_toml: return "Bad TOML data";
        case Kind::bad_directory:
            return "Bad configuration directory: \"" + path_.string() + "\" is a root or prefix";
        case Kind::create_directory: return "Failed to create directory";
        case Kind::serialize: return "Failed to serialize configuration data into TOML";
        case Kind::open_temporary: return "Failed to open configuration file";
        case Kind::set_permissions: return "Failed to set configuration file permissions";
        case Kind::write: return "Failed to write configuration file";
    }
    return "Failed to load configuration file";
}

bool ConfigFileError::is_not_found() const {
    return kind_ == Kind::open_for_read && system_ == std::errc::no_such_file_or_directory;
}

bool ConfigFileError::is_invalid_data() const {
    return kind_ == Kind::read_text && system_ == std::errc::illegal_byte_sequence;
}

std::expected<std::pair<std::string, std::optional<FileIdentity>>, ConfigFileError> read_config_text_identified(
    const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(ConfigFileError(ConfigFileError::Kind::open_for_read,
                                               std::error_code(errno, std::generic_category())));
    }
    // The same identity before and after the read: the text is that version's.
    struct stat before{};
    const bool known_before = ::fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
    std::string text;
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            auto ec = std::error_code(errno, std::generic_category());
            ::close(fd);
            return std::unexpected(ConfigFileError(ConfigFileError::Kind::read_text, ec));
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    struct stat after{};
    std::optional<FileIdentity> identity;
    if (known_before && ::fstat(fd, &after) == 0 && identity_of(before) == identity_of(after) &&
        static_cast<std::uint64_t>(after.st_size) == text.size()) {
        identity = identity_of(after);
    }
    ::close(fd);
    if (!text::is_valid_utf8(text)) {
        return std::unexpected(ConfigFileError(ConfigFileError::Kind::read_text,
                                               std::make_error_code(std::errc::illegal_byte_sequence)));
    }
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.erase(0, 3);
    }
    return std::pair{std::move(text), identity};
}

std::expected<std::string, ConfigFileError> read_config_text(const std::filesystem::path& path) {
    auto read = read_config_text_identified(path);
    if (!read) return std::unexpected(read.error());
    return std::move(read->first);
}

std::expected<toml::table, ConfigFileError> parse_toml(std::string_view text) {
    try {
        return toml::parse(text);
    } catch (const toml::parse_error&) {
        return std::unexpected(ConfigFileError(ConfigFileError::Kind::bad_toml));
    }
}

std::filesystem::path temporary_path_for(const std::filesystem::path& target, std::uint64_t stamp) {
    auto temporary = target;
    temporary.replace_extension(std::to_string(::getpid()) + "_ThreadId(" + std::to_string(thread_number()) +
                                ")_" + std::to_string(stamp));
    return temporary;
}

namespace {
enum class TextCheck { none, toml_utf8 };

std::expected<void, ConfigFileError> store_checked(const std::filesystem::path& path, std::string_view text,
                                                   TextCheck check) {
    using Kind = ConfigFileError::Kind;
    auto parent = path.parent_path();
    if (path.empty() || !path.has_filename() || parent.empty()) {
        return std::unexpected(ConfigFileError(Kind::bad_directory, {}, path));
    }
    if (auto ec = make_private_folders(parent)) {
        return std::unexpected(ConfigFileError(Kind::create_directory, ec));
    }
    // The text is judged only once its folder stands, so a record that cannot
    // be written anywhere reports the folder, whatever its text holds.
    if (check == TextCheck::toml_utf8 && !text::is_valid_utf8(text)) {
        return std::unexpected(ConfigFileError(Kind::serialize));
    }
    remove_dead_writers_leftovers(path);

    // Exclusive creation: never reuse, truncate or follow whatever already
    // stands at the chosen name; pick a new stamp instead.
    std::filesystem::path temporary;
    int fd = -1;
    for (std::uint64_t attempt = 1;; ++attempt) {
        auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
        auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
        std::uint64_t stamp = nanos > 0 ? static_cast<std::uint64_t>(nanos) : attempt;
        {
            std::lock_guard guard(hook_mutex());
            if (stamp_source()) stamp = stamp_source()(attempt);
        }
        temporary = temporary_path_for(path, stamp);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) break;
        if (errno == EINTR || (errno == EEXIST && attempt < 1000)) continue;
        return std::unexpected(ConfigFileError(Kind::open_temporary, std::error_code(errno, std::generic_category())));
    }
    auto fail = [&](Kind kind, int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return std::unexpected(ConfigFileError(kind, std::error_code(error, std::generic_category())));
    };
    while (::fchmod(fd, 0600) != 0) {
        if (errno != EINTR) return fail(Kind::set_permissions, errno);
    }
    if (!write_all(fd, text) || ::fsync(fd) != 0) {
        return fail(Kind::write, errno);
    }
    if (::close(fd) != 0) {
        ::unlink(temporary.c_str());
        return std::unexpected(ConfigFileError(Kind::write, std::error_code(errno, std::generic_category())));
    }
    {
        std::lock_guard guard(hook_mutex());
        if (hook() && !hook()(temporary)) {
            return std::unexpected(ConfigFileError(Kind::write, std::make_error_code(std::errc::interrupted)));
        }
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        auto error = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(ConfigFileError(Kind::write, std::error_code(error, std::generic_category())));
    }
    return {};
}
}  // namespace

std::expected<void, ConfigFileError> store_text(const std::filesystem::path& path, std::string_view text) {
    return store_checked(path, text, TextCheck::none);
}

std::expected<void, ConfigFileError> store_toml_text(const std::filesystem::path& path, std::string_view text) {
    return store_checked(path, text, TextCheck::toml_utf8);
}

std::expected<void, ConfigFileError> store_record(std::string_view suffix, const TomlWriter& record) {
    auto stored = store_toml_text(config_file_path(suffix), record.text());
    if (!stored) {
        ZLOG_ERROR(kTarget, "Failed to store {} config: {}", suffix, stored.error().text());
    }
    return stored;
}

namespace testing {
void set_before_rename_hook(std::function<bool(const std::filesystem::path&)> h) {
    std::lock_guard guard(hook_mutex());
    hook() = std::move(h);
}
void set_stamp_source(std::function<std::uint64_t(std::uint64_t attempt)> source) {
    std::lock_guard guard(hook_mutex());
    stamp_source() = std::move(source);
}
}  // namespace testing

}  // namespace zun_common::config
