#include "models/ab_dialog_adapter.h"

#include "models/ab_model.h"

namespace app {

AbModelDialogs::AbModelDialogs(AbModel& model, std::function<common::PeerTabIndex()> currentTab)
    : model_(model), currentTab_(std::move(currentTab)) {}

std::vector<std::string> AbModelDialogs::addressBooksCanWrite() { return model_.addressBooksCanWrite(); }

QCoro::Task<std::optional<std::string>> AbModelDialogs::addPeersTo(nlohmann::ordered_json peers, std::string bookName) {
    std::vector<nlohmann::ordered_json> list;
    if (peers.is_array()) {
        for (auto& p : peers) list.push_back(std::move(p));
    } else if (peers.is_object()) {
        list.push_back(std::move(peers));
    }
    co_return co_await model_.addPeersTo(std::move(list), std::move(bookName));
}

std::string AbModelDialogs::currentName() { return model_.currentName.get(); }

std::vector<std::string> AbModelDialogs::currentTags() { return model_.current().tags.get(); }

bool AbModelDialogs::currentIsPersonal() { return model_.current().isPersonal(); }

std::uint32_t AbModelDialogs::currentTagColor(const std::string& tag) { return model_.getCurrentAbTagColor(tag); }

std::size_t AbModelDialogs::bookCount() { return model_.addressbooks.get().size(); }

std::string AbModelDialogs::translatedName(const std::string& name) { return model_.translatedName(name); }

std::string AbModelDialogs::getPeerNote(const std::string& peerId) { return model_.getPeerNote(peerId); }

QCoro::Task<bool> AbModelDialogs::changeNote(std::string peerId, std::string note) {
    co_return co_await model_.changeNote(std::move(peerId), std::move(note));
}

QCoro::Task<bool> AbModelDialogs::changeSharedPassword(std::string bookName, std::string peerId, std::string password) {
    co_return co_await model_.changeSharedPassword(std::move(bookName), std::move(peerId), std::move(password));
}

common::PeerTabIndex AbModelDialogs::currentPeerTab() { return currentTab_ ? currentTab_() : common::PeerTabIndex::recent; }

}  // namespace app
