#include "platform/macos/update_bundle.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "config/app_paths.h"
#include "log/log.h"
#include "platform/macos/tool_output.h"
#include "platform/macos/verified_dmg/verified_dmg.h"
#include "system_tools/tool_runner.h"
#include "text/utf8.h"

namespace kestrova::platform::macos {
namespace {

namespace fs = std::filesystem;
namespace tools = macos_standin::system_tools;
using updater::fail;

// A copy of a whole bundle out of an image can take long on a slow disk.
constexpr std::chrono::minutes kCopyTimeLimit{10};

updater::Result<void> errno_failure() { return fail(os_error_text(errno)); }

// `inner` lies at or below `outer`, whole components compared.
bool is_within(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty() && std::next(o) == outer.end()) break;  // a trailing "/"
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

updater::Result<fs::path> resolved_path(const fs::path& path) {
    std::error_code error;
    auto resolved = fs::canonical(path, error);
    if (error) return fail(os_error_text(error.value()));
    return resolved;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// One PlistBuddy "Print :<key>" of `plist`, with the caller's three messages.
struct PrintMessages {
    std::string failed;     // + trimmed standard error
    std::string not_utf8;   // + decoding error
    std::string empty;
};

updater::Result<std::string> print_plist_key(const fs::path& plist, std::string_view key, const PrintMessages& says) {
    auto run = tools::run_tool("PlistBuddy", {"-c", "Print :" + std::string(key), plist.string()});
    if (!run) return fail(run.error());
    if (!run->succeeded()) return fail(says.failed + tool_output::trimmed_lossy(run->standard_error));
    if (!zun_common::text::is_valid_utf8(run->standard_output)) return fail(says.not_utf8 + "invalid utf-8 sequence");
    const std::string value(tool_output::trim(run->standard_output));
    if (value.empty()) return fail(says.empty);
    return value;
}

}  // namespace

std::string os_error_text(int error) {
    return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

updater::Result<void> copy_app_from_image(const fs::path& mount, const fs::path& staging) {
    const std::string bundle_name = zun_common::config::app_name() + ".app";
    const fs::path source = mount / bundle_name;
    const fs::path target = staging / bundle_name;
    updater::Result<void> outcome;
    auto run = tools::run_tool("ditto", {source.string(), target.string()},
                               {kCopyTimeLimit, 0, tools::OutputMode::pass_through});
    if (!run) {
        outcome = fail(run.error());
    } else if (!run->succeeded()) {
        outcome = fail("Failed to copy application from " + source.string() + " to " + target.string() +
                       ": ExitStatus(unix_wait_status(" + std::to_string(run->wait_status) + "))");
    } else {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0) {
            outcome = fail("Copy operation failed - destination not found at " + target.string());
        }
    }
    verified_dmg::detach_and_remove(mount);
    if (outcome) ZLOG_INFO(kUpdateTarget, "[root-update] DMG extracted to {}", staging.string());
    return outcome;
}

updater::Result<void> check_update_bundle(const fs::path& path, const std::optional<fs::path>& framework_root) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno_failure();
    if (S_ISREG(st.st_mode)) return {};
    if (S_ISDIR(st.st_mode)) {
        std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
        if (!dir) return errno_failure();
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(dir.get());
            if (entry == nullptr) {
                if (errno != 0) return errno_failure();
                break;
            }
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            const fs::path child = path / std::string(name);
            std::optional<fs::path> root = framework_root;
            if (zun_common::text::is_valid_utf8(name) && name.ends_with(".framework")) {
                struct stat child_st {};
                if (::lstat(child.c_str(), &child_st) != 0) return errno_failure();
                if (S_ISDIR(child_st.st_mode)) root = child;
            }
            if (auto checked = check_update_bundle(child, root); !checked) return checked;
        }
        return {};
    }
    if (S_ISLNK(st.st_mode)) {
        if (!framework_root) return fail("[root-update] symlink in update bundle: " + path.string());
        std::error_code error;
        const fs::path target = fs::read_symlink(path, error);
        if (error) return fail(os_error_text(error.value()));
        const fs::path joined = target.is_absolute() ? target : path.parent_path() / target;
        auto resolved = resolved_path(joined);
        if (!resolved) return std::unexpected(resolved.error());
        auto root = resolved_path(*framework_root);
        if (!root) return std::unexpected(root.error());
        if (!is_within(*resolved, *root)) return fail("[root-update] symlink outside framework: " + path.string());
        return {};
    }
    return fail("[root-update] unsupported file in update bundle: " + path.string());
}

updater::Result<std::string> read_bundle_plist_value(const fs::path& bundle) {
    constexpr std::string_view key = "CFBundleIdentifier";
    const std::string k(key);
    return print_plist_key(bundle / "Contents/Info.plist", key,
                           {"[root-update] failed to read bundle plist value " + k + ": ",
                            "[root-update] bundle plist value " + k + " is not UTF-8: ",
                            "[root-update] bundle plist value " + k + " is empty"});
}

updater::Result<std::string> read_staged_bundle_version(const fs::path& plist) {
    return print_plist_key(plist, "CFBundleShortVersionString",
                           {"[root-update] failed to read staged bundle version: ",
                            "[root-update] staged bundle version is not UTF-8: ",
                            "[root-update] staged bundle version is empty"});
}

updater::Result<void> backup_installed_plist(const fs::path& installed, const fs::path& backup) {
    struct stat st {};
    if (::lstat(installed.c_str(), &st) != 0) {
        if (errno == ENOENT) return fail("[root-update] required installed plist is missing: " + installed.string());
        return errno_failure();
    }
    if (!S_ISREG(st.st_mode)) return fail("[root-update] plist is not a regular file: " + installed.string());
    std::error_code error;
    fs::copy_file(installed, backup, fs::copy_options::overwrite_existing, error);
    if (error) return fail(os_error_text(error.value()));
    fs::permissions(backup, static_cast<fs::perms>(st.st_mode & 07777), error);
    if (error) return fail(os_error_text(error.value()));
    return {};
}

}  // namespace kestrova::platform::macos
