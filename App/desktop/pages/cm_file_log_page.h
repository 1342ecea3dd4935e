#pragma once

#include <optional>
#include <string>

#include "models/cm_file_model.h"

class QWidget;

namespace app {

class EngineContext;

// The texts of one file-log card, before translation ("" where a line is absent).
struct FileLogRow {
    std::string label;     // "Send", "Receive", "Delete", "Create Folder", "Rename", "" for none
    std::string total;     // "Total <size>"
    std::string speed;     // "Speed <size>/s"
    std::string status;    // the entry's status text
    std::optional<int> percent;  // the progress bar's number
};
FileLogRow fileLogRow(const CmFileLog& log);

// Two decimals and B, KB, MB or GB.
std::string readableFileSize(double bytes);

// The connection manager's side page of a file-transfer client: one card per
// file action of the current client, or a card saying none is in progress.
QWidget* makeCmFileLogPage(EngineContext& context, CmFileModel& model, QWidget* parent);

}  // namespace app
