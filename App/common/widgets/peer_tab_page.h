#pragma once

// The lower half of the connection page: the tab switch bar with its header
// controls, the current tab's content, and the multi-selection bar with its
// bulk actions.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QWidget>
#include <qcoro/qcorotask.h>

#include "common/builders.h"
#include "models/peer_model.h"
#include "ui_engine/observable.h"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace app {

class EngineContext;

// The bulk actions of the multi-selection bar, each on the selected peers in
// selection order; they end multi-selection. Delete runs after its confirmation.
QCoro::Task<> deleteSelectedPeers(EngineContext& context, common::PeerTabIndex tab, PeerList peers);
QCoro::Task<> addSelectedToFavorites(EngineContext& context, PeerList peers);
QCoro::Task<> tagSelectedPeers(EngineContext& context, std::vector<std::string> ids, std::vector<std::string> tags);
// Opens the API server's web console; only an http or https address is opened.
QCoro::Task<> openWebConsole(EngineContext& context);
// Whether the web console button shows on the address-book tab.
bool webConsoleShown(EngineContext& context);

// The row of tab icons: a tap selects, a drag reorders, a right click opens
// the visibility menu.
class PeerTabSwitchBar final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kItemWidth = 34;
    explicit PeerTabSwitchBar(EngineContext& context, QWidget* parent = nullptr);
    std::function<void(int index)> onSelect;
    std::function<void(QPoint global)> onMenu;
    // The drop position of a point, as a reorderable row reports it.
    int dropPosition(int x) const;
    QRect itemRect(int position) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    int positionAt(QPoint point) const;
    EngineContext& context_;
    int pressed_ = -1;
    int hovered_ = -1;
    QPoint pressPoint_;
    bool dragging_ = false;
};

class PeerTabPage final : public QWidget {
    Q_OBJECT

public:
    explicit PeerTabPage(EngineContext& context, QWidget* parent = nullptr);
    ~PeerTabPage() override;

    QCoro::Task<> handleTabSelection(int index);
    // The current tab's content view (none while every tab is hidden).
    QWidget* content() const { return content_; }
    PeerTabSwitchBar* switchBar() const { return switchBar_; }
    void showVisibilityMenu(QPoint global);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void buildHeader();
    void updateHeader();
    void rebuildContent();
    QWidget* createContent(int tab);
    void loadTab(int tab, bool hint);

    EngineContext& context_;
    bool visibleOptionFixed_ = false;
    QVBoxLayout* layout_ = nullptr;
    QWidget* header_ = nullptr;
    QWidget* normalBar_ = nullptr;
    QWidget* multiBar_ = nullptr;
    // Header items shown by tab and state.
    QWidget* abRefresh_ = nullptr;
    QWidget* groupRefresh_ = nullptr;
    QWidget* selectButton_ = nullptr;
    QWidget* sortDropdown_ = nullptr;
    QWidget* webConsole_ = nullptr;
    QWidget* tagToggle_ = nullptr;
    QWidget* bulkDelete_ = nullptr;
    QWidget* bulkFav_ = nullptr;
    QWidget* bulkAb_ = nullptr;
    QWidget* bulkTag_ = nullptr;
    QWidget* selectAll_ = nullptr;
    QLabel* selectedCount_ = nullptr;
    PeerTabSwitchBar* switchBar_ = nullptr;
    QWidget* content_ = nullptr;
    int contentTab_ = -1;
    std::vector<std::function<void()>> unsubscribe_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app
