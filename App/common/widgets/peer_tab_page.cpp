#include "common/widgets/peer_tab_page.h"

#include <charconv>

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

#include "common/common.h"
#include "common/engine_context.h"
#include "common/msg_box.h"
#include "common/plain_text.h"
#include "common/theme.h"
#include "common/widgets/ab_dialogs.h"
#include "common/widgets/address_book.h"
#include "common/widgets/my_group.h"
#include "common/widgets/peer_tab_dialogs.h"
#include "common/widgets/peer_tab_page_controls.h"
#include "common/widgets/peer_tab_page_icons.h"
#include "common/widgets/peers_view.h"
#include "common/widgets/peers_view_state.h"
#include "desktop/widgets/popup_menu.h"
#include "models/ab_books.h"
#include "models/model.h"
#include "models/peer_tab_core.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

using Tab = common::PeerTabIndex;

std::shared_ptr<FFI> processFFI(EngineContext& context) { return context.registry().find<FFI>(); }
QString trText(EngineContext& context, const char* key) { return QString::fromStdString(common::translate(context, key)); }
void toast(EngineContext& context, const char* key) { common::showToast(context, common::translate(context, key)); }

bool fixedOption(EngineContext& context, const std::string& key) {
    auto r = peerTabCore(context).mainIsOptionFixed(key);
    return r && *r;
}

std::vector<std::string> idsOf(const PeerList& peers) {
    std::vector<std::string> ids;
    for (const auto& p : peers) ids.push_back(p.id);
    return ids;
}

}  // namespace

QCoro::Task<> deleteSelectedPeers(EngineContext& context, common::PeerTabIndex tab, PeerList peers) {
    auto& core = peerTabCore(context);
    auto ffi = processFFI(context);
    switch (tab) {
        case Tab::recent:
            for (const auto& p : peers) co_await core.mainRemovePeer(p.id);
            co_await core.mainLoadRecentPeers();
            break;
        case Tab::fav: {
            auto favs = co_await core.mainGetFav();
            if (favs) {
                for (const auto& p : peers) {
                    auto it = std::find(favs->begin(), favs->end(), p.id);
                    if (it != favs->end()) favs->erase(it);
                }
                co_await core.mainStoreFav(*favs);
            }
            co_await core.mainLoadFavPeers();
            break;
        }
        case Tab::lan:
            for (const auto& p : peers) co_await core.mainRemoveDiscovered(p.id);
            co_await core.mainLoadLanPeers();
            break;
        case Tab::ab:
            if (ffi) co_await ffi->abModel->deletePeers(idsOf(peers));
            break;
        case Tab::group: break;
    }
    if (ffi) ffi->peerTabModel->setMultiSelectionMode(false);
    if (tab != Tab::ab) toast(context, "Successful");
}

QCoro::Task<> tagSelectedPeers(EngineContext& context, std::vector<std::string> ids, std::vector<std::string> tags) {
    auto ffi = processFFI(context);
    if (!ffi) co_return;
    co_await ffi->abModel->changeTagForPeers(std::move(ids), std::move(tags));
    ffi->peerTabModel->setMultiSelectionMode(false);
    toast(context, "Successful");
}

QCoro::Task<> addSelectedToFavorites(EngineContext& context, PeerList peers) {
    auto& core = peerTabCore(context);
    auto favs = co_await core.mainGetFav();
    std::vector<std::string> list = favs ? *favs : std::vector<std::string>{};
    for (const auto& p : peers)
        if (std::find(list.begin(), list.end(), p.id) == list.end()) list.push_back(p.id);
    co_await core.mainStoreFav(list);
    if (auto ffi = processFFI(context)) ffi->peerTabModel->setMultiSelectionMode(false);
    toast(context, "Successful");
}

bool webConsoleShown(EngineContext& context) {
    auto ffi = processFFI(context);
    if (!ffi || ffi->peerTabModel->currentTab != static_cast<int>(Tab::ab)) return false;
    if (ffi->userModel->userName.get().empty() || ffi->abModel->legacyMode.get()) return false;
    auto& book = ffi->abModel->current();
    if (book.isDummy()) return false;
    if (auto* shared = dynamic_cast<Ab*>(&book); shared && !book.isPersonal()) {
        auto rule = shared->sharedProfile().rule;
        return rule == 2 || rule == 3;
    }
    return true;
}

QCoro::Task<> openWebConsole(EngineContext& context) {
    auto server = co_await peerTabCore(context).mainGetApiServer();
    if (!server || server->empty()) co_return;
    QUrl url(QString::fromStdString(*server));
    // The address comes from the server settings: only a web address is handed to the browser.
    if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https")) {
        context.log("web console: not an http(s) address, not opened");
        co_return;
    }
    context.facilities().urlLauncher.open(url.toString().toStdString());
}

PeerTabSwitchBar::PeerTabSwitchBar(EngineContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName("peerTabSwitchBar");
    setMouseTracking(true);
    setMinimumHeight(32);
}

QRect PeerTabSwitchBar::itemRect(int position) const { return QRect(position * kItemWidth, 2, kItemWidth - 4, 28); }

int PeerTabSwitchBar::positionAt(QPoint point) const {
    auto ffi = processFFI(context_);
    if (!ffi) return -1;
    int count = static_cast<int>(ffi->peerTabModel->visibleEnabledOrderedIndexs().size());
    int pos = point.x() / kItemWidth;
    return pos >= 0 && pos < count && point.y() >= 0 && point.y() < height() ? pos : -1;
}

int PeerTabSwitchBar::dropPosition(int x) const {
    auto ffi = processFFI(context_);
    int count = ffi ? static_cast<int>(ffi->peerTabModel->visibleEnabledOrderedIndexs().size()) : 0;
    return std::clamp((x + kItemWidth / 2) / kItemWidth, 0, count);
}

void PeerTabSwitchBar::paintEvent(QPaintEvent*) {
    auto ffi = processFFI(context_);
    if (!ffi) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    auto& model = *ffi->peerTabModel;
    auto shown = model.visibleEnabledOrderedIndexs();
    auto colors = MyTheme::tabbar(this);
    for (int i = 0; i < static_cast<int>(shown.size()); ++i) {
        QRect box = itemRect(i);
        bool current = shown[i] == model.currentTab;
        if (i == hovered_ && !current) {
            p.setPen(Qt::NoPen);
            p.setBrush(MyTheme::data(MyTheme::modeOf(this)).background);
            p.drawRoundedRect(box, 6, 6);
        }
        QColor color = current ? colors.selectedTextColor : colors.unSelectedTextColor;
        paintPeerIcon(p, peerTabIcon(shown[i]), QRectF(box.center().x() - 9, box.top() + 4, 18, 18), color);
        if (current) p.fillRect(QRect(box.left() + 6, box.bottom() - 2, box.width() - 12, 2), color);
    }
    if (dragging_ && pressed_ >= 0) {
        int x = dropPosition(mapFromGlobal(QCursor::pos()).x()) * kItemWidth;
        p.fillRect(QRect(x - 1, 4, 2, 24), palette().highlight());
    }
}

void PeerTabSwitchBar::mousePressEvent(QMouseEvent* event) {
    if (event->buttons() == Qt::RightButton) {
        if (onMenu) onMenu(event->globalPosition().toPoint());
        return;
    }
    pressed_ = positionAt(event->position().toPoint());
    pressPoint_ = event->position().toPoint();
    dragging_ = false;
}

void PeerTabSwitchBar::mouseMoveEvent(QMouseEvent* event) {
    int at = positionAt(event->position().toPoint());
    if (at != hovered_) {
        hovered_ = at;
        update();
    }
    if (pressed_ >= 0 && (event->position().toPoint() - pressPoint_).manhattanLength() > 6) {
        dragging_ = true;
        update();
    }
}

void PeerTabSwitchBar::mouseReleaseEvent(QMouseEvent* event) {
    auto ffi = processFFI(context_);
    int from = pressed_;
    pressed_ = -1;
    if (!ffi || from < 0 || event->button() != Qt::LeftButton) return;
    if (dragging_) {
        dragging_ = false;
        ffi->peerTabModel->reorder(from, dropPosition(event->position().toPoint().x()));
        update();
        return;
    }
    if (positionAt(event->position().toPoint()) != from) return;
    if (fixedOption(context_, "peer-tab-index")) return;
    auto shown = ffi->peerTabModel->visibleEnabledOrderedIndexs();
    if (onSelect && from < static_cast<int>(shown.size())) onSelect(shown[from]);
}

void PeerTabSwitchBar::leaveEvent(QEvent*) {
    hovered_ = -1;
    update();
}

bool PeerTabSwitchBar::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        int at = positionAt(help->pos());
        auto ffi = processFFI(context_);
        if (at < 0 || !ffi) {
            QToolTip::hideText();
            e->ignore();
            return true;
        }
        int tab = ffi->peerTabModel->visibleEnabledOrderedIndexs()[static_cast<std::size_t>(at)];
        QToolTip::showText(help->globalPos() - QPoint(0, 40), common::plainToolTip(QString::fromStdString(ffi->peerTabModel->tabTooltip(tab))), this);
        return true;
    }
    return QWidget::event(e);
}

PeerTabPage::PeerTabPage(EngineContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName("peerTabPage");
    visibleOptionFixed_ = fixedOption(context, "peer-tab-visible");
    // The looks kept by the core.
    auto& core = peerTabCore(context);
    auto& values = peerViewValues(context);
    if (auto look = core.getLocalUiOption("peer-card-ui-type"); look && !look->empty()) {
        // A decimal integer, whole: 0 grid, 1 tile, any other (a negative or
        // a huge one too) list. Anything else is no number: the look stays.
        const char* first = look->data();
        const char* last = first + look->size();
        long long n = 0;
        const auto [end, error] = std::from_chars(first, last, n);
        const bool whole = end == last && (error == std::errc() || error == std::errc::result_out_of_range);
        if (whole && error == std::errc() && n == 0) values.peerCardUiType.set(PeerUiType::grid);
        else if (whole && error == std::errc() && n == 1) values.peerCardUiType.set(PeerUiType::tile);
        else if (whole) values.peerCardUiType.set(PeerUiType::list);
    }
    auto hide = core.mainGetLocalOption("hideAbTagsPanel");
    values.hideAbTagsPanel.set(hide && *hide == "Y");

    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(12);
    buildHeader();
    auto ffi = processFFI(context);
    if (ffi) {
        std::weak_ptr<bool> alive = alive_;
        auto id = ffi->peerTabModel->addListener([this, alive] {
            if (alive.expired()) return;
            updateHeader();
            rebuildContent();
        });
        unsubscribe_.push_back([ffi, id] { ffi->peerTabModel->removeListener(id); });
        auto user = ffi->userModel->userName.listen([this] { updateHeader(); });
        unsubscribe_.push_back([ffi, user] { ffi->userModel->userName.unlisten(user); });
        auto book = ffi->abModel->currentName.listen([this] { updateHeader(); });
        unsubscribe_.push_back([ffi, book] { ffi->abModel->currentName.unlisten(book); });
        // A list pull may replace the current book under the same name (its
        // rule changed) or turn to the legacy book: the web console follows.
        auto books = ffi->abModel->addressbooks.listen([this] { updateHeader(); });
        unsubscribe_.push_back([ffi, books] { ffi->abModel->addressbooks.unlisten(books); });
        auto legacy = ffi->abModel->legacyMode.listen([this] { updateHeader(); });
        unsubscribe_.push_back([ffi, legacy] { ffi->abModel->legacyMode.unlisten(legacy); });
    }
    updateHeader();
    rebuildContent();
}

PeerTabPage::~PeerTabPage() {
    for (auto& undo : unsubscribe_) undo();
}

void PeerTabPage::buildHeader() {
    auto ffi = processFFI(context_);
    header_ = new QWidget(this);
    header_->setObjectName("peerTabHeader");
    header_->setFixedHeight(32);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(0, 0, 12, 0);
    row->setSpacing(0);
    layout_->addWidget(header_);

    normalBar_ = new QWidget(header_);
    auto* normal = new QHBoxLayout(normalBar_);
    normal->setContentsMargins(0, 0, 0, 0);
    normal->setSpacing(0);
    switchBar_ = new PeerTabSwitchBar(context_, normalBar_);
    switchBar_->onSelect = [this](int tab) {
        auto run = [](PeerTabPage* page, EngineContext& c, int t, std::weak_ptr<bool> alive) -> QCoro::Task<> {
            co_await page->handleTabSelection(t);
            (void)alive;
            co_await peerTabCore(c).setLocalUiOption("peer-tab-index", std::to_string(t));
        };
        ui_engine::spawn(run(this, context_, tab, alive_));
    };
    switchBar_->onMenu = [this](QPoint global) { showVisibilityMenu(global); };
    normal->addWidget(switchBar_, 1);
    auto* search = new PeerSearchBar(context_, normalBar_);
    normal->addWidget(search);
    normal->addSpacing(13);
    if (ffi) {
        abRefresh_ = new RefreshWidget(context_, [this] { loadTab(3, false); }, &ffi->abModel->currentAbLoading, normalBar_);
        normal->addWidget(abRefresh_);
        groupRefresh_ = new RefreshWidget(context_, [this] { loadTab(4, false); }, &ffi->groupModel->groupLoading, normalBar_);
        normal->addWidget(groupRefresh_);
    }
    selectButton_ = new HoverAction(PeerIcon::checkbox, trText(context_, "Select"), [this] {
        if (auto f = processFFI(context_)) f->peerTabModel->setMultiSelectionMode(true);
    }, normalBar_);
    selectButton_->setObjectName("peerSelectButton");
    normal->addWidget(selectButton_);
    normal->addWidget(new PeerViewDropdown(context_, normalBar_));
    sortDropdown_ = new PeerSortDropdown(context_, normalBar_);
    normal->addWidget(sortDropdown_);
    webConsole_ = new HoverAction(PeerIcon::openInNew, trText(context_, "ab_web_console_tip"),
                                  [this] { ui_engine::spawn(openWebConsole(context_)); }, normalBar_);
    webConsole_->setObjectName("peerWebConsole");
    normal->addWidget(webConsole_);
    auto* toggle = new HoverAction(PeerIcon::tag, trText(context_, "Toggle Tags"), [this] {
        auto run = [](EngineContext& c) -> QCoro::Task<> {
            auto& values = peerViewValues(c);
            bool hiding = !values.hideAbTagsPanel.get();
            auto& core = peerTabCore(c);
            bool custom = [&] {
                auto r = core.isCustomClient();
                return r && *r;
            }();
            co_await core.mainSetLocalOption("hideAbTagsPanel", hiding ? "Y" : (custom ? "N" : ""));
            values.hideAbTagsPanel.set(hiding);
        };
        ui_engine::spawn(run(context_));
    }, normalBar_);
    toggle->setObjectName("peerTagToggle");
    EngineContext* ctx = &context_;
    toggle->pressedLook = [ctx] { return !peerViewValues(*ctx).hideAbTagsPanel.get(); };
    tagToggle_ = toggle;
    normal->addWidget(tagToggle_);
    row->addWidget(normalBar_);

    multiBar_ = new QWidget(header_);
    multiBar_->setObjectName("peerMultiSelectionBar");
    auto* multi = new QHBoxLayout(multiBar_);
    multi->setContentsMargins(0, 0, 0, 0);
    multi->setSpacing(0);
    auto* del = new HoverAction(PeerIcon::remove, trText(context_, "Delete"), [this] {
        auto ffi2 = processFFI(context_);
        if (!ffi2) return;
        auto tab = static_cast<Tab>(ffi2->peerTabModel->currentTab);
        auto selected = ffi2->peerTabModel->selectedPeers;
        EngineContext* c = &context_;
        ui_engine::spawn(dialog::deleteConfirmDialog(
            *ffi2->dialogManager, [c, tab, selected] { return deleteSelectedPeers(*c, tab, selected); },
            common::translate(context_, "Delete")));
    }, multiBar_);
    del->setIconColor(Qt::red);
    del->setObjectName("peerBulkDelete");
    bulkDelete_ = del;
    multi->addWidget(bulkDelete_);
    bulkFav_ = new HoverAction(PeerIcon::favorite, trText(context_, "Add to Favorites"), [this] {
        if (auto f = processFFI(context_)) ui_engine::spawn(addSelectedToFavorites(context_, f->peerTabModel->selectedPeers));
    }, multiBar_);
    bulkFav_->setObjectName("peerBulkFavorite");
    multi->addWidget(bulkFav_);
    bulkAb_ = new HoverAction(PeerIcon::addressBook, trText(context_, "Add to address book"), [this] {
        auto f = processFFI(context_);
        if (!f) return;
        PeerList copies;
        for (const auto& p : f->peerTabModel->selectedPeers) copies.push_back(Peer::copy(p));
        ui_engine::spawn(dialog::addPeersToAbDialog(*f->dialogManager, abDialogModel(context_), copies));
        f->peerTabModel->setMultiSelectionMode(false);
    }, multiBar_);
    multi->addWidget(bulkAb_);
    bulkTag_ = new HoverAction(PeerIcon::tag, trText(context_, "Edit Tag"), [this] {
        auto f = processFFI(context_);
        if (!f) return;
        auto ids = idsOf(f->peerTabModel->selectedPeers);
        EngineContext* c = &context_;
        dialog::editAbTagDialog(*f->dialogManager, abDialogModel(context_), {},
                                [c, ids](std::vector<std::string> tags) { return tagSelectedPeers(*c, ids, std::move(tags)); });
    }, multiBar_);
    multi->addWidget(bulkTag_);
    multi->addStretch(1);
    selectedCount_ = common::plainLabel(multiBar_);
    selectedCount_->setObjectName("peerSelectedCount");
    multi->addWidget(selectedCount_);
    selectAll_ = new HoverAction(PeerIcon::selectAll, trText(context_, "Select All"), [this] {
        if (auto f = processFFI(context_)) f->peerTabModel->selectAll();
    }, multiBar_);
    selectAll_->setObjectName("peerSelectAll");
    multi->addWidget(selectAll_);
    auto* close = new HoverAction(PeerIcon::close, trText(context_, "Close"), [this] {
        if (auto f = processFFI(context_)) f->peerTabModel->setMultiSelectionMode(false);
    }, multiBar_);
    close->setObjectName("peerMultiClose");
    multi->addWidget(close);
    row->addWidget(multiBar_);
}

void PeerTabPage::updateHeader() {
    auto ffi = processFFI(context_);
    if (!ffi) return;
    auto& model = *ffi->peerTabModel;
    int tab = model.currentTab;
    bool multi = model.multiSelectionMode;
    normalBar_->setVisible(!multi);
    multiBar_->setVisible(multi);
    bool signedIn = !ffi->userModel->userName.get().empty();
    if (abRefresh_) abRefresh_->setVisible(tab == 3);
    if (groupRefresh_) groupRefresh_->setVisible(tab == 4);
    selectButton_->setVisible(!model.currentTabCachedPeers.empty());
    sortDropdown_->setVisible(tab != 0);
    webConsole_->setVisible(webConsoleShown(context_));
    tagToggle_->setVisible(tab == 3);
    bool any = !model.selectedPeers.empty();
    bulkDelete_->setVisible(any && tab != 4);
    bulkFav_->setVisible(any && tab == 0);
    auto writable = ffi->abModel->addressBooksCanWrite();
    if (tab == 3) std::erase(writable, ffi->abModel->currentName.get());
    bulkAb_->setVisible(any && signedIn && !writable.empty());
    bulkTag_->setVisible(any && signedIn && tab == 3 && !ffi->abModel->current().tags.get().empty());
    selectedCount_->setText(QString::number(model.selectedPeers.size()) + " " + trText(context_, "Selected"));
    selectAll_->setVisible(model.selectedPeers.size() < model.currentTabCachedPeers.size());
    switchBar_->update();
    tagToggle_->update();
}

QCoro::Task<> PeerTabPage::handleTabSelection(int index) {
    auto ffi = processFFI(context_);
    if (!ffi || index < 0 || index >= kPeerTabCount) co_return;
    auto& model = *ffi->peerTabModel;
    if (index != model.currentTab) model.setCurrentTabCachedPeers({});
    model.setCurrentTab(index);
    loadTab(index, true);
}

void PeerTabPage::loadTab(int tab, bool hint) {
    auto ffi = processFFI(context_);
    if (!ffi) return;
    // A tap of the refresh control forces the pull; a tab switch pulls when due.
    if (tab == 3) ui_engine::spawn(hint ? ffi->abModel->pullAb(std::optional<ForcePullAb>{})
                                        : ffi->abModel->pullAb(ForcePullAb::listAndCurrent));
    if (tab == 4) ui_engine::spawn(ffi->groupModel->pull(!hint));
}

QWidget* PeerTabPage::createContent(int tab) {
    switch (tab) {
        case 0: return new RecentPeersView(context_);
        case 1: return new FavoritePeersView(context_);
        case 2: return new DiscoveredPeersView(context_);
        case 3: return new AddressBook(context_, QMargins(12, 0, 3, 0));
        case 4: return new MyGroup(context_, QMargins(12, 0, 3, 0));
        default: return new QWidget;
    }
}

void PeerTabPage::rebuildContent() {
    auto ffi = processFFI(context_);
    if (!ffi) return;
    auto& model = *ffi->peerTabModel;
    auto shown = model.visibleEnabledOrderedIndexs();
    int want = -1;
    if (shown.empty()) {
        want = -1;
    } else if (std::find(shown.begin(), shown.end(), model.currentTab) != shown.end()) {
        want = model.currentTab;
    } else {
        context_.log("should not happen! currentTab not in visibleIndexs");
        want = 0;
        std::weak_ptr<bool> alive = alive_;
        int first = shown.front();
        context_.scheduler().post([this, alive, first] {
            if (auto f = processFFI(context_); f && !alive.expired()) f->peerTabModel->setCurrentTab(first);
        });
    }
    if (want == contentTab_ && (content_ != nullptr) == (want >= 0)) return;
    delete content_;
    content_ = nullptr;
    contentTab_ = want;
    if (want < 0) return;  // an empty area: a right click brings a tab back
    content_ = createContent(want);
    content_->setParent(this);
    layout_->addWidget(content_, 1);
    content_->show();
}

void PeerTabPage::mousePressEvent(QMouseEvent* event) {
    if (!content_ && event->buttons() == Qt::RightButton) showVisibilityMenu(event->globalPosition().toPoint());
}

void PeerTabPage::showVisibilityMenu(QPoint global) {
    auto ffi = processFFI(context_);
    if (!ffi) return;
    auto& model = *ffi->peerTabModel;
    MenuEntries entries;
    EngineContext* ctx = &context_;
    for (int tab : model.orders) {
        if (!model.isEnabled[tab]) continue;
        auto current = observableBool(model.isVisibleEnabled()[tab]);
        auto entry = std::make_shared<MenuEntrySwitchSync>(
            [ctx, tab, current](bool on) {
                return [](EngineContext* c, int index, decltype(current) shown, bool visible) -> QCoro::Task<> {
                    if (auto f = processFFI(*c)) f->peerTabModel->setTabVisible(index, visible);
                    shown->set(visible);
                    co_return;
                }(ctx, tab, current, on);
            },
            current, common::translate(context_, PeerTabModel::tabNames()[tab]), /*dismissOnClicked=*/false,
            visibleOptionFixed_ ? observableBool(false) : ObservableBool{});
        entries.push_back(entry);
    }
    auto menuContext = MenuContext::of(context_, window());
    auto items = buildMenuItems(entries, menuContext, MenuConfig{});
    showMenu(menuContext, std::move(items), RelativeRect::fromGlobalPoint(window(), global));
}

}  // namespace app
