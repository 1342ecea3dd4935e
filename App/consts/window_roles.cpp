#include "consts/window_roles.h"

namespace app {

const char* desktopTypeName(DesktopType type) {
    switch (type) {
        case DesktopType::main: return "main";
        case DesktopType::cm: return "cm";
        case DesktopType::remote: return "remote";
        case DesktopType::fileTransfer: return "fileTransfer";
        case DesktopType::viewCamera: return "viewCamera";
        case DesktopType::portForward: return "portForward";
        case DesktopType::terminal: return "terminal";
    }
    return "unknown";
}

std::optional<DesktopType> desktopTypeForWindowType(WindowType type) {
    switch (type) {
        case WindowType::RemoteDesktop: return DesktopType::remote;
        case WindowType::FileTransfer: return DesktopType::fileTransfer;
        case WindowType::ViewCamera: return DesktopType::viewCamera;
        case WindowType::PortForward: return DesktopType::portForward;
        case WindowType::Terminal: return DesktopType::terminal;
        case WindowType::Main:
        case WindowType::Unknown: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string_view> roleTextForWindowType(WindowType type) {
    switch (type) {
        case WindowType::RemoteDesktop: return "remote";
        case WindowType::FileTransfer: return "file transfer";
        case WindowType::ViewCamera: return "view camera";
        case WindowType::PortForward: return "port forward";
        case WindowType::Terminal: return "terminal";
        case WindowType::Main:
        case WindowType::Unknown: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace app
