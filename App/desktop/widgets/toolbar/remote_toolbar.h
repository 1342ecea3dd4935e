#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace app {

class EngineContext;
class FFI;
class ToolbarState;

// What the remote-desktop and view-camera pages give the floating toolbar
// on every build of the page body.
struct RemoteToolbarArgs {
    std::string id;  // the peer ID
    std::shared_ptr<FFI> ffi;
    std::shared_ptr<ToolbarState> state;
    // The page calls the registered callback with true when the pointer
    // enters the remote image and with false when it leaves it.
    std::function<void(int key, std::function<void(bool)> onEnterOrLeave)> onEnterOrLeaveImageSetter;
    // Removes the registration made under the key (another key does nothing).
    std::function<void(int key)> onEnterOrLeaveImageCleaner;
    std::function<void()> requestRebuild;
};

// The session toolbar over the remote screen; nullptr while it is not built.
QWidget* createRemoteToolbar(EngineContext& context, RemoteToolbarArgs args, QWidget* parent);

// The items of the bar, in their order.
enum class ToolbarItem { pin, mainMonitorSwitch, mobileActions, monitors, controlActions, displaySettings, keyboard,
                         chat, voiceCall, recording, close };

// What decides which items the bar holds.
struct ToolbarItemFacts {
    bool monitorSwitchAllowed = true;  // privacy mode off, or it allows switching displays
    int displayCount = 1;
    bool mainToolbarMonitorSwitch = false;  // local option "allow-monitor-switch-main-toolbar"
    bool remoteDesktop = true;              // not a view-camera session
};
std::vector<ToolbarItem> toolbarItems(const ToolbarItemFacts& facts);

}  // namespace app
