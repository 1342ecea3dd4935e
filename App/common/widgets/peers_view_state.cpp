#include "common/widgets/peers_view_state.h"

#include <algorithm>

#include <QString>

#include "common/engine_context.h"
#include "models/group_model.h"
#include "models/peer_tab_core.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

std::string lowerText(const std::string& text) {
    bool ascii = std::all_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x80; });
    if (!ascii) return QString::fromStdString(text).toLower().toStdString();
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string trimmed(const std::string& text) {
    auto b = text.find_first_not_of(" \t\r\n\f\v");
    if (b == std::string::npos) return {};
    auto e = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(b, e - b + 1);
}

bool hasTag(const nlohmann::json& tags, const std::string& tag) {
    if (!tags.is_array()) return false;
    return std::any_of(tags.begin(), tags.end(), [&](const auto& t) { return t.is_string() && t.template get_ref<const std::string&>() == tag; });
}

}  // namespace

bool isPeerSortType(const std::string& text) {
    return std::find(kPeerSortTypes.begin(), kPeerSortTypes.end(), text) != kPeerSortTypes.end();
}

PeerViewValues& peerViewValues(EngineContext& context) {
    if (auto found = context.registry().find<PeerViewValues>()) return *found;
    auto made = std::make_shared<PeerViewValues>();
    auto sort = peerTabCore(context).getLocalUiOption("peer-sorting");
    made->peerSort.set(sort ? *sort : std::string());
    context.registry().put<PeerViewValues>(made, /*tag=*/{}, /*permanent=*/true);
    return *made;
}

PeerList matchPeers(const std::string& searchText, std::string sortName, PeerList list, common::PeerTabIndex tab,
                    bool isRecent, const std::function<void(const std::string&)>& repairSort) {
    if (!isPeerSortType(sortName)) {
        sortName = kPeerSortTypes[0];
        if (repairSort) repairSort(sortName);
    }
    if (!isRecent) {
        if (sortName == "Remote ID") {
            std::stable_sort(list.begin(), list.end(), [](const Peer& a, const Peer& b) { return a.getId() < b.getId(); });
        } else if (sortName == "Status") {
            std::stable_sort(list.begin(), list.end(), [](const Peer& a, const Peer& b) { return a.online && !b.online; });
        } else {
            // Keys lower-cased once per peer, not once per comparison.
            bool byHost = sortName == "Remote Host";
            std::vector<std::pair<std::string, std::size_t>> keys;
            keys.reserve(list.size());
            for (std::size_t i = 0; i < list.size(); ++i)
                keys.emplace_back(lowerText(byHost ? list[i].hostname : list[i].username), i);
            std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            PeerList sorted;
            sorted.reserve(list.size());
            for (auto& [key, i] : keys) sorted.push_back(std::move(list[i]));
            list = std::move(sorted);
        }
    }
    auto text = trimmed(searchText);
    if (text.empty()) return list;
    text = lowerText(text);
    PeerList out;
    for (auto& peer : list) {
        common::PeerSearchFields fields{peer.id, peer.hostname, peer.username, peer.alias, peer.note};
        if (common::matchPeer(text, fields, tab)) out.push_back(std::move(peer));
    }
    return out;
}

bool hitTag(const std::vector<std::string>& selectedTags, const nlohmann::json& peerTags, bool filterByIntersection) {
    if (selectedTags.empty()) return true;
    std::vector<std::string> real;
    bool untagged = false;
    for (const auto& t : selectedTags) {
        if (t == "Untagged") untagged = true;
        else real.push_back(t);
    }
    bool peerHasTags = peerTags.is_array() && !peerTags.empty();
    if (untagged) {
        if (!peerHasTags) return true;
        if (real.empty()) return false;
    }
    if (filterByIntersection)
        return std::all_of(real.begin(), real.end(), [&](const std::string& t) { return hasTag(peerTags, t); });
    return std::any_of(real.begin(), real.end(), [&](const std::string& t) { return hasTag(peerTags, t); });
}

bool myGroupFilter(const GroupModel& model, const Peer& peer) {
    const auto& search = model.searchAccessibleItemNameText.get();
    if (!search.empty()) {
        auto text = lowerText(search);
        bool owner = false;
        for (const auto& user : model.users.get()) {
            if (user.name != peer.loginName) continue;
            if (lowerText(user.name).find(text) != std::string::npos ||
                lowerText(user.displayNameOrName()).find(text) != std::string::npos) {
                owner = true;
                break;
            }
        }
        bool group = false;
        if (lowerText(peer.deviceGroupName).find(text) != std::string::npos) {
            const auto& groups = model.deviceGroups.get();
            group = std::any_of(groups.begin(), groups.end(), [&](const auto& g) { return g.name == peer.deviceGroupName; });
        }
        if (!owner && !group) return false;
    }
    const auto& selected = model.selectedAccessibleItemName.get();
    if (selected.empty()) return true;
    return model.isSelectedDeviceGroup.get() ? selected == peer.deviceGroupName : selected == peer.loginName;
}

OnlineQueryLoop::OnlineQueryLoop(ui_engine::Scheduler& scheduler, Query query)
    : scheduler_(scheduler), query_(std::move(query)), lastChangeTime_(scheduler.now()), lastQueryTime_(scheduler.now()) {
    timer_ = scheduler_.call_every(kPass, [this] { pass(); });
}

OnlineQueryLoop::~OnlineQueryLoop() { scheduler_.cancel(timer_); }

void OnlineQueryLoop::setUsingPublicServer(bool publicServer) {
    publicServer_ = publicServer;
    if (!publicServer) queryInterval_ = std::chrono::milliseconds(6000);
}

void OnlineQueryLoop::onLoad(const std::vector<std::string>& shownIds) {
    curPeers_ = std::set<std::string>(shownIds.begin(), shownIds.end());
    queryNow(true);
}

void OnlineQueryLoop::setCardVisible(const std::string& id, bool visible) {
    if (visible) curPeers_.insert(id);
    else curPeers_.erase(id);
    lastChangeTime_ = scheduler_.now();
}

void OnlineQueryLoop::onWindowFocus() {
    queryCount_ = 0;
    isActive_ = true;
}

void OnlineQueryLoop::onWindowBlur() {
    queryCount_ = 3;
    isActive_ = false;
}

void OnlineQueryLoop::queryNow(bool isLoadEvent) {
    if (!curPeers_.empty()) {
        query_(std::vector<std::string>(curPeers_.begin(), curPeers_.end()));
        queryCount_ = 0;
    }
    lastQueryPeers_ = curPeers_;
    if (isLoadEvent) lastChangeTime_ = scheduler_.now();
    else lastQueryTime_ = scheduler_.now() - queryInterval_;
}

void OnlineQueryLoop::pass() {
    auto now = scheduler_.now();
    if (curPeers_ == lastQueryPeers_) {
        if (isActive_ && (queryCount_ < 3 || !publicServer_) && now - lastQueryTime_ >= queryInterval_ &&
            !curPeers_.empty()) {
            query_(std::vector<std::string>(curPeers_.begin(), curPeers_.end()));
            lastQueryTime_ = now;
            ++queryCount_;
        }
    } else if (now - lastChangeTime_ > std::chrono::seconds(1)) {
        queryNow(false);
    }
}

}  // namespace app
