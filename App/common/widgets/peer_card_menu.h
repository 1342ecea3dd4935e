#pragma once

// The menus of the peer cards: which entries each card kind shows, in what
// order and under which conditions (one table, read by the builder and by the
// tests), what each entry does, and the menu entries built from them.

#include <memory>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "common/builders.h"
#include "desktop/widgets/popup_menu.h"
#include "models/peer_model.h"

namespace app {

class EngineContext;

enum class PeerCardAction {
    connect,
    transferFile,
    viewCamera,
    terminal,
    terminalRunAsAdmin,
    tcpTunneling,
    divider,
    requestApproval,
    forceAlwaysRelay,
    rename,
    forgetPassword,
    addFav,
    removeFav,
    addToAb,
    wol,
    sharedPassword,
    editTag,
    editNote,
    existIn,
    remove,
};

// What the menu's conditions read, gathered when the menu opens.
struct PeerMenuFacts {
    std::string platform;
    bool isFavorite = false;
    bool passwordRemembered = false;
    bool signedIn = false;
    bool bookCanWrite = false;
    bool bookIsPersonal = false;
    bool peerHasHash = false;
    bool bookHasTags = false;
    // Another writable book than the current one (the current one counts out on the address-book tab).
    bool otherWritableBook = false;
};

// The entries of one card kind's menu, in order.
std::vector<PeerCardAction> peerMenuActions(common::PeerTabIndex kind, const PeerMenuFacts& facts);
// The connect entries of the "Request approval" sub-menu.
std::vector<PeerCardAction> requestApprovalActions(const std::string& platform);
// An entry's text, translated.
std::string peerMenuText(EngineContext& context, PeerCardAction action, const Peer& peer);

// Reads the facts of a peer's menu from the core and the models.
QCoro::Task<PeerMenuFacts> gatherPeerMenuFacts(EngineContext& context, Peer peer, common::PeerTabIndex kind);
// Runs one entry's action (connect entries with `loginMethod`).
// A connect lets go of the focus of `caller`'s window once it is made.
QCoro::Task<> runPeerCardAction(EngineContext& context, Peer peer, common::PeerTabIndex kind, PeerCardAction action,
                                std::string loginMethod = {}, QPointer<QWidget> caller = {});
// The entries of the card kind's menu for the peer, as the main window's menu shows them.
QCoro::Task<MenuEntries> buildPeerMenuEntries(EngineContext& context, Peer peer, common::PeerTabIndex kind,
                                              QPointer<QWidget> caller = {});
// Opens the peer's menu at a point on the screen.
void showPeerMenu(EngineContext& context, QWidget* inWindow, Peer peer, common::PeerTabIndex kind, QPoint global);

}  // namespace app
