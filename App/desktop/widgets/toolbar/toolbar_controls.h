#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

class QWidget;

namespace app {

class EngineContext;
class FFI;

// An entry of a toolbar menu: a plain value, built anew each time its list
// is built. Without an action the entry is shown disabled.
struct TTextMenu {
    QString child;
    std::function<void()> onPressed;
    std::function<QWidget*(QWidget* parent)> trailingIcon;
    bool divider = false;
    std::optional<std::string> actionId;
};

class WaylandKeyboardConsent;
struct ToolbarEnv;

namespace toolbar {

// The Wayland keyboard prompt's suppression, by session ID, for the process.
bool isWaylandKeyboardPromptSuppressedForConnection(const std::string& sessionId);
void setWaylandKeyboardPromptSuppressedForConnection(const std::string& sessionId);
void clearWaylandKeyboardPromptSuppressedForConnection(const std::string& sessionId);
bool shouldShowWaylandKeyboardPrompt(bool allowed, const std::string& sessionId, bool peerIsWayland);
// Asks before keyboard input reaches a Linux peer on Wayland; the continuation runs on consent.
using ConsentContinuation = std::function<QCoro::Task<std::optional<std::string>>()>;
void showWaylandKeyboardInputWarningDialog(ToolbarEnv& env, const std::string& sessionId, const std::shared_ptr<FFI>& ffi,
                                           const std::string& peerId, ConsentContinuation continuation);
// The OS-password entry and its edit icon.
void handleOsPasswordAction(ToolbarEnv& env, const std::shared_ptr<FFI>& ffi);
void handleOsPasswordEditIcon(ToolbarEnv& env, const std::shared_ptr<FFI>& ffi);

// The Control Actions of a remote-desktop session; building the list binds
// (or unbinds) their action ids in the session's shortcut model.
std::vector<TTextMenu> toolbarControls(EngineContext& context, const std::string& peerId,
                                       const std::shared_ptr<FFI>& ffi);

// The toolbar's Close: the end-of-session note first (when the session asks
// for one); unless that cancels, the session's tab closes.
QCoro::Task<> closeSession(ToolbarEnv& env, std::shared_ptr<FFI> ffi);

// One shortcut refresher per group of toolbar actions; builds every list once.
void registerToolbarShortcuts(EngineContext& context, const std::string& peerId, const std::shared_ptr<FFI>& ffi);

}  // namespace toolbar

// The state of one Wayland keyboard consent prompt: OK runs the continuation
// once (busy meanwhile), Cancel closes; closing happens at most once.
class WaylandKeyboardConsent {
public:
    WaylandKeyboardConsent(ToolbarEnv& env, std::weak_ptr<FFI> ffi, std::string sessionId, std::string peerId,
                           toolbar::ConsentContinuation continuation);
    bool remember = false;
    bool busy() const { return busy_; }
    bool closed() const { return closed_; }
    // Set by the dialog that shows this consent.
    std::function<void()> redraw;
    std::function<void()> closeDialog;
    QCoro::Task<> ok();
    void cancel() { close(); }
    // The dialog went away by other means.
    void finished() { closed_ = true; }

private:
    void close();
    ToolbarEnv& env_;
    std::weak_ptr<FFI> ffi_;
    std::string sessionId_, peerId_;
    toolbar::ConsentContinuation continuation_;
    bool busy_ = false;
    bool closed_ = false;
};
}  // namespace app
