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
    const bool written = co_await writeTerminalClipboardPlatform(clipboard, std::move(text));
    if (!written) co_return false;
    if (onWritten) {
        // Named: the step may wait on the core, and g++ 12 mishandles an
        // awaited temporary that outlives a suspension.
        QCoro::Task<> step = onWritten();
        co_await std::move(step);
    }
    co_return true;
}

}  // namespace app
