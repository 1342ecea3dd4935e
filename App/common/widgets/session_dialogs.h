#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

namespace app {
class OverlayDialogManager;
class FFI;
}  // namespace app

// The dialogs a session shows while its connection is set up or left: the
// password and OS-account prompts, the second factor, the retry after a
// wrong password, the waiting and elevation boxes and the choice among the
// peer's OS sessions. Each opens on the session's dialog manager; the core
// calls go through sessionDialogCore() of the manager's engine and are sent
// without waiting for their reply. Passwords and codes never reach a log.
namespace app::dialog {

// Which fields the password dialog asks for.
struct ConnectDialogAsk {
    bool osUsername = false;
    bool osPassword = false;
    bool password = false;
    std::optional<std::string> osAccountDescTip;
    bool waitForAccept = false;
};

QCoro::Task<> connectDialog(std::string sessionId, OverlayDialogManager& manager, ConnectDialogAsk ask);
void enterPasswordDialog(const std::string& sessionId, OverlayDialogManager& manager);
void enterUserLoginDialog(const std::string& sessionId, OverlayDialogManager& manager, bool waitForAccept);
void enterUserLoginAndPasswordDialog(const std::string& sessionId, OverlayDialogManager& manager);
void enter2FaDialog(const std::string& sessionId, OverlayDialogManager& manager);
void wrongPasswordDialog(const std::string& sessionId, OverlayDialogManager& manager, const std::string& type,
                         const std::string& title, const std::string& text);
void showWaitAcceptDialog(const std::string& type, const std::string& title, const std::string& text,
                          OverlayDialogManager& manager);
void showWaitUacDialog(const std::string& sessionId, OverlayDialogManager& manager, const std::string& type);
void showOnBlockDialog(const std::string& sessionId, const std::string& type, const std::string& title,
                       const std::string& text, OverlayDialogManager& manager);
// title and text come translated. An empty or unreadable list shows no
// drop-down, a disabled Connect and a Cancel that closes the connection.
void showWindowsSessionsDialog(const std::string& title, const std::string& text, OverlayDialogManager& manager,
                               const std::string& sessionId, const std::string& sessionsText);
// The (sid, name) pairs of the sessions text; nothing readable gives an empty list.
std::vector<std::pair<std::string, std::string>> parseWindowsSessions(const std::string& sessionsText,
                                                                      const std::function<void(const std::string&)>& log);

// Elevation.
void showRequestElevationDialog(const std::string& sessionId, OverlayDialogManager& manager);
void showElevationError(const std::string& sessionId, const std::string& type, const std::string& title,
                        const std::string& text, OverlayDialogManager& manager);

// The back action of a session page: the end-of-connection note when one is
// pending, else the "Close" confirmation.
QCoro::Task<> clientClose(std::string sessionId, std::shared_ptr<FFI> session);

}  // namespace app::dialog
