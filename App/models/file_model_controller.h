#pragma once

// One side of a file-transfer session (this computer or the peer): its
// listing, options, history, order and selection, the opening of folders,
// and the file actions on the selection (send, create, rename, remove).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "models/file_model_directory.h"
#include "ui_engine/observable.h"
#include "ui_engine/scheduler.h"

namespace app {

class FileCore;
class FileFetcher;
class JobController;
class SessionDialogs;

// What a side asks of its session. Each call answers "gone" (nothing) once
// the session has ended; the side never keeps the session alive.
struct FileSessionLink {
    struct Peer {
        std::string platform;
        std::string version;
    };
    std::function<std::optional<Peer>()> peer;
    std::function<SessionDialogs*()> dialogs;
    // The application frame's version order (negative: a before b).
    std::function<std::int64_t(const std::string&, const std::string&)> versionCmp;
};

// The dialogs of the file actions; the window shows them, tests answer them.
class FileActionDialogs {
public:
    virtual ~FileActionDialogs() = default;
    // true "OK", false "Cancel", nothing when closed otherwise; the box binds
    // `remember` when shown.
    virtual QCoro::Task<std::optional<bool>> showRemoveDialog(std::string title, std::string content,
                                                              bool showCheckbox, bool& remember) = 0;
    // The rename dialog: `submit` checks a name and gives the error to show
    // (empty closes the dialog after the rename ran).
    virtual void showRenameDialog(std::string title, std::string name,
                                  std::function<QCoro::Task<std::string>(std::string)> submit) = 0;
    // The overwrite question: true "OK", false "Cancel", nothing for "Skip"
    // or when closed otherwise.
    virtual QCoro::Task<std::optional<bool>> showOverwriteDialog(std::string title, std::string content,
                                                                 bool showCheckbox, bool isIdentical,
                                                                 bool& remember) = 0;
};

class FileController {
public:
    static constexpr std::chrono::milliseconds kReadyDelay{100};
    static constexpr std::chrono::milliseconds kRetryDelay{1000};

    FileController(ui_engine::Scheduler& scheduler, FileCore& core, bool isLocal,
                   std::function<std::string()> getSessionID, FileFetcher& fetcher, JobController& jobs,
                   FileSessionLink session, std::function<std::optional<DirectoryData>()> getOtherSideDirectoryData,
                   std::function<void(const std::string&)> log = {});
    FileController(const FileController&) = delete;
    FileController& operator=(const FileController&) = delete;

    const bool isLocal;
    ui_engine::Observable<DirectoryOptions> options;
    ui_engine::Observable<FileDirectory> directory;
    ui_engine::ObservableList<std::string> history;
    ui_engine::Observable<SortBy> sortBy{SortBy::name};
    bool sortAscending = true;
    SelectedItems selectedItems;
    // This computer's style; false here (the peer's comes from its platform).
    bool localIsWindows = false;
    FileActionDialogs* actionDialogs = nullptr;

    std::string homePath() const { return options.get().home; }
    void setHomePath(std::string home);
    std::string sessionId() const { return getSessionID_ ? getSessionID_() : std::string(); }
    SessionDialogs* dialogManager() const { return session_.dialogs ? session_.dialogs() : nullptr; }
    DirectoryData directoryData() const { return {directory.get(), options.get()}; }
    std::uint64_t openRequestCounter() const { return openRequestCounter_; }

    QCoro::Task<> onReady();
    void initDirAndHome(const nlohmann::json& evt);
    QCoro::Task<bool> openDirectory(std::string path, bool isBack = false);
    QCoro::Task<bool> refresh();
    void goBack();
    void goToParentDirectory();
    void goToHomeDirectory();
    void toggleShowHidden();
    void changeSortStyle(SortBy by, bool ascending = true);
    void pushHistory();
    QCoro::Task<> close();

    // File actions.
    // Into the other side's current folder; one conflict batch per send.
    QCoro::Task<> sendFiles(const SelectedItems& items, DirectoryData otherSide);
    void createDir(const std::string& path);
    void createDirWithRemote(const std::string& path, bool isRemote);
    void renameAction(const EntryPtr& entry, bool entryIsLocal);
    QCoro::Task<> removeAction(const SelectedItems& items);
    QCoro::Task<std::optional<bool>> showRemoveDialog(std::string title, std::string content, bool showCheckbox);
    QCoro::Task<> sendRemoveEmptyDir(std::string path, std::int64_t jobId);
    bool rememberRemoveChoice = false;

private:
    QCoro::Task<bool> tryOpenReadyDirs(std::string lastDir);
    QCoro::Task<bool> openDirectoryPath(std::string path, bool isBack);
    QCoro::Task<bool> goToParent();
    QCoro::Task<> removeEntry(EntryPtr entry);
    QCoro::Task<> removeOneFile(const Entry& file, std::int64_t job, std::int32_t fileNum, bool isDir,
                                std::int64_t count, const std::string& dirPath);
    QCoro::Task<> downloadEmptyDirectories(EntryPtr entry, std::int64_t jobId, std::string localDir,
                                           bool localIsWindowsSide, bool localShowHidden);
    bool isWindows() const { return options.get().isWindows; }
    std::string sidePrefix() const { return isLocal ? "local" : "remote"; }
    void log(const std::string& line) const;

    ui_engine::Scheduler& scheduler_;
    FileCore& core_;
    std::function<std::string()> getSessionID_;
    FileFetcher& fetcher_;
    JobController& jobs_;
    FileSessionLink session_;
    std::function<std::optional<DirectoryData>()> getOtherSideDirectoryData_;
    std::function<void(const std::string&)> log_;
    std::uint64_t openRequestCounter_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

public:
    ~FileController() { *alive_ = false; }
};

}  // namespace app
