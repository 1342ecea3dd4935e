#include "models/terminal_clipboard_writer.h"

#include <exception>

#include "ui_engine/platform_facilities.h"

namespace app {

QCoro::Task<bool> writeTerminalClipboardPlatform(ui_engine::Clipboard& clipboard, std::string text,
                                                 std::function<void(const std::string&)> log) {
    try {
        clipboard.set_text(text);
        co_return true;
    } catch (const std::exception& e) {
        if (log) log(std::string("[Terminal] Failed to write clipboard: ") + e.what());
        co_return false;
    }
}

QCoro::Task<bool> writeTerminalClipboard(ui_engine::Clipboard& clipboard, std::string text,
                                         std::function<void(const std::string&)> log) {
    co_return co_await writeTerminalClipboardPlatform(clipboard, std::move(text), std::move(log));
}

QCoro::Task<bool> completeTerminalClipboardWrite(ui_engine::Clipboard& clipboard, bool canWrite, std::string text,
                                                 std::function<QCoro::Task<>()> onWritten) {
    if (!canWrite) co_return false;
    if (!co_await writeTerminalClipboardPlatform(clipboard, std::move(text))) co_return false;
    if (onWritten) co_await onWritten();
    co_return true;
}

}  // namespace app
