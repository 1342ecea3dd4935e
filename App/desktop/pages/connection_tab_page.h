#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "common/desktop_tab_controller.h"

namespace app {

class EngineContext;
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

// A tab's close control: the end-of-connection note first; the tab of `key`
// closes unless it was cancelled.
std::function<void()> closeAfterAudit(EngineContext& context, std::string key);

// The window close rule of the session windows: one tab asks that session's
// end-of-connection note (a cancel keeps the window); two or more ask
// "Disconnect all devices?" unless "enable-confirm-closing-tabs" is "N".
// The answer is whether the tabs were removed.
QCoro::Task<std::optional<bool>> closeWindowRule(EngineContext& context, DesktopTabController& tabs);

}  // namespace connection_tab
}  // namespace app

namespace app {

class SessionPageBase;
struct SessionServices;
struct TabDecoration;

// The tab page of a remote-desktop or view-camera window: one session tab
// per peer, the tab bar with each tab's security picture, tooltip, unread
// badge and right-click menu, the window's close rule, the count of session
// tabs and the inter-window methods (through `SessionWindowMethods`). It
// lives as long as the window; the root screen builds its frame.
class SessionTabPage {
public:
    virtual ~SessionTabPage();

    DesktopTabController& tabController() { return *tabController_; }
    // The window argument "windowId".
    int windowId() const;
    const std::optional<std::string>& peerId() const { return peerId_; }
    bool isScreenRectSet() const { return isScreenRectSet_; }
    std::optional<int> display() const { return display_; }

    // The tab frame (the window's tab bar above the selected tab's page).
    QWidget* build(QWidget* parent);
    // Whether the window may close: one tab asks its end-of-connection note,
    // two or more ask "Disconnect all devices?" unless that is turned off.
    QCoro::Task<std::optional<bool>> handleWindowCloseButton();
    // Sets the remote-count holder to the number of tabs and returns it.
    int updateRemoteCount();
    // The tab of a window argument; a tab with an empty key when the
    // argument is bad (logged; nothing is added).
    TabInfo makeTab(const nlohmann::ordered_json& argument);
    // The security picture, tooltip and unread count of the tab of `key`.
    std::optional<TabDecoration> decorationOf(const std::string& key) const;

protected:
    SessionTabPage(EngineContext& context, nlohmann::ordered_json params, bool isViewCamera);
    void install();

    EngineContext& context_;
    nlohmann::ordered_json params_;
    bool isViewCamera_;
    DesktopTabController* tabController_ = nullptr;
    // Kept while the page lives: its watches are taken off the controller last.
    std::shared_ptr<DesktopTabController> keepTabs_;
    std::optional<std::string> peerId_;
    bool isScreenRectSet_ = false;
    std::optional<int> display_;
    QPointer<QWidget> frame_;
    std::vector<std::function<void()>> unsubscribe_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

private:
    void watchDecorations();
    void onTabSelected(const std::string& key);
    void onTabRemoved(const std::string& key);
};

class ConnectionTabPage final : public SessionTabPage {
public:
    ConnectionTabPage(EngineContext& context, nlohmann::ordered_json params);
};

class ViewCameraTabPage final : public SessionTabPage {
public:
    ViewCameraTabPage(EngineContext& context, nlohmann::ordered_json params);
};

// The tab bar's hint while the selected tab's peer is in relative mouse
// mode: a mouse picture and how to leave the mode; empty otherwise.
class RelativeMouseModeHint final : public QWidget {
public:
    RelativeMouseModeHint(EngineContext& context, DesktopTabController& tabs, QWidget* parent);
    ~RelativeMouseModeHint() override;
    // Shown when the selected tab's peer has a true entry in the window's map.
    static bool shownFor(const DesktopTabState& tabs, const std::map<std::string, bool>& relativeMouseMode);
    // The badge's colours: orange at 20 % behind, at 50 % around it, and
    // orange 700 for the mouse and the text.
    static constexpr QRgb kOrange = 0xFFFF9800;
    static constexpr QRgb kOrange700 = 0xFFF57C00;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    EngineContext& context_;
    DesktopTabController& tabs_;
    std::shared_ptr<DesktopTabController> keepTabs_;
    QLabel* text_ = nullptr;
    ui_engine::ListenerId tabListener_ = 0;
    ui_engine::ListenerId modeListener_ = 0;
};

}  // namespace app
