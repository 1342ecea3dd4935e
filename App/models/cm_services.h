#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "models/overlay_state.h"
#include "ui_engine/observable.h"
#include "ui_engine/scheduler.h"

namespace app {

class BlockableOverlayState;
class ChatModel;
class CmCore;
class DesktopTabController;
class EngineContext;

// A point of a floating window (its top-left corner), in logical pixels.
struct ChatPoint {
    double x = 20;
    double y = 80;
    bool operator==(const ChatPoint&) const = default;
};

// What the server model, the chat model and the floating overlays need of
// their window. The defaults do nothing, so a test overrides only what it
// looks at; the window's own implementation is made by cmServicesOf.
class CmHost {
public:
    virtual ~CmHost() = default;
    // The window is the connection-manager process.
    virtual bool isCm() const { return false; }
    virtual QCoro::Task<> showCmWindow() { co_return; }
    virtual QCoro::Task<> hideCmWindow() { co_return; }
    // Brings a window to the front: this one (none) or a sub-window by id.
    virtual void windowOnTop(std::optional<int> /*windowId*/) {}
    virtual void minimizeWindow() {}
    virtual void closeWindow() {}
    virtual bool isMinimized() { return false; }
    // Shows the window (restoring it when minimised) at this size in the
    // screen's top-right corner.
    virtual QCoro::Task<> showAndResizeTopRight(int /*width*/, int /*height*/) { co_return; }
    // This window's multi-window id (-1 in the main window).
    virtual int windowId() const { return -1; }
    // The window's registered tab controller, if any.
    virtual DesktopTabController* windowTabController() { return nullptr; }
    // The unread chat count shown on a session window's tab of the peer.
    virtual ui_engine::Observable<int>* unreadChatCount(const std::string& /*peerId*/) { return nullptr; }
    // Puts a floating chat window of the model into the overlay (the window's
    // root overlay when the state has none mounted); null when there is none.
    virtual std::unique_ptr<OverlayEntry> insertChatWindow(BlockableOverlayState* /*state*/, ChatModel& /*model*/,
                                                           ChatPoint /*initial*/) {
        return nullptr;
    }
    virtual std::string translate(const std::string& key) { return key; }
    virtual void log(const std::string& /*line*/) {}
    virtual void showToast(const std::string& /*text*/) {}
    // Wall-clock milliseconds since the epoch (the core's click and mouse times use it).
    virtual double nowMs();
    // Local wall-clock time of a new chat message.
    virtual std::chrono::system_clock::time_point wallNow() { return std::chrono::system_clock::now(); }
};

// Everything the controlled-side models are built with; one per engine.
struct CmServices {
    CmCore& core;
    ui_engine::Scheduler& scheduler;
    CmHost& host;
};

// The engine's services, made at first use and kept in its registry.
std::shared_ptr<CmServices> cmServicesOf(EngineContext& context);

}  // namespace app
