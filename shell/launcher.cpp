#include "launcher.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>

#include "common/log_redaction.h"

namespace shell {

namespace {

// Writes `shown` over the argument in place, NUL-padded to its length; an
// argument can never grow, so a masked form longer than it wipes it whole.
void overwrite(char* arg, const std::string& shown) {
    const std::size_t length = std::strlen(arg);
    const std::size_t kept = shown.size() <= length ? shown.size() : 0;
    std::memcpy(arg, shown.data(), kept);
    std::memset(arg + kept, 0, length - kept);
}

std::size_t masks(std::string_view text) {
    std::size_t count = 0;
    for (auto at = text.find(app::common::kRedactedValue); at != std::string_view::npos;
         at = text.find(app::common::kRedactedValue, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace

int hide_secrets_in_command_line(int argc, char** argv) {
    int changed = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string shown;
        if (arg == "--password" && i + 1 < argc) {
            if (*argv[i + 1] != '\0') {
                overwrite(argv[i + 1], std::string(app::common::kRedactedValue));
                ++changed;
            }
            ++i;
            continue;
        }
        if (arg.starts_with("--password=")) {
            shown = arg.size() > 11 ? "--password=" + std::string(app::common::kRedactedValue) : arg;
        } else {
            shown = app::common::redactForLog(arg);
        }
        // Only a form that masked something: a JSON text also comes back
        // re-written (compact), which hides nothing.
        if (masks(shown) > masks(arg)) {
            overwrite(argv[i], shown);
            ++changed;
        }
    }
    return changed;
}

LaunchPlan plan_launch(const std::vector<std::string>& args_without_program,
                       const std::optional<std::string>& env_app_lib,
                       const std::filesystem::path& executable_dir) {
    LaunchPlan plan;
    std::optional<std::string> option_lib;
    for (size_t i = 0; i < args_without_program.size(); ++i) {
        if (args_without_program[i] == "--app-lib" && i + 1 < args_without_program.size()) {
            option_lib = args_without_program[++i];
            continue;
        }
        plan.app_args.push_back(args_without_program[i]);
    }
    if (option_lib) {
        plan.app_library = *option_lib;
    } else if (env_app_lib && !env_app_lib->empty()) {
        plan.app_library = *env_app_lib;
    } else {
        plan.app_library = executable_dir / "libApp.so";
    }
    return plan;
}

int run_app(const LaunchPlan& plan, const AppHooks& hooks) {
    // RTLD_GLOBAL is not needed: App looks the core up in the executable, not the other way round.
    void* handle = ::dlopen(plan.app_library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "Kestrova: cannot load %s: %s\n", plan.app_library.c_str(), ::dlerror());
        return 127;
    }
    using Entry = int (*)(int, char**);
    auto entry = reinterpret_cast<Entry>(::dlsym(handle, "kestrova_app_run"));
    if (entry == nullptr) {
        std::fprintf(stderr, "Kestrova: %s has no entry point kestrova_app_run\n", plan.app_library.c_str());
        ::dlclose(handle);
        return 127;
    }
    if (hooks.loaded) {
        AppLinks links;
        links.open = reinterpret_cast<int (*)(const char*)>(::dlsym(handle, "kestrova_app_open_link"));
        hooks.loaded(links);
    }
    std::vector<char*> argv;
    argv.reserve(plan.app_args.size() + 1);
    for (const auto& a : plan.app_args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    int status = entry(static_cast<int>(plan.app_args.size()), argv.data());
    // The library stays loaded: Qt may still run exit handlers that live in it.
    return status;
}

}  // namespace shell
