#include "native_core/install_road.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

#include <sys/types.h>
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

// The property list of the bundles made here; a version only in a release image.
std::string infoPlist(const std::optional<std::string>& version) {
    std::string text = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleExecutable</key><string>Kestrova</string>
  <key>CFBundleIdentifier</key><string>com.pellwin.Kestrova</string>
  <key>CFBundleName</key><string>Kestrova</string>
  <key>CFBundlePackageType</key><string>APPL</string>
)";
    if (version) text += "  <key>CFBundleShortVersionString</key><string>" + *version + "</string>\n";
    return text + "</dict>\n</plist>\n";
}

std::expected<void, std::string> writePlist(const fs::path& bundle, const std::optional<std::string>& version) {
    const fs::path file = bundle / "Contents" / "Info.plist";
    std::error_code ec;
    fs::remove(file, ec);  // a link there is replaced, never written through
    std::ofstream plist(file, std::ios::binary);
    plist << infoPlist(version);
    plist.close();
    if (!plist) return std::unexpected(failure("cannot write " + file.string()));
    return {};
}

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
    return writePlist(into, std::nullopt);
}

// The bundle of the running program into `into`: its own bundle copied whole,
// or one made of its build folder.
std::expected<void, std::string> copyProgram(const InstallSource& source, const fs::path& into) {
    if (const auto app = bundleAround(source.executable)) {
        std::error_code ec;
        fs::copy(*app, into, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
        if (ec) return std::unexpected(failure("cannot copy " + app->string() + ": " + ec.message()));
        return {};
    }
    return assemble(source, into);
}

// Puts the bundle that `make` writes into the staging folder in the place of
// `target`; an installation there goes aside first and comes back if the new
// one cannot take its place.
std::expected<void, std::string> place(const fs::path& target, const std::function<std::expected<void, std::string>(const fs::path&)>& make) {
    std::error_code ec;
    const fs::path parent = target.parent_path();
    fs::create_directories(parent, ec);
    if (ec) return std::unexpected(failure("cannot make " + parent.string() + ": " + ec.message()));
    const std::string name = target.filename().string();
    const fs::path staged = parent / ("." + name + ".kestrova-install");
    const fs::path old = parent / ("." + name + ".kestrova-old");
    fs::remove_all(staged, ec);
    fs::remove_all(old, ec);
    if (auto made = make(staged); !made) {
        fs::remove_all(staged, ec);
        return made;
    }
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
    return {};
}

}  // namespace

std::expected<fs::path, std::string> install_target(const std::string& chosen, const fs::path& sandboxRoot,
                                                    const fs::path& home) {
    if (sandboxRoot.empty()) {
        return std::unexpected(failure("the stand-in core installs only inside a sandbox (KESTROVA_ROOT)"));
    }
    fs::path path(chosen);
    if (!path.is_absolute()) return std::unexpected(failure("the path is not absolute: " + chosen));
    for (const auto& part : path) {
        if (part == "." || part == "..") return std::unexpected(failure("the path holds \".\" or \"..\": " + chosen));
    }
    auto folder = [](fs::path p) {
        p = p.lexically_normal();
        return p.filename().empty() && p != p.root_path() ? p.parent_path() : p;
    };
    path = folder(path);
    std::vector<fs::path> places = {folder(sandboxRoot)};
    if (!home.empty() && home.is_absolute()) places.push_back(folder(home));
    // The install replaces its target whole: never one of its places with it.
    for (const auto& place : places) {
        if (path == place || below(place, path)) return std::unexpected(failure("the path holds the sandbox: " + chosen));
    }
    for (const auto& place : places) {
        if (below(path, place)) return path;
    }
    return std::unexpected(failure("the stand-in core installs only below the sandbox root or the home folder: " + chosen));
}

bool runs_installed(const fs::path& executable) {
    std::error_code ec;
    const fs::path program = fs::weakly_canonical(executable, ec);
    if (ec) return false;
    const fs::path folder = fs::weakly_canonical(application_folder(), ec);
    if (ec) return false;
    return below(program, folder);
}

fs::path application_folder() { return zun_common::paths::system_path("/Applications/Kestrova.app"); }

std::expected<fs::path, std::string> install_bundle(const InstallSource& source, const fs::path& target) {
    const auto app = bundleAround(source.executable);
    if (app && (target == *app || below(target, *app) || below(*app, target))) {
        return std::unexpected(failure("the target holds the running application: " + target.string()));
    }
    if (auto placed = place(target, [&](const fs::path& staged) { return copyProgram(source, staged); }); !placed) {
        return std::unexpected(placed.error());
    }
    return target / "Contents" / "MacOS" / source.executable.filename();
}

std::expected<void, std::string> make_release_image(const InstallSource& source, const std::string& version, const fs::path& image) {
    std::error_code ec;
    fs::remove_all(image, ec);
    fs::create_directories(image.parent_path(), ec);
    if (ec) return std::unexpected(failure("cannot make " + image.parent_path().string() + ": " + ec.message()));
    auto made = copyProgram(source, image);
    if (made) made = writePlist(image, version);
    if (!made) fs::remove_all(image, ec);
    return made;
}

std::expected<fs::path, std::string> install_image(const fs::path& image, const std::string& version, const std::string& program,
                                                   const fs::path& target) {
    // The image is checked before anything of the installation is touched.
    const fs::path shell = image / "Contents" / "MacOS" / program;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(image, ec)) || !fs::is_regular_file(fs::symlink_status(shell, ec))) {
        return std::unexpected(failure("the downloaded image holds no " + program + ": " + image.string()));
    }
    if (bundle_version(shell) != version) {
        return std::unexpected(failure("the downloaded image is not version " + version + ": " + image.string()));
    }
    auto placed = place(target, [&](const fs::path& staged) -> std::expected<void, std::string> {
        fs::copy(image, staged, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
        if (ec) return std::unexpected(failure("cannot copy " + image.string() + ": " + ec.message()));
        return {};
    });
    if (!placed) return std::unexpected(placed.error());
    return target / "Contents" / "MacOS" / program;
}

std::optional<std::string> bundle_version(const fs::path& executable) {
    const auto app = bundleAround(executable);
    if (!app) return std::nullopt;
    std::ifstream in(*app / "Contents" / "Info.plist", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr std::string_view kKey = "<key>CFBundleShortVersionString</key>";
    const auto key = text.find(kKey);
    if (key == std::string::npos) return std::nullopt;
    const auto open = text.find_first_not_of(" \t\r\n", key + kKey.size());
    if (open == std::string::npos || text.compare(open, 8, "<string>") != 0) return std::nullopt;
    const auto close = text.find("</string>", open + 8);
    if (close == std::string::npos) return std::nullopt;
    return text.substr(open + 8, close - open - 8);
}

InstallActions system_install_actions() {
    InstallActions actions;
    actions.start = [](const fs::path& program) -> std::expected<pid_t, std::string> {
        std::string path = program.string();
        if (::access(path.c_str(), X_OK) != 0) return std::unexpected(failure("cannot start " + path + ": " + std::strerror(errno)));
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::string_view(*e).starts_with("KESTROVA_APP_LIB=")) continue;
            env.emplace_back(*e);
        }
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {path.data(), nullptr};
        // Everything the child needs is made before the fork: after it, in a
        // process of many threads, only async-signal-safe calls are sound.
        const pid_t parent = ::getpid();
        const timespec tick{0, 20 * 1000 * 1000};
        sigset_t none;
        sigemptyset(&none);
        const pid_t pid = ::fork();
        if (pid < 0) return std::unexpected(failure("cannot start " + path + ": " + std::strerror(errno)));
        if (pid == 0) {
            // Only the standard streams go along; this process's lock and sockets stay its own.
            if (::close_range(STDERR_FILENO + 1, ~0U, 0) != 0) {
                for (int fd = STDERR_FILENO + 1; fd < 65536; ++fd) ::close(fd);
            }
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            // Reparented once this process is gone; at most 30 s, then it starts anyway.
            for (int i = 0; i < 1500 && ::getppid() == parent; ++i) ::nanosleep(&tick, nullptr);
            ::execve(argv[0], argv, envp.data());
            ::_exit(127);
        }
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
    h["install_install_path"] = [](CallContext&) -> Answer { return CoreValue{application_folder().string()}; };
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
        const char* home = std::getenv("HOME");
        auto target = install_target(c.args.str(1), zun_common::paths::root_prefix(), home != nullptr ? home : "");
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
