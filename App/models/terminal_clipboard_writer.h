#pragma once

#include <functional>
#include <string>

#include <qcoro/qcorotask.h>

namespace ui_engine {
class Clipboard;
}

namespace app {

// The only ways the terminal side writes the system clipboard.
QCoro::Task<bool> writeTerminalClipboardPlatform(ui_engine::Clipboard& clipboard, std::string text,
                                                 std::function<void(const std::string&)> log = {});
QCoro::Task<bool> writeTerminalClipboard(ui_engine::Clipboard& clipboard, std::string text,
                                         std::function<void(const std::string&)> log = {});
// Writes when `canWrite`; then waits for `onWritten` (when given). True when
// the text reached the clipboard.
QCoro::Task<bool> completeTerminalClipboardWrite(ui_engine::Clipboard& clipboard, bool canWrite, std::string text,
                                                 std::function<QCoro::Task<>()> onWritten = {});

}  // namespace app
