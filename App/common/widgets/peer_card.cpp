/*
 * Paints a peer as a big tile or a small row and turns mouse input into a selection, a menu or a
 * connection. The card keeps its own copy of the peer, while the selection and the tag colours are
 * looked up through the registry's FFI at each paint, so a change there needs only a repaint. The
 * same geometry functions serve the painting and the hover tips, which keeps the two in step.
 * Connecting runs as a coroutine that first settles the password and then uses the registered
 * connector, and it may outlast the card.
 */
#include "common/widgets/peer_card.h"

#include <QEnterEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "common/builder_widgets.h"
#include "common/common.h"
#include "common/engine_context.h"
#include "common/format_id.h"
#include "common/plain_text.h"
#include "models/model.h"
#include "models/peer_tab_core.h"
#include "ui_engine/task_result.h"
#include "utils/window_machinery.h"

namespace app {
namespace {

constexpr QRgb kOnline = 0xFF4CAF50;
constexpr QRgb kOffline = 0xFFF5853B;
constexpr QRgb kSelectBlue = 0xFF0071FF;

std::shared_ptr<FFI> processFFI(EngineContext& context) { return context.registry().find<FFI>(); }

// A very narrow card can give a negative width, which is raised to 0 here.
QString elided(const QFontMetrics& fm, const std::string& text, int width) {
    return fm.elidedText(QString::fromStdString(text), Qt::ElideRight, std::max(0, width));
}

}  // namespace

// "ann" and "pc" give "ann@pc". With one of them empty the other stands alone, without the "@".
std::string peerUserHostText(const Peer& peer, bool hideUsername) {
    if (hideUsername) return peer.hostname;
    std::string out = peer.username;
    if (!peer.username.empty() && !peer.hostname.empty()) out += "@";
    return out + peer.hostname;
}

std::string peerTitle(const Peer& peer) { return peer.alias.empty() ? common::formatID(peer.id) : peer.alias; }

// The colour is taken from the id and platform joined, so a new alias or host name does not change
// the tile.
common::Argb platformTileColor(const Peer& peer) { return common::str2color(peer.id + peer.platform, 0x7F); }

// The tags are JSON: anything but an array counts as no tags, and elements that are not strings
// are skipped, since get would throw on them.
std::vector<std::string> peerTagNames(const Peer& peer) {
    std::vector<std::string> out;
    if (!peer.tags.is_array()) return out;
    for (const auto& t : peer.tags)
        if (t.is_string()) out.push_back(t.get<std::string>());
    return out;
}

// Tags "a" and "b" give the translated "Tags" followed by ": a, b". The empty result for no tags
// is what makes the card's event handler show no tip.
std::string peerTagsTooltip(EngineContext& context, const Peer& peer) {
    auto tags = peerTagNames(peer);
    if (tags.empty()) return {};
    std::string joined;
    for (const auto& t : tags) joined += (joined.empty() ? "" : ", ") + t;
    return common::translate(context, "Tags") + ": " + joined;
}

std::vector<std::string> frontN(const std::vector<std::string>& list) {
    if (list.size() <= 25) return list;
    return std::vector<std::string>(list.begin(), list.begin() + 25);
}

// The option is read once and kept in the view values, so a later change of it goes unseen while
// they hold a value. A missing option counts as not hidden.
bool hideUsernameOnCard(EngineContext& context) {
    auto& values = peerViewValues(context);
    if (!values.hideUsername) {
        auto v = peerTabCore(context).mainGetBuildinOption("hide-username-on-card");
        values.hideUsername = v && *v == "Y";
    }
    return *values.hideUsername;
}

// The test is on the tab the model has open, not on the card's own tab_. A peer without a stored
// password gets no icon.
bool shouldBuildPasswordIcon(EngineContext& context, const Peer& peer) {
    auto ffi = processFFI(context);
    if (!ffi || !ffi->peerTabModel || ffi->peerTabModel->currentTab != static_cast<int>(common::PeerTabIndex::ab)) return false;
    return !ffi->abModel->current().isPersonal() && !peer.password.empty();
}

// userHostRect and noteRect both ask this, so a row is split in two only when there is a note to
// draw.
bool showNote(common::PeerTabIndex tab, const Peer& peer) {
    return (tab == common::PeerTabIndex::ab || tab == common::PeerTabIndex::group) && !peer.note.empty();
}

// One path for each tag, laid leftwards from the origin: with r 4 the centres lie at x -5, -10 and
// -15. The leftmost dot, where k equals count, is a full circle; the others are crescents that
// leave room for their left neighbour. A count of 0 gives no paths.
std::vector<QPainterPath> tagDotPaths(std::size_t count, double r) {
    std::vector<QPainterPath> out;
    for (std::size_t k = 1; k <= count; ++k) {
        QPointF centre(-static_cast<double>(k) * (r + 1), r);
        QPainterPath path;
        if (k == count) {
            path.addEllipse(centre, r, r);
        } else {
            // Qt counts angles counter-clockwise with y up; the crescent's arcs are
            // given clockwise with y down, so both signs flip.
            QRectF own(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
            QRectF left = own.translated(-r, 0);
            // The two circles lie r apart and cross at 120 and 240 degrees. The first arc ends at
            // the lower crossing and the second starts at the upper one, so arcTo adds a chord
            // between them and closeSubpath adds the same chord again. Under the odd-even rule the
            // area between chord and left circle drops out, which leaves the crescent.
            path.setFillRule(Qt::OddEvenFill);
            path.arcMoveTo(own, -240);
            path.arcTo(own, -240, -240);
            path.arcTo(left, -300, -120);
            path.closeSubpath();
        }
        out.push_back(path);
    }
    return out;
}

void paintTagDots(QPainter& painter, QPointF anchor, const std::vector<common::Argb>& colors, double radius) {
    auto paths = tagDotPaths(colors.size(), radius);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.translate(anchor);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Path 0 is the rightmost dot, so the colours are taken from the back: of three, it gets
        // colour 2 and the leftmost dot gets colour 0. The dots thus read from left to right in
        // list order.
        painter.setBrush(QColor::fromRgba(colors[colors.size() - 1 - i]));
        painter.drawPath(paths[i]);
    }
    painter.restore();
}

std::string onlineTooltip(EngineContext& context, bool online) {
    return common::translate(context, online ? "Online" : "Offline");
}

// Gives a delayed tip to a part of a widget that is only painted. area and text are called afresh
// at each use, so they follow the layout and the peer. Mouse tracking is needed because Qt
// otherwise sends moves only while a button is down. The owner is the parent and deletes the tip.
PaintedTip::PaintedTip(EngineContext& context, QWidget* owner, std::function<QRect()> area, std::function<QString()> text)
    : QObject(owner), context_(context), owner_(owner), area_(std::move(area)), text_(std::move(text)) {
    owner_->setMouseTracking(true);
    owner_->installEventFilter(this);
}

// A waiting timer holds this, so it must be cancelled before the object goes.
PaintedTip::~PaintedTip() {
    cancel();
    hide();
}

bool PaintedTip::over(QPoint at) const { return area_().contains(at); }

void PaintedTip::cancel() {
    if (timer_) context_.scheduler().cancel(*timer_);
    timer_.reset();
}

void PaintedTip::hide() {
    // The tooltip is shared by the whole application, so it is hidden only if this object has
    // shown it.
    if (shown_) QToolTip::hideText();
    shown_ = false;
}

// The first move inside the area starts the wait; further moves inside neither restart it nor
// shift the tip. A move outside, leaving, hiding or a press ends both the wait and the tip. Events
// go on to the owner, except a tooltip request over the area.
bool PaintedTip::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseMove: {
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            if (!over(at)) {
                cancel();
                hide();
            } else if (!timer_ && !shown_) {
                // The point of the move that started the wait is kept, and the tip appears there
                // even if the pointer has since moved within the area.
                QPointer<QWidget> owner(owner_);
                timer_ = context_.scheduler().call_after(kDelay, [this, owner, at] {
                    // The fired timer is forgotten first. If the text is empty, no tip counts as
                    // shown and the next move can start a new wait.
                    timer_.reset();
                    if (!owner || !owner->isVisible()) return;
                    const QString text = text_();
                    if (text.isEmpty()) return;
                    shown_ = true;
                    // The area is passed along so that Qt itself hides the tip once the pointer
                    // leaves it.
                    QToolTip::showText(owner->mapToGlobal(at), common::plainToolTip(text), owner, area_());
                });
            }
            break;
        }
        case QEvent::Leave:
        case QEvent::Hide:
        case QEvent::MouseButtonPress:
            cancel();
            hide();
            break;
        case QEvent::ToolTip:
            // The part has its own tip: the widget's tooltip stays away from it.
            if (over(static_cast<QHelpEvent*>(event)->pos())) return true;
            break;
        default: break;
    }
    return false;
}

// online is asked when the tip is due, so the text tells the state at that moment and not at the
// time the pointer arrived.
PaintedTip* onlineDotTip(EngineContext& context, QWidget* owner, std::function<QRect()> dot, std::function<bool()> online) {
    EngineContext* ctx = &context;
    return new PaintedTip(context, owner, std::move(dot),
                          [ctx, online = std::move(online)] { return QString::fromStdString(onlineTooltip(*ctx, online())); });
}

// A PeerConnector that is already registered is used as it is, so putting one in the registry
// beforehand replaces the window calls. The default functions hold the context by pointer and
// depend on it outliving them.
PeerConnector& peerConnector(EngineContext& context) {
    if (auto found = context.registry().find<PeerConnector>()) return *found;
    auto made = std::make_shared<PeerConnector>();
    EngineContext* ctx = &context;
    made->connect = [ctx](std::string id, common::ConnectOptions options) {
        return WindowMachinery::of(*ctx).connect(std::move(id), std::move(options));
    };
    made->armTerminalAdmin = [ctx] { WindowMachinery::of(*ctx).terminalAdmin().setEnvTerminalAdmin(); };
    made->discardUnspentTerminalAdmin = [ctx] {
        auto& flag = WindowMachinery::of(*ctx).terminalAdmin();
        if (flag.armed()) flag.discard();
    };
    context.registry().put<PeerConnector>(made, /*tag=*/{}, /*permanent=*/true);
    return *made;
}

// Whatever password the caller passed is dropped, in each tab. Only the ab tab can fill in
// another, and only when the current book is not personal: the peer's own password comes first,
// then the book's default. If neither exists, the password stays empty and is not marked as
// shared. The peer is taken by value because the coroutine may wait.
QCoro::Task<common::ConnectOptions> peerTabConnectOptions(EngineContext& context, Peer peer, common::PeerTabIndex tab,
                                                          common::ConnectOptions options) {
    options.password = std::string();
    options.isSharedPassword = false;
    auto ffi = processFFI(context);
    if (tab == common::PeerTabIndex::ab && ffi) {
        auto& core = peerTabCore(context);
        if (!peer.alias.empty()) {
            // The peer's alias is written only when the read succeeded and found an empty one. An
            // alias that is already stored is kept, and a failed read writes nothing.
            auto local = co_await core.mainGetPeerOption(peer.id, "alias");
            if (local && local->empty()) co_await core.mainSetPeerAlias(peer.id, peer.alias);
        }
        // Asked after the waits above, so a book chosen in the meantime is the one that counts.
        if (!ffi->abModel->current().isPersonal()) {
            if (!peer.password.empty()) {
                options.password = peer.password;
                options.isSharedPassword = true;
            } else if (auto shared = ffi->abModel->getdefaultSharedPassword()) {
                options.password = *shared;
                options.isSharedPassword = true;
            }
        }
    }
    co_return options;
}

// Starts a connection from a card. The peer is a copy, so the card may change or go while this
// runs, but the context is a reference and must outlive it.
QCoro::Task<> connectInPeerTab(EngineContext& context, Peer peer, common::PeerTabIndex tab,
                               common::ConnectOptions options, bool runAsAdmin, QWidget* caller) {
    // Taken before the first wait: the card may go while the request runs.
    auto letFocusGo = caller ? common::focusScopeClearer(caller) : std::function<void()>();
    auto& connector = peerConnector(context);
    auto opts = co_await peerTabConnectOptions(context, peer, tab, std::move(options));
    if (runAsAdmin) {
        // Armed only after the options are ready, so that a terminal opened during that wait does
        // not find the flag set.
        opts.isTerminal = true;
        connector.armTerminalAdmin();
    }
    auto result = co_await connector.connect(peer.id, std::move(opts));
    // A connect that never reached a terminal request leaves the flag armed:
    // it must not carry over to a later terminal.
    if (runAsAdmin) connector.discardUnspentTerminalAdmin();
    // A failure is logged and leaves the focus where it is; only a successful connect lets it go.
    if (!result) {
        context.log("connect failed: " + result.error());
        co_return;
    }
    if (letFocusGo) letFocusGo();
}

// The tips have the card as their parent and go with it, which is why their callbacks may hold
// this. Each one installs its own event filter on the card.
PeerCard::PeerCard(EngineContext& context, Peer peer, common::PeerTabIndex tab, PeerUiType look, QWidget* parent)
    : QWidget(parent), context_(context), peer_(std::move(peer)), tab_(tab), look_(look) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    onlineDotTip(context, this, [this] { return onlineDotRect(); }, [this] { return peer_.online; });
    new PaintedTip(context, this, [this] { return userHostRect(); },
                   [this] { return QString::fromStdString(peerUserHostText(peer_, hideUsernameOnCard(context_))); });
    // A big tile's note is shown like its user/host line, tip included.
    new PaintedTip(context, this, [this] { return look_ == PeerUiType::grid ? noteRect() : QRect(); },
                   [this] { return QString::fromStdString(peer_.note); });
    if (auto ffi = processFFI(context); ffi && ffi->peerTabModel) {
        // The model may outlive the card, so the listener holds a guarded pointer and does nothing
        // once the card is gone.
        QPointer<PeerCard> self(this);
        modelListener_ = ffi->peerTabModel->addListener([self] {
            if (self) self->update();
        });
    }
}

PeerCard::~PeerCard() {
    // The model is looked up again and not remembered, as the FFI may have left the registry by
    // now; there is then no listener to take off.
    if (auto ffi = processFFI(context_); ffi && ffi->peerTabModel && modelListener_)
        ffi->peerTabModel->removeListener(modelListener_);
}

void PeerCard::setPeer(Peer peer) {
    peer_ = std::move(peer);
    update();
}

void PeerCard::setLook(PeerUiType look) {
    look_ = look;
    update();
}

// The one place that decides where the button is: painting, presses and the check box use it. A
// 200 x 120 tile puts it at (166, 86), 6 px from the right and bottom edges.
QRect PeerCard::moreButtonRect() const {
    if (look_ == PeerUiType::grid) return QRect(width() - 34, height() - 34, 28, 28);
    return QRect(width() - 34, (height() - 28) / 2, 28, 28);
}

namespace {

// The dot: radius 3, in the lower bar of a big tile, before the title of a small one.
QPointF onlineDotCentre(PeerUiType look, QSize size, int lineHeight) {
    // Half way down the 40 px bar. In a row, x is 53: the 42 px icon box, a gap of 8 and the
    // radius of 3; y is the middle of the upper text line.
    if (look == PeerUiType::grid) return QPointF(14, size.height() - 40 + 20);
    const int top = (size.height() - 2 * lineHeight) / 2;
    return QPointF(42 + 8 + 3, top + lineHeight / 2.0);
}

}  // namespace

// In a big tile the area starts at x 11 and is 13 wide, so it ends at 24, where paintGrid begins
// the title.
QRect PeerCard::onlineDotRect() const {
    const QPointF c = onlineDotCentre(look_, size(), QFontMetrics(font()).height());
    // The dot and the gap before the title.
    return QRect(static_cast<int>(c.x()) - 3, static_cast<int>(c.y()) - 3, 6 + (look_ == PeerUiType::grid ? 7 : 9), 7);
}

QRect PeerCard::userHostRect() const {
    const int line = QFontMetrics(font()).height();
    if (look_ == PeerUiType::grid) return QRect(8, 70, width() - 16, line);
    // The last 40 px are left to the button. A row 300 wide has 210 for text, of which the user
    // and host get 105 if there is a note.
    const int textWidth = width() - (42 + 8) - 40;
    return QRect(42 + 8, (height() - 2 * line) / 2 + line, showNote(tab_, peer_) ? textWidth / 2 : textWidth, line);
}

// An empty rectangle means no note, and both the painting and the tip rely on that. In a list row
// 300 wide the user and host end at 155, so the note runs from 179 to 260. A row too narrow for it
// gives a negative width, which counts as empty too.
QRect PeerCard::noteRect() const {
    if (!showNote(tab_, peer_)) return {};
    const QRect userHost = userHostRect();
    if (look_ == PeerUiType::grid) return userHost.translated(0, userHost.height() + 2);
    const int gap = look_ == PeerUiType::list ? 24 : 8;
    const int right = width() - 40;
    return QRect(userHost.right() + 1 + gap, userHost.top(), right - (userHost.right() + 1 + gap), userHost.height());
}

void PeerCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (look_ == PeerUiType::grid) paintGrid(p);
    else paintTile(p);
    double radius = look_ == PeerUiType::grid ? 16 : 5;
    if (hovered_) {
        p.setPen(QPen(palette().highlight().color(), 2));
        p.setBrush(Qt::NoBrush);
        // Half of the 2 px pen lies outside its path, so the frame is drawn 1 px further in to
        // stay within the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius, radius);
    }
}

void PeerCard::paintGrid(QPainter& p) {
    // In a tile 120 high this part takes 80. bottom is the last row inside, 79, so the lower bar
    // starts one further down and fills the remaining 40.
    QRect upper(0, 0, width(), height() - 40);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 16, 16);
    // The clip rounds the corners of all that follows, including the hover frame that paintEvent
    // adds later.
    p.setClipPath(clip);
    p.fillRect(upper, QColor::fromRgba(platformTileColor(peer_)));
    p.fillRect(QRect(0, upper.bottom() + 1, width(), 40), palette().window().color().lighter(104));
    auto icon = common::getPlatformImage(peer_.platform, 50);
    if (!icon.isNull()) p.drawPixmap((width() - 50) / 2, 14, icon);
    QFontMetrics fm(font());
    p.setPen(QColor(255, 255, 255, 200));
    const QRect userHost = userHostRect();
    p.drawText(userHost, Qt::AlignCenter, elided(fm, peerUserHostText(peer_, hideUsernameOnCard(context_)), userHost.width()));
    if (const QRect note = noteRect(); !note.isEmpty())
        p.drawText(note, Qt::AlignCenter, elided(fm, peer_.note, note.width()));
    // The lower bar: online dot, title, then the check box or "more" button.
    int barTop = upper.bottom() + 1;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(peer_.online ? kOnline : kOffline));
    p.drawEllipse(onlineDotCentre(look_, size(), fm.height()), 3, 3);
    p.setPen(palette().windowText().color());
    p.drawText(QRect(24, barTop, width() - 24 - 40, 40), Qt::AlignVCenter | Qt::AlignLeft,
               elided(fm, peerTitle(peer_), width() - 64));
    paintTrailing(p, moreButtonRect());
    paintOverlays(p, QRect(6, 6, 14, 14), QPointF(width() - 6, 6), 4);
}

void PeerCard::paintTile(QPainter& p) {
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 5, 5);
    p.setClipPath(clip);
    QRect iconBox(0, 0, 42, height());
    p.fillRect(iconBox, QColor::fromRgba(platformTileColor(peer_)));
    p.fillRect(QRect(42, 0, width() - 42, height()), palette().window().color().lighter(104));
    auto icon = common::getPlatformImage(peer_.platform, 24);
    if (!icon.isNull()) p.drawPixmap((42 - 24) / 2, (height() - 24) / 2, icon);
    QFontMetrics fm(font());
    int textLeft = 42 + 8;
    int textWidth = width() - textLeft - 40;
    int line = fm.height();
    // Centres the two text lines as a pair: with a height of 50 and lines of 16, the title starts
    // at 9 and the second line at 25. userHostRect and onlineDotCentre compute the same, so the
    // three must change together.
    int top = (height() - 2 * line) / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(peer_.online ? kOnline : kOffline));
    p.drawEllipse(onlineDotCentre(look_, size(), line), 3, 3);
    p.setPen(palette().windowText().color());
    // The 12 px hold the dot, 6 wide, and a gap of 6 after it.
    p.drawText(QRect(textLeft + 12, top, textWidth - 12, line), Qt::AlignLeft | Qt::AlignVCenter,
               elided(fm, peerTitle(peer_), textWidth - 12));
    QColor muted = palette().windowText().color();
    muted.setAlphaF(0.6);
    p.setPen(muted);
    const QRect userHost = userHostRect();
    p.drawText(userHost, Qt::AlignLeft | Qt::AlignVCenter,
               elided(fm, peerUserHostText(peer_, hideUsernameOnCard(context_)), userHost.width()));
    if (const QRect note = noteRect(); !note.isEmpty())
        p.drawText(note, Qt::AlignLeft | Qt::AlignVCenter, elided(fm, peer_.note, note.width()));
    paintTrailing(p, moreButtonRect());
    paintOverlays(p, QRect(2, 2, 10, 10), QPointF(width() - 4, 4), 3);
}

void PeerCard::paintTrailing(QPainter& p, QRect box) {
    auto ffi = processFFI(context_);
    auto* model = ffi ? ffi->peerTabModel.get() : nullptr;
    // In this mode the check box takes the button's place, and mouseReleaseEvent opens no menu
    // either.
    if (model && model->multiSelectionMode) {
        QRect check(box.center().x() - 8, box.center().y() - 8, 16, 16);
        bool selected = model->isPeerSelected(peer_.id);
        if (selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgba(kSelectBlue));
            p.drawRoundedRect(check, 3, 3);
            p.setPen(QPen(Qt::white, 2));
            p.drawPolyline(QPolygonF({QPointF(check.left() + 4, check.center().y()),
                                      QPointF(check.center().x() - 1, check.bottom() - 4),
                                      QPointF(check.right() - 3, check.top() + 4)}));
        } else {
            p.setPen(QPen(palette().windowText().color(), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(check, 3, 3);
        }
        if (model->isShiftDown && model->lastId == peer_.id) {
            p.setPen(QPen(QColor::fromRgba(kSelectBlue), 1));
            p.setBrush(Qt::NoBrush);
            p.drawRect(check.adjusted(-3, -3, 3, 3));
        }
        return;
    }
    // The circular "more" button with its three dots.
    p.setPen(Qt::NoPen);
    // The pointer is asked for at paint time. This stays current because event requests a repaint
    // of the button on moves while the card is hovered.
    bool overMore = hovered_ && box.contains(mapFromGlobal(QCursor::pos()));
    p.setBrush(overMore ? palette().window().color() : palette().base().color());
    p.drawEllipse(box.center(), 14, 14);
    QColor dots = palette().windowText().color();
    if (!overMore) dots.setAlphaF(0.5);
    p.setBrush(dots);
    for (int i = -1; i <= 1; ++i) p.drawEllipse(QPointF(box.center().x(), box.center().y() + i * 5), 1.6, 1.6);
}

void PeerCard::paintOverlays(QPainter& p, QRect iconBox, QPointF tagAnchor, double tagRadius) {
    if (shouldBuildPasswordIcon(context_, peer_)) {
        // A small key: a ring and its shaft.
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(iconBox.left(), iconBox.top(), iconBox.width() / 2.0, iconBox.height() / 2.0));
        p.drawLine(QPointF(iconBox.left() + iconBox.width() / 2.0, iconBox.top() + iconBox.height() / 4.0),
                   QPointF(iconBox.right(), iconBox.top() + iconBox.height() / 4.0));
    }
    // The dots are capped at 25, while the tooltip lists the tags in full.
    auto tags = frontN(peerTagNames(peer_));
    if (tags.empty()) return;
    auto ffi = processFFI(context_);
    std::vector<common::Argb> colors;
    // One colour for each tag in the same order, since paintTagDots draws as many dots as it gets
    // colours. Without an FFI they are all the same blue.
    for (const auto& t : tags) colors.push_back(ffi ? ffi->abModel->getCurrentAbTagColor(t) : 0xFF0071FFu);
    paintTagDots(p, tagAnchor, colors, tagRadius);
}

// The press is remembered because the menu opens at the release, and only if both fell on the
// button. The menu's place is that of the press.
void PeerCard::mousePressEvent(QMouseEvent* event) {
    pressOnMore_ = moreButtonRect().contains(event->position().toPoint());
    if (pressOnMore_) menuAt_ = event->globalPosition().toPoint();
    QWidget::mousePressEvent(event);
}

// The menu opens for whichever mouse button was used, but selecting needs the left one. A left
// press on the button that is released elsewhere selects the peer, as does a click on the check
// box in multi-selection mode.
void PeerCard::mouseReleaseEvent(QMouseEvent* event) {
    auto ffi = processFFI(context_);
    auto* model = ffi ? ffi->peerTabModel.get() : nullptr;
    bool multi = model && model->multiSelectionMode;
    if (pressOnMore_ && !multi && moreButtonRect().contains(event->position().toPoint())) {
        if (onShowMenu) onShowMenu(peer_, menuAt_);
    } else if (model && event->button() == Qt::LeftButton) {
        model->select(peer_);
    }
    pressOnMore_ = false;
}

// Qt delivers the first click of the pair before this, so mouseReleaseEvent has already passed the
// peer to select when the connection starts. The card itself is handed over only for the focus.
void PeerCard::mouseDoubleClickEvent(QMouseEvent* event) {
    auto ffi = processFFI(context_);
    if (event->button() != Qt::LeftButton) return;
    if (ffi && ffi->peerTabModel && ffi->peerTabModel->multiSelectionMode) return;
    if (moreButtonRect().contains(event->position().toPoint())) return;
    ui_engine::spawn(connectInPeerTab(context_, peer_, tab_, {}, false, this));
}

void PeerCard::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void PeerCard::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

// The tips' event filters run before this and take the requests over their own parts, so the tags
// are shown for the rest of the card. With no tags the empty text hides an open tooltip, and
// ignoring the event lets Qt offer it to the parent.
bool PeerCard::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        QString tip = QString::fromStdString(peerTagsTooltip(context_, peer_));
        QToolTip::showText(help->globalPos(), common::plainToolTip(tip), this);
        if (tip.isEmpty()) e->ignore();
        return true;
    }
    // Only the button depends on where the pointer is within the card, so no more than its area is
    // repainted.
    if (e->type() == QEvent::MouseMove && hovered_) update(moreButtonRect());
    return QWidget::event(e);
}

}  // namespace app
