#pragma once

// The one logging facade of the service: levels, a target per module, and
// macros that format only when a record would be kept.

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zun_common::log {

// Ordered from most to least severe; a filter level lets through everything
// at least as severe as itself.
enum class Level : std::uint8_t { off = 0, error = 1, warn = 2, info = 3, debug = 4, trace = 5 };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

// True when a record of this level and target would be written anywhere
// (the installed log file or a test capture).
bool enabled(Level level, std::string_view target);

// Writes one record; `file` may be null ("<unnamed>") and `line` 0.
void write(Level level, std::string_view target, const char* file, std::uint32_t line,
           std::string_view message);

// One record as a capture sees it.
struct Record {
    Level level;
    std::string target;
    std::string message;
};

// Collects every record written while it lives, whatever the filter, so tests
// can check log lines without a log file.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<Record> records() const;
    // Messages of records at `level` (any target when `target` is empty).
    std::vector<std::string> messages(Level level, std::string_view target = {}) const;
    bool contains(std::string_view message_part) const;
    void clear();

    struct State;

private:
    std::shared_ptr<State> state_;
};

// Owning handle of the installed logger; dropping it flushes and shuts the
// writers down.
class LogHandle {
public:
    LogHandle(LogHandle&&) noexcept;
    LogHandle& operator=(LogHandle&&) noexcept;
    LogHandle(const LogHandle&) = delete;
    LogHandle& operator=(const LogHandle&) = delete;
    ~LogHandle();

private:
    friend std::optional<LogHandle> init_log(std::string_view, bool);
    LogHandle() = default;
    bool active_ = false;
};

// The environment variable whose value replaces the default filter.
inline constexpr std::string_view kFilterVariable = "KESTROVA_LOG";

// Installs the file logger once per process, in log_path()/<name>. Later
// calls, and a set-up that fails, return nothing and change nothing.
std::optional<LogHandle> init_log(std::string_view name, bool background);

}  // namespace zun_common::log

namespace zun_common {
// The name some callers know the log set-up by.
inline std::optional<log::LogHandle> setup_logging(std::string_view name) {
    return log::init_log(name, false);
}
}  // namespace zun_common

#define ZLOG_AT(level_, target_, ...)                                                     \
    do {                                                                                  \
        if (::zun_common::log::enabled((level_), (target_))) {                            \
            ::zun_common::log::write((level_), (target_), __FILE__,                       \
                                     static_cast<std::uint32_t>(__LINE__),                \
                                     ::fmt::format(__VA_ARGS__));                         \
        }                                                                                 \
    } while (false)

#define ZLOG_ERROR(target_, ...) ZLOG_AT(::zun_common::log::Level::error, target_, __VA_ARGS__)
#define ZLOG_WARN(target_, ...) ZLOG_AT(::zun_common::log::Level::warn, target_, __VA_ARGS__)
#define ZLOG_INFO(target_, ...) ZLOG_AT(::zun_common::log::Level::info, target_, __VA_ARGS__)
#define ZLOG_DEBUG(target_, ...) ZLOG_AT(::zun_common::log::Level::debug, target_, __VA_ARGS__)
#define ZLOG_TRACE(target_, ...) ZLOG_AT(::zun_common::log::Level::trace, target_, __VA_ARGS__)
