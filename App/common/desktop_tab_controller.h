#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "consts/window_roles.h"
#include "ui_engine/observable.h"
#include "ui_engine/scheduler.h"

class QWidget;


namespace app {

class FFI;

// What the tab controller needs to know of a tab's page.
class TabPage {
public:
    enum class SessionKind { none, remoteDesktop, viewCamera };
    virtual ~TabPage() = default;
    virtual QWidget* widget() { return nullptr; }
    // A whole-window rebuild (a language change) asks every page first. A page
    // made from its models builds its view again, and `widget()` answers the
    // new one; a page whose view holds a live session keeps it (default).
    virtual void rebuild() {}
    virtual SessionKind sessionKind() const { return SessionKind::none; }
    // The display the page's session shows (-1 = all), if it has a session.
    virtual std::optional<int> currentDisplay() const { return std::nullopt; }
    // The session ID (UUID text) of the page's session, if any.
    virtual std::string sessionId() const { return {}; }
    // The page's session, if it has one (a terminal tab's is its peer's shared one).
    virtual std::shared_ptr<FFI> ffi() const { return nullptr; }
};

// One tab. The key is unique within the window: the peer ID for session
// tabs, the peer ID, "_" and the terminal number for terminal tabs.
struct TabInfo {
    std::string key;
    std::string label;
    std::string selectedIcon;
    std::string unselectedIcon;
    bool closable = true;
    std::function<void()> onTabCloseButton;
    std::shared_ptr<TabPage> page;
    // Run after a click has selected the tab.
    std::function<void()> onTap;
};

// The tab list and selection that the tab bar and page view draw.
struct DesktopTabState {
    std::vector<TabInfo> tabs;
    int selected = 0;
    // The tab bar's scroll controller keeps the tab count as its item count.
    int scrollItemCount = 0;
};

// The tab list of one window. Only the window's event loop touches it.
class DesktopTabController {
public:
    struct BuildVariant {
        std::function<bool()> isIncomingOnly;
        std::function<bool()> isOutgoingOnly;
    };
    static constexpr std::chrono::milliseconds kJumpDelay{100};

    DesktopTabController(DesktopTabType tabType, ui_engine::Scheduler& scheduler, BuildVariant variant = {});
    ~DesktopTabController();
    DesktopTabController(const DesktopTabController&) = delete;
    DesktopTabController& operator=(const DesktopTabController&) = delete;

    DesktopTabType tabType() const { return tabType_; }
    const DesktopTabState& state() const { return state_; }
    int length() const { return static_cast<int>(state_.tabs.size()); }

    void add(TabInfo tab);
    bool jumpTo(int index, bool callOnSelected = true);
    bool jumpToByKey(const std::string& key);
    bool jumpToByKeyAndDisplay(const std::string& key, int display, bool isCamera = false);
    void closeBy(std::optional<std::string> key = std::nullopt);
    void remove(int index);
    void clear();
    std::shared_ptr<TabPage> pageOf(const std::string& key) const;
    // Asks the page of every tab to build its view again (`TabPage::rebuild`).
    void rebuildPages();
    int indexOfKey(const std::string& key) const;

    std::function<void(int index, const std::string& key)> onTabRemoved;
    std::function<void(const std::string& key)> onTabSelected;
    std::function<void()> closeWindowCallback;

    // The page view and tab bar, once they exist, follow a selection 100 ms later.
    std::function<void(int index)> attachedPageView;
    std::function<void(int index)> attachedTabBarScroll;

    // Called after every change of the state (the tab bar and the page view listen).
    std::function<void()> onStateChanged;
    ui_engine::ListenerId listen(std::function<void()> fn) { return listeners_.add(std::move(fn)); }
    void unlisten(ui_engine::ListenerId id) { listeners_.remove(id); }

private:
    void notify();
    bool isIncomingOnly() const;
    bool isOutgoingOnly() const;

    DesktopTabType tabType_;
    ui_engine::Scheduler& scheduler_;
    BuildVariant variant_;
    DesktopTabState state_;
    ui_engine::Listeners listeners_;
    std::shared_ptr<bool> alive_;
};

}  // namespace app
