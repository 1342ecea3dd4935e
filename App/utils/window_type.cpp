#include "utils/window_type.h"

#include <array>

namespace app {
namespace {

constexpr std::array<const char*, 7> kNames = {"Main",       "RemoteDesktop", "FileTransfer", "ViewCamera",
                                               "PortForward", "Terminal",      "Unknown"};

}  // namespace

WindowType windowTypeFromIndex(long long index) {
    if (index < 0 || index > 5) return WindowType::Unknown;
    return static_cast<WindowType>(index);
}

int windowTypeIndex(WindowType type) { return static_cast<int>(type); }

const char* windowTypeName(WindowType type) { return kNames[static_cast<std::size_t>(type)]; }

std::string windowTypeLogName(WindowType type) { return std::string("WindowType.") + windowTypeName(type); }

std::optional<WindowType> windowTypeFromName(std::string_view name) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (name == kNames[i]) return static_cast<WindowType>(i);
    }
    return std::nullopt;
}

bool isSessionWindowType(WindowType type) {
    return type != WindowType::Main && type != WindowType::Unknown;
}

}  // namespace app
