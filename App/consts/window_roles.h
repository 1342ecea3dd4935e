#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "utils/window_type.h"

namespace app {

// The role of one window engine, decided once at start-up.
enum class DesktopType { main, cm, remote, fileTransfer, viewCamera, portForward, terminal };

// The kind of a tab frame.
enum class DesktopTabType { main, cm, remoteScreen, fileTransfer, viewCamera, portForward, terminal, install };

// The state of the connection to the rendezvous server.
enum class SvcStatus { notReady, connecting, ready };

// The kind of session a URI link opens.
enum class UriLinkType { remoteDesktop, fileTransfer, viewCamera, portForward, rdp, terminal };

const char* desktopTypeName(DesktopType type);

// The desktop type of a session window: none for Main and Unknown.
std::optional<DesktopType> desktopTypeForWindowType(WindowType type);

// The role text handed to the environment set-up ("remote", "file transfer",
// ...); none for Main and Unknown.
std::optional<std::string_view> roleTextForWindowType(WindowType type);

// Window constants of this platform.
inline constexpr double kWindowBorderWidth = 1.0;
inline constexpr double kNewWindowOffset = 30.0;
inline constexpr double kResizeEdgeSize = 5.0;
inline constexpr double kTabBarHeight = 28.0;

// Platform flags: this system runs on macOS desktops only.
inline constexpr bool isDesktop = true;
inline constexpr bool isMacOS = true;
inline constexpr bool isWindows = false;
inline constexpr bool isLinux = false;
inline constexpr bool isAndroid = false;
inline constexpr bool isIOS = false;
inline constexpr bool isMobile = false;
inline constexpr bool isWeb = false;
inline constexpr bool isWebDesktop = false;
inline constexpr bool isWin10 = false;

// The locales offered to the toolkit, in this order.
inline constexpr std::array<std::string_view, 43> kSupportedLocales = {
    "en_US", "zh_CN", "zh_TW", "zh_SG", "fr", "de", "it", "ja", "cs", "pl", "ko", "hu", "pt", "ru", "sk",
    "id",    "da",    "eo",    "tr",    "kz", "es", "nl", "nb", "et", "eu", "bg", "be", "vn", "uk", "fa",
    "ca",    "el",    "sv",    "sq",    "sr", "th", "sl", "ro", "lt", "lv", "ar", "he", "hr"};

}  // namespace app
