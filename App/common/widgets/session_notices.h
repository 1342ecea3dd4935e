#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

namespace ui_engine {
class SaveFileDialog;
}

namespace app {

class EngineContext;
class OverlayDialogManager;
struct ScreenshotChoice;

// A toast of an already translated text (red for errors) that closes when
// clicked and replaces the text toast the window shows, for durationMs.
void showTextToast(EngineContext& context, const std::string& text, bool error = false, int durationMs = 2000);
// A spinner toast for durationMs.
void showLoadingToast(EngineContext& context, int durationMs);

// The screenshot box: "Save as...", "Copy to clipboard", "Cancel", under tag.
void showScreenshotChoice(OverlayDialogManager& manager, const std::string& tag, ScreenshotChoice choice);

// The engine's save-file dialog: the registered one (tests put a fake
// there), else the toolkit's.
ui_engine::SaveFileDialog& saveFileDialog(EngineContext& context);
QCoro::Task<std::optional<std::string>> askSaveFile(EngineContext& context, std::string title, std::string suggestedName,
                                                    std::vector<std::string> extensions);

}  // namespace app
