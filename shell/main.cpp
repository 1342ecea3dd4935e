#include <cstdlib>
#include <filesystem>

#include "launcher.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::optional<std::string> env_lib;
    if (const char* v = std::getenv("KESTROVA_APP_LIB")) {
        env_lib = v;
    }
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    auto exe_dir = ec ? std::filesystem::current_path() : exe.parent_path();
    return shell::run_app(shell::plan_launch(args, env_lib, exe_dir));
}
