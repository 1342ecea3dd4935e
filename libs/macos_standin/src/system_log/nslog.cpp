#include "system_log/nslog.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace macos_standin::system_log {

namespace {

struct Capture {
    std::mutex mutex;
    bool on = false;
    std::vector<std::string> lines;
};

Capture& capture() {
    static Capture* c = new Capture;  // lines may be logged while the process ends
    return *c;
}

const char* program_name() {
    static const std::string name = [] {
        char buffer[256] = {};
        FILE* f = std::fopen("/proc/self/comm", "r");
        if (f == nullptr) return std::string("unknown");
        std::string text = std::fgets(buffer, sizeof buffer, f) != nullptr ? buffer : "unknown";
        std::fclose(f);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }();
    return name.c_str();
}

}  // namespace

void NSLog(const char* format, ...) {
    char message[2048];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (length < 0) return;

    auto& c = capture();
    {
        std::lock_guard lock(c.mutex);
        if (c.on) {
            c.lines.emplace_back(message);
            return;
        }
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    char line[2200];
    const int n = std::snprintf(line, sizeof line, "%s.%03ld %s[%d:%ld] %s\n", stamp, now.tv_nsec / 1000000,
                                program_name(), static_cast<int>(::getpid()), static_cast<long>(::syscall(SYS_gettid)),
                                message);
    if (n > 0) {
        // One write per line, so lines of several threads never interleave.
        const std::size_t size = static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n) : sizeof line - 1;
        (void)!::write(STDERR_FILENO, line, size);
    }
}

namespace testing {

void start_capture() {
    auto& c = capture();
    std::lock_guard lock(c.mutex);
    c.on = true;
    c.lines.clear();
}

std::vector<std::string> captured() {
    auto& c = capture();
    std::lock_guard lock(c.mutex);
    return c.lines;
}

void stop_capture() {
    auto& c = capture();
    std::lock_guard lock(c.mutex);
    c.on = false;
    c.lines.clear();
}

}  // namespace testing

}  // namespace macos_standin::system_log
