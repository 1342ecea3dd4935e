#include "native_core/install_road.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>

#include <spawn.h>
#include <unistd.h>

#include "native_core/store.h"
#include "paths/paths.h"

extern char** environ;

namespace native_core {
namespace {

namespace fs = std::filesystem;

std::string failure(const std::string& why) { return "Failed to install: " + why; }

// Strictly below: the folder itself is not.
bool below(const fs::path& path, const fs::path& folder) {
    const fs::path rel = path.lexically_relative(folder);
    return !rel.empty() && rel != "." && *rel.begin() != "..";
}

// The <name>.app around the executable, when it runs from one.
std::optional<fs::path> bundleAround(const fs::path& executable) {
    const fs::path macos = executable.parent_path();
    const fs::path contents = macos.parent_path();
    if (macos.filename() == "MacOS" && contents.filename() == "Contents" && contents.parent_path().extension() == ".app") {
        return contents.parent_path();
    }
    return std::nullopt;
}

constexpr std::string_view kInfoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleExecutable</key><string>Kestrova</string>
  <key>CFBundleIdentifier</key><string>com.pellwin.Kestrova</string>
  <key>CFBundleName</key><string>Kestrova</string>
  <key>CFBundlePackageType</key><string>APPL</string>
</dict>
</plist>
)";

// A bundle of the programs of a build folder: the shell, its App library and
// the daemon when it lies beside the shell.
std::expected<void, std::string> assemble(const InstallSource& source, const fs::path& into) {
    std::error_code ec;
    const fs::path programs = into / "Contents" / "MacOS";
    fs::create_directories(programs, ec);
    if (ec) return std::unexpected(failure("cannot make " + programs.string() + ": " + ec.message()));
    std::vector<fs::path> files = {source.executable, source.app_library};
    const fs::path daemon = source.executable.parent_path() / "service";
    if (fs::is_regular_file(daemon, ec)) files.push_back(daemon);
    for (const auto& file : files) {
        const fs::path to = programs / file.filename();
        if (!fs::copy_file(file, to, fs::copy_options::overwrite_existing, ec) || ec) {
            return std::unexpected(failure("cannot copy " + file.string() + ": " + ec.message()));
        }
        fs::permissions(to, fs::perms(0755), ec);
    }
    std::ofstream plist(into / "Contents" / "Info.plist", std::ios::binary);
    plist << kInfoPlist;
    plist.close();
    if (!plist) return std::unexpected(failure("cannot write " + (into / "Contents" / "Info.plist").string()));
    return {};
}

}  // namespace

std::expected<fs::path, std::string> install_target(const std::string& chosen, const fs::path& sandboxRoot) {
    if (sandboxRoot.empty()) {
        return std::unexpected(failure("the stand-in core installs only inside a sandbox (KESTROVA_ROOT)"));
    }
    fs::path path(chosen);
    if (!path.is_absolute()) return std::unexpected(failure("the path is not absolute: " + chosen));
    for (const auto& part : path) {
        if (part == "." || part == "..") return std::unexpected(failure("the path holds \".\" or \"..\": " + chosen));
    }
    path = path.lexically_normal();
    if (path.filename().empty()) path = path.parent_path();
    fs::path root = sandboxRoot.lexically_normal();
    if (root.filename().empty()) root = root.parent_path();
    if (path == root) return std::unexpected(failure("the path is the sandbox itself: " + chosen));
    const fs::path target = (below(path, root) ? path : root / path.relative_path()).lexically_normal();
    if (!below(target, root)) return std::unexpected(failure("the path names no folder: " + chosen));
    return target;
}

std::expected<fs::path, std::string> install_bundle(const InstallSource& source, const fs::path& target) {
    const auto app = bundleAround(source.executable);
    if (app && (target == *app || below(target, *app) || below(*app, target))) {
        return std::unexpected(failure("the target holds the running application: " + target.string()));
    }
    std::error_code ec;
    const fs::path parent = target.parent_path();
    fs::create_directories(parent, ec);
    if (ec) return std::unexpected(failure("cannot make " + parent.string() + ": " + ec.message()));
    const std::string name = target.filename().string();
    const fs::path staged = parent / ("." + name + ".kestrova-install");
    const fs::path old = parent / ("." + name + ".kestrova-old");
    fs::remove_all(staged, ec);
    fs::remove_all(old, ec);
    if (app) {
        fs::copy(*app, staged, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
        if (ec) {
            fs::remove_all(staged, ec);
            return std::unexpected(failure("cannot copy " + app->string() + ": " + ec.message()));
        }
    } else if (auto made = assemble(source, staged); !made) {
        fs::remove_all(staged, ec);
        return std::unexpected(made.error());
    }
    // An installation in place goes aside first and comes back if the new one cannot take its place.
    const bool replacing = fs::exists(fs::symlink_status(target, ec));
    if (replacing) {
        fs::rename(target, old, ec);
        if (ec) {
            const std::string why = ec.message();
            fs::remove_all(staged, ec);
            return std::unexpected(failure("cannot replace " + target.string() + ": " + why));
        }
    }
    fs::rename(staged, target, ec);
    if (ec) {
        const std::string why = ec.message();
        if (replacing) fs::rename(old, target, ec);
        fs::remove_all(staged, ec);
        return std::unexpected(failure("cannot move the copy to " + target.string() + ": " + why));
    }
    fs::remove_all(old, ec);
    return target / "Contents" / "MacOS" / source.executable.filename();
}

InstallActions system_install_actions() {
    InstallActions actions;
    actions.start = [](const fs::path& program) -> std::expected<pid_t, std::string> {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::string_view(*e).starts_with("KESTROVA_APP_LIB=")) continue;
            env.emplace_back(*e);
        }
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string path = program.string();
        char* argv[] = {path.data(), nullptr};
        // Only the standard streams go along: this process's descriptors stay its own.
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addclosefrom_np(&files, STDERR_FILENO + 1);
        pid_t pid = -1;
        const int rc = ::posix_spawn(&pid, path.c_str(), &files, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&files);
        if (rc != 0) return std::unexpected(failure("cannot start " + path + ": " + std::strerror(rc)));
        return pid;
    };
    // The ordinary way out: the application's stop signal closes its windows and ends it with 0.
    actions.end = [] { ::kill(::getpid(), SIGTERM); };
    return actions;
}

void set_install_setup(NativeCore& core, InstallSetup setup) {
    std::lock_guard lock(core.mutex());
    core.store().install = std::move(setup);
}

void register_install_handlers(NativeCore& core, std::unordered_map<std::string, Handler>& h) {
    h["install_install_me"] = [&core](CallContext& c) -> Answer {
        InstallSetup setup;
        {
            std::lock_guard lock(core.mutex());
            setup = core.store().install;
        }
        auto refuse = [](const std::string& why) -> Answer {
            std::fprintf(stderr, "[stand-in core] %s\n", why.c_str());
            return std::unexpected(CoreError{"INSTALL", why});
        };
        if (!setup.source || !setup.actions.start || !setup.actions.end) {
            return refuse(failure("this core runs in no application bundle"));
        }
        auto target = install_target(c.args.str(1), zun_common::paths::root_prefix());
        if (!target) return refuse(target.error());
        // The installation options (shortcuts, printer) have no counterpart here.
        const int64_t port = *c.port;
        core.start_job([&core, port, setup, to = *target](const std::atomic<bool>&) {
            auto installed = install_bundle(*setup.source, to);
            std::expected<pid_t, std::string> started =
                installed ? setup.actions.start(*installed) : std::expected<pid_t, std::string>(std::unexpected(installed.error()));
            if (!started) {
                std::fprintf(stderr, "[stand-in core] %s\n", started.error().c_str());
                core.post_error(port, CoreError{"INSTALL", started.error()});
                return;
            }
            std::fprintf(stderr, "[stand-in core] installed into %s; the installed copy runs (pid %d); this one ends\n",
                         to.c_str(), static_cast<int>(*started));
            core.post_value(port, CoreValue{});
            setup.actions.end();
        });
        return Deferred{};
    };
}

}  // namespace native_core
