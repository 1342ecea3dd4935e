#pragma once

#include <functional>

#include "models/ab_dialog_model.h"

namespace app {

class AbModel;

// The address-book dialogs' view of the address-book model. The peer tab
// shown comes from whoever owns the peer tabs (the recent tab until one is
// given).
class AbModelDialogs final : public AbDialogModel {
public:
    explicit AbModelDialogs(AbModel& model, std::function<common::PeerTabIndex()> currentTab = {});

    std::vector<std::string> addressBooksCanWrite() override;
    QCoro::Task<std::optional<std::string>> addPeersTo(nlohmann::ordered_json peers, std::string bookName) override;
    std::string currentName() override;
    std::vector<std::string> currentTags() override;
    bool currentIsPersonal() override;
    std::uint32_t currentTagColor(const std::string& tag) override;
    std::size_t bookCount() override;
    std::string translatedName(const std::string& name) override;
    std::string getPeerNote(const std::string& peerId) override;
    QCoro::Task<bool> changeNote(std::string peerId, std::string note) override;
    QCoro::Task<bool> changeSharedPassword(std::string bookName, std::string peerId, std::string password) override;
    common::PeerTabIndex currentPeerTab() override;

private:
    AbModel& model_;
    std::function<common::PeerTabIndex()> currentTab_;
};

}  // namespace app
