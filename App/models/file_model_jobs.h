#pragma once

// The job table of a file-transfer session. Every operation the native core
// carries out in the background (a transfer, a removal of a file or of a
// tree) is a numbered job; the core reports on it under that number with the
// session's job events, which this controller applies to the rows. Transfers
// started together form a conflict batch, so one answer to an overwrite
// question can serve them all.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "models/file_model_directory.h"
#include "models/file_model_fetcher.h"
#include "models/file_model_job_state.h"
#include "ui_engine/observable.h"
#include "ui_engine/scheduler.h"

namespace app {

class EngineContext;
class FileCore;
class SessionDialogs;

using Translate = std::function<std::string(const std::string&)>;
using FileLog = std::function<void(const std::string&)>;

enum class JobType { transfer, deleteFile, deleteDir };

namespace JobStateDisplay {
std::string display(JobState state, const Translate& translate);
}

struct JobProgress {
    JobType type = JobType::transfer;
    JobState state = JobState::none;
    bool reported = false;  // from now on the shown file number is fileNum + 1
    std::int64_t id = 0;
    std::int64_t fileNum = 0;
    double speed = 0;
    std::int64_t finishedSize = 0;
    std::int64_t totalSize = 0;
    std::int64_t numEntries = 0;
    bool isRemote = false;  // the source is the peer
    std::string jobName;
    std::string err;  // also the markers "cancel" and "skipped"
    bool folderCounted = false;  // the core told its file count ("update_folder_files")

    std::string percentText() const;
    // A finished job shows its full size, so this sets finishedSize.
    std::string getStatus(const Translate& translate);
    std::string display(const Translate& translate) const;
};

using JobPtr = std::shared_ptr<JobProgress>;

// A job event as the removal flow receives it. Wrapped: a bare JSON value,
// which converts from anything, trips the comparisons of the awaited result.
struct JobEvent {
    nlohmann::json evt;
};

// Job numbers come from the core's process-wide counter; when it cannot
// answer, a counter of our own keeps the numbers going.
class JobID {
public:
    JobID(FileCore& core, FileLog log = {}) : core_(core), log_(std::move(log)) {}
    std::int64_t next();

private:
    FileCore& core_;
    FileLog log_;
    std::int64_t fallback_ = 0;
};

// The engine's one source of job numbers, shared by all its sessions.
JobID& jobID(EngineContext& context);

class JobController {
public:
    static constexpr std::chrono::milliseconds kOneWayTipInterval{3000};
    static inline const std::string kOneWayTip = "one-way-file-transfer-tip";

    JobController(ui_engine::Scheduler& scheduler, FileCore& core, JobID& ids,
                  std::function<std::string()> getSessionID, std::function<SessionDialogs*()> getDialogManager,
                  Translate translate = {}, FileLog log = {});
    JobController(const JobController&) = delete;
    JobController& operator=(const JobController&) = delete;

    ui_engine::ObservableList<JobPtr> jobTable;
    // While the table notifies of a progress report: the one job whose
    // counters alone changed (a view may then look at that job only).
    std::optional<std::int64_t> progressOnly() const { return progressOnly_; }
    // The removal flow waits here for the next "job_done" or "job_error".
    JobResultListener<JobEvent> jobResultListener;

    JobID& jobID() { return ids_; }
    std::string sessionId() const { return getSessionID_ ? getSessionID_() : std::string(); }
    SessionDialogs* alogManager() const { return getDialogManager_ ? getDialogManager_() : nullptr; }
    std::string translate(const std::string& key) const { return translate_ ? translate_(key) : key; }

    std::int64_t addTransferJob(const Entry& entry, bool isRemote);
    std::int64_t addDeleteFileJob(const Entry& entry, bool isRemote);
    std::int64_t addDeleteDirJob(const Entry& entry, bool isRemote, std::int64_t numEntries);
    int getJob(std::int64_t id) const;
    JobPtr job(std::int64_t id) const;

    QCoro::Task<> cancelJob(std::int64_t id);
    void resumeJob(std::int64_t id);
    void updateJobStatus(std::int64_t id, std::optional<std::int64_t> fileNum = std::nullopt,
                         std::optional<JobState> state = std::nullopt);

    void tryUpdateJobProgress(const nlohmann::json& evt);
    bool jobDone(const nlohmann::json& evt);
    void jobError(const nlohmann::json& evt);
    QCoro::Task<> loadLastJob(nlohmann::json evt);
    void updateFolderFiles(const nlohmann::json& evt);

    void registerTransferConflictBatch(const std::vector<std::int64_t>& jobIds);
    bool hasTransferConflictJob(std::int64_t id) const { return transferConflictBatchId(id).has_value(); }
    std::optional<std::int64_t> transferConflictBatchId(std::int64_t id) const;
    void unregisterTransferConflictJob(std::int64_t id);
    void rememberTransferConflictBatch(std::int64_t id, std::optional<bool> overrideConfirm);
    std::optional<bool> transferConflictRememberOverrideConfirm(std::optional<std::int64_t> batchId) const;
    std::optional<std::int64_t> rememberedBatchId() const { return rememberedBatchId_; }
    std::optional<bool> rememberedOverride() const { return rememberedOverride_; }
    QCoro::Task<> cancelTransferConflictBatch(std::int64_t id);

private:
    std::int64_t addJob(JobType type, JobState state, const Entry& entry, bool isRemote, std::int64_t numEntries);
    static void countAsOneFileUnlessFolder(JobProgress& row);
    void log(const std::string& line) const;

    ui_engine::Scheduler& scheduler_;
    FileCore& core_;
    JobID& ids_;
    std::function<std::string()> getSessionID_;
    std::function<SessionDialogs*()> getDialogManager_;
    Translate translate_;
    FileLog log_;
    std::int64_t nextConflictBatchId_ = 1;
    // (job, batch) in the order the jobs were registered.
    std::vector<std::pair<std::int64_t, std::int64_t>> conflictBatchOfJob_;
    std::optional<std::int64_t> rememberedBatchId_;
    std::optional<bool> rememberedOverride_;
    std::chrono::steady_clock::time_point lastTipTime_;
    std::optional<std::int64_t> progressOnly_;
};

}  // namespace app
