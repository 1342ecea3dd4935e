#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <unistd.h>

#include "app_instance.h"
#include "config/app_paths.h"
#include "launcher.h"
#include "server_role.h"
#include "native_core/install_road.h"
#include "native_core/native_core.h"
#include "native_core/scenario.h"

namespace {

// The links of the program's scheme, as the core names its prefix.
constexpr const char* kScheme = "kestrova://";

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Every local user reads a process's command line: a password given there
    // stays only in the copy above.
    shell::hide_secrets_in_command_line(argc, argv);
    auto& core = native_core::NativeCore::instance();
    // Nothing in this process reads the core's call log back; it would only grow.
    core.set_call_log(false);
    native_core::use_environment_seams(core);
    // The per-user server process never loads App.
    if (!args.empty() && args[0] == "--server") return shell::run_server(core);
    std::optional<std::string> env_lib;
    if (const char* v = std::getenv("KESTROVA_APP_LIB")) {
        env_lib = v;
    }
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    auto exe_dir = ec ? std::filesystem::current_path() : exe.parent_path();
    const shell::LaunchPlan plan = shell::plan_launch(args, env_lib, exe_dir);
    native_core::set_install_setup(core, {native_core::InstallSource{exe, plan.app_library}, native_core::system_install_actions()});

    // One application per user: a start with a link, or a plain one, while it
    // runs hands the link over (a plain start's brings its main window up).
    std::unique_ptr<shell::AppInstance> instance;
    if (shell::is_application_start(plan.app_args)) {
        const std::filesystem::path dir = zun_common::config::ipc_dir(::geteuid(), "");
        auto claimed = shell::AppInstance::claim(dir);
        if (!claimed) {
            std::fprintf(stderr, "[shell] no instance lock (%s); running on its own\n", claimed.error().c_str());
        } else if (*claimed) {
            instance = std::move(*claimed);
        } else if (auto link = shell::start_link(plan.app_args, kScheme)) {
            const bool plain = plan.app_args.empty();
            if (auto handed = shell::hand_over_link(dir, *link); handed) {
                std::fprintf(stderr, plain ? "[shell] the running Kestrova was brought up\n"
                                           : "[shell] the link went to the running Kestrova\n");
                return 0;
            } else {
                std::fprintf(stderr, "[shell] the %s could not go to the running Kestrova (%s); running on its own\n",
                             plain ? "start" : "link", handed.error().c_str());
            }
        }
    }
    shell::AppHooks hooks;
    if (instance) {
        hooks.loaded = [&instance](const shell::AppLinks& links) {
            if (!links.open) return;
            auto served = instance->serve([open = links.open](const std::string& link) { return open(link.c_str()) == 1; });
            if (!served) std::fprintf(stderr, "[shell] links of later starts are not taken: %s\n", served.error().c_str());
        };
    }
    return shell::run_app(plan, hooks);
}
