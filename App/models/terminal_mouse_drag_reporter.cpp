#include "models/terminal_mouse_drag_reporter.h"

#include "models/terminal_grid.h"

namespace app {

std::string encodeTerminalMouseReport(TerminalMouseReportEncoding encoding, int buttonCode, TerminalCellPos cell,
                                      bool release) {
    const int x = cell.col + 1;
    const int y = cell.row + 1;
    const int button = release ? ((buttonCode & 0x1C) | 3) : buttonCode;
    switch (encoding) {
        case TerminalMouseReportEncoding::normal:
        case TerminalMouseReportEncoding::utf8: {
            const int limit = encoding == TerminalMouseReportEncoding::normal ? 223 : 2015;
            std::string out = "\x1b[M";
            appendUtf8(out, static_cast<char32_t>(button + 32));
            for (int v : {x, y}) {
                if (v > limit) out.push_back('\0');
                else appendUtf8(out, static_cast<char32_t>(v + 32));
            }
            return out;
        }
        case TerminalMouseReportEncoding::sgr:
            return "\x1b[<" + std::to_string(buttonCode) + ";" + std::to_string(x) + ";" + std::to_string(y) +
                   (release ? "m" : "M");
        case TerminalMouseReportEncoding::urxvt:
            return "\x1b[" + std::to_string(button + 32) + ";" + std::to_string(x) + ";" + std::to_string(y) + "M";
    }
    return {};
}

}  // namespace app
