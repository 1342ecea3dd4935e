#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QRgb>
#include <qcoro/qcorotask.h>

#include "desktop/widgets/popup_menu.h"
#include "desktop/widgets/toolbar/remote_toolbar.h"

namespace app {

class CmCore;
class FFI;
struct ToolbarEnv;

// The bar's tile colours: active (or always on), inactive (off) and
// alarming (close, a call waiting, recording), each with its hover.
namespace toolbar_tile {
inline constexpr QRgb kAccent = 0xFF2C8CFF;
inline constexpr QRgb kAccentHover = 0xFF0071FF;
inline constexpr QRgb kInactive = 0xFF424242;
inline constexpr QRgb kInactiveHover = 0xFF303030;
inline constexpr QRgb kDanger = 0xFFE53935;
inline constexpr QRgb kDangerHover = 0xFFFF0000;
}  // namespace toolbar_tile

// What one of the bar's state-following items (mobile actions, voice call,
// recording) shows now: a tile that acts when pressed, or one that opens a
// menu built each time it opens. The bar draws it with its own tiles.
struct ToolbarCallTile {
    std::string svg;      // resource path
    std::string tooltip;  // translation key
    QRgb color = 0;
    QRgb hover = 0;
    std::function<void()> press;
    std::function<QCoro::Task<MenuEntries>()> menu;
};

// The item as it is drawn now; nothing when it draws nothing. `audio` is the
// engine's core for the voice call's input devices.
std::optional<ToolbarCallTile> toolbarCallTile(ToolbarItem item, ToolbarEnv& env, CmCore& audio,
                                               const std::shared_ptr<FFI>& ffi);

// Calls `changed` whenever what the bar's session-following items draw has
// changed (android peer, mobile bar shown, voice-call state, recording and its
// permission, and the keyboard permission the keyboard item needs); answers
// the function that stops listening. The models outlive the listening: the
// caller holds the session object.
std::function<void()> listenToolbarSessionItems(const std::shared_ptr<FFI>& ffi, std::function<void()> changed);

}  // namespace app
