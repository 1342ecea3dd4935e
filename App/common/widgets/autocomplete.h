#pragma once

// The ID suggestions of the connection page: every peer the window knows,
// merged once per change of a source, with debounced online queries for the
// suggestions on screen, and the row that draws one suggestion.

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QWidget>
#include <qcoro/qcorotask.h>

#include "common/frame_core.h"
#include "models/peer_model.h"
#include "ui_engine/scheduler.h"

namespace app {

class EngineContext;

class AllPeersLoader {
public:
    // The page's state update: it runs the function given, then rebuilds.
    using Rebuild = std::function<void(std::function<void()>)>;
    using QueryFunction = std::function<QCoro::Task<CoreResult<bool>>(std::vector<std::string>)>;
    static constexpr std::chrono::milliseconds kQueryDelay{300};
    static constexpr std::chrono::seconds kSameQueryPause{5};
    static constexpr std::size_t kMaxQueryIds = 20;
    static constexpr const char* kHandlerName = "AllPeersLoader";

    explicit AllPeersLoader(EngineContext& context);
    ~AllPeersLoader();
    AllPeersLoader(const AllPeersLoader&) = delete;
    AllPeersLoader& operator=(const AllPeersLoader&) = delete;

    PeerList peers;
    bool isPeersLoading = false;
    bool isPeersLoaded = false;
    // Asks the core for online states; tests replace it.
    QueryFunction queryFunction;

    void init(Rebuild rebuild);
    // The same for a page that rebuilds without a change function.
    void init(std::function<void()> rebuild);
    QCoro::Task<> getAllPeers();
    void queryOnlines(const PeerList& suggestions);
    void clear();
    // The window's engine ends: listeners go while its models still stand.
    void engineEnded();

    static std::vector<std::string> autocompleteOnlineQueryIds(const PeerList& peers);
    static PeerList mergeAutocompletePeers(const PeerList& ab, const PeerList& group, const PeerList& lan,
                                           const PeerList& recent, const std::vector<std::string>& recentIds);
    static bool updateAutocompletePeerOnlineStates(PeerList& peers, const std::set<std::string>& offlines,
                                                   const std::set<std::string>& onlines);

private:
    void mergeAllPeers();
    void updateOnlineState(const nlohmann::json& event);
    void runRebuild(std::function<void()> change);
    QCoro::Task<> fireQuery(std::vector<std::string> ids);

    EngineContext& context_;
    Rebuild rebuild_;
    PeerList lastCandidates_;
    std::set<std::string> onlines_, offlines_;
    std::set<std::string> lastQueriedIds_;
    std::chrono::steady_clock::time_point lastQueryTime_{};
    std::optional<ui_engine::TimerId> timer_;
    bool disposed_ = false;
    bool attached_ = false;
    std::uint64_t recentListener_ = 0, lanListener_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// One suggestion: platform box, online dot, title (and the raw ID under an
// alias), "user@host", and the tag dots. A click anywhere calls onSelect.
class AutocompletePeerTile final : public QWidget {
    Q_OBJECT

public:
    AutocompletePeerTile(EngineContext& context, Peer peer, std::function<void()> onSelect, QWidget* parent = nullptr);
    // The same with a callback that is handed the peer.
    AutocompletePeerTile(EngineContext& context, Peer peer, std::function<void(const Peer&)> onSelect,
                         QWidget* parent = nullptr);
    // 42 of tile and a gap of 5 below it.
    static constexpr int kHeight = 47;

    const Peer& peer() const { return peer_; }
    // The online dot with the space to its right: where its tooltip answers.
    QRect onlineDotRect() const;
    QSize sizeHint() const override { return QSize(280, kHeight); }
    // The suggestion the keyboard stands on (Return takes it).
    void setHighlighted(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    EngineContext& context_;
    Peer peer_;
    std::function<void()> onSelect_;
    bool highlighted_ = false;
};

}  // namespace app
