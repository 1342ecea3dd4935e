#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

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
    // The status text before translation: "Skipped" for a skipped transfer,
    // else the job state's text.
    std::string display() const;
};

// The connection manager's log of the remote users' file actions: one list
// per connection id, and the list of the client whose tab is selected.
// (The rows are filled from the core's "cm_file_transfer_log" events.)
class CmFileModel {
public:
    using Table = std::shared_ptr<ui_engine::ObservableList<CmFileLog>>;
    explicit CmFileModel(ui_engine::Scheduler& scheduler) : scheduler_(scheduler) {}
    ~CmFileModel() { *alive_ = false; }

    // The shown list; replaced when the current client changes.
    ui_engine::Observable<Table> currentJobTable{std::make_shared<ui_engine::ObservableList<CmFileLog>>()};
    std::map<int, Table> jobTables;

    // Makes the list of that id (created when missing) the shown one on the next turn.
    void updateCurrentClientId(int id);

private:
    ui_engine::Scheduler& scheduler_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app
