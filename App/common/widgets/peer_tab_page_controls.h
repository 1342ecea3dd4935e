#pragma once

// The header controls of the peer tab page: the icon button every control
// uses, the search bar, the look and sort drop-downs and the refresh icon
// that turns while its tab loads.

#include <functional>
#include <memory>

#include <QLineEdit>
#include <QWidget>

#include "common/widgets/peer_tab_page_icons.h"
#include "ui_engine/subscription.h"
#include "ui_engine/scheduler.h"

namespace app {

class EngineContext;

// An icon with a tooltip over a tap area, a rounded background while the
// pointer is over it (and while `pressedLook` says so).
class HoverAction final : public QWidget {
    Q_OBJECT

public:
    HoverAction(PeerIcon icon, QString tooltip, std::function<void()> onTap, QWidget* parent = nullptr, int iconSize = 18);
    std::function<void(QPoint global)> onTapDown;
    std::function<bool()> pressedLook;
    void setIcon(PeerIcon icon);
    void setIconColor(QColor color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    PeerIcon icon_;
    std::function<void()> onTap_;
    int iconSize_;
    bool hovered_ = false;
    std::optional<QColor> color_;
};

// The turns of a refresh icon: one per tap, one when loading starts, and one
// more at the end of every turn while loading lasts.
class RefreshTurns {
public:
    static constexpr std::chrono::milliseconds kTurn{200};
    RefreshTurns(ui_engine::Scheduler& scheduler, std::function<void()> changed);
    ~RefreshTurns();
    void tap();
    void setLoading(bool loading);
    double turns() const { return turns_; }
    // How far the current turn has gone, 0..1 (for drawing).
    double progress() const;

private:
    void addTurn();
    ui_engine::Scheduler& scheduler_;
    std::function<void()> changed_;
    double turns_ = 0;
    bool loading_ = false;
    std::optional<ui_engine::TimerId> timer_;
    std::chrono::steady_clock::time_point turnStart_{};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class RefreshWidget final : public QWidget {
    Q_OBJECT

public:
    RefreshWidget(EngineContext& context, std::function<void()> onPressed, ui_engine::Observable<bool>* loading,
                  QWidget* parent = nullptr);
    ~RefreshWidget() override;
    RefreshTurns& turns() { return turns_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> onPressed_;
    ui_engine::Observable<bool>* loading_;
    ui_engine::Subscription listener_;
    RefreshTurns turns_;
    bool hovered_ = false;
};

class PeerSearchBar final : public QWidget {
    Q_OBJECT

public:
    explicit PeerSearchBar(EngineContext& context, QWidget* parent = nullptr);
    ~PeerSearchBar() override;
    bool expanded() const { return expanded_; }
    QLineEdit* field() const { return field_; }
    void expand();
    void collapse();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    EngineContext& context_;
    bool expanded_ = false;
    HoverAction* collapsed_ = nullptr;
    QWidget* bar_ = nullptr;
    QLineEdit* field_ = nullptr;
};

// The look drop-down; writes "peer-card-ui-type".
class PeerViewDropdown final : public QWidget {
    Q_OBJECT

public:
    explicit PeerViewDropdown(EngineContext& context, QWidget* parent = nullptr);
    ~PeerViewDropdown() override;
    void openMenu(QPoint global);

private:
    EngineContext& context_;
    HoverAction* button_;
    ui_engine::Subscription listener_;
};

// The sort drop-down; repairs a stored order that is not one of the four.
class PeerSortDropdown final : public QWidget {
    Q_OBJECT

public:
    explicit PeerSortDropdown(EngineContext& context, QWidget* parent = nullptr);
    void openMenu(QPoint global);

private:
    EngineContext& context_;
};

// A stored sort order that is not one of the four becomes "Remote ID".
void repairPeerSort(EngineContext& context);

// Runs `paint` now and again whenever `widget`'s palette changes (a theme
// change reaches every widget as one): for a picture tinted with a colour
// of the theme, which must not keep the colour it was made with.
void tintWithTheme(QWidget* widget, std::function<void()> paint);

}  // namespace app
