#pragma once

// One peer list as cards in the chosen look: filtered by the tab, matched
// against the search text, sorted, cut to 1000. Only the cards inside the
// viewport exist as widgets; they are made and dropped as the view scrolls,
// and the ones on screen are what the online queries ask about.

#include <functional>
#include <map>
#include <memory>

#include <QLabel>
#include <QScrollArea>

#include "common/builders.h"
#include "common/widgets/peers_view_state.h"
#include "models/peer_model.h"

namespace app {

class EngineContext;
class PeerCard;

class PeersView : public QScrollArea {
    Q_OBJECT

public:
    using Filter = std::function<bool(const Peer&)>;
    static constexpr int kSpacing = 12;
    static constexpr int kEmptyIconSize = 40;

    PeersView(EngineContext& context, Peers& peers, common::PeerTabIndex tab, Filter filter = {},
              QWidget* parent = nullptr);
    ~PeersView() override;

    // The size of one card in a look (a list row's width follows the view).
    static QSize cardSize(PeerUiType look);
    // The empty-list text key of a list, by its load event.
    static std::string emptyTextKey(const std::string& loadEvent);

    const PeerList& shownPeers() const { return shown_; }
    common::PeerTabIndex tab() const { return tab_; }
    // The card widgets that exist now (those inside the viewport).
    std::size_t cardWidgetCount() const { return cards_.size(); }
    PeerCard* cardAt(std::size_t index) const;
    OnlineQueryLoop& queryLoop() { return *loop_; }
    bool showsEmptyText() const;
    // Matches again (the tab's filter changed).
    void rematch();
    // Runs `undo` when the view goes (a listener it added elsewhere).
    void onDestroyed(std::function<void()> undo) { unsubscribe_.push_back(std::move(undo)); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void relayout();
    void syncVisibleCards();
    QRect cardRect(std::size_t index) const;
    int columns() const;

    EngineContext& context_;
    Peers& peers_;
    common::PeerTabIndex tab_;
    Filter filter_;
    PeerList shown_;
    QWidget* content_ = nullptr;
    QWidget* empty_ = nullptr;
    std::map<std::size_t, PeerCard*> cards_;
    std::unique_ptr<OnlineQueryLoop> loop_;
    std::vector<std::function<void()>> unsubscribe_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The views of the five tabs. Building one reloads its list (the discovered
// view also starts a discovery round).
class RecentPeersView final : public PeersView {
public:
    explicit RecentPeersView(EngineContext& context, QWidget* parent = nullptr);
};
class FavoritePeersView final : public PeersView {
public:
    explicit FavoritePeersView(EngineContext& context, QWidget* parent = nullptr);
};
class DiscoveredPeersView final : public PeersView {
public:
    explicit DiscoveredPeersView(EngineContext& context, QWidget* parent = nullptr);
};
class AddressBookPeersView final : public PeersView {
public:
    explicit AddressBookPeersView(EngineContext& context, QWidget* parent = nullptr);
};
class MyGroupPeerView final : public PeersView {
public:
    explicit MyGroupPeerView(EngineContext& context, QWidget* parent = nullptr);
};

}  // namespace app
