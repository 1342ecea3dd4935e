#include "common/widgets/peer_card_menu.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "common/colored_toast.h"
#include "common/common.h"
#include "common/engine_context.h"
#include "common/format_id.h"
#include "common/msg_box.h"
#include "common/option_helpers.h"
#include "common/plain_text.h"
#include "common/widgets/ab_dialogs.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/peer_card.h"
#include "common/widgets/peer_tab_dialogs.h"
#include "common/widgets/peer_tab_page_icons.h"
#include "common/widgets/request_approval_menu.h"
#include "models/model.h"
#include "models/peer_tab_core.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

using Tab = common::PeerTabIndex;
using A = PeerCardAction;

std::shared_ptr<FFI> processFFI(EngineContext& context) { return context.registry().find<FFI>(); }

// An icon of the entry's menu, scaled 0.8 from the menu's 24.
constexpr int kMenuIconSize = 19;
constexpr int kMenuIconRightMargin = 4;

QPixmap peerMenuIcon(PeerCardAction action, QColor color) {
    if (action == PeerCardAction::remove) return peerIconPixmap(PeerIcon::remove, kMenuIconSize, color);
    if (action == PeerCardAction::removeFav) return peerIconPixmap(PeerIcon::favorite, kMenuIconSize, color);
    // Add to Favorites: the star's outline.
    const qreal dpr = 2.0;
    QPixmap pm(static_cast<int>(kMenuIconSize * dpr), static_cast<int>(kMenuIconSize * dpr));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(kMenuIconSize / 24.0, kMenuIconSize / 24.0);
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 == 0 ? 10.5 : 4.5;
        const double a = -M_PI / 2 + i * M_PI / 5;
        star << QPointF(12 + r * std::cos(a), 12.5 + r * std::sin(a));
    }
    p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(star);
    return pm;
}

const QMargins kMenuPadding(12, 0, 3, 0);

void appendConnectEntries(std::vector<A>& out, const std::string& platform) {
    out.insert(out.end(), {A::connect, A::transferFile, A::viewCamera, A::terminal});
    if (platform == "Windows") out.push_back(A::terminalRunAsAdmin);
    if (platform != "Android") out.push_back(A::tcpTunneling);
}

bool isConnectAction(A a) {
    return a == A::connect || a == A::transferFile || a == A::viewCamera || a == A::terminal ||
           a == A::terminalRunAsAdmin || a == A::tcpTunneling;
}

common::ConnectOptions connectOptionsOf(A a, std::string loginMethod) {
    common::ConnectOptions o;
    o.isFileTransfer = a == A::transferFile;
    o.isViewCamera = a == A::viewCamera;
    o.isTerminal = a == A::terminal || a == A::terminalRunAsAdmin;
    o.isTcpTunneling = a == A::tcpTunneling;
    o.loginMethod = std::move(loginMethod);
    return o;
}

template <typename T>
T valueOr(const CoreResult<T>& r, T fallback) {
    return r ? *r : fallback;
}

QCoro::Task<bool> removeFavorite(PeerTabCore& core, std::string id) {
    auto favs = co_await core.mainGetFav();
    if (!favs) co_return false;
    auto it = std::find(favs->begin(), favs->end(), id);
    if (it == favs->end()) co_return false;
    favs->erase(it);
    co_await core.mainStoreFav(*favs);
    co_return true;
}

void toast(EngineContext& context, const std::string& key) { common::showToast(context, common::translate(context, key)); }

QCoro::Task<> renamePeer(EngineContext& context, Peer peer, Tab kind, std::string old, std::string name) {
    if (name == old) co_return;
    auto& c = peerTabCore(context);
    auto ffi = processFFI(context);
    if (kind == Tab::ab) {
        if (ffi) co_await ffi->abModel->changeAlias(name, peer.id);
        co_await c.mainSetPeerAlias(peer.id, name);
        co_return;
    }
    const auto set = co_await c.mainSetPeerAlias(peer.id, name);
    if (!set) co_return;
    toast(context, "Successful");
    if (kind == Tab::recent) co_await c.mainLoadRecentPeers();
    if (kind == Tab::fav) co_await c.mainLoadFavPeers();
}

QCoro::Task<> removePeer(EngineContext& context, Peer peer, Tab kind) {
    auto& c = peerTabCore(context);
    switch (kind) {
        case Tab::recent:
            co_await c.mainRemovePeer(peer.id);
            ui_engine::spawn(c.mainLoadRecentPeers());
            break;
        case Tab::fav: {
            const auto removed = co_await removeFavorite(c, peer.id);
            if (removed) ui_engine::spawn(c.mainLoadFavPeers());
            break;
        }
        case Tab::lan:
            co_await c.mainRemoveDiscovered(peer.id);
            ui_engine::spawn(c.mainLoadLanPeers());
            break;
        case Tab::ab:
            if (auto f = processFFI(context)) {
                std::vector<std::string> ids{peer.id};
                co_await f->abModel->deletePeers(std::move(ids));
            }
            break;
        case Tab::group: break;
    }
    if (kind != Tab::ab) toast(context, "Successful");
}

QCoro::Task<> changePeerTags(EngineContext& context, std::string id, std::vector<std::string> tags) {
    auto f = processFFI(context);
    if (!f) co_return;
    std::vector<std::string> ids{id};
    co_await f->abModel->changeTagForPeers(std::move(ids), std::move(tags));
}

}  // namespace

std::vector<PeerCardAction> peerMenuActions(common::PeerTabIndex kind, const PeerMenuFacts& f) {
    std::vector<A> out;
    appendConnectEntries(out, f.platform);
    out.insert(out.end(), {A::divider, A::requestApproval, A::forceAlwaysRelay});
    switch (kind) {
        case Tab::recent:
        case Tab::fav:
            out.insert(out.end(), {A::divider, A::rename});
            if (f.passwordRemembered) out.push_back(A::forgetPassword);
            out.push_back(kind == Tab::fav || f.isFavorite ? A::removeFav : A::addFav);
            if (f.signedIn) out.push_back(A::addToAb);
            out.insert(out.end(), {A::divider, A::remove});
            break;
        case Tab::lan:
            out.insert(out.end(), {A::divider, A::wol, f.isFavorite ? A::removeFav : A::addFav});
            if (f.signedIn) out.push_back(A::addToAb);
            out.insert(out.end(), {A::divider, A::remove});
            break;
        case Tab::ab:
            out.push_back(A::divider);
            if (f.bookCanWrite) {
                out.push_back(A::rename);
                if (f.bookIsPersonal && f.peerHasHash) out.push_back(A::forgetPassword);
                if (!f.bookIsPersonal) out.push_back(A::sharedPassword);
                if (f.bookHasTags) out.push_back(A::editTag);
                out.push_back(A::editNote);
            }
            if (f.otherWritableBook) out.push_back(A::addToAb);
            out.push_back(A::existIn);
            if (f.bookCanWrite) out.insert(out.end(), {A::divider, A::remove});
            break;
        case Tab::group:
            if (f.signedIn) out.insert(out.end(), {A::divider, A::addToAb});
            break;
    }
    return out;
}

std::vector<PeerCardAction> requestApprovalActions(const std::string& platform) {
    std::vector<A> out;
    appendConnectEntries(out, platform);
    return out;
}

std::string peerMenuText(EngineContext& context, PeerCardAction action, const Peer& peer) {
    auto t = [&](const char* key) { return common::translate(context, key); };
    switch (action) {
        case A::connect: return peer.alias.empty() ? t("Connect") : t("Connect") + " " + peer.id;
        case A::transferFile: return t("Transfer file");
        case A::viewCamera: return t("View camera");
        case A::terminal: return t("Terminal") + " (beta)";
        case A::terminalRunAsAdmin: return t("Terminal (Run as administrator)") + " (beta)";
        case A::tcpTunneling: return t("TCP tunneling");
        case A::divider: return {};
        case A::requestApproval: return t("Request approval");
        case A::forceAlwaysRelay: return t("Always connect via relay");
        case A::rename: return t("Rename");
        case A::forgetPassword: return t("Forget Password");
        case A::addFav: return t("Add to Favorites");
        case A::removeFav: return t("Remove from Favorites");
        case A::addToAb: return t("Add to address book");
        case A::wol: return t("WOL");
        case A::sharedPassword: return peer.password.empty() ? t("Set shared password") : t("Change Password");
        case A::editTag: return t("Edit Tag");
        case A::editNote: return t("Edit note");
        case A::existIn: return t("Exist in");
        case A::remove: return t("Delete");
    }
    return {};
}

QCoro::Task<PeerMenuFacts> gatherPeerMenuFacts(EngineContext& context, Peer peer, common::PeerTabIndex kind) {
    PeerMenuFacts f;
    f.platform = peer.platform;
    auto& core = peerTabCore(context);
    auto ffi = processFFI(context);
    if (kind == Tab::recent || kind == Tab::lan) {
        auto favs = co_await core.mainGetFav();
        f.isFavorite = favs && std::find(favs->begin(), favs->end(), peer.id) != favs->end();
    }
    if (kind == Tab::recent || kind == Tab::fav) f.passwordRemembered = valueOr(co_await core.mainPeerHasPassword(peer.id), false);
    if (ffi) {
        f.signedIn = ffi->userModel->isLogin();
        auto& book = ffi->abModel->current();
        f.bookCanWrite = !book.isDummy() && book.canWrite();
        f.bookIsPersonal = book.isPersonal();
        f.peerHasHash = !peer.hash.empty();
        f.bookHasTags = !book.tags.get().empty();
        auto writable = ffi->abModel->addressBooksCanWrite();
        if (ffi->peerTabModel->currentTab == static_cast<int>(Tab::ab)) std::erase(writable, ffi->abModel->currentName.get());
        f.otherWritableBook = !writable.empty();
    }
    co_return f;
}

QCoro::Task<> runPeerCardAction(EngineContext& context, Peer peer, common::PeerTabIndex kind, PeerCardAction action,
                                std::string loginMethod, QPointer<QWidget> caller) {
    auto& core = peerTabCore(context);
    auto ffi = processFFI(context);
    if (isConnectAction(action)) {
        auto options = connectOptionsOf(action, loginMethod);
        co_await connectInPeerTab(context, peer, kind, std::move(options), action == A::terminalRunAsAdmin, caller.data());
        co_return;
    }
    switch (action) {
        case A::rename: {
            std::string old;
            if (kind == Tab::ab) {
                if (ffi) {
                    if (auto found = ffi->abModel->find(peer.id)) old = found->alias;
                }
            } else {
                old = valueOr(co_await core.mainGetPeerOption(peer.id, "alias"), std::string());
            }
            if (!ffi) co_return;
            EngineContext* ctx = &context;
            // The task is named: its call builds the callback and the defaulted
            // arguments, which must not be temporaries of the awaiting expression.
            auto shown = dialog::renameDialog(*ffi->dialogManager, old, [ctx, peer, kind, old](std::string name) {
                return renamePeer(*ctx, peer, kind, old, std::move(name));
            });
            co_await std::move(shown);
            break;
        }
        case A::forgetPassword: {
            bool ok = false;
            if (ffi) ok = co_await ffi->abModel->changePersonalHashPassword(peer.id, "");
            const auto forgotten = co_await core.mainForgetPassword(peer.id);
            if (!forgotten) co_return;
            if (ok) toast(context, "Successful");
            else if (kind == Tab::ab) common::showRedToast(context, common::translate(context, "Failed"));
            break;
        }
        case A::addFav: {
            auto favs = co_await core.mainGetFav();
            if (!favs) co_return;
            if (std::find(favs->begin(), favs->end(), peer.id) == favs->end()) {
                favs->push_back(peer.id);
                const auto stored = co_await core.mainStoreFav(*favs);
                if (!stored) co_return;
            }
            toast(context, "Successful");
            break;
        }
        case A::removeFav: {
            bool removed = co_await removeFavorite(core, peer.id);
            if (removed && kind == Tab::fav) co_await core.mainLoadFavPeers();
            toast(context, "Successful");
            break;
        }
        case A::addToAb:
            if (ffi) {
                std::vector<Peer> copies{Peer::copy(peer)};
                co_await dialog::addPeersToAbDialog(*ffi->dialogManager, abDialogModel(context), std::move(copies));
            }
            break;
        case A::wol:
            co_await core.mainWol(peer.id);
            break;
        case A::remove: {
            if (!ffi) co_return;
            std::string title = common::translate(context, "Delete") + " \"" + peerTitle(peer) + "\"?";
            EngineContext* ctx = &context;
            auto shown = dialog::deleteConfirmDialog(
                *ffi->dialogManager, [ctx, peer, kind] { return removePeer(*ctx, peer, kind); }, title);
            co_await std::move(shown);
            break;
        }
        case A::existIn: {
            if (!ffi) co_return;
            std::string joined;
            for (const auto& n : ffi->abModel->idExistIn(peer.id)) joined += (joined.empty() ? "" : ", ") + n;
            showExistInDialog(context, joined);
            break;
        }
        case A::editNote:
            if (ffi) dialog::editAbPeerNoteDialog(*ffi->dialogManager, abDialogModel(context), peer.id);
            break;
        case A::editTag: {
            if (!ffi) co_return;
            std::vector<std::string> tags;
            for (const auto& t : ffi->abModel->getPeerTags(peer.id))
                if (t.is_string()) tags.push_back(t.get<std::string>());
            EngineContext* ctx = &context;
            dialog::editAbTagDialog(*ffi->dialogManager, abDialogModel(context), tags,
                                    [ctx, id = peer.id](std::vector<std::string> chosen) {
                                        return changePeerTags(*ctx, id, std::move(chosen));
                                    });
            break;
        }
        case A::sharedPassword:
            if (ffi) dialog::setSharedAbPasswordDialog(*ffi->dialogManager, abDialogModel(context),
                                                       ffi->abModel->currentName.get(), peer);
            break;
        default: break;
    }
}

QCoro::Task<MenuEntries> buildPeerMenuEntries(EngineContext& context, Peer peer, common::PeerTabIndex kind,
                                              QPointer<QWidget> caller) {
    auto facts = co_await gatherPeerMenuFacts(context, peer, kind);
    EngineContext* ctx = &context;
    auto button = [ctx, peer, kind, caller](A action, std::string loginMethod) {
        std::string text = peerMenuText(*ctx, action, peer);
        bool red = action == A::remove;
        MenuEntryButton::LabelBuilder label = [text, red, action](const MenuTextStyle& style) -> QWidget* {
            auto* l = common::plainLabel(QString::fromStdString(text));
            auto s = style;
            if (red) s.color = QColor(Qt::red);
            s.applyTo(l);
            if (action != A::remove && action != A::addFav && action != A::removeFav) return l;
            // The favourite and delete entries carry their icon at the right end.
            auto* row = new QWidget;
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, kMenuIconRightMargin, 0);
            line->setSpacing(8);
            line->addWidget(l, 1);
            auto* icon = common::plainLabel();
            icon->setObjectName("menuEntryIcon");
            icon->setFixedSize(kMenuIconSize, kMenuIconSize);
            icon->setPixmap(peerMenuIcon(action, s.color));
            line->addWidget(icon);
            return static_cast<QWidget*>(row);
        };
        return std::make_shared<MenuEntryButton>(
            label,
            [ctx, peer, kind, action, loginMethod, caller] {
                ui_engine::spawn(runPeerCardAction(*ctx, peer, kind, action, loginMethod, caller));
            },
            kMenuPadding, /*dismissOnClicked=*/true);
    };
    MenuEntries entries;
    for (A action : peerMenuActions(kind, facts)) {
        if (action == A::divider) {
            entries.push_back(std::make_shared<MenuEntryDivider>());
        } else if (action == A::requestApproval) {
            std::vector<std::shared_ptr<MenuEntryButton>> sub;
            for (A a : requestApprovalActions(peer.platform)) sub.push_back(button(a, "request-approval"));
            entries.push_back(std::make_shared<RequestApprovalMenu>(peerMenuText(context, action, peer), std::move(sub),
                                                                    kMenuPadding, 1.0));
        } else if (action == A::forceAlwaysRelay) {
            std::string id = peer.id;
            auto read = [ctx, id] {
                return [](EngineContext* engine, std::string peerId) -> QCoro::Task<bool> {
                    auto v = co_await peerTabCore(*engine).mainGetPeerOption(peerId, "force-always-relay");
                    co_return v && option2bool("force-always-relay", *v);
                }(ctx, id);
            };
            auto write = [ctx, id](bool on) {
                return [](EngineContext* engine, std::string peerId, bool value) -> QCoro::Task<> {
                    auto& c = peerTabCore(*engine);
                    bool custom = valueOr(c.isCustomClient(), false);
                    const auto set =
                        co_await c.mainSetPeerOption(peerId, "force-always-relay", bool2option("force-always-relay", value, custom));
                    if (set) toast(*engine, "Successful");
                }(ctx, id, on);
            };
            entries.push_back(std::make_shared<MenuEntrySwitch>(read, write, peerMenuText(context, action, peer),
                                                                /*dismissOnClicked=*/true, ObservableBool{}, kMenuPadding));
        } else {
            entries.push_back(button(action, {}));
        }
    }
    co_return entries;
}

void showPeerMenu(EngineContext& context, QWidget* inWindow, Peer peer, common::PeerTabIndex kind, QPoint global) {
    QPointer<QWidget> window(inWindow ? inWindow->window() : nullptr);
    auto run = [](EngineContext& ctx, QPointer<QWidget> w, Peer p, common::PeerTabIndex k, QPoint at) -> QCoro::Task<> {
        // A connect chosen here lets go of the focus of the card's window, as
        // a double click on the card does.
        auto entries = co_await buildPeerMenuEntries(ctx, p, k, w);
        if (!w) co_return;
        auto menuContext = MenuContext::of(ctx, w);
        MenuConfig config;
        auto items = buildMenuItems(entries, menuContext, config);
        ShowMenuOptions options;
        options.elevation = 8;
        showMenu(menuContext, std::move(items), RelativeRect::fromGlobalPoint(w, at), options);
    };
    ui_engine::spawn(run(context, window, std::move(peer), kind, global));
}

}  // namespace app
