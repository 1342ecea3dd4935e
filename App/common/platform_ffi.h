#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "common/frame_core.h"

namespace app {

class EngineContext;

// A global event: the decoded JSON object; "name" holds the event name.
using GlobalEvent = nlohmann::json;
// Empty on success, else the error text of a failing handler.
using HandlerError = std::optional<std::string>;
using EventHandler = std::function<QCoro::Task<HandlerError>(GlobalEvent event)>;

// The per-engine binding: owns the engine's bridge object and its table of
// global-event handlers, and routes the events of the engine's global stream.
class PlatformFFI {
public:
    explicit PlatformFFI(EngineContext& context);
    ~PlatformFFI();
    PlatformFFI(const PlatformFFI&) = delete;
    PlatformFFI& operator=(const PlatformFFI&) = delete;

    // Binds the core and opens the global event stream. Never fails: a failed
    // step is logged ("initialize failed: ") and skips the steps after it.
    QCoro::Task<> init(std::string appType);

    const std::string& appType() const { return app_type_; }
    bool isMain() const { return app_type_ == "main"; }
    FrameCore* bind() { return ffi_bind_.get(); }
    void endPendingCalls() {
        if (ffi_bind_) ffi_bind_->endPendingCalls();
    }
    const std::string& documentsDir() const { return documents_dir_; }

    bool registerEventHandler(const std::string& eventName, const std::string& handlerName, EventHandler handler,
                              bool replace = false);
    void unregisterEventHandler(const std::string& eventName, const std::string& handlerName);
    // Whether a handler took the event, or the error of the handler that failed.
    QCoro::Task<std::pair<bool, HandlerError>> tryHandle(GlobalEvent event);
    void setEventCallback(EventHandler callback) { event_callback_ = std::move(callback); }
    bool hasEventCallback() const { return static_cast<bool>(event_callback_); }
    // Nothing reaches the host through this path on this system.
    bool invokeMethod(const std::string&, const nlohmann::json& = nullptr) { return false; }

    // One text of the global stream: decode, hand to the handlers, else to the
    // fallback callback. Failures are logged; the stream goes on.
    QCoro::Task<> handleGlobalEventText(std::string text);

    CoreResult<std::string> translate(const std::string& name, const std::string& locale);

    // The direct frame reader: a view of the display's current frame, owned by
    // the core and valid until nextRgba for that display.
    std::optional<std::span<const std::uint8_t>> getRgba(const std::string& sessionId, std::int32_t display, std::size_t size);
    CoreResult<bool> nextRgba(const std::string& sessionId, std::int32_t display);
    CoreResult<std::uint64_t> getRgbaSize(const std::string& sessionId, std::int32_t display);
    bool hasFrameReader() const { return session_get_rgba_ != nullptr; }

    // Event names with their handler names, in registration order (diagnostics and tests).
    std::vector<std::pair<std::string, std::vector<std::string>>> handlerNames() const;

    // The role the global stream is opened with: "remote," and the window id
    // for a remote-desktop window, else the role text itself.
    static std::string streamRole(const std::string& appType, std::optional<int> windowId);

private:
    using FrameReader = const std::uint8_t* (*)(const char* sessionId, std::int32_t display);
    struct Handler {
        std::string name;
        EventHandler fn;
    };
    struct EventEntry {
        std::string event;
        std::vector<Handler> handlers;
    };

    QCoro::Task<CoreResult<bool>> initGuarded();
    EventEntry* find(const std::string& eventName);

    EngineContext& context_;
    std::string app_type_;
    std::string documents_dir_;
    std::unique_ptr<FrameCore> ffi_bind_;
    FrameReader session_get_rgba_ = nullptr;
    std::vector<EventEntry> event_handlers_;
    EventHandler event_callback_;
    // Stream callbacks may outlive the engine; they check this first.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app
