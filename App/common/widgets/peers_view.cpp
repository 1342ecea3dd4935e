#include "common/widgets/peers_view.h"

#include <QApplication>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include "common/common.h"
#include "common/engine_context.h"
#include "common/plain_text.h"
#include "common/widgets/peer_card.h"
#include "common/widgets/peer_card_menu.h"
#include "common/widgets/peer_tab_page_controls.h"
#include "desktop/widgets/file_list.h"
#include "models/model.h"
#include "models/peer_tab_core.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

std::shared_ptr<FFI> processFFI(EngineContext& context) { return context.registry().find<FFI>(); }

template <typename T>
void listen(PeersView* view, ui_engine::Observable<T>& value, std::function<void()> fn) {
    // The model may be freed before the view in a teardown.
    auto listener = std::make_shared<ui_engine::Subscription>(value.subscribe(std::move(fn)));
    view->onDestroyed([listener] { listener->reset(); });
}

}  // namespace

QSize PeersView::cardSize(PeerUiType look) {
    switch (look) {
        case PeerUiType::grid: return {220, 140};
        case PeerUiType::tile: return {220, 42};
        case PeerUiType::list: return {0, 45};
    }
    return {220, 140};
}

std::string PeersView::emptyTextKey(const std::string& loadEvent) {
    if (loadEvent == "load_recent_peers") return "empty_recent_tip";
    if (loadEvent == "load_fav_peers") return "empty_favorite_tip";
    if (loadEvent == "load_lan_peers") return "empty_lan_tip";
    if (loadEvent == "load_address_book_peers") return "empty_address_book_tip";
    return "Empty";
}

PeersView::PeersView(EngineContext& context, Peers& peers, common::PeerTabIndex tab, Filter filter, QWidget* parent)
    : QScrollArea(parent), context_(context), peers_(peers), tab_(tab), filter_(std::move(filter)) {
    setObjectName("peersView");
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = new QWidget;
    content_->setObjectName("peersViewContent");
    setWidget(content_);
    // The empty state: a 40-pixel sad face above the list's empty text.
    empty_ = new QWidget(viewport());
    empty_->setObjectName("peersViewEmpty");
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->addStretch(1);
    auto* face = common::plainLabel();
    face->setObjectName("peersViewEmptyIcon");
    tintWithTheme(face, [face] {
        QColor muted = face->palette().windowText().color();
        muted.setAlphaF(0.5);
        face->setPixmap(filePicture("assets/sad_face.svg", muted, kEmptyIconSize));
    });
    face->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(face);
    auto* emptyText = common::plainLabel(QString::fromStdString(common::translate(context, emptyTextKey(peers.loadEvent()))));
    emptyText->setObjectName("peersViewEmptyText");
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setWordWrap(true);
    emptyColumn->addWidget(emptyText);
    emptyColumn->addStretch(1);
    empty_->hide();

    EngineContext* ctx = &context;
    loop_ = std::make_unique<OnlineQueryLoop>(context.scheduler(), [ctx](std::vector<std::string> ids) {
        ui_engine::spawn(peerTabCore(*ctx).queryOnlines(std::move(ids)));
    });
    std::weak_ptr<bool> alive = alive_;
    auto askServer = [](EngineContext& c, std::weak_ptr<bool> a, OnlineQueryLoop* loop) -> QCoro::Task<> {
        auto publicServer = co_await peerTabCore(c).mainIsUsingPublicServer();
        if (!a.expired() && publicServer && !*publicServer) loop->setUsingPublicServer(false);
    };
    ui_engine::spawn(askServer(context, alive, loop_.get()));

    auto peersListener = std::make_shared<ui_engine::Subscription>(peers_.subscribe([this] { rematch(); }));
    onDestroyed([peersListener] { peersListener->reset(); });
    auto& values = peerViewValues(context);
    listen(this, values.peerSearchText, [this] { rematch(); });
    listen(this, values.peerSort, [this] { rematch(); });
    listen(this, values.peerCardUiType, [this] {
        for (auto& [i, card] : cards_) delete card;
        cards_.clear();
        relayout();
    });
    // The main window's own focus, not the application's: a session window
    // in front is a blurred main window, and its views stop asking.
    auto& windows = context.windowManager();
    const auto windowListener = windows.add_listener([loop = loop_.get()](ui_engine::WindowEvent event) {
        if (event == ui_engine::WindowEvent::focus) loop->onWindowFocus();
        else if (event == ui_engine::WindowEvent::blur) loop->onWindowBlur();
    });
    onDestroyed([&windows, windowListener] { windows.remove_listener(windowListener); });
    rematch();
}

PeersView::~PeersView() {
    for (auto& undo : unsubscribe_) undo();
}

void PeersView::rematch() {
    auto& values = peerViewValues(context_);
    const auto& source = *peers_.peers();
    bool sourceEmpty = source.empty();
    auto ffi = processFFI(context_);
    if (sourceEmpty) {
        shown_.clear();
        if (ffi) ffi->peerTabModel->setCurrentTabCachedPeers({});
    } else {
        PeerList list;
        if (filter_) {
            for (const auto& p : source)
                if (filter_(p)) list.push_back(p);
        } else {
            list = source;
        }
        EngineContext* ctx = &context_;
        shown_ = matchPeers(values.peerSearchText.get(), values.peerSort.get(), std::move(list), tab_,
                            peers_.loadEvent() == "load_recent_peers", [ctx](const std::string& repaired) {
                                ui_engine::spawn(peerTabCore(*ctx).setLocalUiOption("peer-sorting", repaired));
                            });
        if (shown_.size() > kMaxPeersShown) shown_.resize(kMaxPeersShown);
        if (ffi) ffi->peerTabModel->setCurrentTabCachedPeers(shown_);
        if (peers_.event() == UpdateEvent::load) {
            std::vector<std::string> ids;
            for (const auto& p : shown_) ids.push_back(p.id);
            loop_->onLoad(ids);
        }
    }
    empty_->setVisible(sourceEmpty);
    // The cards keep their widgets where the peer at that place stays the same.
    for (auto it = cards_.begin(); it != cards_.end();) {
        if (it->first < shown_.size() && shown_[it->first].id == it->second->peer().id) {
            it->second->setPeer(shown_[it->first]);
            ++it;
        } else {
            loop_->setCardVisible(it->second->peer().id, false);
            delete it->second;
            it = cards_.erase(it);
        }
    }
    relayout();
}

bool PeersView::showsEmptyText() const { return !empty_->isHidden(); }

PeerCard* PeersView::cardAt(std::size_t index) const {
    auto it = cards_.find(index);
    return it == cards_.end() ? nullptr : it->second;
}

int PeersView::columns() const {
    auto look = peerViewValues(context_).peerCardUiType.get();
    if (look == PeerUiType::list) return 1;
    int w = cardSize(look).width();
    return std::max(1, (viewport()->width() + kSpacing) / (w + kSpacing));
}

QRect PeersView::cardRect(std::size_t index) const {
    auto look = peerViewValues(context_).peerCardUiType.get();
    QSize size = cardSize(look);
    if (look == PeerUiType::list) return QRect(0, static_cast<int>(index) * size.height(), viewport()->width(), size.height());
    int cols = columns();
    int row = static_cast<int>(index) / cols;
    int col = static_cast<int>(index) % cols;
    return QRect(col * (size.width() + kSpacing), row * (size.height() + kSpacing), size.width(), size.height());
}

void PeersView::relayout() {
    empty_->setGeometry(viewport()->rect());
    int height = 0;
    if (!shown_.empty()) height = cardRect(shown_.size() - 1).bottom() + 1;
    content_->resize(viewport()->width(), std::max(height, 1));
    syncVisibleCards();
}

void PeersView::syncVisibleCards() {
    auto look = peerViewValues(context_).peerCardUiType.get();
    int top = verticalScrollBar()->value();
    QRect visible(0, top, viewport()->width(), viewport()->height());
    // Rows above and below the viewport are skipped arithmetically, so a
    // scroll costs what the cards on screen cost, whatever the list's length.
    QSize size = cardSize(look);
    int rowHeight = size.height() + (look == PeerUiType::list ? 0 : kSpacing);
    int cols = columns();
    std::size_t first = static_cast<std::size_t>(std::max(0, top / rowHeight)) * static_cast<std::size_t>(cols);
    std::size_t last = std::min(shown_.size(), static_cast<std::size_t>((top + visible.height()) / rowHeight + 1) *
                                                   static_cast<std::size_t>(cols));
    for (auto it = cards_.begin(); it != cards_.end();) {
        if (it->first < first || it->first >= last || !cardRect(it->first).intersects(visible)) {
            loop_->setCardVisible(it->second->peer().id, false);
            delete it->second;
            it = cards_.erase(it);
        } else {
            it->second->setGeometry(cardRect(it->first));
            ++it;
        }
    }
    for (std::size_t i = first; i < last; ++i) {
        if (cards_.contains(i) || !cardRect(i).intersects(visible)) continue;
        auto* card = new PeerCard(context_, shown_[i], tab_, look, content_);
        card->setGeometry(cardRect(i));
        EngineContext* ctx = &context_;
        auto tab = tab_;
        card->onShowMenu = [ctx, tab, card](const Peer& peer, QPoint global) { showPeerMenu(*ctx, card, peer, tab, global); };
        card->show();
        cards_.emplace(i, card);
        loop_->setCardVisible(shown_[i].id, true);
    }
}

void PeersView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    relayout();
}

void PeersView::scrollContentsBy(int dx, int dy) {
    QScrollArea::scrollContentsBy(dx, dy);
    syncVisibleCards();
}

RecentPeersView::RecentPeersView(EngineContext& context, QWidget* parent)
    : PeersView(context, *processFFI(context)->recentPeersModel, common::PeerTabIndex::recent, {}, parent) {
    ui_engine::spawn(peerTabCore(context).mainLoadRecentPeers());
}

FavoritePeersView::FavoritePeersView(EngineContext& context, QWidget* parent)
    : PeersView(context, *processFFI(context)->favoritePeersModel, common::PeerTabIndex::fav, {}, parent) {
    ui_engine::spawn(peerTabCore(context).mainLoadFavPeers());
}

DiscoveredPeersView::DiscoveredPeersView(EngineContext& context, QWidget* parent)
    : PeersView(context, *processFFI(context)->lanPeersModel, common::PeerTabIndex::lan, {}, parent) {
    auto run = [](EngineContext& c) -> QCoro::Task<> {
        co_await peerTabCore(c).mainLoadLanPeers();
        co_await peerTabCore(c).mainDiscover();
    };
    ui_engine::spawn(run(context));
}

namespace {

PeersView::Filter abFilter(EngineContext& context) {
    EngineContext* ctx = &context;
    return [ctx](const Peer& peer) {
        auto& ab = *processFFI(*ctx)->abModel;
        return hitTag(ab.current().selectedTags.get(), peer.tags, ab.filterByIntersection.get());
    };
}

PeersView::Filter groupFilter(EngineContext& context) {
    EngineContext* ctx = &context;
    return [ctx](const Peer& peer) { return myGroupFilter(*processFFI(*ctx)->groupModel, peer); };
}

}  // namespace

AddressBookPeersView::AddressBookPeersView(EngineContext& context, QWidget* parent)
    : PeersView(context, *processFFI(context)->abModel->peersModel, common::PeerTabIndex::ab, abFilter(context), parent) {
    auto& ab = *processFFI(context)->abModel;
    // The selection lives in each book, and an edit (a new alias, note or
    // tags) or a pull changes the book's peers and tells the book's listeners
    // only: follow the current book's. A change of its peers reloads the
    // list, so the view matches them again and asks for their online states
    // at once, as after any load.
    struct BookListener {
        std::weak_ptr<BaseAb> book;
        ui_engine::ListenerId selected = 0, peers = 0;
        void drop() {
            if (auto old = book.lock()) {
                old->selectedTags.unlisten(selected);
                old->peersChanged.remove(peers);
            }
            book.reset();
        }
    };
    auto bookListener = std::make_shared<BookListener>();
    auto follow = [this, &ab, bookListener] {
        bookListener->drop();
        auto book = ab.book(ab.currentName.get());
        if (book) {
            bookListener->book = book;
            bookListener->selected = book->selectedTags.listen([this] { rematch(); });
            bookListener->peers = book->peersChanged.add([&ab] { ab.peersModel->reload(nlohmann::json::object()); });
        }
        rematch();
    };
    follow();
    listen(this, ab.currentName, follow);
    listen(this, ab.addressbooks, follow);  // a book may be replaced under its name
    listen(this, ab.filterByIntersection, [this] { rematch(); });
    onDestroyed([bookListener] { bookListener->drop(); });
}

MyGroupPeerView::MyGroupPeerView(EngineContext& context, QWidget* parent)
    : PeersView(context, *processFFI(context)->groupModel->peersModel, common::PeerTabIndex::group, groupFilter(context),
                parent) {
    auto& group = *processFFI(context)->groupModel;
    listen(this, group.searchAccessibleItemNameText, [this] { rematch(); });
    listen(this, group.selectedAccessibleItemName, [this] { rematch(); });
    listen(this, group.isSelectedDeviceGroup, [this] { rematch(); });
}

}  // namespace app
