#pragma once

#include <string>
#include <vector>

namespace app {

class EngineContext;

// What happens with print jobs a peer sends to this machine, as stored in
// the local options "printer-incomming-job-action" ("dismiss", "selected" or
// the empty text for the default printer) and "printer-selected-name".
struct PrinterOptions {
    std::string action;
    std::vector<std::string> printerNames;
    std::string printerName;

    // Reads the options and the local printers. A chosen printer that is no
    // longer there (with the action "selected") is repaired in the store:
    // the default printer's action and the first printer's name.
    static PrinterOptions load(EngineContext& context);
};

}  // namespace app
