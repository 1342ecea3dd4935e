#include "common/state_global.h"

#include <cstdio>

#include "common/engine_context.h"
#include "common/option_helpers.h"
#include "ui_engine/task_result.h"

namespace app {

StateGlobal::StateGlobal(EngineContext& context) : context_(context) {}

void StateGlobal::setFullscreen(bool value, bool procWnd) {
    if (value == fullscreen.get()) return;
    fullscreen.set(value);
    showTabBar.set(!value);
    procFullscreenNative(procWnd);
}

void StateGlobal::procFullscreenNative(bool procWnd) {
    double edge = refreshResizeEdgeSize();
    char size[32];
    std::snprintf(size, sizeof size, "%.1f", edge);
    context_.log(std::string("fullscreen: ") + (fullscreen.get() ? "true" : "false") + ", resizeEdgeSize: " + size);
    windowBorderWidth.set(fullscreen.get() ? 0.0 : kWindowBorderWidth);
    if (procWnd) {
        // Not awaited; the engine's answer is of no use here.
        ui_engine::spawn(context_.facilities().windows.set_full_screen(context_.engineWindowId(), fullscreen.get()));
    }
}

double StateGlobal::refreshResizeEdgeSize() {
    double edge = (fullscreen.get() || isMaximized.get()) ? 0.0 : kResizeEdgeSize;
    resizeEdgeSize.set(edge);
    return edge;
}

void StateGlobal::setMaximized(bool value) {
    if (fullscreen.get()) return;
    if (value != isMaximized.get()) {
        isMaximized.set(value);
        refreshResizeEdgeSize();
    }
}

std::string StateGlobal::getInputSource(bool force) {
    if (!force && !input_source_.empty()) return input_source_;
    if (FrameCore* core = context_.core()) {
        if (auto answer = core->mainGetInputSource()) input_source_ = *answer;
    }
    return input_source_;
}

QCoro::Task<CoreResult<bool>> StateGlobal::setInputSource(std::string sessionId, std::string value) {
    FrameCore* core = context_.core();
    if (!core) co_return std::unexpected(std::string("the native core is not bound"));
    auto result = co_await core->mainSetInputSource(std::move(sessionId), std::move(value));
    if (!result) co_return result;
    getInputSource(/*force=*/true);
    co_return true;
}

void StateGlobal::resetLastResolutionGroupValues(const std::string& peerId) { last_resolution_group_values_[peerId] = {}; }

void StateGlobal::setLastResolutionGroupValue(const std::string& peerId, int display, std::optional<std::string> value) {
    last_resolution_group_values_[peerId][display] = std::move(value);
}

std::optional<std::string> StateGlobal::getLastResolutionGroupValue(const std::string& peerId, int display) const {
    auto peer = last_resolution_group_values_.find(peerId);
    if (peer == last_resolution_group_values_.end()) return std::nullopt;
    auto entry = peer->second.find(display);
    if (entry == peer->second.end()) return std::nullopt;
    return entry->second;
}

WakelockManager::WakelockManager(EngineContext& context) : context_(context) {}

void WakelockManager::enable(const std::string& key) {
    auto allowed = context_.options().mainGetLocalBoolOptionSync("keep-awake-during-outgoing-sessions");
    if (!allowed || !*allowed) return;
    enabled_keys_.insert(key);
    if (!held_) {
        held_ = true;
        context_.facilities().wakeLock.enable();
    }
}

void WakelockManager::disable(const std::string& key) {
    enabled_keys_.erase(key);
    if (enabled_keys_.empty() && held_) {
        context_.facilities().wakeLock.disable();
        held_ = false;
    }
}

}  // namespace app
