#pragma once

// The state of the main window's peer tabs: which tabs this build has, which
// the user shows and in what order, the current tab, the peers it shows and
// the multi-selection with Shift ranges. The three tab choices persist in UI
// options; nothing else does.

#include <array>
#include <string>
#include <vector>

#include "models/peer_model.h"
#include "ui_engine/observable.h"

namespace app {

class EngineContext;

inline constexpr int kPeerTabCount = 5;

class PeerTabModel {
public:
    // Reads the build flags and the three stored choices, repairing them.
    explicit PeerTabModel(EngineContext& context);

    int currentTab = 0;
    std::array<bool, kPeerTabCount> isEnabled{true, true, true, true, true};
    std::array<bool, kPeerTabCount> isVisible{true, true, true, true, true};
    std::array<int, kPeerTabCount> orders{0, 1, 2, 3, 4};
    PeerList selectedPeers;
    bool multiSelectionMode = false;
    PeerList currentTabCachedPeers;
    bool isShiftDown = false;
    std::string lastId;

    std::array<bool, kPeerTabCount> isVisibleEnabled() const;
    // The tabs the switch bar shows, left to right.
    std::vector<int> visibleEnabledOrderedIndexs() const;

    void setCurrentTab(int index);
    std::string tabTooltip(int index) const;
    void setTabVisible(int index, bool show);
    // Positions count in visibleEnabledOrderedIndexs; newIndex is the drop
    // position before the move, as a reorderable row reports it.
    void reorder(int oldIndex, int newIndex);
    // Takes effect on the next turn of the loop, so a view may call it while it builds.
    void setCurrentTabCachedPeers(PeerList list);
    void setMultiSelectionMode(bool on);
    void selectAll();
    bool isPeerSelected(const std::string& id) const;
    void select(const Peer& peer);
    void setShiftDown(bool down);

    ui_engine::ListenerId addListener(std::function<void()> fn) { return listeners_.add(std::move(fn)); }
    void removeListener(ui_engine::ListenerId id) { listeners_.remove(id); }
    void notifyListeners() const { listeners_.notify(); }

    // Tab names (translation keys) by index.
    static const std::array<const char*, kPeerTabCount>& tabNames();

private:
    void trySetCurrentTabToFirstVisibleEnabled();

    EngineContext& context_;
    ui_engine::Listeners listeners_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app
