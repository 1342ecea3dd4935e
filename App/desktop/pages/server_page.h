#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QWidget>
#include <qcoro/qcorotask.h>

#include "desktop/widgets/tabbar/desktop_tab.h"
#include "models/server_model.h"

namespace app {

class EngineContext;
class FFI;

// The split of the connection manager's page area of width W: the card area
// and, beside it, the side page (0 when there is none). The card is 300 wide,
// the open window 700; a shortfall of up to 50 px narrows the card.
struct CmPageLayout {
    int cardWidth = 0;
    int sidePageWidth = 0;
};
CmPageLayout cmPageLayout(int availableWidth);

// "allow-remote-cm-modification" is "Y": the remote side may act on this window.
bool allowRemoteCMModification(EngineContext& context);

// Runs the action now when the remote side may act on the window; otherwise
// 120 ms later, and only when the click was not the remote side's (its click
// time is 120 ms or more before this one).
QCoro::Task<> checkClickTime(EngineContext& context, int connId, std::function<void()> action);

// What a header shows of a client's avatar, which comes from the peer: an
// inline "data:image/" picture of at most 1 MiB always; an address only over
// https and only once the local user accepted the connection.
struct AvatarSource {
    std::string inlinePicture;  // the data URI, else empty
    std::string address;        // the https address to fetch now, else empty
};
AvatarSource avatarSource(const Client& client);

// The fixed look of the connection manager's tab frame: no maximise, labels at
// most 100 wide, the selected tab underlined in #FF0071FF, each tab's hover
// text its connection id after a second.
DesktopTab::Options cmTabFrameOptions();

// The root of the connection-manager process: one tab per incoming
// connection (header, permission board, control panel), the chat or file log
// beside it, and closing it ends every connection and the process.
QWidget* makeDesktopServerPage(EngineContext& context, QWidget* parent);

}  // namespace app
