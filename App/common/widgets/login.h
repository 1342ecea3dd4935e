#pragma once

// The account dialogs: login (user name and password, with the external
// identity providers below), the verification code of the second step, and
// the logout confirmation. Failures never leave the dialogs: they show under
// their field.

#include <coroutine>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "common/zuns/zuns.h"
#include "ui_engine/observable.h"
#include "ui_engine/waits.h"

namespace app {

class EngineContext;
class OverlayDialogManager;
class UserModel;

// A first-in first-out turn for asynchronous steps that must not overlap.
class AsyncTurns {
public:
    struct Turn {
        AsyncTurns* owner;
        bool await_ready() {
            if (owner->busy_) return false;
            owner->busy_ = true;
            return true;
        }
        bool await_suspend(std::coroutine_handle<> h) {
            if (!wait.suspend(h)) return false;
            owner->waiters_.push_back(wait.id);
            return true;
        }
        void await_resume() const { wait.check(); }
        ui_engine::WaitSlot wait{};
    };
    explicit AsyncTurns(EngineContext& context) : context_(context) {}
    Turn take() { return Turn{this, {}}; }
    // Hands the turn to the next waiter (on a later loop turn) or frees it.
    void release();

private:
    EngineContext& context_;
    bool busy_ = false;
    std::deque<ui_engine::WaitId> waiters_;
};

using CurrentOperation = std::shared_ptr<ui_engine::Observable<std::string>>;
inline constexpr const char* kPasswordOperation = "kestrova";

// Starts and cancels external sign-ins in the core for one login dialog,
// strictly one core call after another, so that a cancel never overtakes the
// start it is meant to end. Late answers of superseded steps count as false.
class OidcAuthController {
public:
    OidcAuthController(EngineContext& context, CurrentOperation currentOperation);

    bool canStart() const { return !closed_ && !cancelling.get(); }
    // True when the core started the sign-in and it is still the current one.
    QCoro::Task<std::expected<bool, std::string>> start(std::string provider);
    // True when the core's sign-in was cancelled and nothing happened meanwhile.
    QCoro::Task<std::expected<bool, std::string>> cancelCurrent(std::string provider);
    // Once per dialog: cancels a running sign-in around the pending steps.
    QCoro::Task<> close();

    ui_engine::Observable<bool> cancelling{false};
    const CurrentOperation& currentOperation() const { return current_; }
    std::uint64_t generation() const { return generation_; }
    bool closed() const { return closed_; }

private:
    bool isCurrent(std::uint64_t generation, const std::string& provider) const;
    EngineContext& context_;
    CurrentOperation current_;
    AsyncTurns turns_;
    std::uint64_t generation_ = 0;
    bool closed_ = false;
};

// How a provider is shown: its display name and icon key.
struct ProviderBranding {
    std::string displayName;
    std::string iconKey;
    // "auth-<key>.svg" for the built-in pictures, "auth-default.svg" otherwise.
    std::string assetName;
};
ProviderBranding providerBranding(const std::string& name);
inline constexpr std::size_t kMaxProviderIconBytes = 64 * 1024;

// Answers true after a login, false after a cancel or a login through a
// verification code, nothing when closed otherwise. Only one is ever open:
// a second call shares the first one's result.
QCoro::Task<std::optional<bool>> loginDialog(UserModel& user, OverlayDialogManager& dialogs);
QCoro::Task<std::optional<bool>> verificationCodeDialog(UserModel& user, OverlayDialogManager& dialogs,
                                                        std::optional<UserPayload> payload, std::optional<std::string> secret,
                                                        bool isEmailCode);
void logOutConfirmDialog(UserModel& user, OverlayDialogManager& dialogs);

// What the login dialog does with a reply; `setError` shows a text under the
// password field, `close` ends the login dialog (absent after it has gone).
struct LoginResponseHooks {
    std::function<void(std::string)> setError;
    std::function<void()> stopProgress;
    std::function<void(bool)> close;
};
QCoro::Task<> handleLoginResponse(UserModel& user, OverlayDialogManager& dialogs, LoginResponse response, bool storeToken,
                                  LoginResponseHooks hooks);

}  // namespace app
