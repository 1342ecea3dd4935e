#pragma once

#include <chrono>
#include <functional>
#include <string>

#include <qcoro/qcorotask.h>

namespace app {
class EngineContext;
class OverlayDialogManager;
}  // namespace app

// The dialogs behind the security settings: the device's own ID, the IP and
// ID whitelists, the unlock PIN, two-factor authentication, the chat-bot
// token and a generic confirmation. All are shown on the given manager (the
// window's process-wide one); the after-change action lets the opener
// refresh before the dialog closes.
namespace app::dialog {

// Waits on the core (the ID change, the code and token checks) end after this.
inline constexpr std::chrono::seconds kSecurityCallLimit{30};
inline constexpr std::chrono::milliseconds kAsyncStatusPoll{100};

void changeIdDialog(OverlayDialogManager& dialogManager);
QCoro::Task<> changeWhiteList(OverlayDialogManager& dialogManager, std::function<void()> onChanged);
QCoro::Task<> changeIdWhiteList(OverlayDialogManager& dialogManager, std::function<void()> onChanged);
void changeUnlockPinDialog(OverlayDialogManager& dialogManager, const std::string& currentPin,
                           std::function<void()> onChanged);
// Wrong PINs in a row slow every later try of this engine (PinBackoff).
void checkUnlockPinDialog(OverlayDialogManager& dialogManager, const std::string& storedPin,
                          std::function<void()> onSuccess);
QCoro::Task<> change2fa(OverlayDialogManager& dialogManager, std::function<void()> onChanged);
QCoro::Task<> changeBot(OverlayDialogManager& dialogManager, std::function<void()> onChanged);
void CommonConfirmDialog(OverlayDialogManager& dialogManager, const std::string& content,
                         std::function<void()> onSubmit);

}  // namespace app::dialog
