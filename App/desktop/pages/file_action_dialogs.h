#pragma once

#include <functional>
#include <memory>

#include "models/file_model_controller.h"

namespace app {

class EngineContext;
class OverlayDialogManager;

// The file actions' questions (removal, rename, overwrite) of a page, shown
// by the dialog manager `manager` gives (none: nothing is asked).
std::unique_ptr<FileActionDialogs> makeFileActionDialogs(EngineContext& context,
                                                         std::function<OverlayDialogManager*()> manager);

}  // namespace app
