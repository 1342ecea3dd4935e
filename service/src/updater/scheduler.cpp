/*
 * Runs the update loop: one start-up wait, then cycles that each return the time to sleep before
 * the next. A cycle looks for active sessions, takes the lock, and under it clears old
 * directories, checks for a release, fetches its signed description, downloads and installs. The
 * outside work goes through SchedulerSteps and the waiting through a clock, so both can be
 * replaced. Failures travel up as Result values to run_cycle, which logs them and turns them into
 * a wait.
 */
#include "updater/scheduler.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/release_check.h"
#include "config/app_paths.h"
#include "config/options.h"
#include "log/log.h"
#include "paths/paths.h"
#include "platform/macos/install_update.h"
#include "updater/metadata.h"
#include "updater/sessions.h"

namespace kestrova::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

std::string os_error(int error) {
    return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

// The variable counts only when a root prefix is set. The whole value must be a non-negative
// number: "5" gives 5 seconds, while "5s", "-1" or an empty value gives the normal 30.
std::chrono::seconds start_delay() {
    if (zun_common::paths::root_prefix().empty()) return kStartDelay;
    const char* value = std::getenv(kStartDelayVariable);
    if (value == nullptr || *value == '\0') return kStartDelay;
    char* end = nullptr;
    const long seconds = std::strtol(value, &end, 10);
    if (*end != '\0' || seconds < 0) return kStartDelay;
    return std::chrono::seconds(seconds);
}

system_clock::time_point modification_time(const struct stat& st) {
    return system_clock::time_point(duration_cast<system_clock::duration>(seconds(st.st_mtim.tv_sec) +
                                                                          nanoseconds(st.st_mtim.tv_nsec)));
}

// Removes the entry `name` of `dir_fd` and, for a directory, all it holds,
// never following a link: each level is opened through its parent's descriptor.
int remove_tree_at(int dir_fd, const char* name, int depth = 0) {
    // Each level holds a directory descriptor open during the recursion, so the depth limit bounds
    // both the stack and the open descriptors.
    if (depth > 256) return ELOOP;
    struct stat st {};
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISDIR(st.st_mode)) return ::unlinkat(dir_fd, name, 0) == 0 || errno == ENOENT ? 0 : errno;
    // O_NOFOLLOW repeats the link check at the open: if the directory was swapped for a link after
    // fstatat, the open fails and nothing behind the link is touched.
    const int fd = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        // errno is saved before close can change it. The descriptor is still ours here; after a
        // successful fdopendir, closedir closes it.
        const int error = errno;
        ::close(fd);
        return error;
    }
    int result = 0;
    while (dirent* entry = ::readdir(dir)) {
        const std::string_view child = entry->d_name;
        if (child == "." || child == "..") continue;
        // One failing child does not stop the others from being removed; the last error is kept,
        // and this directory then stays.
        if (const int error = remove_tree_at(::dirfd(dir), entry->d_name, depth + 1); error != 0) result = error;
    }
    ::closedir(dir);
    if (result != 0) return result;
    return ::unlinkat(dir_fd, name, AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : errno;
}

// Makes a name printable for the log: ASCII bytes stay and each other byte becomes one U+FFFD, so
// a two-byte character shows as two marks. The result no longer names the file on disk.
std::string lossy_name(std::string_view name) {
    std::string out;
    for (unsigned char c : name) out += c < 0x80 ? std::string(1, static_cast<char>(c)) : std::string("\xef\xbf\xbd");
    return out;
}

}  // namespace

// Scheduler calls these functions without testing them for empty, and an empty std::function
// throws when called, so a replacement set has to fill in each one a cycle can reach.
SchedulerSteps SchedulerSteps::real() {
    return {
        [] { return updater::no_active_sessions(); },
        [] { return common::check_software_update_blocking(); },
        [] { return common::latest_release_url(); },
        [](const std::string& url, const common::ArtifactSelector& selector) {
            return updater::fetch_signed_artifact(url, selector);
        },
        [](const common::VerifiedArtifact& artifact) { return updater::download_verified_update(artifact); },
        [](const std::string& path, const std::string& version) { return platform::macos::install_update(path, version); },
    };
}

// The clock is held by reference and must outlive the scheduler.
Scheduler::Scheduler(zun_common::clock::Clock& clock, SchedulerSteps steps) : clock_(clock), steps_(std::move(steps)) {}

void Scheduler::start_up() {
    ZLOG_INFO(kTarget, "[root-update] Auto-update scheduler thread started.");
    clock_.sleep_for(start_delay());
    const std::string marker = zun_common::paths::system_path(kFailureMarker).string();
    struct stat st {};
    if (::stat(marker.c_str(), &st) != 0) return;
    // The full hold stands unless the marker shows a modification time that is not in the future.
    // A marker written 600 seconds ago leaves 1200 to wait, one older than 1800 leaves none, and
    // one dated ahead of the clock costs the full 1800.
    nanoseconds remaining = kFailureHold;
    if (::stat(marker.c_str(), &st) == 0) {
        const auto modified = modification_time(st);
        const auto now = clock_.system_now();
        if (modified <= now) {
            remaining = std::max(nanoseconds::zero(), duration_cast<nanoseconds>(kFailureHold - (now - modified)));
        }
    }
    if (remaining > nanoseconds::zero()) {
        ZLOG_INFO(kTarget, "[root-update] Previous update failed; retrying in {} seconds.",
                  duration_cast<seconds>(remaining).count());
        clock_.sleep_for(remaining);
    }
    // The marker goes only after the wait, so a process that ends during the hold finds it again
    // at the next start and waits out what remains. ENOENT means it was already removed meanwhile,
    // which is fine.
    if (::unlink(marker.c_str()) == 0) {
        ZLOG_INFO(kTarget, "[root-update] Previous update retry interval elapsed.");
    } else if (errno != ENOENT) {
        ZLOG_WARN(kTarget, "[root-update] Failed to clear failure marker: {}", os_error(errno));
    }
}

// On success the caller owns the returned descriptor, and the lock lasts until it is closed.
// O_CLOEXEC keeps a program executed during the cycle from inheriting the descriptor and holding
// the lock longer.
Result<int> Scheduler::take_lock() {
    const std::string path = zun_common::paths::system_path(kLockPath).string();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return fail(os_error(errno));
    const auto close_with = [fd](Result<int> error) {
        ::close(fd);
        return error;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return close_with(fail(os_error(errno)));
    // Type and owner are checked on the open descriptor, before the mode is changed, so a file
    // that fails the check keeps its mode.
    if (!S_ISREG(st.st_mode) || st.st_uid != 0) {
        return close_with(fail("[root-update] update lock is not a root-owned regular file"));
    }
    while (::fchmod(fd, 0600) != 0) {
        if (errno != EINTR) return close_with(fail(os_error(errno)));
    }
    // LOCK_NB makes a held lock an immediate error instead of a wait; only an interrupted call is
    // tried again.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return close_with(fail("[root-update] another update is already running"));
        return close_with(fail(os_error(errno)));
    }
    return fd;
}

void Scheduler::clean_stale_directories() {
    const std::string tmp = zun_common::paths::system_path("/tmp").string();
    const int tmp_fd = ::open(tmp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tmp_fd < 0) return;
    DIR* dir = ::fdopendir(tmp_fd);
    if (dir == nullptr) {
        ::close(tmp_fd);
        return;
    }
    // Names are gathered before anything is deleted, because removing entries while readdir walks
    // the same directory can disturb the walk.
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const std::string shown = lossy_name(name);
        if (shown.starts_with(".kestrovaupdate-root-") || shown.starts_with(".kestrovadownload-")) names.push_back(name);
    }
    const auto now = clock_.system_now();
    for (const auto& name : names) {
        struct stat st {};
        if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const auto modified = modification_time(st);
        // An entry changed 1799 seconds ago stays and one of 1800 goes. A time in the future gives
        // no usable age, so that entry is left alone.
        if (modified > now || now - modified < kStaleAge) continue;
        // The mode is compared whole: a link, a plain file or a directory with any other
        // permission bits is skipped, as is anything not owned by root.
        if (st.st_mode != (S_IFDIR | 0700) || st.st_uid != 0) continue;
        if (const int error = remove_tree_at(::dirfd(dir), name.c_str()); error != 0) {
            ZLOG_WARN(kTarget, "[root-update] Failed to remove stale temp dir {}/{}: {}", tmp, lossy_name(name),
                      os_error(error));
        }
    }
    ::closedir(dir);
}

// Runs with the lock held by run_cycle. A returned value is a normal end with its own wait; an
// error makes run_cycle log it and use kRetryWait.
Result<std::chrono::seconds> Scheduler::locked_cycle() {
    if (zun_common::config::get_option("allow-auto-update") != "Y") {
        ZLOG_INFO(kTarget, "[root-update] Auto update is disabled, skipping.");
        return kIdleWait;
    }
    if (zun_common::config::app_name() != kStockAppName) {
        ZLOG_INFO(kTarget, "[root-update] Custom client detected, skipping stock update.");
        return kIdleWait;
    }
    clean_stale_directories();
    // The check comes before the URL is read, since the URL is what the check reported; an empty
    // one means there is nothing newer.
    if (auto checked = steps_.check_software_update(); !checked) {
        return fail("[root-update] Failed to check for software update: " + checked.error().message);
    }
    const std::string url = steps_.latest_release_url();
    if (url.empty()) {
        ZLOG_INFO(kTarget, "[root-update] No update available.");
        return kIdleWait;
    }
    auto artifact = steps_.fetch_signed_artifact(url, {"macos", "aarch64", "dmg"});
    if (!artifact) return std::unexpected(artifact.error());
    ZLOG_INFO(kTarget, "[root-update] New version: {}, downloading from {}", artifact->version, artifact->url);
    auto downloaded = steps_.download_verified_update(*artifact);
    if (!downloaded) return std::unexpected(downloaded.error());
    auto installed = steps_.install_update(downloaded->path, artifact->version);
    std::error_code ec;
    // The directory is removed before the install result is looked at, so a failed install leaves
    // no image behind either. With the error_code form a failed removal is only logged and does
    // not hide the install result.
    fs::remove_all(downloaded->directory, ec);
    if (ec) ZLOG_WARN(kTarget, "[root-update] Failed to remove temp dir {}: {}", downloaded->directory, ec.message());
    if (!installed) return std::unexpected(installed.error());
    return kRetryWait;
}

std::chrono::seconds Scheduler::run_cycle() {
    ZLOG_INFO(kTarget, "[root-update] Running scheduled update check...");
    // Sessions are looked at before the lock is tried, so a busy machine never touches the lock
    // file and comes back after 600 seconds.
    if (!steps_.no_active_sessions()) {
        ZLOG_INFO(kTarget, "[root-update] Active session in progress, retrying in 10 min.");
        return kSessionWait;
    }
    const auto lock = take_lock();
    // A lock that could not be taken follows the same path as a failed cycle: an error in the log
    // and a retry after 1800 seconds.
    Result<std::chrono::seconds> outcome = lock ? locked_cycle() : std::unexpected(lock.error());
    // Releasing the lock is closing its descriptor; the file stays.
    if (lock) ::close(*lock);
    if (!outcome) {
        ZLOG_ERROR(kTarget, "[root-update] Update check failed: {}", outcome.error().message);
        return kRetryWait;
    }
    return *outcome;
}

void run_scheduler() {
    auto& clock = zun_common::clock::system_clock();
    Scheduler scheduler(clock, SchedulerSteps::real());
    scheduler.start_up();
    for (;;) clock.sleep_for(scheduler.run_cycle());
}

}  // namespace kestrova::updater
