#pragma once

// One peer as a card of the peer tabs: its texts, colours and tag dots, the
// connect that every card and menu entry uses, and the painted card itself.
// A card draws everything it shows in one widget, so a view of a thousand
// peers builds no child widgets per card.

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QPainterPath>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "common/builders.h"
#include "utils/connect.h"
#include "common/widgets/peers_view_state.h"
#include "models/peer_model.h"
#include "ui_engine/scheduler.h"

namespace app {

class EngineContext;
class AbModel;

// What a card shows.
// "user@host", the host alone when user names are hidden, no "@" unless both are there.
std::string peerUserHostText(const Peer& peer, bool hideUsername);
// The alias, else the grouped ID.
std::string peerTitle(const Peer& peer);
// The same colour for a peer in every run: its ID and platform, half transparent.
common::Argb platformTileColor(const Peer& peer);
// "Tags: a, b"; empty without tags.
std::string peerTagsTooltip(EngineContext& context, const Peer& peer);
std::vector<std::string> peerTagNames(const Peer& peer);
// The first 25 of a list.
std::vector<std::string> frontN(const std::vector<std::string>& list);
// "hide-username-on-card" is "Y", read at the first card of the window.
bool hideUsernameOnCard(EngineContext& context);
// The key icon: a stored shared password of a peer of a shared book on the address-book tab.
bool shouldBuildPasswordIcon(EngineContext& context, const Peer& peer);
bool showNote(common::PeerTabIndex tab, const Peer& peer);

// The dots of `colors` (in tag order) anchored at the top-right point (0, 0):
// they grow leftwards and overlap like coins, the first tag's dot on top as a
// full disc, every other one a crescent that leaves a gap of 1 to its left
// neighbour. Paths in tag order reversed, as they are painted.
std::vector<QPainterPath> tagDotPaths(std::size_t count, double radius);
void paintTagDots(QPainter& painter, QPointF anchor, const std::vector<common::Argb>& colors, double radius);

// "Online" or "Offline", translated: what the online dot says of a peer.
std::string onlineTooltip(EngineContext& context, bool online);

// The tooltip of a part that a widget paints (the online dot, a line of
// text): shown once the pointer has rested on the part for a second, gone as
// it leaves it; nothing while the text is empty. Over the part the widget's
// own tooltip (the tags) gives way to it. The text is shown as plain text.
class PaintedTip final : public QObject {
public:
    static constexpr std::chrono::milliseconds kDelay{1000};
    PaintedTip(EngineContext& context, QWidget* owner, std::function<QRect()> area, std::function<QString()> text);
    ~PaintedTip() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool over(QPoint at) const;
    void cancel();
    void hide();

    EngineContext& context_;
    QWidget* owner_;
    std::function<QRect()> area_;
    std::function<QString()> text_;
    std::optional<ui_engine::TimerId> timer_;
    bool shown_ = false;
};
// The online dot's tip: "Online" or "Offline".
PaintedTip* onlineDotTip(EngineContext& context, QWidget* owner, std::function<QRect()> dot, std::function<bool()> online);

// How the window starts a session and arms the administrator terminal.
struct PeerConnector {
    std::function<QCoro::Task<std::expected<void, std::string>>(std::string, common::ConnectOptions)> connect;
    std::function<void()> armTerminalAdmin;
    // Drops the flag when the last connect did not spend it on a terminal request.
    std::function<void()> discardUnspentTerminalAdmin;
};
// The window's connector: the one in the engine's registry, else the window machinery's.
PeerConnector& peerConnector(EngineContext& context);

// The session options and password a card connects with; on the address-book
// tab it also keeps the book's alias as the peer's local alias when none is set.
QCoro::Task<common::ConnectOptions> peerTabConnectOptions(EngineContext& context, Peer peer, common::PeerTabIndex tab,
                                                          common::ConnectOptions options);
// Connects to the card's peer. `runAsAdmin` arms the administrator flag for
// this one terminal request. With a caller (the card), the focus of its
// window is let go once the request is made, as every connect does.
QCoro::Task<> connectInPeerTab(EngineContext& context, Peer peer, common::PeerTabIndex tab,
                               common::ConnectOptions options = {}, bool runAsAdmin = false,
                               QWidget* caller = nullptr);

// The painted card of one peer in one look.
class PeerCard final : public QWidget {
    Q_OBJECT

public:
    PeerCard(EngineContext& context, Peer peer, common::PeerTabIndex tab, PeerUiType look, QWidget* parent = nullptr);
    ~PeerCard() override;

    const Peer& peer() const { return peer_; }
    void setPeer(Peer peer);
    void setLook(PeerUiType look);
    // Where the "more" button and the check box are drawn.
    QRect moreButtonRect() const;
    // The online dot with the space to its right: where its tooltip answers.
    QRect onlineDotRect() const;
    // The user/host line and the note (empty where the look shows none):
    // each has its text as a tooltip.
    QRect userHostRect() const;
    QRect noteRect() const;

    // Builds and shows the kind's menu at a point on the screen (the pointer's press).
    std::function<void(const Peer&, QPoint global)> onShowMenu;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void paintGrid(QPainter& p);
    void paintTile(QPainter& p);
    void paintTrailing(QPainter& p, QRect box);
    void paintOverlays(QPainter& p, QRect iconBox, QPointF tagAnchor, double tagRadius);

    EngineContext& context_;
    Peer peer_;
    common::PeerTabIndex tab_;
    PeerUiType look_;
    bool hovered_ = false;
    QPoint menuAt_;
    bool pressOnMore_ = false;
    std::uint64_t modelListener_ = 0;
};

}  // namespace app
