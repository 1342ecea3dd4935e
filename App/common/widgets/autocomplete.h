#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QWidget>
#include <qcoro/qcorotask.h>

#include "models/peer_model.h"
#include "ui_engine/observable.h"
#include "ui_engine/scheduler.h"

namespace app {

class EngineContext;

// Every peer the main window knows, merged once per ID, for the suggestions
// of the connection page's ID field, with the online state of the
// suggestions on screen.
class AllPeersLoader {
public:
    static constexpr std::chrono::milliseconds kQueryDelay{300};
    static constexpr std::chrono::seconds kRequeryAfter{5};
    static constexpr std::size_t kMaxQueryIds = 20;

    explicit AllPeersLoader(EngineContext& context);
    ~AllPeersLoader();
    AllPeersLoader(const AllPeersLoader&) = delete;
    AllPeersLoader& operator=(const AllPeersLoader&) = delete;

    std::vector<Peer> peers;
    bool isPeersLoading = false;
    bool isPeersLoaded = false;
    // Asks the core for the online state of these IDs (the bridge's by default).
    std::function<QCoro::Task<std::expected<bool, std::string>>(std::vector<std::string>)> queryFunction;

    // Keeps `rebuild`, follows the peer lists and takes the online answers.
    void init(std::function<void()> rebuild);
    // Once: asks the core for the empty lists and merges.
    QCoro::Task<> getAllPeers();
    // Asks for the online state of these suggestions, 300 ms after the last
    // change of them, and the same set again only after 5 s.
    void queryOnlines(const std::vector<Peer>& suggestions);
    // Detaches for good: no merge, answer or timer changes anything any more.
    void clear();
    // The engine ends before the loader: its lists go with it, so only the
    // engine's own registrations are undone; the loader is detached for good.
    void engineEnded();

private:
    void mergeAllPeers();
    void updateOnlineState(const nlohmann::json& event);

    EngineContext& context_;
    std::function<void()> rebuild_;
    bool disposed_ = false;
    std::vector<Peer> lastCandidates_;
    std::set<std::string> onlineIds_, offlineIds_, lastQueried_;
    std::chrono::steady_clock::time_point lastQueryTime_{};
    std::optional<ui_engine::TimerId> queryTimer_;
    std::vector<std::function<void()>> detachLists_;   // from the peer lists of the window's models
    std::vector<std::function<void()>> detachEngine_;  // from the engine's event table
    bool engineGone_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The distinct non-empty IDs of the peers, in order, at most 20.
std::vector<std::string> autocompleteOnlineQueryIds(const std::vector<Peer>& peers);

// One suggestion row: the peer's platform box, its name and user@host, with
// an online dot. A click reports the peer.
class AutocompletePeerTile final : public QWidget {
    Q_OBJECT

public:
    AutocompletePeerTile(Peer peer, std::function<void(const Peer&)> onSelect, QWidget* parent = nullptr);
    const Peer& peer() const { return peer_; }
    void setHighlighted(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Peer peer_;
    std::function<void(const Peer&)> onSelect_;
    bool hovered_ = false;
    bool highlighted_ = false;
};

}  // namespace app
