#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

namespace app {

class EngineContext;
class DesktopTabController;
class ConnectionType;

namespace connection_tab {

// A fingerprint of more than 40 characters takes two lines. The 40th
// character gives way to the line break when it is the blank between two
// groups; any other character there is kept.
std::string fingerprintLines(const std::string& fingerprint);

// The security icon of a tab: "secure" or "insecure", then "" or "_relay".
std::string securityIconName(const ConnectionType& type);

// The tab's tooltip: connection text, then the fingerprint ("N/A" when
// empty). None while the connection type is not known yet.
std::optional<std::string> tooltip(const ConnectionType& type, const std::string& fingerprint,
                                   const std::function<std::string(const std::string&)>& translate);

enum class TabMenuEntry { toggleToolbar, moveToNewWindow, restart, insertLock, insertCtrlAltDel, divider, copyFingerprint, close };

struct TabMenuFacts {
    bool viewCamera = false;
    int tabCount = 1;
    // A permission missing from the map counts as granted.
    std::map<std::string, bool> permissions;
    std::string platform;
    bool viewOnly = false;
    bool sasEnabled = false;
};

// The entries of a tab's right-click menu, in order.
std::vector<TabMenuEntry> tabMenuEntries(const TabMenuFacts& facts);

// The argument of "move_tab_to_new_window" sent to the main window.
std::string moveTabArgument(int windowId, const std::string& peerId, const std::string& sessionId, bool viewCamera);

// The right-click menu of the session tab of `key` in a remote-desktop or
// view-camera window; `cancel` closes it.
QWidget* buildTabMenu(EngineContext& context, DesktopTabController& tabs, const std::string& key,
                      std::function<void()> cancel, QWidget* parent);

}  // namespace connection_tab
}  // namespace app
