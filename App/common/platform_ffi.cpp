#include "common/platform_ffi.h"

#include "common/engine_context.h"
#include "ui_engine/task_result.h"

namespace app {

PlatformFFI::PlatformFFI(EngineContext& context) : context_(context) {}

PlatformFFI::~PlatformFFI() { *alive_ = false; }

std::string PlatformFFI::streamRole(const std::string& appType, std::optional<int> windowId) {
    if (appType == "remote") return "remote," + (windowId ? std::to_string(*windowId) : std::string());
    return appType;
}

QCoro::Task<> PlatformFFI::init(std::string appType) {
    app_type_ = std::move(appType);
    context_.log("initializing FFI " + app_type_);
    auto result = co_await initGuarded();
    if (!result) {
        // No stack trace is kept on this platform; the error names the step.
        context_.log("initialize failed: " + result.error());
    }
}

QCoro::Task<CoreResult<bool>> PlatformFFI::initGuarded() {
    auto& facilities = context_.facilities();
    void* reader = facilities.symbols ? facilities.symbols("session_get_rgba") : nullptr;
    if (!reader) co_return std::unexpected(std::string("Failed to lookup symbol 'session_get_rgba'"));
    session_get_rgba_ = reinterpret_cast<FrameReader>(reader);

    auto documents = facilities.platform.documents_directory();
    if (documents) {
        documents_dir_ = *documents;
    } else {
        context_.log("Failed to get documents directory: " + documents.error());
    }

    if (!facilities.coreFactory) co_return std::unexpected(std::string("no bridge to the native core in this process"));
    auto bridge = facilities.coreFactory(facilities.symbols);
    if (!bridge) co_return std::unexpected(bridge.error());
    ffi_bind_ = std::move(*bridge);

    if (app_type_ == "main") {
        ui_engine::spawn(ffi_bind_->mainStartIpcUrlServer());  // not awaited
    }

    std::weak_ptr<bool> alive = alive_;
    auto opened = ffi_bind_->startGlobalEventStream(
        streamRole(app_type_, context_.values().windowId),
        [this, alive](std::string text) {
            if (alive.expired() || !*alive.lock()) return;
            ui_engine::spawn(handleGlobalEventText(std::move(text)));  // each event at once, not after the previous
        },
        [this, alive](std::optional<std::string> error) {
            // The engine's own end closes the stream too; that is no news.
            if (alive.expired() || !*alive.lock() || !error || context_.ending()) return;
            context_.log("global event stream ended: " + *error);
        });
    if (!opened) co_return std::unexpected(opened.error());

    auto info = facilities.platform.device_info();
    context_.log("_appType:" + app_type_ + ",info1-id:" + info.system_guid + ",info2-name:" + info.computer_name +
                 ",dir:" + documents_dir_);

    if (context_.values().desktopType == DesktopType::cm) {
        auto r = co_await ffi_bind_->cmInit();
        if (!r) co_return std::unexpected(r.error());
    }
    if (auto r = co_await ffi_bind_->mainDeviceId(info.system_guid); !r) co_return std::unexpected(r.error());
    if (auto r = co_await ffi_bind_->mainDeviceName(info.computer_name); !r) co_return std::unexpected(r.error());
    if (auto r = co_await ffi_bind_->mainSetHomeDir(); !r) co_return std::unexpected(r.error());
    if (auto r = co_await ffi_bind_->mainInit(documents_dir_); !r) co_return std::unexpected(r.error());
    co_return true;
}

PlatformFFI::EventEntry* PlatformFFI::find(const std::string& eventName) {
    for (auto& entry : event_handlers_) {
        if (entry.event == eventName) return &entry;
    }
    return nullptr;
}

bool PlatformFFI::registerEventHandler(const std::string& eventName, const std::string& handlerName,
                                       EventHandler handler, bool replace) {
    context_.log("registerEventHandler " + eventName + " " + handlerName);
    EventEntry* entry = find(eventName);
    if (!entry) {
        event_handlers_.push_back(EventEntry{eventName, {Handler{handlerName, std::move(handler)}}});
        return true;
    }
    for (auto& existing : entry->handlers) {
        if (existing.name == handlerName) {
            if (!replace) return false;
            existing.fn = std::move(handler);  // keeps its place in the order
            return true;
        }
    }
    entry->handlers.push_back(Handler{handlerName, std::move(handler)});
    return true;
}

void PlatformFFI::unregisterEventHandler(const std::string& eventName, const std::string& handlerName) {
    context_.log("unregisterEventHandler " + eventName + " " + handlerName);
    if (EventEntry* entry = find(eventName)) {
        std::erase_if(entry->handlers, [&](const Handler& h) { return h.name == handlerName; });
    }
}

QCoro::Task<std::pair<bool, HandlerError>> PlatformFFI::tryHandle(GlobalEvent event) {
    if (!event.is_object() || !event.contains("name") || !event["name"].is_string()) co_return std::pair{false, HandlerError{}};
    EventEntry* entry = find(event["name"].get<std::string>());
    if (!entry || entry->handlers.empty()) co_return std::pair{false, HandlerError{}};
    // The handlers present now; one may unregister itself or others meanwhile.
    std::vector<Handler> handlers = entry->handlers;
    for (auto& handler : handlers) {
        GlobalEvent copy = event;
        HandlerError error = co_await handler.fn(std::move(copy));
        if (error) co_return std::pair{true, error};
    }
    co_return std::pair{true, HandlerError{}};
}

QCoro::Task<> PlatformFFI::handleGlobalEventText(std::string text) {
    auto event = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!event.is_object()) {
        context_.log("json.decode fail(): the global event is not a JSON object");
        co_return;
    }
    GlobalEvent copy = event;
    auto [handled, error] = co_await tryHandle(std::move(copy));
    if (error) {
        context_.log("json.decode fail(): " + *error);
        co_return;
    }
    if (!handled && event_callback_) {
        auto callback = event_callback_;
        GlobalEvent fallback = event;
        HandlerError fallback_error = co_await callback(std::move(fallback));
        if (fallback_error) context_.log("json.decode fail(): " + *fallback_error);
    }
}

CoreResult<std::string> PlatformFFI::translate(const std::string& name, const std::string& locale) {
    if (!ffi_bind_) return std::unexpected(std::string("the native core is not bound"));
    return ffi_bind_->translate(name, locale);
}

std::optional<std::span<const std::uint8_t>> PlatformFFI::getRgba(const std::string& sessionId, std::int32_t display,
                                                                  std::size_t size) {
    if (!session_get_rgba_) return std::nullopt;
    const std::string id = sessionId;  // our own NUL-terminated copy, released on every path
    const std::uint8_t* data = session_get_rgba_(id.c_str(), display);
    if (!data) return std::nullopt;
    return std::span<const std::uint8_t>(data, size);
}

CoreResult<bool> PlatformFFI::nextRgba(const std::string& sessionId, std::int32_t display) {
    if (!ffi_bind_) return std::unexpected(std::string("the native core is not bound"));
    return ffi_bind_->sessionNextRgba(sessionId, display);
}

CoreResult<std::uint64_t> PlatformFFI::getRgbaSize(const std::string& sessionId, std::int32_t display) {
    if (!ffi_bind_) return std::unexpected(std::string("the native core is not bound"));
    return ffi_bind_->sessionGetRgbaSize(sessionId, display);
}

std::vector<std::pair<std::string, std::vector<std::string>>> PlatformFFI::handlerNames() const {
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (const auto& entry : event_handlers_) {
        std::vector<std::string> names;
        for (const auto& h : entry.handlers) names.push_back(h.name);
        out.emplace_back(entry.event, std::move(names));
    }
    return out;
}

}  // namespace app
