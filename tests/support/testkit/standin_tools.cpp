#include "testkit/standin_tools.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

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

// What a file holds, or what could be read of it: a /proc file of a process
// that ends meanwhile fails to read (ESRCH), where a stream would throw.
std::string read_all(const fs::path& path) {
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return out;
}

std::optional<long> number(std::string_view text) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The start time of a running process (field 22 of /proc/<pid>/stat, after
// the parenthesised name); nothing for a process that has ended.
std::optional<std::string> start_time(pid_t pid) {
    const std::string stat = read_all("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(") ");
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    std::vector<std::string> after;
    while (fields >> field) after.push_back(field);
    if (after.size() < 20 || after[0] == "Z" || after[0] == "X") return std::nullopt;
    return after[19];
}

// A folder that a test made below the temporary directory, two levels down at
// least ("/tmp/kestrova-sandbox-x/root"), never the directory itself.
bool is_sandbox_root(const fs::path& root) {
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(fs::temp_directory_path(ec), ec);
    const fs::path path = fs::weakly_canonical(root, ec);
    if (ec || !root.is_absolute()) return false;
    const auto relative = path.lexically_relative(base);
    if (relative.empty() || *relative.begin() == "..") return false;
    return std::distance(relative.begin(), relative.end()) >= 2;
}

// Sends SIGKILL to `pid` if, once a process descriptor holds it, `still_it`
// says it is the process meant: the check and the signal then reach the same
// process even if it ends in between and its pid is handed out again.
void kill_if(pid_t pid, const std::function<bool()>& still_it) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return;
    if (still_it()) ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
    ::close(fd);
}

// The pid of a record "<pid> <start time> ..." while that very process runs.
std::optional<pid_t> recorded_process(std::istream& record, std::string& start) {
    std::string pid_text;
    record >> pid_text >> start;
    const auto pid = number(pid_text);
    if (!pid || *pid <= 1 || start.empty() || start_time(static_cast<pid_t>(*pid)) != start) return std::nullopt;
    return static_cast<pid_t>(*pid);
}

// Kills the recorded processes (the jobs, one record each, and the opened
// applications, a line each) that are still the ones recorded; gives how many
// it found.
int kill_recorded(const fs::path& root) {
    std::vector<std::string> records;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root / "standin/launchd", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().filename() == "pid") records.push_back(read_all(it->path()));
    }
    std::istringstream opened(read_all(root / "standin/opened"));
    for (std::string line; std::getline(opened, line);) records.push_back(line);
    int found = 0;
    for (const auto& text : records) {
        std::istringstream record(text);
        std::string start;
        const auto pid = recorded_process(record, start);
        if (!pid) continue;
        ++found;
        kill_if(*pid, [&] { return start_time(*pid) == start; });
    }
    return found;
}

// Whether a word of the process's command line names a path below `prefix`:
// a program of the sandbox, or a script of it that a shell runs.
bool runs_below(const fs::path& proc, const std::string& prefix) {
    const std::string command = read_all(proc / "cmdline");
    for (std::size_t at = 0; at < command.size();) {
        const auto end = std::min(command.find('\0', at), command.size());
        if (std::string_view(command).substr(at, end - at).starts_with(prefix)) return true;
        at = end + 1;
    }
    return false;
}

// Kills the processes that run from below `root`; gives how many it found.
int kill_programs_below(const fs::path& root) {
    int found = 0;
    const std::string prefix = root.string() + "/";
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const auto pid = number(it->path().filename().string());
        if (!pid || *pid <= 1 || *pid == ::getpid() || !runs_below(it->path(), prefix)) continue;
        ++found;
        kill_if(static_cast<pid_t>(*pid), [&] { return runs_below(it->path(), prefix); });
    }
    return found;
}

}  // namespace

void stop_sandbox_processes(const fs::path& root) {
    if (!is_sandbox_root(root)) throw std::invalid_argument("not a sandbox root: " + root.string());
    for (int round = 0; round < 20; ++round) {
        if (kill_recorded(root) + kill_programs_below(root) == 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void install_standin_tools(const fs::path& root) {
    const fs::path standins = KESTROVA_STANDIN_TOOLS;
    for (const auto& tool : kStandins) link(standins / tool.name, root / tool.directory / tool.name);
    for (const auto& tool : kReal) link(real_tool(tool.name), root / tool.directory / tool.name);
    for (const char* dir : {"usr/sbin", "sbin", "var/root", "tmp", "Applications", "Library/LaunchDaemons",
                            "Library/LaunchAgents"}) {
        fs::create_directories(root / dir);
    }
}

std::vector<OpenedApplication> running_opened_applications(const fs::path& root) {
    std::vector<OpenedApplication> out;
    std::istringstream opened(read_all(root / "standin/opened"));
    for (std::string line; std::getline(opened, line);) {
        std::istringstream record(line);
        std::string start, uid;
        const auto pid = recorded_process(record, start);
        record >> uid >> std::ws;
        std::string program;
        std::getline(record, program);
        const auto uid_number = number(uid);
        if (pid && uid_number) out.push_back({*pid, static_cast<uid_t>(*uid_number), program});
    }
    return out;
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
