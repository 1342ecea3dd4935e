#pragma once

// What the peers views decide without drawing: the engine-held search, sort
// and look values, matching and sorting one list, the two tab filters, and the
// loop that keeps the online dots of the cards on screen fresh.

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/builders.h"
#include "models/peer_model.h"
#include "ui_engine/observable.h"
#include "ui_engine/scheduler.h"

namespace app {

class EngineContext;
class GroupModel;

enum class PeerUiType { grid, tile, list };

// The four sort orders: stored option value and translation key at once.
inline const std::array<std::string, 4> kPeerSortTypes{"Remote ID", "Remote Host", "Username", "Status"};
bool isPeerSortType(const std::string& text);

// The values every peers view, the header controls and the cards of one
// window share; they outlive the page, so a rebuilt page keeps them.
struct PeerViewValues {
    ui_engine::Observable<std::string> peerSearchText;
    ui_engine::Observable<std::string> peerSort;
    ui_engine::Observable<PeerUiType> peerCardUiType{PeerUiType::grid};
    ui_engine::Observable<bool> hideAbTagsPanel{false};
    // The device-group tab's search field, kept across rebuilds of the tab.
    std::string groupSearchText;
    // "hide-username-on-card", read at the first card and kept.
    std::optional<bool> hideUsername;
};
// Made at first use: the sort order then comes from "peer-sorting".
PeerViewValues& peerViewValues(EngineContext& context);

inline constexpr std::size_t kMaxPeersShown = 1000;

// Sorts (unless the list is the recent one) and filters one list. A sort
// name that is not one of the four is replaced by "Remote ID" through
// `repairSort`. The answer is not yet cut to kMaxPeersShown.
PeerList matchPeers(const std::string& searchText, std::string sortName, PeerList list, common::PeerTabIndex tab,
                    bool isRecent, const std::function<void(const std::string&)>& repairSort = {});

// The address-book filter of the selected tags.
bool hitTag(const std::vector<std::string>& selectedTags, const nlohmann::json& peerTags, bool filterByIntersection);
// The device-group filter of the group tab's search and selection.
bool myGroupFilter(const GroupModel& model, const Peer& peer);

// Online queries of one view: every shown id right after a load, then the
// cards on screen, periodically while the window has the focus.
class OnlineQueryLoop {
public:
    using Query = std::function<void(std::vector<std::string>)>;
    static constexpr std::chrono::milliseconds kPass{300};

    OnlineQueryLoop(ui_engine::Scheduler& scheduler, Query query);
    ~OnlineQueryLoop();
    OnlineQueryLoop(const OnlineQueryLoop&) = delete;
    OnlineQueryLoop& operator=(const OnlineQueryLoop&) = delete;

    // The answer of "is the server in use the public one": 6 s between periodic queries otherwise.
    void setUsingPublicServer(bool publicServer);
    void onLoad(const std::vector<std::string>& shownIds);
    void setCardVisible(const std::string& id, bool visible);
    void onWindowFocus();
    void onWindowBlur();

    const std::set<std::string>& curPeers() const { return curPeers_; }
    std::chrono::milliseconds queryInterval() const { return queryInterval_; }

private:
    void pass();
    void queryNow(bool isLoadEvent);

    ui_engine::Scheduler& scheduler_;
    Query query_;
    std::set<std::string> curPeers_;
    std::set<std::string> lastQueryPeers_;
    std::chrono::steady_clock::time_point lastChangeTime_;
    std::chrono::steady_clock::time_point lastQueryTime_;
    int queryCount_ = 0;
    bool isActive_ = true;
    bool publicServer_ = true;
    std::chrono::milliseconds queryInterval_{20000};
    ui_engine::TimerId timer_ = 0;
};

}  // namespace app
