#include "models/file_model_jobs.h"

#include <algorithm>
#include <cmath>

#include "common/builders.h"
#include "common/engine_context.h"
#include "models/file_model_core.h"
#include "models/peer_info.h"
#include "models/session_services.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

// The small records inside job events are read with a cap; they are a few
// hundred bytes in practice.
constexpr std::size_t kMaxRecordBytes = 1u << 20;

std::optional<nlohmann::json> decodeRecord(const std::optional<std::string>& text) {
    if (!text || text->size() > kMaxRecordBytes) return std::nullopt;
    auto value = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> intField(const nlohmann::json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int64_t>();
}

std::optional<bool> boolField(const nlohmann::json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::optional<std::string> textField(const nlohmann::json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

namespace JobStateDisplay {
std::string display(JobState state, const Translate& translate) {
    auto tr = [&](const char* key) { return translate ? translate(key) : std::string(key); };
    switch (state) {
    case JobState::none: return tr("Waiting");
    case JobState::inProgress: return tr("Transfer file");
    case JobState::done: return tr("Finished");
    case JobState::error: return tr("Error");
    case JobState::paused: return {};
    }
    return {};
}
}  // namespace JobStateDisplay

std::string JobProgress::percentText() const {
    const double ratio = totalSize < 1 ? 0.0 : static_cast<double>(finishedSize) / static_cast<double>(totalSize);
    return std::to_string(std::llround(ratio * 100)) + "%";
}

std::string JobProgress::display(const Translate& translate) const {
    auto tr = [&](const char* key) { return translate ? translate(key) : std::string(key); };
    if (type == JobType::transfer && state == JobState::done) {
        if (err == "cancel") return tr("Cancel");
        if (err == "skipped") return tr("Skipped");
    } else if (type == JobType::deleteFile && err == "cancel") {
        return tr("Cancel");
    }
    return JobStateDisplay::display(state, translate);
}

std::string JobProgress::getStatus(const Translate& translate) {
    const std::int64_t shown = reported ? fileNum + 1 : fileNum;
    std::int64_t count = 0;
    if (state == JobState::done) {
        finishedSize = totalSize;
        count = numEntries;
    } else {
        count = std::min(shown, numEntries);
    }
    const std::string files = std::to_string(count) + "/" + std::to_string(numEntries) + " files";
    const std::string total = totalSize >= 1 ? common::readableFileSize(static_cast<double>(totalSize)) : "";
    const std::string progress =
        finishedSize >= 1 && totalSize >= 1
            ? common::readableFileSize(static_cast<double>(finishedSize)) + " / " + total
            : "";
    std::string line;
    switch (type) {
    case JobType::deleteFile: return display(translate);
    case JobType::deleteDir:
        if (state == JobState::done || state == JobState::error) line = display(translate);
        line += (line.empty() ? "" : " ") + files;
        if (!total.empty()) line += ", " + total;
        return line;
    case JobType::transfer:
        if (state != JobState::inProgress && state != JobState::none) line = display(translate);
        line += (line.empty() ? "" : ", ") + files;
        if (!total.empty() && state != JobState::inProgress) line += ", " + total;
        if (!progress.empty() && state == JobState::inProgress) line += ", " + progress;
        return line;
    }
    return {};
}

std::int64_t JobID::next() {
    auto answer = core_.mainGetCommonSync("transfer-job-id");
    std::string error;
    if (!answer) {
        error = answer.error();
    } else if (auto n = evt::parseInt(*answer)) {
        return *n;
    } else {
        error = "not a number: " + *answer;
    }
    if (log_) log_("Failed to get transfer job id: " + error);
    return ++fallback_;
}

JobID& jobID(EngineContext& context) {
    if (auto found = context.registry().find<JobID>()) return *found;
    auto made = std::make_shared<JobID>(fileCore(context));
    context.registry().put<JobID>(made, /*tag=*/{}, /*permanent=*/true);
    return *made;
}

JobController::JobController(ui_engine::Scheduler& scheduler, FileCore& core, JobID& ids,
                             std::function<std::string()> getSessionID,
                             std::function<SessionDialogs*()> getDialogManager, Translate translate, FileLog log)
    : jobResultListener(scheduler),
      scheduler_(scheduler),
      core_(core),
      ids_(ids),
      getSessionID_(std::move(getSessionID)),
      getDialogManager_(std::move(getDialogManager)),
      translate_(std::move(translate)),
      log_(std::move(log)),
      lastTipTime_(scheduler.now()) {}

void JobController::log(const std::string& line) const {
    if (log_) log_(line);
}

std::int64_t JobController::addJob(JobType type, JobState state, const Entry& entry, bool isRemote,
                                   std::int64_t numEntries) {
    auto row = std::make_shared<JobProgress>();
    row->type = type;
    row->state = state;
    row->id = ids_.next();
    row->jobName = entry.path;
    row->totalSize = entry.size;
    row->isRemote = isRemote;
    row->numEntries = numEntries;
    jobTable.push_back(row);
    return row->id;
}

std::int64_t JobController::addTransferJob(const Entry& entry, bool isRemote) {
    // The core counts a folder's files once it has walked the tree; a single
    // file is one file from the start (else its card read "0/0 files").
    return addJob(JobType::transfer, JobState::inProgress, entry, isRemote, entry.isFile() ? 1 : 0);
}
std::int64_t JobController::addDeleteFileJob(const Entry& entry, bool isRemote) {
    return addJob(JobType::deleteFile, JobState::none, entry, isRemote, 0);
}
std::int64_t JobController::addDeleteDirJob(const Entry& entry, bool isRemote, std::int64_t numEntries) {
    return addJob(JobType::deleteDir, JobState::none, entry, isRemote, numEntries);
}

// The core counts a folder's files before it moves a byte of them and never
// counts a single file: a transfer that moves bytes without a count is one
// file (a job restored from an earlier session starts without one).
void JobController::countAsOneFileUnlessFolder(JobProgress& row) {
    if (row.type == JobType::transfer && !row.folderCounted && row.numEntries == 0) row.numEntries = 1;
}

int JobController::getJob(std::int64_t id) const {
    const auto& rows = jobTable.items();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i]->id == id) return static_cast<int>(i);
    }
    return -1;
}

JobPtr JobController::job(std::int64_t id) const {
    const int i = getJob(id);
    return i < 0 ? nullptr : jobTable[static_cast<std::size_t>(i)];
}

QCoro::Task<> JobController::cancelJob(std::int64_t id) {
    unregisterTransferConflictJob(id);
    auto answer = co_await core_.sessionCancelJob(sessionId(), static_cast<std::int32_t>(id));
    if (!answer) log("Failed to cancel job " + std::to_string(id) + ": " + answer.error());
}

void JobController::resumeJob(std::int64_t id) {
    auto row = job(id);
    if (!row) {
        log("jobId " + std::to_string(id) + " is not exists");
        return;
    }
    ui_engine::spawn(core_.sessionResumeJob(sessionId(), static_cast<std::int32_t>(row->id), row->isRemote));
    row->state = JobState::inProgress;
    jobTable.refresh();
}

void JobController::updateJobStatus(std::int64_t id, std::optional<std::int64_t> fileNum,
                                    std::optional<JobState> state) {
    auto row = job(id);
    if (!row) return;
    row->reported = true;
    if (fileNum) row->fileNum = *fileNum;
    row->err = "cancel";
    row->state = state.value_or(JobState::error);
    jobTable.refresh();
}

void JobController::tryUpdateJobProgress(const nlohmann::json& evt) {
    auto id = evt::integer(evt, "id");
    if (!id) {
        log("Failed to tryUpdateJobProgress, evt: " + evt.dump());
        return;
    }
    auto row = job(*id);
    if (!row) return;
    // Fields read before a bad one keep their new values, as the core sent them.
    auto fileNum = evt::integer(evt, "file_num");
    if (fileNum) row->fileNum = *fileNum;
    auto speed = fileNum ? evt::parseReal(evt::textOr(evt, "speed")) : std::nullopt;
    if (speed) row->speed = *speed;
    auto finished = speed ? evt::integer(evt, "finished_size") : std::nullopt;
    if (finished) row->finishedSize = *finished;
    if (!finished) {
        log("Failed to tryUpdateJobProgress, evt: " + evt.dump());
        return;
    }
    row->reported = true;
    countAsOneFileUnlessFolder(*row);
    progressOnly_ = *id;
    jobTable.refresh();
    progressOnly_.reset();
}

bool JobController::jobDone(const nlohmann::json& evt) {
    const bool wasListening = jobResultListener.isListening();
    if (wasListening) jobResultListener.complete(JobEvent{evt});
    const std::int64_t id = evt::integer(evt, "id").value_or(-1);
    auto row = job(id);
    if (!row) {
        unregisterTransferConflictJob(id);
        return true;
    }
    if (row->type == JobType::transfer && row->isRemote && row->state == JobState::error) return true;
    row->reported = true;
    switch (row->type) {
    case JobType::deleteFile: row->state = JobState::done; break;
    case JobType::deleteDir: {
        // A number other than text counts as 0; text that is not a number gives none.
        std::optional<std::int64_t> value = 0;
        if (auto it = evt.find("file_num"); it != evt.end() && it->is_string()) {
            value = evt::parseInt(it->get<std::string>());
        }
        if (value) {
            if (*value < row->fileNum) return true;  // a stale report of an earlier file
            row->fileNum = *value;
            if (*value >= row->numEntries - 1) row->state = JobState::done;
        }
        break;
    }
    case JobType::transfer:
        if (!evt.contains("file_num")) {
            row->fileNum = 0;
            row->speed = 0;
        } else {
            if (auto n = evt::integer(evt, "file_num")) row->fileNum = *n;
            row->speed = evt::parseReal(evt::textOr(evt, "speed")).value_or(0);
        }
        row->state = JobState::done;
        countAsOneFileUnlessFolder(*row);
        // Nothing told a restored file's size: it is what was moved.
        if (!row->folderCounted && row->totalSize < row->finishedSize) row->totalSize = row->finishedSize;
        break;
    }
    jobTable.refresh();
    if (row->state == JobState::done || row->state == JobState::error) unregisterTransferConflictJob(id);
    switch (row->type) {
    case JobType::deleteDir: return row->state == JobState::done;
    case JobType::deleteFile: return !wasListening;  // the removal flow refreshes by itself
    case JobType::transfer: return true;
    }
    return true;
}

void JobController::jobError(const nlohmann::json& evt) {
    const std::string err = evt::textOr(evt, "err");
    auto id = evt::integer(evt, "id");
    if (!id) {
        log("Ignore job error with invalid id: " + evt.dump());
        return;
    }
    if (auto row = job(*id); !row) {
        unregisterTransferConflictJob(*id);
    } else {
        // A cancelled job keeps its state: the core's own "cancel" report comes late,
        // also after the error for which this side cancelled it.
        if (row->state == JobState::done && row->err == "cancel") return;
        if (err == "cancel" && row->state == JobState::error && !row->err.empty()) return;
        row->state = JobState::error;
        row->err = err;
        row->reported = true;
        auto fileNum = evt::integer(evt, "file_num");
        switch (row->type) {
        case JobType::transfer:
            if (fileNum) row->fileNum = *fileNum;
            if (err == "skipped") {
                row->state = JobState::done;
                row->finishedSize = row->totalSize;
            }
            break;
        case JobType::deleteDir:
            if (jobResultListener.isListening()) jobResultListener.complete(JobEvent{evt});
            if (fileNum) row->fileNum = *fileNum;
            break;
        case JobType::deleteFile:
            if (jobResultListener.isListening()) jobResultListener.complete(JobEvent{evt});
            break;
        }
        jobTable.refresh();
        if (row->state == JobState::done || row->state == JobState::error) unregisterTransferConflictJob(row->id);
    }
    if (err == kOneWayTip) {
        const auto now = scheduler_.now();
        if (now - lastTipTime_ > kOneWayTipInterval) {
            if (auto* dialogs = alogManager()) {
                lastTipTime_ = now;
                dialogs->msgBox(sessionId(), "custom-nocancel", "Error", err, "");
            }
        }
    }
    log("jobError " + evt.dump());
}

QCoro::Task<> JobController::loadLastJob(nlohmann::json evt) {
    log("load last job: " + evt.dump());
    auto value = decodeRecord(evt::text(evt, "value"));
    auto isRemote = value ? boolField(*value, "is_remote") : std::nullopt;
    auto remote = value ? textField(*value, "remote") : std::nullopt;
    auto to = value ? textField(*value, "to") : std::nullopt;
    auto showHidden = value ? boolField(*value, "show_hidden") : std::nullopt;
    auto fileNum = value ? intField(*value, "file_num") : std::nullopt;
    auto autoStartFlag = value ? boolField(*value, "auto_start") : std::nullopt;
    if (!isRemote || !remote || !to || !showHidden || !fileNum || !autoStartFlag) {
        log("Failed to load last job: the record is not complete");
        co_return;
    }
    auto keptId = intField(*value, "id");
    const bool autoStart = *autoStartFlag && keptId.has_value();
    const std::int64_t id = autoStart ? *keptId : ids_.next();
    const std::string& source = *isRemote ? *remote : *to;
    const std::string& target = *isRemote ? *to : *remote;
    if (!autoStart) {
        auto row = std::make_shared<JobProgress>();
        row->type = JobType::transfer;
        row->jobName = source;
        row->id = id;
        row->isRemote = *isRemote;
        row->fileNum = *fileNum;
        row->state = JobState::paused;
        jobTable.push_back(row);
    }
    registerTransferConflictBatch({id});
    const auto actId = static_cast<std::int32_t>(id);
    auto added = co_await core_.sessionAddJob(sessionId(), actId, source, target, static_cast<std::int32_t>(*fileNum),
                                              *showHidden, *isRemote);
    if (!added) log("Failed to add last job: " + added.error());
    if (autoStart) {
        auto resumed = co_await core_.sessionResumeJob(sessionId(), actId, *isRemote);
        if (!resumed) log("Failed to resume last job: " + resumed.error());
    }
}

void JobController::updateFolderFiles(const nlohmann::json& evt) {
    auto info = decodeRecord(evt::text(evt, "info"));
    auto id = info ? intField(*info, "id") : std::nullopt;
    auto numEntries = info ? intField(*info, "num_entries") : std::nullopt;
    std::optional<double> totalSize;
    if (info) {
        if (auto it = info->find("total_size"); it != info->end() && it->is_number()) totalSize = it->get<double>();
    }
    if (!id || !numEntries || !totalSize || !std::isfinite(*totalSize)) {
        log("Failed to update folder files: " + evt.dump());
        return;
    }
    if (auto row = job(*id)) {
        row->folderCounted = true;
        row->numEntries = *numEntries;
        row->totalSize = static_cast<std::int64_t>(std::clamp(*totalSize, 0.0, 9.0e18));
        jobTable.refresh();
    }
    log("update folder files: " + info->dump());
}

void JobController::registerTransferConflictBatch(const std::vector<std::int64_t>& jobIds) {
    if (jobIds.empty()) return;
    const std::int64_t batch = nextConflictBatchId_++;
    for (auto id : jobIds) {
        std::erase_if(conflictBatchOfJob_, [&](const auto& p) { return p.first == id; });
        conflictBatchOfJob_.emplace_back(id, batch);
    }
}

std::optional<std::int64_t> JobController::transferConflictBatchId(std::int64_t id) const {
    for (const auto& [job, batch] : conflictBatchOfJob_) {
        if (job == id) return batch;
    }
    return std::nullopt;
}

void JobController::unregisterTransferConflictJob(std::int64_t id) {
    auto batch = transferConflictBatchId(id);
    if (!batch) return;
    std::erase_if(conflictBatchOfJob_, [&](const auto& p) { return p.first == id; });
    const bool empty = std::none_of(conflictBatchOfJob_.begin(), conflictBatchOfJob_.end(),
                                    [&](const auto& p) { return p.second == *batch; });
    if (empty && rememberedBatchId_ == batch) {
        rememberedBatchId_.reset();
        rememberedOverride_.reset();
    }
}

void JobController::rememberTransferConflictBatch(std::int64_t id, std::optional<bool> overrideConfirm) {
    rememberedBatchId_ = transferConflictBatchId(id);
    rememberedOverride_ = overrideConfirm;
}

std::optional<bool> JobController::transferConflictRememberOverrideConfirm(
    std::optional<std::int64_t> batchId) const {
    if (batchId && batchId == rememberedBatchId_) return rememberedOverride_;
    return std::nullopt;
}

QCoro::Task<> JobController::cancelTransferConflictBatch(std::int64_t id) {
    std::vector<std::int64_t> jobs;
    if (auto batch = transferConflictBatchId(id)) {
        for (const auto& [job, b] : conflictBatchOfJob_) {
            if (b == *batch) jobs.push_back(job);
        }
    } else {
        jobs.push_back(id);
    }
    for (auto job : jobs) unregisterTransferConflictJob(job);
    for (const auto& row : jobTable.items()) {
        if (std::find(jobs.begin(), jobs.end(), row->id) == jobs.end() || row->state == JobState::done) continue;
        row->state = JobState::done;
        row->err = "cancel";
        row->reported = true;
    }
    jobTable.refresh();
    for (auto job : jobs) {
        auto answer = co_await core_.sessionCancelJob(sessionId(), static_cast<std::int32_t>(job));
        if (!answer) {
            log("Failed to cancel transfer job " + std::to_string(job) + " in conflict batch: " + answer.error());
        }
    }
}

}  // namespace app
