#include "platform/macos/install_update.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "config/app_paths.h"
#include "log/log.h"
#include "paths/paths.h"
#include "platform/macos/gui_sessions.h"
#include "platform/macos/tool_output.h"
#include "platform/macos/update_bundle.h"
#include "platform/macos/update_script.h"
#include "platform/macos/verified_dmg/verified_dmg.h"
#include "system_tools/tool_runner.h"
#include "text/utf8.h"
#include "updater/sessions.h"

extern char** environ;

namespace kestrova::platform::macos {
namespace {

namespace fs = std::filesystem;
namespace tools = macos_standin::system_tools;
using updater::fail;

constexpr std::chrono::seconds kLaunchPause{3};

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string system_path(const std::string& absolute) { return zun_common::paths::system_path(absolute).string(); }

void remove_staging(const std::string& staging) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
}

std::string joined(const std::vector<std::uint32_t>& uids) {
    std::string out;
    for (const auto uid : uids) {
        if (!out.empty()) out += ' ';
        out += std::to_string(uid);
    }
    return out;
}

bool is_regular_following_links(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Creates the script exclusively (0666 less the creation mask) and writes it whole.
updater::Result<void> write_script(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return fail(os_error_text(errno));
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            return fail(os_error_text(error));
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return fail(os_error_text(errno));
    return {};
}

}  // namespace

updater::Result<void> check_app_name(std::string_view name) {
    if (name.empty()) return fail("Application name must not be empty.");
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (!(is_ascii_alnum(c) || c == '_' || (i > 0 && c == '-'))) {
            return fail(std::string("Application name must start with ") + "a letter, number, or underscore" +
                        " and contain only letters, numbers, hyphens, and underscores.");
        }
    }
    return {};
}

InstallSeams InstallSeams::real() {
    return {&zun_common::clock::system_clock(), [] { return updater::no_active_sessions(); },
            [] { return macos::gui_session_uids(); }, launch_update_script};
}

updater::Result<void> install_update(std::string_view dmg_path, std::string_view version) {
    return install_update(dmg_path, version, InstallSeams::real());
}

updater::Result<void> install_update(std::string_view dmg_path, std::string_view version, const InstallSeams& seams) {
    const std::string app = zun_common::config::app_name();
    if (auto named = check_app_name(app); !named) return named;
    const std::string installed = system_path("/Applications/" + app + ".app");

    auto made = tools::run_tool("mktemp", {"-d", system_path("/tmp/.kestrovaupdate-root-XXXXXX")});
    if (!made) return fail(made.error());
    if (!zun_common::text::is_valid_utf8(made->standard_output)) {
        return fail("[root-update] mktemp output error: invalid utf-8 sequence");
    }
    const std::string staging(tool_output::trim(made->standard_output));
    if (staging.empty()) return fail("[root-update] Failed to create temp directory");
    if (::chmod(staging.c_str(), 0700) != 0) return fail(os_error_text(errno));

    const std::string daemon_plist = system_path("/Library/LaunchDaemons/com.pellwin." + app + "_service.plist");
    const std::string agent_plist = system_path("/Library/LaunchAgents/com.pellwin." + app + "_server.plist");
    const std::string image(dmg_path);
    ZLOG_INFO(kUpdateTarget, "[root-update] Starting silent root update from {}", image);

    if (!seams.no_active_sessions()) return fail("[root-update] Active session detected, deferring update.");
    struct stat st {};
    if (::stat(staging.c_str(), &st) != 0) return fail("[root-update] Temp directory does not exist: " + staging);

    auto mount = verified_dmg::attach_dmg(image);
    if (!mount) return std::unexpected(mount.error());
    if (auto copied = copy_app_from_image(*mount, staging); !copied) return copied;

    const std::string staged = staging + "/" + app + ".app";
    if (auto walked = check_update_bundle(staged); !walked) return walked;

    auto installed_id = read_bundle_plist_value(installed);
    if (!installed_id) return std::unexpected(installed_id.error());
    auto staged_id = read_bundle_plist_value(staged);
    if (!staged_id) return std::unexpected(staged_id.error());
    if (*installed_id != *staged_id) return fail("[root-update] candidate bundle identifier mismatch");

    auto staged_version = read_staged_bundle_version(staged + "/Contents/Info.plist");
    if (!staged_version || *staged_version != version) {
        std::error_code error;
        fs::remove_all(staging, error);
        if (error) {
            ZLOG_WARN(kUpdateTarget, "[root-update] Failed to remove temp dir {}: {}", staging,
                      os_error_text(error.value()));
        }
        if (!staged_version) return std::unexpected(staged_version.error());
        return fail("[root-update] staged bundle version mismatch: expected " + std::string(version) + ", found " +
                    *staged_version);
    }

    for (const std::string& recovery : {installed + ".bak", installed + ".failed-update"}) {
        if (::lstat(recovery.c_str(), &st) == 0) {
            remove_staging(staging);
            return fail("[root-update] stale application recovery path requires inspection: " + recovery);
        }
        if (errno != ENOENT) {
            const int error = errno;
            remove_staging(staging);
            return fail(os_error_text(error));
        }
    }

    const std::string daemon_backup = staging + "/daemon_plist.bak";
    const std::string agent_backup = staging + "/agent_plist.bak";
    if (auto saved = backup_installed_plist(daemon_plist, daemon_backup); !saved) return saved;
    if (auto saved = backup_installed_plist(agent_plist, agent_backup); !saved) return saved;

    const std::string staged_service = staged + "/Contents/MacOS/service";
    if (!is_regular_following_links(staged_service)) {
        return fail("[root-update] staged service binary is missing: " + staged_service);
    }

    if (!seams.no_active_sessions()) {
        remove_staging(staging);
        return fail("[root-update] Active session detected after extraction, deferring update.");
    }
    seams.clock->sleep_for(kLaunchPause);
    if (!seams.no_active_sessions()) return fail("[root-update] active session started before update launch");

    const auto uids = seams.gui_session_uids();
    const ScriptParameters parameters{
        .agent_plist = agent_plist,
        .gui_uids = joined(uids),
        .agent_label = "com.pellwin." + app + "_server",
        .app = app,
        .daemon_label = "com.pellwin." + app + "_service",
        .daemon_plist = daemon_plist,
        .work = staging,
        .app_path = installed,
        .daemon_backup = daemon_backup,
        .agent_backup = agent_backup,
        .staged_source = staged,
    };
    auto text = render_update_script(parameters, zun_common::paths::root_prefix().string());
    if (!text) return std::unexpected(text.error());
    const std::string script = staging + "/kestrova_update.sh";
    if (auto written = write_script(script, *text); !written) return written;

    auto chmod = tools::run_tool("chmod", {"+x", script});
    if (!chmod) return fail(chmod.error());
    if (!chmod->succeeded()) {
        return fail("[root-update] failed to make update script executable: " + chmod->status_text());
    }

    if (seams.gui_session_uids() != uids) return fail("[root-update] GUI session set changed before update launch");
    if (!seams.no_active_sessions()) return fail("[root-update] active session started before update launch");

    auto launched = seams.launch_script(script);
    if (!launched) return std::unexpected(launched.error());
    ZLOG_INFO(kUpdateTarget, "[root-update] Update script launched.");
    return {};
}

updater::Result<int> launch_update_script(const std::string& script) {
    const auto bash = tools::tool_path("bash");
    if (!bash) return fail("bash is not in the tool table");
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    for (int fd = 0; fd <= 2; ++fd) {
        ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    ::posix_spawnattr_setpgroup(&attributes, 0);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    const std::string program = bash->string();
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(script.c_str()), nullptr};
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (error != 0) return fail(os_error_text(error));
    return pid;
}

}  // namespace kestrova::platform::macos
