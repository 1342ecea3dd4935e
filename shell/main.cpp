#include <cstdlib>
#include <filesystem>

#include "launcher.h"
#include "server_role.h"
#include "native_core/native_core.h"
#include "native_core/scenario.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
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
    return shell::run_app(shell::plan_launch(args, env_lib, exe_dir));
}
