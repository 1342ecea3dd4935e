#include "models/cm_file_model.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace app {
namespace {

using nlohmann::json;

const json* field(const json& j, const char* key) {
    if (!j.is_object()) throw std::runtime_error("record is not an object");
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return nullptr;
    return &*it;
}

template <typename T>
T integer(const json& j, const char* key) {
    const json* v = field(j, key);
    if (!v) return 0;
    if (!v->is_number_integer()) throw std::runtime_error(std::string("\"") + key + "\" is not an integer");
    return v->get<T>();
}

bool truth(const json& j, const char* key) {
    const json* v = field(j, key);
    if (!v) return false;
    if (!v->is_boolean()) throw std::runtime_error(std::string("\"") + key + "\" is not a truth value");
    return v->get<bool>();
}

std::string text(const json& j, const char* key) {
    const json* v = field(j, key);
    if (!v) return {};
    if (!v->is_string()) throw std::runtime_error(std::string("\"") + key + "\" is not a text");
    return v->get<std::string>();
}

// A number or a numeric text, read through its text form; 0 when not numeric.
int numericId(const json& j, const char* key) {
    const json* v = field(j, key);
    if (!v) return 0;
    const std::string s = v->is_string() ? v->get<std::string>() : v->dump();
    int out = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (ec != std::errc() || p != s.data() + s.size()) return 0;
    return out;
}

bool insideDir(const std::string& path, const std::string& dir) {
    if (path.size() <= dir.size() || path.compare(0, dir.size(), dir) != 0) return false;
    const char next = path[dir.size()];
    return next == '/' || next == '\\';
}

}  // namespace

TransferJobSerdeData TransferJobSerdeData::fromJson(const json& j) {
    TransferJobSerdeData d;
    d.connId = integer<int>(j, "connId");
    d.id = numericId(j, "id");
    d.dataSource = text(j, "dataSource");
    d.isRemote = truth(j, "isRemote");
    d.totalSize = integer<std::int64_t>(j, "totalSize");
    d.finishedSize = integer<std::int64_t>(j, "finishedSize");
    d.transferred = integer<std::int64_t>(j, "transferred");
    d.done = truth(j, "done");
    d.cancel = truth(j, "cancel");
    d.error = text(j, "error");
    return d;
}

FileActionLog FileActionLog::fromJson(const json& j) {
    return {integer<int>(j, "connId"), integer<int>(j, "id"), text(j, "path"), truth(j, "dir")};
}

FileRenamenLog FileRenamenLog::fromJson(const json& j) {
    return {integer<int>(j, "connId"), text(j, "path"), text(j, "newName")};
}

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
    Table shown = tableOf(id);
    std::weak_ptr<bool> alive = alive_;
    scheduler_.post([this, alive, shown] {
        if (alive.expired()) return;
        currentJobTable.set(shown);
    });
}

// A connection's list exists from its first report as well as from its tab's
// first selection: dropping the reports of a client whose tab was never shown
// would leave its actions on this computer out of its log.
CmFileModel::Table& CmFileModel::tableOf(int connId) {
    auto& table = jobTables[connId];
    if (!table) table = std::make_shared<ui_engine::ObservableList<CmFileLog>>();
    return table;
}

void CmFileModel::addUnread(int connId, int count) {
    if (sidePageShownFor(connId)) return;
    auto* counter = surface_.unreadCounter ? surface_.unreadCounter(connId) : nullptr;
    if (counter) counter->set(counter->get() + count);
}

void CmFileModel::onFileTransferLog(const json& evt) {
    if (!evt.is_object()) return;
    auto value = [&](const char* key) -> std::optional<std::string> {
        auto it = evt.find(key);
        if (it == evt.end() || it->is_null()) return std::nullopt;
        return it->is_string() ? it->get<std::string>() : it->dump();
    };
    if (auto transfer = value("transfer")) {
        onFileTransfer(*transfer);
    } else if (auto removed = value("remove")) {
        onFileRemove(*removed);
    } else if (auto created = value("create_dir")) {
        onDirCreate(*created);
    } else if (auto renamed = value("rename")) {
        onRename(*renamed);
    }
}

void CmFileModel::onFileTransfer(const std::string& text) {
    try {
        const json data = json::parse(text);
        const auto now = scheduler_.now();
        if (!stopwatchStart_) stopwatchStart_ = now;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - *stopwatchStart_).count();
        const bool speedUpdate = ms - lastSpeedUpdateMs_ >= kSpeedWindow.count();
        if (speedUpdate) lastSpeedUpdateMs_ = ms;
        if (data.is_array()) {
            for (const auto& one : data) dealOneJob(one, speedUpdate);
        } else {
            dealOneJob(data, speedUpdate);
        }
        if (auto shown = currentJobTable.get()) shown->refresh();
    } catch (const std::exception& e) {
        log(std::string("onFileTransferLog:") + e.what());
    }
}

void CmFileModel::dealOneJob(const json& record, bool speedUpdate) {
    const TransferJobSerdeData d = TransferJobSerdeData::fromJson(record);
    Table& table = tableOf(d.connId);
    std::vector<CmFileLog> rows = table->items();
    // Only a transfer row can be the job's: a rename row carries id 0, and so
    // does a record whose id is missing or not numeric.
    auto it = std::find_if(rows.begin(), rows.end(), [&](const CmFileLog& r) { return r.isTransfer() && r.id == d.id; });
    if (it == rows.end()) {
        rows.emplace_back();
        it = rows.end() - 1;
        addUnread(d.connId);
    }
    CmFileLog& row = *it;
    row.id = d.id;
    row.action = d.isRemote ? CmFileAction::remoteToLocal : CmFileAction::localToRemote;
    row.path = d.dataSource;
    row.totalSize = d.totalSize;
    row.finishedSize = std::min(d.finishedSize, d.totalSize);
    if (row.finishedSize > 0) row.state = row.finishedSize < row.totalSize ? JobState::inProgress : JobState::done;
    if (d.done) {
        row.state = JobState::done;
    } else if (d.cancel || d.error == "skipped") {
        row.state = JobState::done;
        row.err = "skipped";
    } else if (!d.error.empty()) {
        row.state = JobState::error;
        row.err = d.error;
    }
    if (speedUpdate) {
        row.speed = static_cast<double>(d.transferred - row.lastTransferred);
        row.lastTransferred = d.transferred;
    }
    table->assign(std::move(rows));
}

void CmFileModel::onFileRemove(const std::string& text) {
    try {
        const FileActionLog d = FileActionLog::fromJson(json::parse(text));
        Table& table = tableOf(d.connId);
        std::vector<CmFileLog> rows = table->items();
        int folded = 0;
        if (d.dir) {
            folded = static_cast<int>(std::erase_if(rows, [&](const CmFileLog& r) {
                return r.action == CmFileAction::remove && insideDir(r.path, d.path);
            }));
        }
        CmFileLog row;
        row.id = d.id;
        row.path = d.path;
        row.action = CmFileAction::remove;
        row.state = JobState::done;
        rows.push_back(std::move(row));
        if (!sidePageShownFor(d.connId)) {
            if (auto* counter = surface_.unreadCounter ? surface_.unreadCounter(d.connId) : nullptr) {
                if (counter->get() >= folded) counter->set(counter->get() - folded);
                counter->set(counter->get() + 1);
            }
        }
        table->assign(std::move(rows));
    } catch (const std::exception& e) {
        log(e.what());
    }
}

void CmFileModel::onDirCreate(const std::string& text) {
    try {
        const FileActionLog d = FileActionLog::fromJson(json::parse(text));
        Table& table = tableOf(d.connId);
        CmFileLog row;
        row.id = d.id;
        row.path = d.path;
        row.action = CmFileAction::createDir;
        row.state = JobState::done;
        addUnread(d.connId);
        table->push_back(std::move(row));
    } catch (const std::exception& e) {
        log(e.what());
    }
}

void CmFileModel::onRename(const std::string& text) {
    try {
        const FileRenamenLog d = FileRenamenLog::fromJson(json::parse(text));
        Table& table = tableOf(d.connId);
        CmFileLog row;
        row.path = d.path + " -> " + d.newName;
        row.action = CmFileAction::rename;
        row.state = JobState::done;
        addUnread(d.connId);
        table->push_back(std::move(row));
    } catch (const std::exception& e) {
        log(e.what());
    }
}

}  // namespace app
