#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/file_model_job_state.h"
#include "ui_engine/observable.h"
#include "ui_engine/scheduler.h"

namespace app {

enum class CmFileAction { none, remoteToLocal, localToRemote, remove, createDir, rename };

// One file action of a remote user on this machine.
struct CmFileLog {
    int id = 0;
    JobState state = JobState::none;
    CmFileAction action = CmFileAction::none;
    std::string path;
    std::int64_t totalSize = 0;
    std::int64_t finishedSize = 0;
    double speed = 0;
    std::string err;
    // The job's transferred count at its last speed update.
    std::int64_t lastTransferred = 0;
    // The status text before translation: "Skipped" for a skipped transfer,
    // else the job state's text.
    std::string display() const;
    bool isTransfer() const { return action == CmFileAction::remoteToLocal || action == CmFileAction::localToRemote; }
};

// The records the core reports; a missing or null key takes its default, a
// value of another type fails the record.
struct TransferJobSerdeData {
    int connId = 0;
    int id = 0;
    std::string dataSource;
    bool isRemote = false;
    std::int64_t totalSize = 0;
    std::int64_t finishedSize = 0;
    std::int64_t transferred = 0;
    bool done = false;
    bool cancel = false;
    std::string error;
    static TransferJobSerdeData fromJson(const nlohmann::json& j);  // throws on a wrong type
};
struct FileActionLog {
    int connId = 0;
    int id = 0;
    std::string path;
    bool dir = false;
    static FileActionLog fromJson(const nlohmann::json& j);
};
struct FileRenamenLog {
    int connId = 0;
    std::string path;
    std::string newName;
    static FileRenamenLog fromJson(const nlohmann::json& j);
};

// The connection manager's log of the remote users' file actions: one list
// per connection id, and the list of the client whose tab is selected.
// The rows are filled from the core's "cm_file_transfer_log" events.
class CmFileModel {
public:
    using Table = std::shared_ptr<ui_engine::ObservableList<CmFileLog>>;
    static constexpr std::chrono::milliseconds kSpeedWindow{1000};

    // What the model asks of the connection manager; unset parts count as
    // "no such client" and "side page not shown".
    struct Surface {
        // The unread counter of a client, nothing when there is no such client.
        std::function<ui_engine::Observable<int>*(int connId)> unreadCounter;
        // The side page is open and the selected tab is this connection's.
        std::function<bool(int connId)> sidePageShownFor;
        std::function<void(const std::string&)> log;
    };

    explicit CmFileModel(ui_engine::Scheduler& scheduler, Surface surface = {})
        : scheduler_(scheduler), surface_(std::move(surface)) {}
    ~CmFileModel() { *alive_ = false; }
    void setSurface(Surface surface) { surface_ = std::move(surface); }

    // The shown list; replaced when the current client changes.
    ui_engine::Observable<Table> currentJobTable{std::make_shared<ui_engine::ObservableList<CmFileLog>>()};
    std::map<int, Table> jobTables;

    // Makes the list of that id (created when missing) the shown one on the next turn.
    void updateCurrentClientId(int id);

    // One "cm_file_transfer_log" event.
    void onFileTransferLog(const nlohmann::json& evt);

private:
    void onFileTransfer(const std::string& text);
    void onFileRemove(const std::string& text);
    void onDirCreate(const std::string& text);
    void onRename(const std::string& text);
    void dealOneJob(const nlohmann::json& record, bool speedUpdate);
    Table& tableOf(int connId);
    void addUnread(int connId, int count = 1);
    bool sidePageShownFor(int connId) const { return surface_.sidePageShownFor && surface_.sidePageShownFor(connId); }
    void log(const std::string& line) const {
        if (surface_.log) surface_.log(line);
    }

    ui_engine::Scheduler& scheduler_;
    Surface surface_;
    std::optional<std::chrono::steady_clock::time_point> stopwatchStart_;
    std::int64_t lastSpeedUpdateMs_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app
