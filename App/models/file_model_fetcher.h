#pragma once

// Listings as asynchronous reads. This computer answers a read at once; the
// peer answers later with a session event ("file_dir", "empty_dirs") or
// "job_error", so one pending read is kept per remote path (shared by every
// reader asking with the same hidden-file setting), per empty-folder path and
// per removal job. Every wait has a time-out on the scheduler, a new remote
// session voids what was asked under the old one, and the fetcher's end fails
// what still waits.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/file_model_completer.h"
#include "models/file_model_directory.h"
#include "ui_engine/scheduler.h"

namespace app {

class FileCore;

template <typename T>
using FileResult = std::expected<T, std::string>;

class FileFetcher {
public:
    static constexpr std::chrono::milliseconds kReadTimeout{30000};
    // A large tree on a slow peer takes as long as a listing; a shorter wait
    // would fail a removal or drop a download's empty folders for nothing.
    static constexpr std::chrono::milliseconds kTreeReadTimeout{30000};
    static constexpr std::size_t kMaxListingBytes = 256u << 20;
    static inline const std::string kSessionChanged = "Remote directory read cancelled because the session changed";
    static inline const std::string kClosed = "Directory read cancelled because the file transfer closed";

    FileFetcher(ui_engine::Scheduler& scheduler, FileCore& core, std::function<std::string()> getSessionID,
                std::function<void(const std::string&)> log = {});
    ~FileFetcher();
    FileFetcher(const FileFetcher&) = delete;
    FileFetcher& operator=(const FileFetcher&) = delete;

    // Sends the request for a remote listing; by default the bridge call.
    std::function<QCoro::Task<FileResult<bool>>(std::string sessionId, std::string path, bool includeHidden)>
        remoteReadDir;

    QCoro::Task<FileResult<FileDirectory>> fetchDirectory(std::string path, bool isLocal, bool showHidden);
    bool hasPendingRemoteRead(const std::string& path) const { return remoteTasks_.contains(path); }
    bool isLikelyRemoteHomeResponse(const std::string& path) const;
    void tryCompleteTask(const std::optional<std::string>& value, const std::optional<std::string>& isLocal);
    bool tryCompleteRemoteTaskWithError(const std::string& err);
    void tryCompleteRecursiveTaskWithError(std::int64_t jobId, const std::string& err);
    void beginRemoteSession();

    QCoro::Task<FileResult<std::vector<FileDirectory>>> readEmptyDirs(std::string path, bool isLocal, bool showHidden);
    void tryCompleteEmptyDirsTask(const std::optional<std::string>& value, const std::optional<std::string>& isLocal);
    QCoro::Task<FileResult<FileDirectory>> fetchDirectoryRecursiveToRemove(std::int64_t jobId, std::string path,
                                                                           bool isLocal);

    std::string sessionId() const { return getSessionID_ ? getSessionID_() : std::string(); }
    std::uint64_t remoteSessionGeneration() const { return generation_; }

private:
    struct RemoteReadTask {
        bool includeHidden = false;
        Completer<FileDirectory> completer;
        DoneCompleter done;
        ui_engine::TimerId timer = 0;
    };
    using TaskPtr = std::shared_ptr<RemoteReadTask>;
    struct PendingTree {
        Completer<std::vector<FileDirectory>> completer;
        ui_engine::TimerId timer = 0;
    };
    struct PendingRecursive {
        Completer<FileDirectory> completer;
        ui_engine::TimerId timer = 0;
    };

    FileResult<TaskPtr> registerRemoteReadTask(const std::string& path, bool includeHidden);
    bool removeRemoteReadTask(const std::string& path, const TaskPtr& task);
    bool completeRemoteReadTask(const std::string& path, const FileDirectory& directory);
    FileResult<Completer<std::vector<FileDirectory>>> registerReadEmptyDirsTask(const std::string& path);
    FileResult<Completer<FileDirectory>> registerReadRecursiveTask(std::int64_t jobId);
    QCoro::Task<> sendRemoteRead(std::string path, TaskPtr task, bool includeHidden);
    void log(const std::string& line) const;

    ui_engine::Scheduler& scheduler_;
    FileCore& core_;
    std::function<std::string()> getSessionID_;
    std::function<void(const std::string&)> log_;
    std::uint64_t generation_ = 0;
    bool closing_ = false;
    std::map<std::string, TaskPtr> remoteTasks_;
    std::map<std::string, PendingTree> emptyDirsTasks_;
    std::map<std::int64_t, PendingRecursive> recursiveTasks_;
};

// Decoding of the core's listing texts, bounded in size.
FileResult<FileDirectory> decodeListing(const std::string& text);

// Waits for the next result of a job, at most 5 s; one wait at a time.
template <typename T>
class JobResultListener {
public:
    static constexpr std::chrono::milliseconds kTimeout{5000};
    explicit JobResultListener(ui_engine::Scheduler& scheduler) : scheduler_(scheduler) {}
    ~JobResultListener() {
        if (timer_) scheduler_.cancel(*timer_);
    }
    JobResultListener(const JobResultListener&) = delete;
    JobResultListener& operator=(const JobResultListener&) = delete;

    QCoro::Task<FileResult<T>> start() {
        if (completer_) co_return std::unexpected(std::string("Already start listen"));
        Completer<T> waiting;
        completer_ = waiting;
        timer_ = scheduler_.call_after(kTimeout, [this, waiting]() mutable {
            if (!completer_ || !completer_->sameAs(waiting)) return;
            completer_.reset();
            timer_.reset();
            waiting.fail("Time out");
        });
        co_return co_await waiting.future();
    }
    void complete(T value) {
        if (!completer_) return;
        if (timer_) scheduler_.cancel(*timer_);
        timer_.reset();
        auto waiting = *completer_;
        completer_.reset();
        waiting.complete(std::move(value));
    }
    bool isListening() const { return completer_.has_value(); }

private:
    ui_engine::Scheduler& scheduler_;
    std::optional<Completer<T>> completer_;
    std::optional<ui_engine::TimerId> timer_;
};

}  // namespace app
