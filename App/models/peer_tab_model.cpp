#include "models/peer_tab_model.h"

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>

#include "common/common.h"
#include "common/engine_context.h"
#include "models/peer_tab_core.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

template <typename T>
T valueOr(const CoreResult<T>& r, T fallback) {
    return r ? *r : fallback;
}

}  // namespace

const std::array<const char*, kPeerTabCount>& PeerTabModel::tabNames() {
    static const std::array<const char*, kPeerTabCount> names{"Recent sessions", "Favorites", "Discovered",
                                                              "Address book", "Accessible devices"};
    return names;
}

PeerTabModel::PeerTabModel(EngineContext& context) : context_(context) {
    auto& core = peerTabCore(context);
    bool noAccount = valueOr(core.isDisableAccount(), false);
    isEnabled = {true, true, valueOr(core.mainGetLocalOption("disable-discovery-panel"), std::string()) != "Y",
                 !(valueOr(core.isDisableAb(), false) || noAccount),
                 !(valueOr(core.isDisableGroupPanel(), false) || noAccount)};

    auto visible = valueOr(core.getLocalUiOption("peer-tab-visible"), std::string());
    if (!visible.empty()) {
        try {
            auto list = nlohmann::json::parse(visible);
            if (list.is_array() && list.size() == kPeerTabCount) {
                for (std::size_t i = 0; i < list.size(); ++i)
                    if (list[i].is_boolean()) isVisible[i] = list[i].get<bool>();
            }
        } catch (const std::exception& e) {
            context_.log(std::string("failed to get peer tab visible list:") + e.what());
        }
    }

    auto order = valueOr(core.getLocalUiOption("peer-tab-order"), std::string());
    if (!order.empty()) {
        try {
            auto list = nlohmann::json::parse(order);
            if (list.is_array() && list.size() == kPeerTabCount &&
                std::all_of(list.begin(), list.end(), [](const auto& v) { return v.is_number_integer(); })) {
                std::array<int, kPeerTabCount> stored{};
                for (std::size_t i = 0; i < list.size(); ++i) stored[i] = list[i].get<int>();
                auto sorted = stored;
                std::sort(sorted.begin(), sorted.end());
                if (sorted == std::array<int, kPeerTabCount>{0, 1, 2, 3, 4}) orders = stored;
            }
        } catch (const std::exception& e) {
            context_.log(std::string("failed to get peer tab order list: ") + e.what());
        }
    }

    auto index = valueOr(core.getLocalUiOption("peer-tab-index"), std::string());
    int parsed = 0;
    auto [end, ec] = std::from_chars(index.data(), index.data() + index.size(), parsed);
    if (ec != std::errc() || end != index.data() + index.size() || parsed < 0 || parsed >= kPeerTabCount) parsed = 0;
    currentTab = parsed;
    trySetCurrentTabToFirstVisibleEnabled();
}

std::array<bool, kPeerTabCount> PeerTabModel::isVisibleEnabled() const {
    std::array<bool, kPeerTabCount> out{};
    for (int i = 0; i < kPeerTabCount; ++i) out[i] = isVisible[i] && isEnabled[i];
    return out;
}

std::vector<int> PeerTabModel::visibleEnabledOrderedIndexs() const {
    auto shown = isVisibleEnabled();
    std::vector<int> out;
    for (int tab : orders)
        if (shown[tab]) out.push_back(tab);
    return out;
}

void PeerTabModel::trySetCurrentTabToFirstVisibleEnabled() {
    auto shown = visibleEnabledOrderedIndexs();
    if (!shown.empty() && std::find(shown.begin(), shown.end(), currentTab) == shown.end()) currentTab = shown.front();
}

void PeerTabModel::setCurrentTab(int index) {
    if (index == currentTab) return;
    currentTab = index;
    notifyListeners();
}

std::string PeerTabModel::tabTooltip(int index) const {
    if (index < 0 || index >= kPeerTabCount) return std::to_string(index);
    return common::translate(context_, tabNames()[index]);
}

void PeerTabModel::setTabVisible(int index, bool show) {
    if (index < 0 || index >= kPeerTabCount || isVisible[index] == show) return;
    isVisible[index] = show;
    if (index == currentTab && !show) {
        trySetCurrentTabToFirstVisibleEnabled();
    } else if (show && visibleEnabledOrderedIndexs().size() == 1) {
        currentTab = index;
    }
    nlohmann::json list = nlohmann::json::array();
    for (bool v : isVisible) list.push_back(v);
    ui_engine::spawn(peerTabCore(context_).setLocalUiOption("peer-tab-visible", list.dump()));
    notifyListeners();
}

void PeerTabModel::reorder(int oldIndex, int newIndex) {
    auto shown = visibleEnabledOrderedIndexs();
    int length = static_cast<int>(shown.size());
    if (oldIndex < 0 || oldIndex >= length) return;
    if (oldIndex < newIndex) --newIndex;
    if (newIndex < 0 || newIndex >= length) return;
    int moved = shown[oldIndex];
    int target = shown[newIndex];
    auto position = [&](int tab) {
        return static_cast<int>(std::find(orders.begin(), orders.end(), tab) - orders.begin());
    };
    int from = position(moved);
    int to = position(target);
    std::vector<int> copy(orders.begin(), orders.end());
    copy.erase(copy.begin() + from);
    copy.insert(copy.begin() + to, moved);
    std::copy(copy.begin(), copy.end(), orders.begin());
    ui_engine::spawn(peerTabCore(context_).setLocalUiOption("peer-tab-order", nlohmann::json(orders).dump()));
    notifyListeners();
}

void PeerTabModel::setCurrentTabCachedPeers(PeerList list) {
    std::weak_ptr<bool> alive = alive_;
    context_.scheduler().post([this, alive, list = std::move(list)]() mutable {
        if (alive.expired()) return;
        bool wasEmpty = currentTabCachedPeers.empty();
        currentTabCachedPeers = std::move(list);
        if (wasEmpty != currentTabCachedPeers.empty()) notifyListeners();
    });
}

void PeerTabModel::setMultiSelectionMode(bool on) {
    multiSelectionMode = on;
    if (!on) {
        selectedPeers.clear();
        lastId.clear();
    }
    notifyListeners();
}

void PeerTabModel::selectAll() {
    selectedPeers = currentTabCachedPeers;
    notifyListeners();
}

bool PeerTabModel::isPeerSelected(const std::string& id) const {
    return std::any_of(selectedPeers.begin(), selectedPeers.end(), [&](const Peer& p) { return p.id == id; });
}

void PeerTabModel::select(const Peer& peer) {
    if (!multiSelectionMode) return;
    auto positionOf = [&](const std::string& id) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < currentTabCachedPeers.size(); ++i)
            if (currentTabCachedPeers[i].id == id) return i;
        return std::nullopt;
    };
    auto removeId = [&](const std::string& id) {
        std::erase_if(selectedPeers, [&](const Peer& p) { return p.id == id; });
    };
    auto clicked = positionOf(peer.id);
    auto last = lastId.empty() ? std::nullopt : positionOf(lastId);
    if (isShiftDown && clicked && last) {
        bool wasSelected = isPeerSelected(peer.id);
        for (std::size_t i = std::min(*clicked, *last); i <= std::max(*clicked, *last); ++i) {
            const auto& at = currentTabCachedPeers[i];
            if (wasSelected) {
                removeId(at.id);
            } else if (!isPeerSelected(at.id)) {
                selectedPeers.push_back(at);
            }
        }
    } else if (isPeerSelected(peer.id)) {
        removeId(peer.id);
    } else {
        selectedPeers.push_back(peer);
    }
    lastId = peer.id;
    notifyListeners();
}

void PeerTabModel::setShiftDown(bool down) {
    if (down == isShiftDown) return;
    isShiftDown = down;
    if (multiSelectionMode) notifyListeners();
}

}  // namespace app
