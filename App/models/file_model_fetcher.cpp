#include "models/file_model_fetcher.h"

#include <nlohmann/json.hpp>

#include "models/file_model_core.h"
#include "utils/android_documents.h"

namespace app {
namespace {

using nlohmann::json;

FileResult<json> parseBounded(const std::string& text) {
    if (text.size() > FileFetcher::kMaxListingBytes)
        return std::unexpected("listing of " + std::to_string(text.size()) + " bytes is above the limit of " +
                               std::to_string(FileFetcher::kMaxListingBytes));
    auto parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded()) return std::unexpected(std::string("listing is not JSON"));
    return parsed;
}

FileResult<std::vector<FileDirectory>> decodeListings(const json& array) {
    if (!array.is_array()) return std::unexpected(std::string("the listings are not an array"));
    std::vector<FileDirectory> out;
    out.reserve(array.size());
    for (const auto& item : array) {
        auto dir = FileDirectory::fromJson(item);
        if (!dir) return std::unexpected(dir.error());
        out.push_back(std::move(*dir));
    }
    return out;
}

}  // namespace

FileResult<FileDirectory> decodeListing(const std::string& text) {
    auto parsed = parseBounded(text);
    if (!parsed) return std::unexpected(parsed.error());
    return FileDirectory::fromJson(*parsed);
}

FileFetcher::FileFetcher(ui_engine::Scheduler& scheduler, FileCore& core, std::function<std::string()> getSessionID,
                         std::function<void(const std::string&)> log)
    : scheduler_(scheduler), core_(core), getSessionID_(std::move(getSessionID)), log_(std::move(log)) {
    remoteReadDir = [this](std::string sid, std::string path, bool includeHidden) {
        return core_.sessionReadRemoteDir(std::move(sid), std::move(path), includeHidden);
    };
}

FileFetcher::~FileFetcher() {
    // A read still waiting ends here, failed, rather than never: its reader
    // resumes now and must not use the fetcher afterwards.
    closing_ = true;
    auto remote = std::exchange(remoteTasks_, {});
    for (auto& [path, task] : remote) {
        scheduler_.cancel(task->timer);
        task->done.complete(Done{});
        task->completer.fail(kClosed);
    }
    auto trees = std::exchange(emptyDirsTasks_, {});
    for (auto& [path, pending] : trees) {
        scheduler_.cancel(pending.timer);
        pending.completer.fail(kClosed);
    }
    auto recursive = std::exchange(recursiveTasks_, {});
    for (auto& [id, pending] : recursive) {
        scheduler_.cancel(pending.timer);
        pending.completer.fail(kClosed);
    }
}

void FileFetcher::log(const std::string& line) const {
    if (log_) log_(line);
}

QCoro::Task<FileResult<FileDirectory>> FileFetcher::fetchDirectory(std::string path, bool isLocal, bool showHidden) {
    if (isLocal) {
        auto text = co_await core_.sessionReadLocalDirSync(sessionId(), path, showHidden);
        if (!text) co_return std::unexpected(text.error());
        co_return decodeListing(*text);
    }
    for (;;) {
        const auto generation = generation_;
        auto found = remoteTasks_.find(path);
        if (found == remoteTasks_.end()) {
            auto task = registerRemoteReadTask(path, showHidden);
            if (!task) co_return std::unexpected(task.error());
            auto future = (*task)->completer.future();
            // Not awaited: the answer comes as an event, the send only fails.
            (void)sendRemoteRead(path, *task, showHidden);
            co_return co_await future;
        }
        TaskPtr task = found->second;
        if (task->includeHidden == showHidden) co_return co_await task->completer.future();
        // One request per path: wait for the read with the other setting.
        co_await task->done.future();
        if (closing_) co_return std::unexpected(kClosed);
        if (generation_ != generation) co_return std::unexpected(kSessionChanged);
    }
}

QCoro::Task<> FileFetcher::sendRemoteRead(std::string path, TaskPtr task, bool includeHidden) {
    auto sent = co_await remoteReadDir(sessionId(), path, includeHidden);
    if (sent) co_return;
    if (removeRemoteReadTask(path, task)) task->completer.fail(sent.error());
}

FileResult<FileFetcher::TaskPtr> FileFetcher::registerRemoteReadTask(const std::string& path, bool includeHidden) {
    if (remoteTasks_.contains(path))
        return std::unexpected(std::string("Failed to registerReadTask, already have same read job"));
    auto task = std::make_shared<RemoteReadTask>();
    task->includeHidden = includeHidden;
    remoteTasks_.emplace(path, task);
    std::weak_ptr<RemoteReadTask> weak = task;
    task->timer = scheduler_.call_after(kReadTimeout, [this, path, weak] {
        auto still = weak.lock();
        if (still && removeRemoteReadTask(path, still)) still->completer.fail("Failed to read dir, timeout");
    });
    return task;
}

bool FileFetcher::removeRemoteReadTask(const std::string& path, const TaskPtr& task) {
    auto it = remoteTasks_.find(path);
    if (it == remoteTasks_.end() || it->second != task) return false;
    remoteTasks_.erase(it);
    scheduler_.cancel(task->timer);
    task->done.complete(Done{});
    return true;
}

bool FileFetcher::completeRemoteReadTask(const std::string& path, const FileDirectory& directory) {
    auto it = remoteTasks_.find(path);
    if (it == remoteTasks_.end()) return false;
    TaskPtr task = it->second;
    if (!removeRemoteReadTask(path, task)) return false;
    task->completer.complete(directory);
    return true;
}

bool FileFetcher::isLikelyRemoteHomeResponse(const std::string& path) const {
    if (remoteTasks_.empty()) return true;
    return remoteTasks_.size() == 1 && remoteTasks_.contains("") && !remoteTasks_.contains(path);
}

void FileFetcher::tryCompleteTask(const std::optional<std::string>& value, const std::optional<std::string>& isLocal) {
    if (!value || !isLocal) return;
    auto dir = decodeListing(*value);
    if (!dir) {
        log("tryCompleteJob err: " + dir.error());
        return;
    }
    if (dir->id == 0) {
        if (*isLocal != "false" || dir->path.empty()) return;
        if (!completeRemoteReadTask(dir->path, *dir) && isLikelyRemoteHomeResponse(dir->path))
            completeRemoteReadTask("", *dir);
        return;
    }
    auto it = recursiveTasks_.find(dir->id);
    if (it == recursiveTasks_.end()) return;
    auto pending = std::move(it->second);
    recursiveTasks_.erase(it);
    scheduler_.cancel(pending.timer);
    pending.completer.complete(std::move(*dir));
}

bool FileFetcher::tryCompleteRemoteTaskWithError(const std::string& err) {
    // A listing's "job_error" names no path: only a lone read can be meant.
    if (remoteTasks_.size() != 1) return false;
    auto [path, task] = *remoteTasks_.begin();
    if (!removeRemoteReadTask(path, task)) return false;
    task->completer.fail(err);
    return true;
}

void FileFetcher::tryCompleteRecursiveTaskWithError(std::int64_t jobId, const std::string& err) {
    auto it = recursiveTasks_.find(jobId);
    if (it == recursiveTasks_.end()) return;
    auto pending = std::move(it->second);
    recursiveTasks_.erase(it);
    scheduler_.cancel(pending.timer);
    pending.completer.fail(err);
}

void FileFetcher::beginRemoteSession() {
    ++generation_;
    auto tasks = remoteTasks_;
    for (auto& [path, task] : tasks)
        if (removeRemoteReadTask(path, task)) task->completer.fail(kSessionChanged);
    for (auto it = emptyDirsTasks_.begin(); it != emptyDirsTasks_.end();) {
        if (!AndroidDocuments::isPath(it->first)) {
            ++it;
            continue;
        }
        auto pending = std::move(it->second);
        it = emptyDirsTasks_.erase(it);
        scheduler_.cancel(pending.timer);
        pending.completer.fail(kSessionChanged);
    }
}

QCoro::Task<FileResult<std::vector<FileDirectory>>> FileFetcher::readEmptyDirs(std::string path, bool isLocal,
                                                                               bool showHidden) {
    if (isLocal) {
        auto text = co_await core_.sessionReadLocalEmptyDirsRecursiveSync(sessionId(), path, showHidden);
        if (!text) co_return std::unexpected(text.error());
        auto parsed = parseBounded(*text);
        if (!parsed) co_return std::unexpected(parsed.error());
        co_return decodeListings(*parsed);
    }
    const auto generation = generation_;
    auto sent = co_await core_.sessionReadRemoteEmptyDirsRecursiveSync(sessionId(), path, showHidden);
    if (!sent) co_return std::unexpected(sent.error());
    if (AndroidDocuments::isPath(path) && generation_ != generation) co_return std::unexpected(kSessionChanged);
    auto completer = registerReadEmptyDirsTask(path);
    if (!completer) co_return std::unexpected(completer.error());
    co_return co_await completer->future();
}

FileResult<Completer<std::vector<FileDirectory>>> FileFetcher::registerReadEmptyDirsTask(const std::string& path) {
    if (emptyDirsTasks_.contains(path))
        return std::unexpected(std::string("Failed to registerReadEmptyDirsTask, already have same read job"));
    PendingTree pending;
    auto completer = pending.completer;
    pending.timer = scheduler_.call_after(kTreeReadTimeout, [this, path, completer]() mutable {
        auto it = emptyDirsTasks_.find(path);
        if (it == emptyDirsTasks_.end() || !it->second.completer.sameAs(completer)) return;
        emptyDirsTasks_.erase(it);
        completer.fail("Failed to read empty dirs, timeout");
    });
    emptyDirsTasks_.emplace(path, std::move(pending));
    return completer;
}

void FileFetcher::tryCompleteEmptyDirsTask(const std::optional<std::string>& value,
                                           const std::optional<std::string>& isLocal) {
    if (!value || !isLocal) return;
    auto parsed = parseBounded(*value);
    if (!parsed) {
        log("tryCompleteJob err: " + parsed.error());
        return;
    }
    if (!parsed->is_object() || !parsed->contains("path") || !(*parsed)["path"].is_string()) {
        log("tryCompleteJob err: \"path\" is not a text");
        return;
    }
    auto dirs = decodeListings(parsed->contains("empty_dirs") ? (*parsed)["empty_dirs"] : json());
    if (!dirs) {
        log("tryCompleteJob err: " + dirs.error());
        return;
    }
    auto it = emptyDirsTasks_.find((*parsed)["path"].get<std::string>());
    if (it == emptyDirsTasks_.end()) return;
    auto pending = std::move(it->second);
    emptyDirsTasks_.erase(it);
    scheduler_.cancel(pending.timer);
    pending.completer.complete(std::move(*dirs));
}

QCoro::Task<FileResult<FileDirectory>> FileFetcher::fetchDirectoryRecursiveToRemove(std::int64_t jobId,
                                                                                    std::string path, bool isLocal) {
    auto sent = co_await core_.sessionReadDirToRemoveRecursive(sessionId(), static_cast<std::int32_t>(jobId), path,
                                                               !isLocal);
    if (!sent) co_return std::unexpected(sent.error());
    auto completer = registerReadRecursiveTask(jobId);
    if (!completer) co_return std::unexpected(completer.error());
    co_return co_await completer->future();
}

FileResult<Completer<FileDirectory>> FileFetcher::registerReadRecursiveTask(std::int64_t jobId) {
    if (recursiveTasks_.contains(jobId))
        return std::unexpected(std::string("Failed to registerRemoveTask, already have same ReadRecursive job"));
    PendingRecursive pending;
    auto completer = pending.completer;
    pending.timer = scheduler_.call_after(kTreeReadTimeout, [this, jobId, completer]() mutable {
        auto it = recursiveTasks_.find(jobId);
        if (it == recursiveTasks_.end() || !it->second.completer.sameAs(completer)) return;
        recursiveTasks_.erase(it);
        completer.fail("Failed to read dir, timeout");
    });
    recursiveTasks_.emplace(jobId, std::move(pending));
    return completer;
}

}  // namespace app
