#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace shell {

struct LaunchPlan {
    std::filesystem::path app_library;
    std::vector<std::string> app_args;  // what App receives, shell options removed
};

// Where libApp.so is taken from: "--app-lib <path>" (a shell option, removed
// from what App sees), else $KESTROVA_APP_LIB, else beside the executable.
LaunchPlan plan_launch(const std::vector<std::string>& args_without_program,
                       const std::optional<std::string>& env_app_lib,
                       const std::filesystem::path& executable_dir);

// What the loaded library offers beside its entry point: the way in for a
// link the system hands to the running application (null when it has none).
struct AppLinks {
    int (*open)(const char* link) = nullptr;
};

struct AppHooks {
    // Called once the library is loaded, before its entry point runs.
    std::function<void(const AppLinks&)> loaded;
};

// Takes the secrets of the launch arguments out of the process's visible
// command line (/proc/PID/cmdline, what every local user reads), once the
// arguments are copied: the value after "--password" and of "--password=...",
// and the secret parameters of links and JSON texts (the log's rules). Each
// such argument is overwritten in place, with its masked form where that
// fits, else with nothing. Returns how many arguments were changed.
int hide_secrets_in_command_line(int argc, char** argv);

// Loads the library and runs its entry point; returns the exit status, or
// prints why it could not and returns 127.
int run_app(const LaunchPlan& plan, const AppHooks& hooks = {});

}  // namespace shell
