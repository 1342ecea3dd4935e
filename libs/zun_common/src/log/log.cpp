#include "log/log.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>

#include "config/app_paths.h"
#include "log/log_filter.h"
#include "log/rotating_file.h"
#include "text/utf8.h"

namespace zun_common::log {

struct Capture::State {
    mutable std::mutex mutex;
    std::vector<Record> records;
};

namespace {

spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
        case Level::error: return spdlog::level::err;
        case Level::warn: return spdlog::level::warn;
        case Level::info: return spdlog::level::info;
        case Level::debug: return spdlog::level::debug;
        case Level::trace: return spdlog::level::trace;
        case Level::off: break;
    }
    return spdlog::level::off;
}

Level from_spdlog(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::critical:
        case spdlog::level::err: return Level::error;
        case spdlog::level::warn: return Level::warn;
        case spdlog::level::info: return Level::info;
        case spdlog::level::debug: return Level::debug;
        default: return Level::trace;
    }
}

// The spdlog sink: our line format into our rotating file.
class FileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit FileSink(std::unique_ptr<RotatingFile> file) : file_(std::move(file)) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        std::string_view payload(msg.payload.data(), msg.payload.size());
        file_->write_line(format_line(msg.time, from_spdlog(msg.level), msg.source.filename,
                                      static_cast<std::uint32_t>(msg.source.line), payload));
    }
    void flush_() override { file_->flush(); }

private:
    std::unique_ptr<RotatingFile> file_;
};

struct Installed {
    Filter filter;
    std::shared_ptr<spdlog::logger> logger;
};

struct Facade {
    std::shared_mutex lock;
    std::shared_ptr<Installed> installed;
    std::vector<std::shared_ptr<Capture::State>> captures;
};

Facade& facade() {
    static Facade f;
    return f;
}

// Source paths are shown from the project's top folder on ("libs/...", "service/...").
const char* short_source(const char* file) {
    if (file == nullptr) {
        return nullptr;
    }
    std::string_view path(file);
    std::size_t best = std::string_view::npos;
    for (std::string_view top : {"/libs/", "/service/", "/App/", "/shell/", "/tests/", "/bench/"}) {
        auto at = path.find(top);
        if (at != std::string_view::npos && (best == std::string_view::npos || at < best)) {
            best = at;
        }
    }
    return best == std::string_view::npos ? file : file + best + 1;
}

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::error: return "ERROR";
        case Level::warn: return "WARN";
        case Level::info: return "INFO";
        case Level::debug: return "DEBUG";
        case Level::trace: return "TRACE";
        case Level::off: break;
    }
    return "OFF";
}

bool enabled(Level level, std::string_view target) {
    auto& f = facade();
    std::shared_lock guard(f.lock);
    if (!f.captures.empty()) {
        return true;
    }
    return f.installed && f.installed->filter.allows_level(level, target);
}

void write(Level level, std::string_view target, const char* file, std::uint32_t line,
           std::string_view message) {
    std::shared_ptr<Installed> installed;
    {
        auto& f = facade();
        std::shared_lock guard(f.lock);
        for (const auto& capture : f.captures) {
            std::lock_guard cguard(capture->mutex);
            capture->records.push_back({level, std::string(target), std::string(message)});
        }
        installed = f.installed;
    }
    if (!installed || !installed->filter.allows_level(level, target) ||
        !installed->filter.allows_message(message)) {
        return;
    }
    installed->logger->log(std::chrono::system_clock::now(), spdlog::source_loc{short_source(file), static_cast<int>(line), nullptr},
                           to_spdlog(level), spdlog::string_view_t(message.data(), message.size()));
}

Capture::Capture() : state_(std::make_shared<State>()) {
    auto& f = facade();
    std::unique_lock guard(f.lock);
    f.captures.push_back(state_);
}

Capture::~Capture() {
    auto& f = facade();
    std::unique_lock guard(f.lock);
    std::erase(f.captures, state_);
}

std::vector<Record> Capture::records() const {
    std::lock_guard guard(state_->mutex);
    return state_->records;
}

std::vector<std::string> Capture::messages(Level level, std::string_view target) const {
    std::vector<std::string> out;
    std::lock_guard guard(state_->mutex);
    for (const auto& r : state_->records) {
        if (r.level == level && (target.empty() || r.target == target)) {
            out.push_back(r.message);
        }
    }
    return out;
}

bool Capture::contains(std::string_view message_part) const {
    std::lock_guard guard(state_->mutex);
    return std::any_of(state_->records.begin(), state_->records.end(),
                       [&](const Record& r) { return r.message.find(message_part) != std::string::npos; });
}

void Capture::clear() {
    std::lock_guard guard(state_->mutex);
    state_->records.clear();
}

LogHandle::LogHandle(LogHandle&& other) noexcept : active_(std::exchange(other.active_, false)) {}

LogHandle& LogHandle::operator=(LogHandle&& other) noexcept {
    active_ = std::exchange(other.active_, false);
    return *this;
}

// The logger stays installed for the life of the process; dropping the handle
// only makes sure everything written so far is on disk.
LogHandle::~LogHandle() {
    if (!active_) {
        return;
    }
    std::shared_ptr<Installed> installed;
    {
        auto& f = facade();
        std::shared_lock guard(f.lock);
        installed = f.installed;
    }
    if (installed) {
        installed->logger->flush();
    }
}

std::optional<LogHandle> init_log(std::string_view name, bool /*background*/) {
    static std::mutex once_lock;
    static bool attempted = false;
    std::lock_guard once(once_lock);
    if (attempted) {
        return std::nullopt;
    }
    attempted = true;

    auto folder = config::log_path();
    if (!name.empty()) {
        folder /= std::string(name);
    }

    Filter filter = Filter::default_filter();
    if (const char* value = std::getenv(std::string(kFilterVariable).c_str());
        value != nullptr && text::is_valid_utf8(value)) {
        if (auto parsed = Filter::parse(value)) {
            filter = std::move(*parsed);
        }
    }

    // The base name is the file name, without extension, of the path the
    // process was started by (its first argument).
    std::string base = "service";
    if (std::FILE* cmdline = std::fopen("/proc/self/cmdline", "re")) {
        std::string first;
        for (int c = std::fgetc(cmdline); c != EOF && c != '\0'; c = std::fgetc(cmdline)) {
            first.push_back(static_cast<char>(c));
        }
        std::fclose(cmdline);
        auto stem = std::filesystem::path(first).stem().string();
        if (!stem.empty()) {
            base = stem;
        }
    }

    auto file = RotatingFile::open({.folder = folder, .base_name = base});
    if (!file) {
        return std::nullopt;
    }
    auto sink = std::make_shared<FileSink>(std::move(*file));
    auto logger = std::make_shared<spdlog::logger>("kestrova", sink);
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::trace);

    auto installed = std::make_shared<Installed>(Installed{std::move(filter), std::move(logger)});
    {
        auto& f = facade();
        std::unique_lock guard(f.lock);
        if (f.installed) {
            return std::nullopt;
        }
        f.installed = std::move(installed);
    }
    LogHandle handle;
    handle.active_ = true;
    return handle;
}

}  // namespace zun_common::log
