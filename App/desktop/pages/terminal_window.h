#pragma once

#include <nlohmann/json.hpp>

class QWidget;

namespace app {

class EngineContext;
class TerminalCore;
class TerminalTabPage;

// The engine's terminal and tunnel calls (one set per engine, made at first use).
TerminalCore& terminalCoreOf(EngineContext& context);

// The terminal window of an engine: its tab logic over the engine's window
// machinery (tabs, methods, the first tab from the window argument).
TerminalTabPage& installTerminalWindow(EngineContext& context, const nlohmann::ordered_json& argument);

// The window's content: the tab frame (close button, tab menu, the add
// button), the clipboard notice above it, and the window's keys, which it
// sees before the focused terminal.
QWidget* makeDesktopTerminalScreen(EngineContext& context, TerminalTabPage& page, QWidget* parent);

}  // namespace app
