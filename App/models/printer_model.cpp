#include "models/printer_model.h"

#include <algorithm>

#include "common/engine_context.h"
#include "common/option_helpers.h"
#include "ui_engine/task_result.h"

namespace app {

PrinterOptions PrinterOptions::load(EngineContext& context) {
    PrinterOptions o;
    FrameCore* core = context.core();
    auto read = [core](const std::string& key) {
        if (!core) return std::string();
        return core->mainGetLocalOption(key).value_or("");
    };
    o.action = read("printer-incomming-job-action");
    if (o.action != "dismiss" && o.action != "selected") o.action.clear();
    o.printerNames = context.options().getPrinterNames();
    o.printerName = read("printer-selected-name");
    const bool known = std::find(o.printerNames.begin(), o.printerNames.end(), o.printerName) != o.printerNames.end();
    if (!known && o.action == "selected") {
        o.action.clear();
        o.printerName = o.printerNames.empty() ? std::string() : o.printerNames.front();
        if (core) {
            ui_engine::spawn(core->mainSetLocalOption("printer-incomming-job-action", ""));
            ui_engine::spawn(core->mainSetLocalOption("printer-selected-name", o.printerName));
        }
    }
    return o;
}

}  // namespace app
