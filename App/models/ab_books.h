#pragma once

// The address books themselves: the base every book extends, the book of the
// paged interface (the personal one and every shared one) and the
// placeholder that stands in while no book is known.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QUrl>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "models/ab_decoders.h"
#include "models/peer_model.h"
#include "ui_engine/observable.h"
#include "utils/http_service.h"

namespace app {

class AbModel;
class EngineContext;

using TagColors = std::vector<std::pair<std::string, std::uint32_t>>;  // insertion-ordered

class BaseAb {
public:
    BaseAb(EngineContext& context, AbModel& model) : context_(context), model_(model) {}
    virtual ~BaseAb() = default;

    // Shared with the model's peersModel; listeners of peersChanged hear every change.
    SharedPeerList peers = std::make_shared<PeerList>();
    ui_engine::Listeners peersChanged;
    ui_engine::Observable<std::vector<std::string>> tags;
    ui_engine::Observable<TagColors> tagColors;
    ui_engine::Observable<std::vector<std::string>> selectedTags;
    ui_engine::Observable<std::string> pullError;
    ui_engine::Observable<std::string> pushError;
    ui_engine::Observable<bool> abLoading{false};
    bool pulling = false;
    bool initialized = false;

    virtual std::string name() const = 0;
    virtual bool isDummy() const { return false; }
    // Whether the user may change the book (and the sync may write to it).
    virtual bool canWrite() const { return true; }

    bool isPersonal() const { return name() == kPersonalAbName || name() == kLegacyAbName; }
    QCoro::Task<> pullAb(bool quiet = false);
    void removeNonExistentTags(nlohmann::ordered_json& peer) const;
    bool tagContainBy(const std::string& tag) const;
    std::optional<std::uint32_t> tagColor(const std::string& tag) const;

    virtual QCoro::Task<bool> pullAbImpl(bool quiet) = 0;
    virtual QCoro::Task<std::optional<std::string>> addPeers(std::vector<nlohmann::ordered_json> peers) = 0;
    virtual QCoro::Task<bool> changeTagForPeers(std::vector<std::string> ids, std::vector<std::string> tags) = 0;
    virtual QCoro::Task<bool> changeAlias(std::string alias, std::string id) = 0;
    virtual QCoro::Task<bool> changeNote(std::string id, std::string note) = 0;
    virtual QCoro::Task<bool> changeSharedPassword(std::string id, std::string password) = 0;
    virtual QCoro::Task<bool> changePersonalHashPassword(std::string id, std::string hash) = 0;
    virtual QCoro::Task<bool> deletePeers(std::vector<std::string> ids) = 0;
    virtual QCoro::Task<bool> addTags(std::vector<std::string> tags, TagColors colors) = 0;
    virtual QCoro::Task<bool> renameTag(std::string oldName, std::string newName) = 0;
    virtual QCoro::Task<bool> setTagColor(std::string tag, std::uint32_t color) = 0;
    virtual QCoro::Task<bool> deleteTag(std::string tag) = 0;
    virtual QCoro::Task<> syncFromRecent(std::vector<Peer> recent) = 0;

    void setPeers(PeerList list);
    void notifyPeers() { peersChanged.notify(); }

protected:
    // The API headers; "Content-Length" "0" when the request has no body.
    http_service::Headers headers(bool emptyBody) const;
    QCoro::Task<std::optional<QUrl>> address(std::string path) const;
    // "pull_ab_failed_tip: <error>", and the sign-out a 401 asks for.
    void pullFailed(const std::string& error, bool quiet, int status);
    void toastError(const std::string& text) const;
    std::vector<std::uint32_t> usedColors() const;

    EngineContext& context_;
    AbModel& model_;
};

// One book of the paged interface.
class Ab final : public BaseAb {
public:
    Ab(EngineContext& context, AbModel& model, AbProfile profile, bool personal)
        : BaseAb(context, model), sharedProfile_(std::move(profile)), personal_(personal) {}

    std::string name() const override { return personal_ ? kPersonalAbName : sharedProfile_.name; }
    bool canWrite() const override { return personal_ || ShareRule::writable(sharedProfile_.rule); }
    const AbProfile& sharedProfile() const { return sharedProfile_; }
    void setSharedProfile(AbProfile profile) { sharedProfile_ = std::move(profile); }

    QCoro::Task<bool> pullAbImpl(bool quiet) override;
    QCoro::Task<std::optional<std::string>> addPeers(std::vector<nlohmann::ordered_json> peers) override;
    QCoro::Task<bool> changeTagForPeers(std::vector<std::string> ids, std::vector<std::string> tags) override;
    QCoro::Task<bool> changeAlias(std::string alias, std::string id) override;
    QCoro::Task<bool> changeNote(std::string id, std::string note) override;
    QCoro::Task<bool> changeSharedPassword(std::string id, std::string password) override;
    QCoro::Task<bool> changePersonalHashPassword(std::string id, std::string hash) override;
    QCoro::Task<bool> deletePeers(std::vector<std::string> ids) override;
    QCoro::Task<bool> addTags(std::vector<std::string> tags, TagColors colors) override;
    QCoro::Task<bool> renameTag(std::string oldName, std::string newName) override;
    QCoro::Task<bool> setTagColor(std::string tag, std::uint32_t color) override;
    QCoro::Task<bool> deleteTag(std::string tag) override;
    QCoro::Task<> syncFromRecent(std::vector<Peer> recent) override;

    static constexpr int kPageSize = 100;

private:
    QCoro::Task<bool> fetchPeers(PeerList& list, bool quiet);
    // `meanwhile` runs while the request is out (see http_service::Meanwhile).
    QCoro::Task<bool> fetchTags(std::vector<AbTag>& list, bool quiet, http_service::Meanwhile meanwhile = {});
    // One edit request: its message (empty on success), or, when it could not
    // be sent, the failure's own text (printed with the operation's prefix).
    QCoro::Task<std::expected<std::string, std::string>> action(http_service::HttpMethod method, std::string path,
                                                                std::string body, std::string prefix);
    // The pattern of every edit: stop at the first message, shown in a toast.
    QCoro::Task<bool> edit(http_service::HttpMethod method, std::string path, std::vector<std::string> bodies,
                           std::string prefix);
    QCoro::Task<bool> setPassword(std::string id, std::string key, std::string value);
    // Whether the recent peer brings anything the book peer lacks.
    bool wouldSync(const Peer& p, const Peer& r) const;
    // Whether the book took the peer's news; the failure's text when the
    // request could not be sent.
    QCoro::Task<std::expected<bool, std::string>> trySyncOnePeer(Peer& p, const Peer& r, bool& saveCache);

    AbProfile sharedProfile_;
    bool personal_;
};

// The placeholder: no request, no effect.
class DummyAb final : public BaseAb {
public:
    using BaseAb::BaseAb;
    std::string name() const override { return "dummpy"; }
    bool isDummy() const override { return true; }
    bool canWrite() const override { return false; }
    QCoro::Task<bool> pullAbImpl(bool) override { co_return false; }
    QCoro::Task<std::optional<std::string>> addPeers(std::vector<nlohmann::ordered_json>) override {
        co_return std::optional<std::string>("dummpy");
    }
    QCoro::Task<bool> changeTagForPeers(std::vector<std::string>, std::vector<std::string>) override { co_return false; }
    QCoro::Task<bool> changeAlias(std::string, std::string) override { co_return false; }
    QCoro::Task<bool> changeNote(std::string, std::string) override { co_return false; }
    QCoro::Task<bool> changeSharedPassword(std::string, std::string) override { co_return false; }
    QCoro::Task<bool> changePersonalHashPassword(std::string, std::string) override { co_return false; }
    QCoro::Task<bool> deletePeers(std::vector<std::string>) override { co_return false; }
    QCoro::Task<bool> addTags(std::vector<std::string>, TagColors) override { co_return false; }
    QCoro::Task<bool> renameTag(std::string, std::string) override { co_return false; }
    QCoro::Task<bool> setTagColor(std::string, std::uint32_t) override { co_return false; }
    QCoro::Task<bool> deleteTag(std::string) override { co_return false; }
    QCoro::Task<> syncFromRecent(std::vector<Peer>) override { co_return; }
};

}  // namespace app
