#include "common/widgets/autocomplete.h"

#include <map>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "common/builders.h"
#include "common/engine_context.h"
#include "common/format_id.h"
#include "common/platform_ffi.h"
#include "desktop/pages/home_core.h"
#include "models/ab_model.h"
#include "models/group_model.h"
#include "models/model.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

constexpr const char* kHandlerName = "AllPeersLoader";

std::shared_ptr<FFI> globalFfi(EngineContext& context) { return context.registry().find<FFI>(); }

std::set<std::string> splitIds(const nlohmann::json& event, const char* key) {
    std::set<std::string> out;
    auto it = event.find(key);
    if (it == event.end() || !it->is_string()) return out;
    const std::string text = it->get<std::string>();
    std::size_t start = 0;
    while (start <= text.size()) {
        auto comma = text.find(',', start);
        std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!piece.empty()) out.insert(piece);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

bool applyOnlines(std::vector<Peer>& peers, const std::set<std::string>& offline, const std::set<std::string>& online) {
    bool changed = false;
    for (auto& p : peers) {
        bool next = p.online;
        if (online.contains(p.id)) {
            next = true;
        } else if (offline.contains(p.id)) {
            next = false;
        }
        if (next != p.online) {
            p.online = next;
            changed = true;
        }
    }
    return changed;
}

}  // namespace

std::vector<std::string> autocompleteOnlineQueryIds(const std::vector<Peer>& peers) {
    std::vector<std::string> ids;
    std::set<std::string> seen;
    for (const auto& p : peers) {
        if (p.id.empty() || !seen.insert(p.id).second) continue;
        ids.push_back(p.id);
        if (ids.size() == AllPeersLoader::kMaxQueryIds) break;
    }
    return ids;
}

AllPeersLoader::AllPeersLoader(EngineContext& context) : context_(context) {
    queryFunction = [&context](std::vector<std::string> ids) -> QCoro::Task<std::expected<bool, std::string>> {
        auto core = makeBridgeHomeCore(context);
        co_return co_await core->queryOnlines(std::move(ids));
    };
}

AllPeersLoader::~AllPeersLoader() { clear(); }

void AllPeersLoader::init(std::function<void()> rebuild) {
    rebuild_ = std::move(rebuild);
    disposed_ = false;
    if (auto ffi = globalFfi(context_)) {
        for (Peers* list : {ffi->recentPeersModel.get(), ffi->lanPeersModel.get()}) {
            if (!list) continue;
            auto id = list->addListener([this] { mergeAllPeers(); });
            detachLists_.push_back([list, id] { list->removeListener(id); });
        }
        if (ffi->abModel) {
            ffi->abModel->addPeerUpdateListener(kHandlerName, [this] { mergeAllPeers(); });
            detachLists_.push_back([ab = ffi->abModel.get()] { ab->removePeerUpdateListener(kHandlerName); });
        }
        if (ffi->groupModel) {
            ffi->groupModel->addPeerUpdateListener(kHandlerName, [this] { mergeAllPeers(); });
            detachLists_.push_back([g = ffi->groupModel.get()] { g->removePeerUpdateListener(kHandlerName); });
        }
    }
    std::weak_ptr<bool> alive = alive_;
    context_.platformFFI().registerEventHandler(
        "callback_query_onlines", kHandlerName,
        [this, alive](GlobalEvent event) -> QCoro::Task<HandlerError> {
            if (!alive.expired()) updateOnlineState(event);
            co_return std::nullopt;
        },
        true);
    detachEngine_.push_back([this] { context_.platformFFI().unregisterEventHandler("callback_query_onlines", kHandlerName); });
}

QCoro::Task<> AllPeersLoader::getAllPeers() {
    if (isPeersLoaded || isPeersLoading) co_return;
    isPeersLoading = true;
    if (auto ffi = globalFfi(context_)) {
        auto core = std::shared_ptr<HomeCore>(makeBridgeHomeCore(context_));
        if (ffi->recentPeersModel && ffi->recentPeersModel->peers()->empty()) ui_engine::spawn([](std::shared_ptr<HomeCore> c) -> QCoro::Task<> {
            (void)co_await c->mainLoadRecentPeers();
        }(core));
        if (ffi->lanPeersModel && ffi->lanPeersModel->peers()->empty()) ui_engine::spawn([](std::shared_ptr<HomeCore> c) -> QCoro::Task<> {
            (void)co_await c->mainLoadLanPeers();
        }(core));
    }
    mergeAllPeers();
}

void AllPeersLoader::mergeAllPeers() {
    if (disposed_) return;
    std::vector<Peer> merged;
    std::map<std::string, std::size_t> at;
    auto add = [&](const Peer& p) {
        if (p.id.empty()) return;
        auto [it, fresh] = at.emplace(p.id, merged.size());
        if (fresh) {
            merged.push_back(Peer::copy(p));
        } else if (p.online) {
            merged[it->second].online = true;
        }
    };
    std::vector<std::string> recentIds;
    if (auto ffi = globalFfi(context_)) {
        if (ffi->abModel) for (const auto& p : ffi->abModel->allPeers()) add(p);
        if (ffi->groupModel) for (const auto& p : *ffi->groupModel->peers) add(p);
        if (ffi->lanPeersModel) for (const auto& p : *ffi->lanPeersModel->peers()) add(p);
        if (ffi->recentPeersModel) {
            for (const auto& p : *ffi->recentPeersModel->peers()) add(p);
            recentIds = ffi->recentPeersModel->ids();
        }
    }
    for (const auto& id : recentIds) {
        Peer bare;
        bare.id = id;
        add(bare);
    }
    applyOnlines(merged, offlineIds_, onlineIds_);
    peers = std::move(merged);
    isPeersLoading = false;
    isPeersLoaded = true;
    if (rebuild_) rebuild_();
}

void AllPeersLoader::queryOnlines(const std::vector<Peer>& suggestions) {
    if (disposed_) return;
    lastCandidates_ = suggestions;
    auto ids = autocompleteOnlineQueryIds(suggestions);
    std::set<std::string> set(ids.begin(), ids.end());
    if (queryTimer_) context_.scheduler().cancel(*queryTimer_);
    queryTimer_.reset();
    if (set.empty()) return;
    if (set == lastQueried_ && context_.scheduler().now() - lastQueryTime_ < kRequeryAfter) return;
    std::weak_ptr<bool> alive = alive_;
    queryTimer_ = context_.scheduler().call_after(kQueryDelay, [this, alive, ids, set] {
        if (alive.expired()) return;
        queryTimer_.reset();
        ui_engine::spawn([](AllPeersLoader* self, std::weak_ptr<bool> a, std::vector<std::string> list,
                            std::set<std::string> asked) -> QCoro::Task<> {
            auto query = self->queryFunction;
            auto r = co_await query(list);
            if (a.expired() || self->disposed_) co_return;
            if (!r) {
                self->context_.log("query autocomplete online state failed: " + r.error());
                co_return;
            }
            self->lastQueried_ = std::move(asked);
            self->lastQueryTime_ = self->context_.scheduler().now();
        }(this, alive, ids, set));
    });
}

void AllPeersLoader::updateOnlineState(const nlohmann::json& event) {
    if (disposed_) return;
    onlineIds_ = splitIds(event, "onlines");
    offlineIds_ = splitIds(event, "offlines");
    const bool a = applyOnlines(peers, offlineIds_, onlineIds_);
    const bool b = applyOnlines(lastCandidates_, offlineIds_, onlineIds_);
    if ((a || b) && rebuild_) rebuild_();
}

void AllPeersLoader::engineEnded() {
    detachLists_.clear();
    clear();
    engineGone_ = true;
}

void AllPeersLoader::clear() {
    disposed_ = true;
    rebuild_ = nullptr;
    if (engineGone_) return;
    for (auto& d : detachLists_) d();
    detachLists_.clear();
    for (auto& d : detachEngine_) d();
    detachEngine_.clear();
    if (queryTimer_) context_.scheduler().cancel(*queryTimer_);
    queryTimer_.reset();
    lastCandidates_.clear();
    rebuild_ = nullptr;
    disposed_ = true;
}

// ---- tile

AutocompletePeerTile::AutocompletePeerTile(Peer peer, std::function<void(const Peer&)> onSelect, QWidget* parent)
    : QWidget(parent), peer_(std::move(peer)), onSelect_(std::move(onSelect)) {
    setObjectName("autocompletePeerTile");
    setFixedHeight(42);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QString::fromStdString(peer_.id));
}

void AutocompletePeerTile::setHighlighted(bool on) {
    highlighted_ = on;
    update();
}

void AutocompletePeerTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, width(), height());
    const QRectF left(0, 0, 42, height());
    QPainterPath leftPath;
    leftPath.addRoundedRect(left, 5, 5);
    const auto colour = common::str2color(peer_.id + peer_.platform, 0x7F);
    p.fillPath(leftPath, QColor::fromRgba(colour));
    const QRectF right(42, 0, width() - 42, height());
    QPainterPath rightPath;
    rightPath.addRoundedRect(right, 5, 5);
    QColor bg = palette().color(QPalette::Window);
    if (hovered_ || highlighted_) bg = bg.darker(108);
    p.fillPath(rightPath, bg);
    // The platform initial stands in for its icon.
    p.setPen(Qt::white);
    QFont f = font();
    f.setPixelSize(18);
    f.setBold(true);
    p.setFont(f);
    p.drawText(left, Qt::AlignCenter, QString::fromStdString(peer_.platform.empty() ? "?" : peer_.platform.substr(0, 1)));
    // Online dot, title, user@host.
    p.setPen(Qt::NoPen);
    p.setBrush(peer_.online ? QColor::fromRgba(0xFF00A000) : QColor::fromRgba(0xFFFFA500));
    p.drawEllipse(QRectF(50, 8, 8, 8));
    QFont title = font();
    title.setPixelSize(13);
    p.setFont(title);
    p.setPen(palette().color(QPalette::WindowText));
    QString name = QString::fromStdString(peer_.alias.empty() ? common::formatID(peer_.id) : peer_.alias);
    if (!peer_.alias.empty()) name += " (" + QString::fromStdString(peer_.id) + ")";
    p.drawText(QRectF(64, 2, width() - 70, 20), Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(name, Qt::ElideRight, width() - 70));
    QFont small = font();
    small.setPixelSize(11);
    p.setFont(small);
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.6);
    p.setPen(secondary);
    std::string userHost = peer_.username;
    if (!peer_.username.empty() && !peer_.hostname.empty()) userHost += "@";
    userHost += peer_.hostname;
    p.drawText(QRectF(50, 22, width() - 56, 18), Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(QString::fromStdString(userHost), Qt::ElideRight, width() - 56));
    (void)box;
}

void AutocompletePeerTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onSelect_) onSelect_(peer_);
}

void AutocompletePeerTile::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void AutocompletePeerTile::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

}  // namespace app
