#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace app {

class OverlayDialogManager;

// What OK or Cancel of the print-job dialog does: the answer to the core
// (OK only), the local options written and whether automatic printing
// turns on.
struct PrinterJobOutcome {
    std::optional<std::string> printerName;  // set: answer the job with it
    std::vector<std::pair<std::string, std::string>> options;
    bool autoPrint = false;
};
PrinterJobOutcome printerJobOk(const std::string& action, const std::string& selectedPrinter, bool saveSettings,
                               bool dontShowAgain);
PrinterJobOutcome printerJobCancel(bool dontShowAgain);

// The list height: 30 per printer, three to eight rows' worth.
int printerListHeight(int printers);

// The "Incoming Print Job" dialog of a session's print job.
void showPrinterRequestDialog(const std::string& sessionId, int jobId, const std::string& path, OverlayDialogManager& manager);

}  // namespace app
