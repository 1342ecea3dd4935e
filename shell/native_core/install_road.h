#pragma once

// What the install page's "Accept and Install" sets going, carried out as the
// real core does, inside the sandbox: the application bundle is copied into
// the chosen folder, the installed copy is started, and this process ends.
//
// The bundle is the <name>.app around the running executable, or, for a
// program run from its build folder, one made of its programs (the shell, the
// App library it loaded and the daemon beside it) with a property list. The
// copy is staged beside the target and takes its place by a rename, so a
// failed copy leaves an earlier installation as it was. Outside a sandbox
// (KESTROVA_ROOT unset) nothing is installed: the real system's folders are
// never written; inside one the install writes the folder the user chose,
// below the sandbox root or the user's home.
//
// The update road uses the same pieces: its download is a release image (the
// running program's bundle whose property list names the release's version),
// and "update-me" installs that image where the application lives.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <sys/types.h>

#include "native_core/native_core.h"

namespace native_core {

// The running program, as the shell knows it.
struct InstallSource {
    std::filesystem::path executable;   // the shell
    std::filesystem::path app_library;  // the App library it loaded
};

// How the installed copy starts and how this process ends; the shell's are
// the real ones, tests put their own.
struct InstallActions {
    std::function<std::expected<pid_t, std::string>(const std::filesystem::path& program)> start;
    std::function<void()> end;
};

// What the core holds for the road (in its store, guarded by its mutex).
// Without a source (a core that runs in no shell) an install is refused.
struct InstallSetup {
    std::optional<InstallSource> source;
    InstallActions actions;
};

// Where the application lives: "/Applications/Kestrova.app", below the
// sandbox root inside one, so the install page checks the folder that an
// install writes.
std::filesystem::path application_folder();

// Whether the program at `executable` is the installed one: it runs from the
// bundle in the application's folder (a program run from its build folder
// is not installed, nor is a copy elsewhere).
bool runs_installed(const std::filesystem::path& executable);

// The folder an install into `chosen` writes: the chosen path itself, the
// folder the install page checked, when it lies below the sandbox root or
// below `home` (the user's home, where a picked folder usually is). Refused,
// never written elsewhere: no sandbox, a relative path, a path with "." or
// "..", a path outside both, and the sandbox root, `home` or a folder
// holding either (the install replaces its target whole).
std::expected<std::filesystem::path, std::string> install_target(const std::string& chosen,
                                                                  const std::filesystem::path& sandboxRoot,
                                                                  const std::filesystem::path& home);

// Copies the bundle of `source` to `target` (staged, then renamed into place;
// an installation there is replaced whole). Answers the installed shell.
std::expected<std::filesystem::path, std::string> install_bundle(const InstallSource& source,
                                                                 const std::filesystem::path& target);

// Writes the release image of `version` to `image` (an earlier one there is
// replaced): the bundle install_bundle would install, its property list
// naming that version.
std::expected<void, std::string> make_release_image(const InstallSource& source, const std::string& version,
                                                    const std::filesystem::path& image);

// Installs a release image at `target` as install_bundle installs a bundle,
// once the image holds `program` and its property list names `version`.
// Answers the installed program.
std::expected<std::filesystem::path, std::string> install_image(const std::filesystem::path& image, const std::string& version,
                                                                const std::string& program, const std::filesystem::path& target);

// The version that the property list of the bundle around `executable`
// names; none when it runs from no bundle, or the list names none.
std::optional<std::string> bundle_version(const std::filesystem::path& executable);

// The shell's own: starts a program of the installed copy with this
// process's environment (less the App library override, so the copy runs
// its own) once this process has ended (so the copy, not this one, holds
// the user's instance), and ends this process the ordinary way (SIGTERM).
InstallActions system_install_actions();

// The shell tells the core what it runs, with the actions to use.
void set_install_setup(NativeCore& core, InstallSetup setup);

void register_install_handlers(NativeCore& core, std::unordered_map<std::string, Handler>& handlers);

}  // namespace native_core
