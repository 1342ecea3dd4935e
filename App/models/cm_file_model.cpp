#include "models/cm_file_model.h"

namespace app {

std::string CmFileLog::display() const {
    if (state == JobState::done && err == "skipped") return "Skipped";
    switch (state) {
        case JobState::none: return "Waiting";
        case JobState::inProgress: return "Transfer file";
        case JobState::done: return "Finished";
        case JobState::error: return "Error";
        case JobState::paused: return "";
    }
    return "";
}

void CmFileModel::updateCurrentClientId(int id) {
    auto& table = jobTables[id];
    if (!table) table = std::make_shared<ui_engine::ObservableList<CmFileLog>>();
    std::weak_ptr<bool> alive = alive_;
    Table shown = table;
    scheduler_.post([this, alive, shown] {
        if (alive.expired()) return;
        currentJobTable.set(shown);
    });
}

}  // namespace app
