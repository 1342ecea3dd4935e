#include "testkit/standin_tools.h"

#include <fstream>
#include <stdexcept>

namespace testkit {
namespace {

namespace fs = std::filesystem;

struct Placed {
    const char* name;
    const char* directory;  // under the root
};

// The stand-ins, at the place the real system keeps each tool.
constexpr Placed kStandins[] = {
    {"hdiutil", "usr/bin"},      {"ditto", "usr/bin"},   {"xattr", "usr/bin"}, {"open", "usr/bin"},
    {"PlistBuddy", "usr/libexec"}, {"launchctl", "bin"}, {"sleep", "bin"},     {"chown", "usr/sbin"},
};

// Real tools of this machine that the updater, the script and the stand-ins run.
constexpr Placed kReal[] = {
    {"mktemp", "usr/bin"}, {"seq", "usr/bin"},   {"pgrep", "usr/bin"},    {"ps", "bin"},         {"awk", "usr/bin"},
    {"grep", "usr/bin"},   {"cut", "usr/bin"},   {"tr", "usr/bin"},       {"touch", "usr/bin"},  {"cat", "bin"},
    {"chmod", "bin"},      {"bash", "bin"},      {"sh", "bin"},           {"mv", "bin"},         {"rm", "bin"},
    {"cp", "bin"},         {"mkdir", "bin"},     {"tar", "usr/bin"},      {"find", "usr/bin"},   {"dirname", "usr/bin"},
    {"readlink", "usr/bin"}, {"rmdir", "bin"},   {"kill", "bin"},         {"setpriv", "usr/bin"}, {"env", "usr/bin"},
    {"ln", "bin"},         {"sed", "usr/bin"},   {"stat", "usr/bin"},     {"basename", "usr/bin"}, {"wc", "usr/bin"},
    {"setsid", "usr/bin"}, {"head", "usr/bin"},
};

fs::path real_tool(const char* name) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
        fs::path candidate = fs::path(dir) / name;
        if (fs::exists(candidate)) return candidate;
    }
    throw std::runtime_error(std::string("this machine lacks the tool ") + name);
}

void link(const fs::path& target, const fs::path& at) {
    fs::create_directories(at.parent_path());
    std::error_code ignored;
    fs::remove(at, ignored);
    fs::create_symlink(target, at);
}

}  // namespace

void install_standin_tools(const fs::path& root) {
    const fs::path standins = KESTROVA_STANDIN_TOOLS;
    for (const auto& tool : kStandins) link(standins / tool.name, root / tool.directory / tool.name);
    for (const auto& tool : kReal) link(real_tool(tool.name), root / tool.directory / tool.name);
    for (const char* dir : {"usr/sbin", "sbin", "var/root", "tmp", "Applications", "Library/LaunchDaemons",
                            "Library/LaunchAgents"}) {
        fs::create_directories(root / dir);
    }
}

std::vector<std::string> standin_calls(const fs::path& root) {
    std::ifstream in(root / "standin/calls");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

void inject_standin_fault(const fs::path& root, const std::string& tool, int call, int status,
                          const std::string& standard_error) {
    fs::create_directories(root / "standin");
    std::ofstream(root / "standin/faults", std::ios::app)
        << tool << ' ' << (call == 0 ? std::string("*") : std::to_string(call)) << ' ' << status << ' '
        << standard_error << '\n';
}

}  // namespace testkit
