#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "common/frame_core.h"

namespace app {
class EngineContext;
}

// The shared helpers of every window engine; each takes the engine it acts for.
namespace app::common {

// The translation of one visible text. A text that begins "Failed to" and
// holds ": " is translated piece by piece between the ": ".
std::string translate(EngineContext& context, const std::string& name);

// The application name; the first non-empty answer of the core is kept.
std::string appName(EngineContext& context);

// The operating system's locale name, read once per engine.
const std::string& localeName(EngineContext& context);

// The host channel's methods. bumpMouse moves the local pointer by the
// offsets; an absent answer counts as false. terminate asks the host to end
// the process.
QCoro::Task<bool> bumpMouse(EngineContext& context, int dx, int dy);
QCoro::Task<> terminate(EngineContext& context);

// Tells the host the window theme when the user chose light or dark.
QCoro::Task<> updateSystemWindowTheme(EngineContext& context);

// The environment set-up of a window: bind the core, create the window's
// process-wide session object, register the window's own handlers.
QCoro::Task<> initEnv(EngineContext& context, std::string appType);
QCoro::Task<> initGlobalFFI(EngineContext& context);

// Rebuild windows after a language change.
void reloadCurrentWindow(EngineContext& context);
void reloadAllWindows(EngineContext& context);

// Starts the update check of the main window: registers the answer's
// handler, then asks the core one second later.
void checkUpdate(EngineContext& context);

// version_to_number of a minus that of b (0 when the core cannot say).
std::int64_t versionCmp(EngineContext& context, const std::string& a, const std::string& b);
QCoro::Task<bool> callMainCheckSuperUserPermission(EngineContext& context);
QCoro::Task<> start_service(EngineContext& context, bool start);
bool isInputSourceUi(EngineContext& context);

// The text with every space replaced by a no-break space.
std::string nonBreaking(const std::string& text);


}  // namespace app::common
