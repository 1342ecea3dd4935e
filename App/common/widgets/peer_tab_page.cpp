#include "common/widgets/peer_tab_page.h"

#include <QListWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include "common/common.h"
#include "common/engine_context.h"
#include "common/format_id.h"
#include "desktop/pages/home_core.h"
#include "models/model.h"
#include "models/peer_model.h"
#include "ui_engine/task_result.h"
#include "utils/window_machinery.h"

namespace app {

PeerTabPage::PeerTabPage(EngineContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName("peerTabPage");
    // The lists go with the engine; a page deleted after it leaves them alone.
    endWatch_ = std::make_unique<EngineEndWatch>(context, [this] { detach_.clear(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 12, 0);
    tabs_ = new QTabWidget(this);
    tabs_->setDocumentMode(true);
    layout->addWidget(tabs_);
    auto ffi = context.registry().find<FFI>();
    Peers* models[] = {ffi ? ffi->recentPeersModel.get() : nullptr, ffi ? ffi->favoritePeersModel.get() : nullptr,
                       ffi ? ffi->lanPeersModel.get() : nullptr};
    const char* titles[] = {"Recent sessions", "Favorites", "Discovered"};
    for (int tab = 0; tab < 3; ++tab) {
        auto* list = new QListWidget(tabs_);
        list->setObjectName(QString("peerList%1").arg(tab));
        list->setFrameShape(QFrame::NoFrame);
        lists_.push_back(list);
        tabs_->addTab(list, QString::fromStdString(common::translate(context, titles[tab])));
        connect(list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
            const std::string id = item->data(Qt::UserRole).toString().toStdString();
            ui_engine::spawn(WindowMachinery::of(context_).connect(id));
        });
        if (Peers* peers = models[tab]) {
            auto listener = peers->addListener([this, tab, peers] { fill(tab, *peers); });
            detach_.push_back([peers, listener] { peers->removeListener(listener); });
            fill(tab, *peers);
        }
    }
    auto core = std::shared_ptr<HomeCore>(makeBridgeHomeCore(context));
    ui_engine::spawn([](std::shared_ptr<HomeCore> c) -> QCoro::Task<> {
        (void)co_await c->mainLoadRecentPeers();
        (void)co_await c->mainLoadFavPeers();
        (void)co_await c->mainLoadLanPeers();
    }(core));
}

PeerTabPage::~PeerTabPage() {
    for (auto& d : detach_) d();
}

void PeerTabPage::fill(int tab, Peers& peers) {
    auto* list = lists_[static_cast<std::size_t>(tab)];
    list->clear();
    for (const auto& p : *peers.peers()) {
        std::string label = p.alias.empty() ? common::formatID(p.id) : p.alias + " (" + p.id + ")";
        std::string userHost = p.username;
        if (!p.username.empty() && !p.hostname.empty()) userHost += "@";
        userHost += p.hostname;
        if (!userHost.empty()) label += "    " + userHost;
        auto* item = new QListWidgetItem(QString::fromStdString(label), list);
        item->setData(Qt::UserRole, QString::fromStdString(p.id));
    }
}

}  // namespace app
