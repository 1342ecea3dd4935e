#pragma once

// The file-transfer state of one session: both sides, the shared fetcher and
// job table, and the queue of overwrite questions. The session routes its
// file events here; the model never keeps the session alive.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "models/file_model_controller.h"
#include "models/file_model_event_loop.h"
#include "models/file_model_fetcher.h"
#include "models/file_model_jobs.h"

namespace app {

class FileModel final : public FileDialogTarget, public std::enable_shared_from_this<FileModel> {
public:
    struct Deps {
        ui_engine::Scheduler& scheduler;
        FileCore& core;
        JobID& ids;
        std::function<std::string()> getSessionID;
        FileSessionLink session;
        Translate translate;
        FileLog log;
        bool localIsWindows = false;
    };
    static std::shared_ptr<FileModel> create(Deps deps);
    FileModel(const FileModel&) = delete;
    FileModel& operator=(const FileModel&) = delete;

    // Built in this order; the controllers share the fetcher and the jobs.
    FileFetcher fileFetcher;
    JobController jobController;
    FileController localController;
    FileController remoteController;
    FileDialogEventLoop evtLoop;
    bool rememberOverrideChoice = false;

    // The window's dialogs of the file actions and the overwrite question.
    void setDialogs(FileActionDialogs* dialogs);

    std::string sessionId() const { return getSessionID_ ? getSessionID_() : std::string(); }

    QCoro::Task<> onReady();
    QCoro::Task<> refreshAll();
    QCoro::Task<> close();

    void receiveFileDir(const nlohmann::json& evt);
    void receiveEmptyDirs(const nlohmann::json& evt);
    void handleJobError(const nlohmann::json& evt);
    void postOverrideFileConfirm(const nlohmann::json& evt);
    QCoro::Task<> overrideFileConfirm(nlohmann::json evt, std::optional<bool> overrideConfirm, bool skip) override;
    QCoro::Task<std::optional<bool>> showFileConfirmDialog(std::string title, std::string content, bool showCheckbox,
                                                           bool isIdentical);
    JobController& jobs() override { return jobController; }

private:
    explicit FileModel(Deps deps);
    void log(const std::string& line) const;

    FileCore& core_;
    std::function<std::string()> getSessionID_;
    FileSessionLink session_;
    FileLog log_;
    FileActionDialogs* dialogs_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

public:
    ~FileModel() override { *alive_ = false; }
};

}  // namespace app
