#pragma once

// The single whole book of a legacy server: read with one GET of "/api/ab",
// written back whole (the book's JSON text inside {"data": ...}) after every
// change.

#include "models/ab_books.h"

namespace app {

class LegacyAb final : public BaseAb {
public:
    using BaseAb::BaseAb;
    std::string name() const override { return kLegacyAbName; }

    QCoro::Task<bool> pullAbImpl(bool quiet) override;
    QCoro::Task<bool> pushAb(bool toastIfFail = true, bool toastIfSucc = true);
    QCoro::Task<std::optional<std::string>> addPeers(std::vector<nlohmann::ordered_json> peers) override;
    QCoro::Task<bool> changeTagForPeers(std::vector<std::string> ids, std::vector<std::string> tags) override;
    QCoro::Task<bool> changeAlias(std::string alias, std::string id) override;
    // Notes are not part of the legacy book: nothing is changed or sent.
    QCoro::Task<bool> changeNote(std::string, std::string) override { co_return false; }
    QCoro::Task<bool> changeSharedPassword(std::string, std::string) override { co_return false; }
    QCoro::Task<bool> changePersonalHashPassword(std::string id, std::string hash) override;
    QCoro::Task<bool> deletePeers(std::vector<std::string> ids) override;
    QCoro::Task<bool> addTags(std::vector<std::string> tags, TagColors colors) override;
    QCoro::Task<bool> renameTag(std::string oldName, std::string newName) override;
    QCoro::Task<bool> setTagColor(std::string tag, std::uint32_t color) override;
    QCoro::Task<bool> deleteTag(std::string tag) override;
    QCoro::Task<> syncFromRecent(std::vector<Peer> recent) override;

    // The book object as it is pushed: tags, peers with hashes, colours as text.
    nlohmann::ordered_json serialize();
    // Replaces the book from a decoded book object; a failure keeps what was done.
    std::optional<std::string> deserialize(const nlohmann::json& book);

private:
    void fillColours();
    void mergePeerFromGroup(Peer& p) const;
};

// The stored peer takes the incoming hash, username, hostname and platform
// when not empty, and the incoming alias only when its own is empty.
void mergeLegacyPeer(Peer& stored, const Peer& incoming);
bool peerSyncEqual(const Peer& a, const Peer& b);

}  // namespace app
