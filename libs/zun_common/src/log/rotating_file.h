#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "clock/clock.h"
#include "log/log.h"

namespace zun_common::log {

// One log line: "[<local time with microseconds> <offset>] LEVEL [file:line] message".
std::string format_line(std::chrono::system_clock::time_point when, Level level,
                        const char* file, std::uint32_t line, std::string_view message);

// Writes lines into <folder>/<base>_rCURRENT.log. Before each line it starts
// a new file when the local date changed or the current file grew beyond the
// size limit; the old one is renamed <base>_r<start time>.log and only the
// newest `keep` rotated files are kept.
class RotatingFile {
public:
    struct Options {
        std::filesystem::path folder;
        std::string base_name;
        std::uintmax_t max_size = 16u * 1024u * 1024u;
        std::size_t keep = 90;
        clock::Clock* clock = nullptr;  // the system clock when null
    };

    static std::expected<std::unique_ptr<RotatingFile>, std::string> open(Options options);
    ~RotatingFile();
    RotatingFile(const RotatingFile&) = delete;
    RotatingFile& operator=(const RotatingFile&) = delete;

    // Writes the line and a line feed.
    void write_line(std::string_view line);
    void flush();

    std::filesystem::path current_path() const;

private:
    explicit RotatingFile(Options options);
    std::expected<void, std::string> open_current();
    void rotate();
    void remove_old();

    Options options_;
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
    std::uintmax_t size_ = 0;
    std::chrono::system_clock::time_point started_;
};

}  // namespace zun_common::log
