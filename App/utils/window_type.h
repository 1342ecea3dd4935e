#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace app {

// The kind of a window. Only the index leaves the process (the window
// argument "type"), so the member order is fixed.
enum class WindowType { Main, RemoteDesktop, FileTransfer, ViewCamera, PortForward, Terminal, Unknown };

inline constexpr int kSessionWindowTypeCount = 5;

// 0..5 map to their members, anything else to Unknown.
WindowType windowTypeFromIndex(long long index);
int windowTypeIndex(WindowType type);
// The member name: "Main", "RemoteDesktop", ... "Unknown".
const char* windowTypeName(WindowType type);
// "WindowType." followed by the member name, as log lines write a type.
std::string windowTypeLogName(WindowType type);
// The member whose name is `name` exactly, if any.
std::optional<WindowType> windowTypeFromName(std::string_view name);
// True for the five session kinds.
bool isSessionWindowType(WindowType type);

}  // namespace app
