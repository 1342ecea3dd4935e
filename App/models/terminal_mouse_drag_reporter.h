#pragma once

#include <string>

namespace app {

// The report encoding a program on the peer switched on.
enum class TerminalMouseReportEncoding { normal, utf8, sgr, urxvt };
// The mouse tracking a program switched on (DEC private modes 9, 1000, 1002, 1003).
enum class TerminalMouseMode { none, x10, normal, buttonEvent, anyEvent };

struct TerminalCellPos {
    int col = 0;  // from 0
    int row = 0;  // from 0
    bool operator==(const TerminalCellPos&) const = default;
};

// Button-code bits of a report.
inline constexpr int kMouseShift = 4, kMouseAlt = 8, kMouseCtrl = 16, kMouseMotion = 32;
inline constexpr int kMouseWheelUp = 64, kMouseWheelDown = 65;

// One report in the given encoding (UTF-8 text).
std::string encodeTerminalMouseReport(TerminalMouseReportEncoding encoding, int buttonCode, TerminalCellPos cell,
                                      bool release = false);

inline bool isDragTrackingMode(TerminalMouseMode m) {
    return m == TerminalMouseMode::buttonEvent || m == TerminalMouseMode::anyEvent;
}

}  // namespace app
