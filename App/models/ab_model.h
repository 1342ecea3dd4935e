#pragma once

// Every address book of the signed-in user: the personal book and the shared
// ones of the paged interface, or the single book of a legacy server. It
// pulls the list and the books in a fixed order, chooses and remembers the
// current book, caches the books through the core for the next start and
// keeps the current book in step with what recent sessions learnt.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "models/ab_books.h"
#include "models/user_model.h"
#include "ui_engine/observable.h"
#include "ui_engine/scheduler.h"

namespace app {

class EngineContext;
class GroupModel;
struct AbCacheRead;

std::string toString(ForcePullAb force);  // "ForcePullAb.listAndCurrent"
// The local option "sync-ab-with-recent-sessions" is "Y".
bool shouldSyncAb(EngineContext& context);

class AbModel final : public AddressBookSync {
public:
    using Books = std::vector<std::pair<std::string, std::shared_ptr<BaseAb>>>;  // insertion-ordered

    AbModel(EngineContext& context, UserModel& user);
    ~AbModel() override;

    ui_engine::Observable<Books> addressbooks;
    ui_engine::Observable<std::string> currentName;
    ui_engine::Observable<std::string> listPullError;
    ui_engine::Observable<bool> legacyMode{false};
    ui_engine::Observable<bool> sortTags{false};
    ui_engine::Observable<bool> filterByIntersection{false};
    // The current book's `abLoading`, following the book as it changes.
    ui_engine::Observable<bool> currentAbLoading{false};
    std::optional<std::string> personalAbGuid;
    bool syncAllFromRecent = true;
    bool syncFromRecentLock = false;
    std::int64_t timerCounter = 0;
    bool cacheLoadOnceFlag = false;
    bool pulledOnce = false;
    bool listInitialized = false;
    std::int64_t maxPeerOneAb = 0;
    bool listPulling = false;
    std::unique_ptr<Peers> peersModel;
    // The device groups' peers fill gaps of legacy-book peers; may be null.
    GroupModel* group = nullptr;

    BaseAb& current();
    std::shared_ptr<BaseAb> book(const std::string& name) const;
    std::string abPullError();
    bool currentAbEmpty();

    QCoro::Task<> pullAb(ForcePullAb force) override { return pullAb(std::optional<ForcePullAb>(force)); }
    QCoro::Task<> pullAb(std::optional<ForcePullAb> force);
    QCoro::Task<> reset() override;
    QCoro::Task<> setCurrentName(std::string name);
    void trySetCurrentToLast();
    QCoro::Task<> loadCache();
    QCoro::Task<> setShouldAsync(bool on);
    void addPeerUpdateListener(const std::string& key, std::function<void()> callback);
    void removePeerUpdateListener(const std::string& key);

    // The main window's 500 ms timer: a sync every sixth tick.
    void startTimer();
    void onTimerTick();
    static constexpr std::chrono::milliseconds kTimerPeriod{500};
    static constexpr std::chrono::milliseconds kReaddedCheckDelay{2000};

    // Queries and edits the views call.
    std::vector<std::string> addressBookNames() const;
    std::vector<std::string> addressBooksCanWrite() const;
    std::string translatedName(const std::string& name);
    PeerList allPeers() const;
    std::vector<std::string> idExistIn(const std::string& id) const;
    bool idContainByCurrent(const std::string& id);
    std::optional<Peer> find(const std::string& id);
    std::string getPeerNote(const std::string& id);
    nlohmann::json getPeerTags(const std::string& id);
    std::uint32_t getCurrentAbTagColor(const std::string& tag);
    std::optional<std::string> getdefaultSharedPassword();
    bool isCurrentAbFull();
    void unsetSelectedTags();
    void clearPullErrors();
    QCoro::Task<std::optional<std::string>> addPeersTo(std::vector<nlohmann::ordered_json> peers, std::string name);
    QCoro::Task<std::optional<std::string>> addIdToCurrent(std::string id, std::string alias, std::string password,
                                                           std::vector<std::string> tags, std::string note);
    QCoro::Task<bool> changeTagForPeers(std::vector<std::string> ids, std::vector<std::string> tags);
    QCoro::Task<bool> changeAlias(std::string alias, std::string id);
    QCoro::Task<bool> changeNote(std::string id, std::string note);
    QCoro::Task<bool> deletePeers(std::vector<std::string> ids);
    QCoro::Task<bool> addTags(std::vector<std::string> tags);
    QCoro::Task<bool> deleteTag(std::string tag);
    QCoro::Task<bool> setTagColor(std::string tag, std::uint32_t color);
    QCoro::Task<bool> renameTag(std::string oldName, std::string newName);
    QCoro::Task<bool> changeSharedPassword(std::string abName, std::string id, std::string password);
    QCoro::Task<bool> changePersonalHashPassword(std::string id, std::string hash);
    QCoro::Task<> pullNonLegacyAfterChange(std::optional<std::string> name = std::nullopt);

    // Used by the books.
    void saveCache();
    void signOutAfterRefusal();
    UserModel& user() { return user_; }

private:
    QCoro::Task<> pullInner(std::optional<ForcePullAb> force, bool quiet);
    QCoro::Task<bool> getPersonalAbGuid(bool quiet);
    QCoro::Task<bool> getAbSettings(bool quiet);
    QCoro::Task<bool> getSharedAbProfiles(std::vector<AbProfile>& profiles, bool quiet);
    void setListPullError(const std::string& error, bool quiet, int status);
    void refreshTab();
    void callbackPeerUpdate();
    void putBook(const std::string& name, std::shared_ptr<BaseAb> ab);
    void resetMemory();
    void followCurrentLoading();
    // Takes the read cache whole: its peers move into the books.
    void rebuildFromCache(AbCacheRead&& cache);
    QCoro::Task<> syncFromRecentLocked();
    QCoro::Task<std::vector<Peer>> getRecentPeers();
    bool currentSyncable();
    void checkReadded(std::vector<std::string> ids);
    QCoro::Task<> findReadded(std::vector<std::string> ids);
    // The tail of an edit: the quiet re-pull, then the views and the cache.
    QCoro::Task<> afterEdit(bool notify, bool save);

    EngineContext& context_;
    UserModel& user_;
    std::shared_ptr<DummyAb> dummyAb_;
    std::vector<std::pair<std::string, std::function<void()>>> listeners_;
    std::optional<ui_engine::TimerId> timer_;
    std::shared_ptr<BaseAb> followed_;
    std::optional<ui_engine::ListenerId> followedListener_;
    std::vector<std::function<void()>> ownListeners_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The cache text of the books: the personal ones and the current one, under
// a digest of the access token.
std::string abCacheText(const AbModel::Books& books, const std::string& currentName, const std::string& token);

}  // namespace app
