#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "common/desktop_tab_controller.h"
#include "ui_engine/scheduler.h"

class QScrollArea;
class QStackedWidget;
class QHBoxLayout;

namespace app {

class EngineContext;
class DesktopTabWindowActions;
class WindowActionPanel;

// A debouncer: each call cancels the pending action and starts the delay again.
class Debouncer {
public:
    Debouncer(ui_engine::Scheduler& scheduler, std::chrono::milliseconds delay) : scheduler_(scheduler), delay_(delay) {}
    ~Debouncer() { cancel(); }
    Debouncer(const Debouncer&) = delete;
    Debouncer& operator=(const Debouncer&) = delete;
    void call(std::function<void()> action);
    void cancel();

private:
    ui_engine::Scheduler& scheduler_;
    std::chrono::milliseconds delay_;
    std::optional<ui_engine::TimerId> pending_;
};

enum class TabbarGlyph;
// The glyph drawn for a tab's icon name (`TabInfo::selectedIcon`, `unselectedIcon`), if it is one we draw.
std::optional<TabbarGlyph> glyphByName(const std::string& name);

// Whether the frame's window is its process's own (moved and hidden through
// the process's window manager) or a window of the multi-window engine.
bool isMainWindowTab(DesktopTabType type);

// A session tab's extras: the connection's security picture (a resource
// path) with its tooltip after the tab's icon, and the unread chat count as a
// red badge after the label (hidden below 1).
struct TabDecoration {
    QString securityIcon;
    QString tooltip;
    int unreadCount = 0;
};

// The tab frame of every window: a 28 px bar (tab strip, drag handle, the
// right-end panel) above the page of the selected tab.
class DesktopTab final : public QWidget {
    Q_OBJECT

public:
    using CloseButtonAction = std::function<QCoro::Task<std::optional<bool>>()>;
    struct Options {
        QWidget* tail = nullptr;
        bool showMaximize = true;
        CloseButtonAction onWindowCloseButton;
        std::function<std::string(const std::string& label)> labelGetter;
        std::optional<int> maxLabelWidth;
        std::optional<QColor> selectedBorderColor;
        // The context menu of a tab; `cancel` closes it.
        std::function<QWidget*(const std::string& key, std::function<void()> cancel, QWidget* parent)> tabMenuBuilder;
        // Whether a secondary press on the tab of `key` opens its menu (all do without it).
        std::function<bool(const std::string& key)> tabMenuEnabled;
        // What a session tab shows beside its label, read at every rebuild.
        std::function<std::optional<TabDecoration>(const std::string& key)> tabDecoration;
        // Shown for a tab whose page has no view of its own (the window's root
        // screen, until the window's pages fill the tabs).
        QWidget* fallbackPage = nullptr;
        // False where the caller already listens to the window (tests of the strip).
        bool listenToWindow = true;
        // A widget 4 px right of a tab's label (the connection manager's unread badge).
        std::function<QWidget*(const std::string& key, QWidget* parent)> tabTrailingBuilder;
        // The hover text of a tab in place of its label, shown after the delay.
        std::function<std::string(const std::string& key)> tabTooltip;
        std::chrono::milliseconds tabTooltipDelay{0};
    };

    static constexpr int kBarHeight = 28;
    static constexpr int kMacButtonsWidth = 78;
    static constexpr int kDefaultMaxLabelWidth = 200;
    static constexpr double kVisibleEnough = 0.75;
    static constexpr std::chrono::milliseconds kScrollDebounce{50};
    static constexpr double kWheelStep = 2.5;

    DesktopTab(EngineContext& context, DesktopTabController& controller, Options options, QWidget* parent = nullptr);
    ~DesktopTab() override;

    // The label of a session tab: the alias, or the peer ID with the host name.
    static std::string tablabelGetter(EngineContext& context, const std::string& peerId);
    // `tablabelGetter` as the `labelGetter` of the session windows' frames.
    static std::function<std::string(const std::string&)> sessionLabelGetter(EngineContext& context);

    DesktopTabController& controller() { return controller_; }
    const std::vector<std::string>& invisibleTabKeys() const { return invisibleTabKeys_; }
    // The visibility report of one tab (the fraction of it inside the strip).
    void onVisibilityChanged(const std::string& key, double visibleFraction);
    // A wheel step over the strip, vertical delta in logical pixels.
    void onStripWheel(double dy);
    // A tap on the empty part of the bar.
    void onBarTap();
    // A pan of the bar that moved the window ended or was cancelled: the
    // window is not movable again (only the bar's pans move it).
    void onBarPanEnd();
    // The pages in their cached order, and how often the list was made afresh.
    std::vector<QWidget*> pageList() const { return {pages_.begin(), pages_.end()}; }
    int pageListRebuilds() const { return pageRebuilds_; }
    bool stripShowsTabs() const;
    QScrollArea* strip() const { return strip_; }
    WindowActionPanel* panel() const { return panel_; }
    DesktopTabWindowActions* windowActions() const { return actions_; }

    // A pop-up at a global point, right of it where room allows, closed after
    // 300 s; one at a time per window. The builder is given the pop-up's close.
    using RightMenuBuilder = std::function<QWidget*(std::function<void()> cancel, QWidget* parent)>;
    static QWidget* showRightMenu(EngineContext& context, const RightMenuBuilder& builder, QPoint globalPosition);

    void selectTab(int index);
    void closeTab(int index);
    // Draws the strip again (a tab's decoration changed).
    void refreshTabs() { rebuild(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void updatePages();
    void reportVisibility();
    QWidget* pageWidgetOf(const TabInfo& tab);
    std::string labelOf(const TabInfo& tab) const;
    QCoro::Task<> toggleMaximize();

    EngineContext& context_;
    DesktopTabController& controller_;
    Options options_;
    Debouncer scrollDebounce_;
    std::vector<std::string> invisibleTabKeys_;
    // Pages belong to their tabs and may go before the frame.
    std::vector<QPointer<QWidget>> pages_;
    // The registered controller is kept while the frame lives: the engine
    // clears its registry before it lets go of its window.
    std::shared_ptr<DesktopTabController> keepController_;
    int pageRebuilds_ = 0;
    ui_engine::ListenerId controllerListener_ = 0;
    ui_engine::ListenerId tabBarListener_ = 0;
    QWidget* bar_ = nullptr;
    QWidget* gestureArea_ = nullptr;
    QScrollArea* strip_ = nullptr;
    QWidget* stripContent_ = nullptr;
    QHBoxLayout* stripLayout_ = nullptr;
    WindowActionPanel* panel_ = nullptr;
    QStackedWidget* pageStack_ = nullptr;
    DesktopTabWindowActions* actions_ = nullptr;
    QPoint pressPos_;
    bool pressed_ = false;
    bool panning_ = false;
    QPointer<QWidget> trackedForPan_;
};

// The glyph button of tab bars and title rows.
class ActionIcon final : public QWidget {
    Q_OBJECT

public:
    ActionIcon(EngineContext& context, const std::string& message, int glyph, std::function<void()> onTap, bool isClose,
               int iconSize, int boxSize, QWidget* parent = nullptr);
    std::function<void(QPoint globalPosition)> onTapDown;
    bool hovered() const { return hovered_; }
    QColor glyphColor() const;
    QColor hoverBackground() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int glyph_;
    std::function<void()> onTap_;
    bool isClose_;
    int iconSize_;
    bool hovered_ = false;
};

// "+": brings the main window to the front.
ActionIcon* makeAddButton(EngineContext& context, QWidget* parent);

// The right end of every tab bar: the hidden-tab drop-down and the tail.
class WindowActionPanel final : public QWidget {
    Q_OBJECT

public:
    WindowActionPanel(EngineContext& context, DesktopTabController& controller, QWidget* tail,
                      std::function<std::string(const std::string&)> labelGetter, QWidget* parent);
    // The hidden keys, in their order, whose tab still exists.
    static std::vector<std::string> existingInvisibleTab(const DesktopTabController& controller,
                                                         const std::vector<std::string>& invisible);
    static bool showTabDowndown(const DesktopTabController& controller);
    void refresh(const std::vector<std::string>& invisible);
    ActionIcon* dropDown() const { return dropDown_; }
    // The items the drop-down lists: "n. label", and whether it has a close glyph.
    struct DropDownItem {
        std::string key;
        std::string text;
        bool closable;
    };
    std::vector<DropDownItem> dropDownItems() const;
    QWidget* openDropDown(QPoint globalPosition);

private:
    EngineContext& context_;
    DesktopTabController& controller_;
    std::function<std::string(const std::string&)> labelGetter_;
    std::vector<std::string> keys_;
    ActionIcon* dropDown_ = nullptr;
    QPoint lastTapDown_;
};

}  // namespace app
