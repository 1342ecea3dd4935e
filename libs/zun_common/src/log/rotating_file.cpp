#include "log/rotating_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "config/app_paths.h"

namespace zun_common::log {
namespace {

std::tm local_tm(std::chrono::system_clock::time_point when) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    ::localtime_r(&seconds, &tm);
    return tm;
}

// Only called with the literal formats of this file.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::string strftime_text(const std::tm& tm, const char* format) {
    char buffer[128];
    auto n = std::strftime(buffer, sizeof buffer, format, &tm);
    return std::string(buffer, n);
}
#pragma GCC diagnostic pop

bool same_local_date(std::chrono::system_clock::time_point a, std::chrono::system_clock::time_point b) {
    auto ta = local_tm(a);
    auto tb = local_tm(b);
    return ta.tm_year == tb.tm_year && ta.tm_mon == tb.tm_mon && ta.tm_mday == tb.tm_mday;
}

}  // namespace

std::string format_line(std::chrono::system_clock::time_point when, Level level, const char* file,
                        std::uint32_t line, std::string_view message) {
    auto tm = local_tm(when);
    auto since_epoch = when.time_since_epoch();
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count() % 1000000;
    if (micros < 0) {
        micros += 1000000;
    }
    long offset = tm.tm_gmtoff;
    char sign = offset < 0 ? '-' : '+';
    if (offset < 0) {
        offset = -offset;
    }
    return fmt::format("[{}.{:06} {}{:02}:{:02}] {} [{}:{}] {}", strftime_text(tm, "%Y-%m-%d %H:%M:%S"),
                       micros, sign, offset / 3600, (offset % 3600) / 60, level_name(level),
                       file != nullptr ? file : "<unnamed>", line, message);
}

RotatingFile::RotatingFile(Options options) : options_(std::move(options)) {
    if (options_.clock == nullptr) {
        options_.clock = &clock::system_clock();
    }
}

RotatingFile::~RotatingFile() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

std::expected<std::unique_ptr<RotatingFile>, std::string> RotatingFile::open(Options options) {
    std::unique_ptr<RotatingFile> writer(new RotatingFile(std::move(options)));
    const auto& folder = writer->options_.folder;
    if (auto ec = config::make_private_folders(folder)) {
        return std::unexpected("Failed to create log folder " + folder.string() + ": " + ec.message());
    }
    // The process's own folder, also when an earlier run made it open to
    // others: it keeps that run's files too.
    if (::chmod(folder.c_str(), 0700) != 0) {
        return std::unexpected("Failed to make log folder " + folder.string() + " private: " +
                               std::error_code(errno, std::generic_category()).message());
    }
    if (auto opened = writer->open_current(); !opened) {
        return std::unexpected(opened.error());
    }
    return writer;
}

std::filesystem::path RotatingFile::current_path() const {
    return options_.folder / (options_.base_name + "_rCURRENT.log");
}

std::expected<void, std::string> RotatingFile::open_current() {
    auto path = current_path();
    // Private whatever the umask, also a file an earlier run left open to
    // others; never through a link, so the mode of no other file is changed.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return std::unexpected("Failed to open log file " + path.string());
    }
    if (::fchmod(fd, 0600) != 0) {
        ::close(fd);
        return std::unexpected("Failed to make log file " + path.string() + " private");
    }
    file_ = ::fdopen(fd, "a");
    if (file_ == nullptr) {
        ::close(fd);
        return std::unexpected("Failed to open log file " + path.string());
    }
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    size_ = ec ? 0 : size;
    started_ = options_.clock->system_now();
    return {};
}

void RotatingFile::rotate() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    auto stamp = strftime_text(local_tm(started_), "_r%Y-%m-%d_%H-%M-%S");
    auto target = options_.folder / (options_.base_name + stamp + ".log");
    std::error_code ec;
    for (int n = 1; std::filesystem::exists(target, ec) && n < 1000; ++n) {
        target = options_.folder / (options_.base_name + stamp + "." + std::to_string(n) + ".log");
    }
    std::filesystem::rename(current_path(), target, ec);
    remove_old();
    (void)open_current();
}

void RotatingFile::remove_old() {
    std::vector<std::filesystem::path> rotated;
    std::error_code ec;
    auto prefix = options_.base_name + "_r";
    auto current = current_path().filename().string();
    for (const auto& entry : std::filesystem::directory_iterator(options_.folder, ec)) {
        auto name = entry.path().filename().string();
        if (name != current && name.starts_with(prefix) && name.ends_with(".log") &&
            entry.is_regular_file(ec)) {
            rotated.push_back(entry.path());
        }
    }
    if (rotated.size() <= options_.keep) {
        return;
    }
    // Time stamps in the names sort in time order.
    std::sort(rotated.begin(), rotated.end());
    auto extra = rotated.size() - options_.keep;
    for (std::size_t i = 0; i < extra; ++i) {
        std::filesystem::remove(rotated[i], ec);
    }
}

void RotatingFile::write_line(std::string_view line) {
    std::lock_guard guard(mutex_);
    auto now = options_.clock->system_now();
    if (file_ == nullptr || !same_local_date(now, started_) || size_ > options_.max_size) {
        rotate();
    }
    if (file_ == nullptr) {
        return;
    }
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fputc('\n', file_);
    size_ += line.size() + 1;
    std::fflush(file_);
}

void RotatingFile::flush() {
    std::lock_guard guard(mutex_);
    if (file_ != nullptr) {
        std::fflush(file_);
    }
}

}  // namespace zun_common::log
