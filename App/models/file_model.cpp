#include "models/file_model.h"

#include "models/file_model_core.h"
#include "models/peer_info.h"
#include "models/session_services.h"

namespace app {

std::shared_ptr<FileModel> FileModel::create(Deps deps) {
    return std::shared_ptr<FileModel>(new FileModel(std::move(deps)));
}

FileModel::FileModel(Deps d)
    : fileFetcher(d.scheduler, d.core, d.getSessionID, d.log),
      jobController(d.scheduler, d.core, d.ids, d.getSessionID, d.session.dialogs, d.translate, d.log),
      localController(d.scheduler, d.core, true, d.getSessionID, fileFetcher, jobController, d.session,
                      [this]() -> std::optional<DirectoryData> { return remoteController.directoryData(); }, d.log),
      remoteController(d.scheduler, d.core, false, d.getSessionID, fileFetcher, jobController, d.session,
                       [this]() -> std::optional<DirectoryData> { return localController.directoryData(); }, d.log),
      evtLoop(d.scheduler, d.log),
      core_(d.core),
      getSessionID_(d.getSessionID),
      session_(d.session),
      log_(d.log) {
    localController.localIsWindows = d.localIsWindows;
    remoteController.localIsWindows = d.localIsWindows;
}

void FileModel::log(const std::string& line) const {
    if (log_) log_(line);
}

void FileModel::setDialogs(FileActionDialogs* dialogs) {
    dialogs_ = dialogs;
    localController.actionDialogs = dialogs;
    remoteController.actionDialogs = dialogs;
}

QCoro::Task<> FileModel::onReady() {
    auto alive = alive_;
    fileFetcher.beginRemoteSession();
    evtLoop.onReady();
    co_await localController.onReady();
    if (!*alive) co_return;
    co_await remoteController.onReady();
}

QCoro::Task<> FileModel::refreshAll() {
    auto alive = alive_;
    co_await localController.refresh();
    if (!*alive) co_return;
    co_await remoteController.refresh();
}

QCoro::Task<> FileModel::close() {
    auto alive = alive_;
    evtLoop.close();
    if (auto* dialogs = session_.dialogs ? session_.dialogs() : nullptr) dialogs->dismissAll();
    co_await localController.close();
    if (!*alive) co_return;
    co_await remoteController.close();
}

void FileModel::receiveFileDir(const nlohmann::json& evt) {
    const auto isLocal = evt::text(evt, "is_local");
    if (isLocal == std::optional<std::string>("false")) remoteController.initDirAndHome(evt);
    fileFetcher.tryCompleteTask(evt::text(evt, "value"), isLocal);
}

void FileModel::receiveEmptyDirs(const nlohmann::json& evt) {
    fileFetcher.tryCompleteEmptyDirsTask(evt::text(evt, "value"), evt::text(evt, "is_local"));
}

void FileModel::handleJobError(const nlohmann::json& evt) {
    if (auto id = evt::integer(evt, "id")) {
        const std::string err = evt::textOr(evt, "err", "Unknown error");
        if (*id == 0) {
            fileFetcher.tryCompleteRemoteTaskWithError(err);
        } else {
            fileFetcher.tryCompleteRecursiveTaskWithError(*id, err);
        }
    }
    jobController.jobError(evt);
}

void FileModel::postOverrideFileConfirm(const nlohmann::json& evt) {
    auto id = evt::integer(evt, "id");
    if (id && jobController.hasTransferConflictJob(*id)) {
        evtLoop.pushEvent(std::make_shared<FileDialogEvent>(FileDialogType::overwrite, evt, weak_from_this()));
    } else {
        log("Ignore stale override confirm event: " + evt.dump());
    }
}

QCoro::Task<> FileModel::overrideFileConfirm(nlohmann::json evt, std::optional<bool> overrideConfirm, bool skip) {
    auto alive = alive_;
    const std::int64_t id = evt::integer(evt, "id").value_or(0);
    if (id == 0 || !jobController.hasTransferConflictJob(id)) {
        log("Ignore override confirm for inactive job: " + evt.dump());
        co_return;
    }
    auto answer = overrideConfirm;
    if (!answer && !skip) {
        answer = co_await showFileConfirmDialog(jobController.translate("Overwrite"), evt::textOr(evt, "read_path"),
                                                true, evt::flag(evt, "is_identical"));
        if (!*alive) co_return;
    }
    if (!jobController.hasTransferConflictJob(id)) {
        log("Ignore override confirm result for inactive job: " + evt.dump());
        co_return;
    }
    if (answer == false) {
        co_await jobController.cancelTransferConflictBatch(id);
        if (!*alive) co_return;
    } else {
        const bool needOverride = answer == true;
        if (rememberOverrideChoice) {
            jobController.rememberTransferConflictBatch(id, answer);
            evtLoop.skip = !needOverride;
        }
        const auto fileNum = static_cast<std::int32_t>(evt::integer(evt, "file_num").value_or(0));
        auto sent = co_await core_.sessionSetConfirmOverrideFile(sessionId(), static_cast<std::int32_t>(id), fileNum,
                                                                 needOverride, rememberOverrideChoice,
                                                                 evt::flag(evt, "is_upload"));
        if (!*alive) co_return;
        if (!sent) log("Failed to answer the overwrite question of job " + std::to_string(id) + ": " + sent.error());
    }
    if (rememberOverrideChoice) evtLoop.overrideConfirm = answer;
}

QCoro::Task<std::optional<bool>> FileModel::showFileConfirmDialog(std::string title, std::string content,
                                                                  bool showCheckbox, bool isIdentical) {
    rememberOverrideChoice = false;
    auto* dialogs = session_.dialogs ? session_.dialogs() : nullptr;
    if (!dialogs || !dialogs_) co_return std::nullopt;
    co_return co_await dialogs_->showOverwriteDialog(std::move(title), std::move(content), showCheckbox, isIdentical,
                                                     rememberOverrideChoice);
}

}  // namespace app
