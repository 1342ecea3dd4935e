// The file actions of one side: send the selection to the other side, create
// a folder, rename an entry, remove the selection with a question per file.

#include <algorithm>

#include "models/file_model_controller.h"
#include "models/file_model_core.h"
#include "models/file_model_fetcher.h"
#include "models/file_model_jobs.h"
#include "models/file_model_path_util.h"
#include "models/peer_info.h"
#include "models/session_services.h"
#include "ui_engine/task_result.h"
#include "utils/download_paths.h"

namespace app {
namespace {

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

QCoro::Task<> FileController::sendFiles(const SelectedItems& items, DirectoryData otherSide) {
    auto alive = alive_;
    if (items.isLocal != isLocal) co_return;
    const bool isRemote = !isLocal;
    // Copies: the other side's records may change while this send waits.
    const std::string toPath = otherSide.directory.path;
    const bool otherIsWindows = otherSide.options.isWindows;
    const bool includeHidden = otherSide.options.showHidden;
    const std::string currentDir = directory.get().path;
    const std::vector<EntryPtr> selected = items.items.items();

    std::vector<std::pair<EntryPtr, std::int64_t>> kept;
    for (const auto& entry : selected) {
        const auto id = jobs_.addTransferJob(*entry, isRemote);
        if (isRemote && !DownloadPaths::validName(entry->name, otherIsWindows)) {
            jobs_.jobError({{"id", std::to_string(id)}, {"file_num", "0"}, {"err", "Invalid file name: " + entry->name}});
            continue;
        }
        kept.emplace_back(entry, id);
    }
    std::vector<std::int64_t> ids;
    for (const auto& [entry, id] : kept) ids.push_back(id);
    jobs_.registerTransferConflictBatch(ids);
    for (const auto& [entry, id] : kept) {
        const std::string to = PathUtil::join(toPath, entry->name, otherIsWindows);
        ui_engine::spawn(core_.sessionSendFiles(sessionId(), static_cast<std::int32_t>(id), entry->path, to,
                                                includeHidden, isRemote, entry->isDirectory()));
        log("path: " + entry->path + ", toPath: " + toPath + ", to: " + to);
    }

    if (isRemote) {
        auto peer = session_.peer ? session_.peer() : std::nullopt;
        if (!peer || !session_.versionCmp || session_.versionCmp(peer->version, "1.3.3") < 0) co_return;
        for (const auto& [entry, id] : kept) {
            if (!entry->isDirectory()) continue;
            co_await downloadEmptyDirectories(entry, id, toPath, otherIsWindows, includeHidden);
            if (!*alive) co_return;
        }
        co_return;
    }
    for (const auto& entry : selected) {
        if (!entry->isDirectory()) continue;
        auto empty = co_await fetcher_.readEmptyDirs(entry->path, true, includeHidden);
        if (!*alive) co_return;
        if (!empty) {
            log("Failed to read empty directories of " + entry->path + ": " + empty.error());
            continue;
        }
        for (const auto& dir : *empty) {
            const auto there = PathUtil::getOtherSidePath(currentDir, dir.path, isWindows(), toPath, otherIsWindows);
            createDirWithRemote(there, true);
        }
    }
}

QCoro::Task<> FileController::downloadEmptyDirectories(EntryPtr entry, std::int64_t jobId, std::string localDir,
                                                       bool localIsWindowsSide, bool localShowHidden) {
    auto alive = alive_;
    auto empty = co_await fetcher_.readEmptyDirs(entry->path, false, localShowHidden);
    if (!*alive) co_return;
    if (!empty) {
        // The files of the job still arrive; the missing folders are told on its row.
        jobs_.jobError({{"id", std::to_string(jobId)},
                        {"file_num", "0"},
                        {"err", "Failed to read empty directories: " + empty.error()}});
        co_return;
    }
    const std::string targetRoot = PathUtil::join(localDir, entry->name, localIsWindowsSide);
    std::vector<std::string> mapped;
    std::optional<std::string> failure;
    for (const auto& dir : *empty) {
        auto target =
            DownloadPaths::mapDirectory(entry->path, dir.path, targetRoot, localIsWindowsSide, isWindows());
        if (!target) {
            failure = target.error();
            break;
        }
        mapped.push_back(*target);
    }
    for (std::size_t i = 0; !failure && i < mapped.size(); ++i) {
        if (auto checked = DownloadPaths::ensureNoLinks(localDir, mapped[i]); !checked) failure = checked.error();
    }
    if (failure) {
        auto cancelled = co_await core_.sessionCancelJob(sessionId(), static_cast<std::int32_t>(jobId));
        if (!*alive) co_return;
        if (!cancelled) log("Failed to cancel job " + std::to_string(jobId) + ": " + cancelled.error());
        jobs_.jobError({{"id", std::to_string(jobId)}, {"file_num", "0"}, {"err", *failure}});
        co_return;
    }
    for (const auto& path : mapped) createDirWithRemote(path, false);
}

void FileController::createDirWithRemote(const std::string& path, bool isRemote) {
    const auto id = jobs_.jobID().next();
    ui_engine::spawn(core_.sessionCreateDir(sessionId(), static_cast<std::int32_t>(id), path, isRemote));
}

void FileController::createDir(const std::string& path) { createDirWithRemote(path, !isLocal); }

void FileController::renameAction(const EntryPtr& entry, bool entryIsLocal) {
    if (!dialogManager() || !actionDialogs || !entry) return;
    const bool isRemote = !entryIsLocal;
    auto alive = alive_;
    actionDialogs->showRenameDialog(
        jobs_.translate("Rename") + " " + entry->name, entry->name,
        [this, alive, entry, isRemote](std::string name) {
            return [](FileController* self, decltype(alive) live, EntryPtr renamedEntry, bool remote,
                      std::string newName) -> QCoro::Task<std::string> {
                if (!*live || newName.empty() || newName == renamedEntry->name) co_return std::string();
                const auto& entries = self->directory.get().entries;
                if (std::any_of(entries.begin(), entries.end(), [&](const EntryPtr& e) { return e->name == newName; })) {
                    co_return self->jobs_.translate("Already exists");
                }
                if (!PathUtil::validName(newName, self->isWindows())) {
                    co_return self->jobs_.translate(renamedEntry->isDirectory() ? "Invalid folder name" : "Invalid file name");
                }
                const auto id = self->jobs_.jobID().next();
                auto renamed = co_await self->core_.sessionRenameFile(self->sessionId(), static_cast<std::int32_t>(id),
                                                                      renamedEntry->path, newName, remote);
                if (*live && !renamed) self->log("Failed to rename " + renamedEntry->path + ": " + renamed.error());
                co_return std::string();
            }(this, alive, entry, isRemote, std::move(name));
        });
}

QCoro::Task<std::optional<bool>> FileController::showRemoveDialog(std::string title, std::string content,
                                                                  bool showCheckbox) {
    if (!dialogManager() || !actionDialogs) co_return std::nullopt;
    co_return co_await actionDialogs->showRemoveDialog(std::move(title), std::move(content), showCheckbox,
                                                       rememberRemoveChoice);
}

QCoro::Task<> FileController::removeAction(const SelectedItems& items) {
    auto alive = alive_;
    rememberRemoveChoice = false;
    if (items.isLocal != isLocal) {
        log("Failed to removeFile, wrong files");
        co_return;
    }
    const std::vector<EntryPtr> selected = items.items.items();
    for (const auto& entry : selected) {
        co_await removeEntry(entry);
        if (!*alive) co_return;
    }
    ui_engine::spawn(refresh());
}

QCoro::Task<> FileController::removeEntry(EntryPtr entry) {
    auto alive = alive_;
    const bool isRemote = !isLocal;
    std::vector<EntryPtr> files;
    std::string title;
    std::int64_t job = 0;
    const bool isDir = entry->isDirectory();
    if (entry->isFile()) {
        files = {entry};
        title = jobs_.translate("Are you sure you want to delete this file?");
        job = jobs_.addDeleteFileJob(*entry, isRemote);
    } else if (isDir) {
        if (auto* dialogs = dialogManager()) dialogs->showLoading(jobs_.translate("Waiting"), {});
        auto tree = co_await fetcher_.fetchDirectoryRecursiveToRemove(jobs_.jobID().next(), entry->path, isLocal);
        if (!*alive) co_return;
        auto* dialogs = dialogManager();
        if (!tree) {
            if (dialogs) {
                dialogs->dismissAll();
                dialogs->msgBox(sessionId(), "custom-error-nook-nocancel-hasclose", jobs_.translate("Error"),
                                tree.error(), "");
            } else {
                log("removeAction error msgbox failed: " + tree.error());
            }
            co_return;
        }
        if (tree->path.empty()) tree->path = entry->path;
        tree->format(isWindows());
        if (dialogs) dialogs->dismissAll();
        for (const auto& e : tree->entries) {
            if (e->isFile()) files.push_back(e);
        }
        if (files.empty()) {
            job = jobs_.addDeleteDirJob(*entry, isRemote, 0);
            auto answer = co_await showRemoveDialog(
                jobs_.translate("Are you sure you want to delete this empty directory?"), entry->name, false);
            if (!*alive) co_return;
            if (answer == true) {
                co_await sendRemoveEmptyDir(entry->path, job);
            } else {
                jobs_.updateJobStatus(job, std::nullopt, JobState::done);
            }
            co_return;
        }
        title = jobs_.translate("Not an empty directory");
        job = jobs_.addDeleteDirJob(*entry, isRemote, static_cast<std::int64_t>(files.size()));
    } else {
        // A drive, reachable only by select-all at a Windows peer's root: never removed.
        jobs_.addDeleteFileJob(*entry, isRemote);
        co_return;
    }

    const auto n = static_cast<std::int64_t>(files.size());
    for (std::int64_t i = 0; i < n; ++i) {
        const auto& file = files[static_cast<std::size_t>(i)];
        std::string content = isDir ? jobs_.translate("Are you sure you want to delete the file of this directory?") + "\n"
                                    : std::string();
        content = trim(content + "\n\n" + file->path);
        const std::string dialogTitle =
            n >= 2 ? title + " (" + std::to_string(i + 1) + "/" + std::to_string(n) + ")" : title;
        auto answer = co_await showRemoveDialog(dialogTitle, content, isDir);
        if (!*alive) co_return;
        if (answer == true) {
            co_await removeOneFile(*file, job, static_cast<std::int32_t>(i), isDir, n, entry->path);
            if (!*alive) co_return;
        } else {
            jobs_.updateJobStatus(job, i);
        }
        if (!rememberRemoveChoice) continue;
        if (answer != true) {
            jobs_.updateJobStatus(job, n, JobState::done);
            break;
        }
        for (std::int64_t j = i + 1; j < n; ++j) {
            co_await removeOneFile(*files[static_cast<std::size_t>(j)], job, static_cast<std::int32_t>(j), isDir, n,
                                   entry->path);
            if (!*alive) co_return;
        }
        break;
    }
}

QCoro::Task<> FileController::removeOneFile(const Entry& file, std::int64_t job, std::int32_t fileNum, bool isDir,
                                            std::int64_t count, const std::string& dirPath) {
    auto alive = alive_;
    ui_engine::spawn(core_.sessionRemoveFile(sessionId(), static_cast<std::int32_t>(job), file.path, fileNum, !isLocal));
    auto result = co_await jobs_.jobResultListener.start();
    if (!*alive) co_return;
    if (!result) {
        log("remove error: " + result.error());
        co_return;
    }
    if (isDir && evt::textOr(result->evt, "file_num") == std::to_string(count - 1)) {
        co_await sendRemoveEmptyDir(dirPath, job);
    }
}

QCoro::Task<> FileController::sendRemoveEmptyDir(std::string path, std::int64_t jobId) {
    // Only the folder and what lies below it leave the history, in this side's style.
    const bool windows = isWindows();
    std::vector<std::string> kept;
    for (const auto& visited : history.items()) {
        if (!PathUtil::isWithin(path, visited, windows, /*orEqual=*/true)) kept.push_back(visited);
    }
    if (kept.size() != history.size()) history.assign(std::move(kept));
    auto removed = co_await core_.sessionRemoveAllEmptyDirs(sessionId(), static_cast<std::int32_t>(jobId), path,
                                                            !isLocal);
    if (!removed) log("Failed to remove empty directories of " + path + ": " + removed.error());
}

}  // namespace app
