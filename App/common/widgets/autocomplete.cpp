#include "common/widgets/autocomplete.h"

#include <map>
#include <unordered_map>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "common/builder_widgets.h"
#include "common/engine_context.h"
#include "common/plain_text.h"
#include "common/platform_ffi.h"
#include "common/theme.h"
#include "common/widgets/peer_card.h"
#include "models/model.h"
#include "models/peer_tab_core.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

std::set<std::string> splitPeerIds(const nlohmann::json& value) {
    std::set<std::string> out;
    if (!value.is_string()) return out;
    const auto& text = value.get_ref<const std::string&>();
    std::size_t start = 0;
    while (start <= text.size()) {
        auto comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        if (comma > start) out.insert(text.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

}  // namespace

AllPeersLoader::AllPeersLoader(EngineContext& context) : context_(context) {
    EngineContext* ctx = &context;
    queryFunction = [ctx](std::vector<std::string> ids) { return peerTabCore(*ctx).queryOnlines(std::move(ids)); };
}

AllPeersLoader::~AllPeersLoader() { clear(); }

void AllPeersLoader::init(Rebuild rebuild) {
    rebuild_ = std::move(rebuild);
    disposed_ = false;
    auto ffi = context_.registry().find<FFI>();
    if (!ffi) return;
    std::weak_ptr<bool> alive = alive_;
    auto merge = [this, alive] {
        if (!alive.expired()) mergeAllPeers();
    };
    recentListener_ = ffi->recentPeersModel->addListener(merge);
    lanListener_ = ffi->lanPeersModel->addListener(merge);
    ffi->abModel->addPeerUpdateListener(kHandlerName, merge);
    ffi->groupModel->addPeerUpdateListener(kHandlerName, merge);
    context_.platformFFI().registerEventHandler(
        "callback_query_onlines", kHandlerName, [this, alive](GlobalEvent event) {
            return [](AllPeersLoader* self, std::weak_ptr<bool> a, GlobalEvent e) -> QCoro::Task<HandlerError> {
                if (!a.expired()) self->updateOnlineState(e);
                co_return HandlerError{};
            }(this, alive, std::move(event));
        });
    attached_ = true;
}

void AllPeersLoader::init(std::function<void()> rebuild) {
    init(Rebuild([rebuild](std::function<void()> change) {
        change();
        if (rebuild) rebuild();
    }));
}

void AllPeersLoader::engineEnded() {
    clear();
    disposed_ = true;
}

void AllPeersLoader::clear() {
    if (attached_) {
        if (auto ffi = context_.registry().find<FFI>()) {
            ffi->recentPeersModel->removeListener(recentListener_);
            ffi->lanPeersModel->removeListener(lanListener_);
            ffi->abModel->removePeerUpdateListener(kHandlerName);
            ffi->groupModel->removePeerUpdateListener(kHandlerName);
        }
        if (!context_.ending()) context_.platformFFI().unregisterEventHandler("callback_query_onlines", kHandlerName);
        attached_ = false;
    }
    if (timer_) context_.scheduler().cancel(*timer_);
    timer_.reset();
    lastCandidates_.clear();
    rebuild_ = nullptr;
    disposed_ = true;
}

QCoro::Task<> AllPeersLoader::getAllPeers() {
    if (isPeersLoaded || isPeersLoading) co_return;
    isPeersLoading = true;
    auto ffi = context_.registry().find<FFI>();
    if (ffi) {
        auto& core = peerTabCore(context_);
        if (ffi->recentPeersModel->peers()->empty()) ui_engine::spawn(core.mainLoadRecentPeers());
        if (ffi->lanPeersModel->peers()->empty()) ui_engine::spawn(core.mainLoadLanPeers());
    }
    mergeAllPeers();
}

PeerList AllPeersLoader::mergeAutocompletePeers(const PeerList& ab, const PeerList& group, const PeerList& lan,
                                                const PeerList& recent, const std::vector<std::string>& recentIds) {
    PeerList out;
    // Keyed by views of the sources' ids: the sources outlive the merge.
    std::unordered_map<std::string_view, std::size_t> index;
    std::size_t total = ab.size() + group.size() + lan.size() + recent.size() + recentIds.size();
    index.reserve(total);
    out.reserve(total);
    for (const PeerList* source : {&ab, &group, &lan, &recent}) {
        for (const auto& peer : *source) {
            if (peer.id.empty()) continue;
            auto [it, fresh] = index.try_emplace(peer.id, out.size());
            if (fresh) out.push_back(peer);
            else if (peer.online) out[it->second].online = true;
        }
    }
    for (const auto& id : recentIds) {
        if (id.empty() || !index.try_emplace(id, out.size()).second) continue;
        Peer& bare = out.emplace_back();
        bare.id = id;
    }
    return out;
}

std::vector<std::string> AllPeersLoader::autocompleteOnlineQueryIds(const PeerList& peers) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const auto& p : peers) {
        if (out.size() >= kMaxQueryIds) break;
        if (p.id.empty() || !seen.insert(p.id).second) continue;
        out.push_back(p.id);
    }
    return out;
}

bool AllPeersLoader::updateAutocompletePeerOnlineStates(PeerList& peers, const std::set<std::string>& offlines,
                                                        const std::set<std::string>& onlines) {
    bool changed = false;
    for (auto& p : peers) {
        bool next = p.online;
        if (onlines.contains(p.id)) next = true;
        else if (offlines.contains(p.id)) next = false;
        if (next != p.online) {
            p.online = next;
            changed = true;
        }
    }
    return changed;
}

void AllPeersLoader::runRebuild(std::function<void()> change) {
    if (rebuild_) rebuild_(std::move(change));
    else change();
}

void AllPeersLoader::mergeAllPeers() {
    if (disposed_) return;
    auto ffi = context_.registry().find<FFI>();
    if (!ffi) {
        // No peer models in this engine: loaded, with nothing, so no
        // placeholder waits for ever.
        runRebuild([this] {
            isPeersLoading = false;
            isPeersLoaded = true;
        });
        return;
    }
    PeerList group = *ffi->groupModel->peers;
    peers = mergeAutocompletePeers(ffi->abModel->allPeers(), group, *ffi->lanPeersModel->peers(),
                                   *ffi->recentPeersModel->peers(), ffi->recentPeersModel->ids());
    updateAutocompletePeerOnlineStates(peers, offlines_, onlines_);
    runRebuild([this] {
        isPeersLoading = false;
        isPeersLoaded = true;
    });
}

void AllPeersLoader::queryOnlines(const PeerList& suggestions) {
    if (disposed_) return;
    lastCandidates_ = suggestions;
    auto ids = autocompleteOnlineQueryIds(suggestions);
    std::set<std::string> set(ids.begin(), ids.end());
    if (timer_) context_.scheduler().cancel(*timer_);
    timer_.reset();
    if (set.empty()) return;
    if (set == lastQueriedIds_ && context_.scheduler().now() - lastQueryTime_ < kSameQueryPause) return;
    std::weak_ptr<bool> alive = alive_;
    timer_ = context_.scheduler().call_after(kQueryDelay, [this, alive, ids] {
        if (alive.expired()) return;
        timer_.reset();
        ui_engine::spawn(fireQuery(ids));
    });
}

QCoro::Task<> AllPeersLoader::fireQuery(std::vector<std::string> ids) {
    std::weak_ptr<bool> alive = alive_;
    auto result = co_await queryFunction(ids);
    if (alive.expired() || disposed_) co_return;
    if (!result) {
        context_.log("query autocomplete online state failed: " + result.error());
        co_return;
    }
    lastQueriedIds_ = std::set<std::string>(ids.begin(), ids.end());
    lastQueryTime_ = context_.scheduler().now();
}

void AllPeersLoader::updateOnlineState(const nlohmann::json& event) {
    if (disposed_) return;
    onlines_ = splitPeerIds(event.contains("onlines") ? event["onlines"] : nlohmann::json());
    offlines_ = splitPeerIds(event.contains("offlines") ? event["offlines"] : nlohmann::json());
    bool a = updateAutocompletePeerOnlineStates(peers, offlines_, onlines_);
    bool b = updateAutocompletePeerOnlineStates(lastCandidates_, offlines_, onlines_);
    if (a || b) runRebuild([] {});
}

AutocompletePeerTile::AutocompletePeerTile(EngineContext& context, Peer peer, std::function<void()> onSelect,
                                           QWidget* parent)
    : QWidget(parent), context_(context), peer_(std::move(peer)), onSelect_(std::move(onSelect)) {
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
    setToolTip(common::plainToolTip(QString::fromStdString(peerTagsTooltip(context, peer_))));
    onlineDotTip(context, this, [this] { return onlineDotRect(); }, [this] { return peer_.online; });
}

AutocompletePeerTile::AutocompletePeerTile(EngineContext& context, Peer peer, std::function<void(const Peer&)> onSelect,
                                           QWidget* parent)
    : AutocompletePeerTile(context, peer, std::function<void()>([onSelect, peer] {
                               if (onSelect) onSelect(peer);
                           }),
                           parent) {}

QRect AutocompletePeerTile::onlineDotRect() const {
    // The dot (radius 3, centred 3 after the text's start) and its right padding of 8.
    return QRect(5 + 42 + 8, 12 - 3, 6 + 8, 7);
}

void AutocompletePeerTile::setHighlighted(bool on) {
    if (highlighted_ == on) return;
    highlighted_ = on;
    update();
}

void AutocompletePeerTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF tile(5, 0, width() - 10, 42);
    QPainterPath clip;
    clip.addRoundedRect(tile, 5, 5);
    p.setClipPath(clip);
    p.fillRect(QRectF(tile.left(), 0, 42, 42), QColor::fromRgba(platformTileColor(peer_)));
    const QRectF body(tile.left() + 42, 0, tile.width() - 42, 42);
    p.fillRect(body, MyTheme::data(MyTheme::modeOf(this)).background);
    if (highlighted_) {
        QColor mark = palette().highlight().color();
        mark.setAlphaF(0.18);
        p.fillRect(body, mark);
    }
    auto icon = common::getPlatformImage(peer_.platform, 30);
    if (!icon.isNull()) p.drawPixmap(static_cast<int>(tile.left()) + 6, 6, icon);
    // The title in the theme's small title size.
    QFont titleFont = font();
    titleFont.setPixelSize(MyTheme::data(MyTheme::modeOf(this)).titleSmall);
    p.setFont(titleFont);
    QFontMetrics fm(titleFont);
    int x = static_cast<int>(tile.left()) + 42 + 8;
    int right = static_cast<int>(tile.right()) - 8;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(peer_.online ? 0xFF4CAF50 : 0xFFF5853B));
    p.drawEllipse(QPointF(x + 3, 12), 3, 3);
    x += 6 + 8;
    p.setPen(palette().text().color());
    QString title = fm.elidedText(QString::fromStdString(peerTitle(peer_)), Qt::ElideRight, right - x);
    p.drawText(QRect(x, 3, right - x, 18), Qt::AlignLeft | Qt::AlignVCenter, title);
    // The secondary style: the title's colour at 60 %, size 11.
    QColor secondary = palette().text().color();
    secondary.setAlphaF(0.6);
    p.setPen(secondary);
    QFont small = font();
    small.setPixelSize(11);
    p.setFont(small);
    if (!peer_.alias.empty()) {
        int after = x + fm.horizontalAdvance(title) + 4;
        p.drawText(QRect(after, 3, std::max(0, right - after), 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(small).elidedText(QString::fromStdString("(" + peer_.id + ")"), Qt::ElideRight,
                                                  std::max(0, right - after)));
    }
    p.drawText(QRect(static_cast<int>(tile.left()) + 42 + 8, 22, right - static_cast<int>(tile.left()) - 50, 16),
               Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(small).elidedText(QString::fromStdString(peerUserHostText(peer_, false)), Qt::ElideRight,
                                              right - static_cast<int>(tile.left()) - 50));
    auto tags = frontN(peerTagNames(peer_));
    if (!tags.empty()) {
        auto ffi = context_.registry().find<FFI>();
        std::vector<common::Argb> colors;
        for (const auto& t : tags) colors.push_back(ffi ? ffi->abModel->getCurrentAbTagColor(t) : common::str2color2(t));
        paintTagDots(p, QPointF(tile.right() - 10, 5), colors, 3);
    }
}

void AutocompletePeerTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onSelect_) onSelect_();
}

}  // namespace app
