#include "common/window_position.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace app::common {
namespace {

using json = nlohmann::ordered_json;

constexpr const char* kKeys[] = {"width", "height", "offsetWidth", "offsetHeight", "isMaximized", "isFullscreen"};

json numberOrNull(const std::optional<double>& v) { return v ? json(*v) : json(nullptr); }
json boolOrNull(const std::optional<bool>& v) { return v ? json(*v) : json(nullptr); }

// Reads a member that must be a number or null (or missing).
bool readNumber(const json& object, const char* key, std::optional<double>& out, std::string& error) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_number()) {
        error = std::string("\"") + key + "\" is not a number";
        return false;
    }
    out = it->get<double>();
    return true;
}

bool readBool(const json& object, const char* key, std::optional<bool>& out, std::string& error) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_boolean()) {
        error = std::string("\"") + key + "\" is not a boolean";
        return false;
    }
    out = it->get<bool>();
    return true;
}

std::optional<double> jsonReal(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

}  // namespace

std::string LastWindowPosition::toString() const {
    json out = json::object();
    out[kKeys[0]] = numberOrNull(width);
    out[kKeys[1]] = numberOrNull(height);
    out[kKeys[2]] = numberOrNull(offsetWidth);
    out[kKeys[3]] = numberOrNull(offsetHeight);
    out[kKeys[4]] = boolOrNull(isMaximized);
    out[kKeys[5]] = boolOrNull(isFullscreen);
    return out.dump();
}

std::optional<LastWindowPosition> LastWindowPosition::loadFromString(std::string_view text, std::string* error) {
    if (text.empty()) return std::nullopt;
    std::string why;
    json parsed = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    LastWindowPosition pos;
    if (parsed.is_discarded()) {
        why = "not valid JSON";
    } else if (!parsed.is_object()) {
        why = "not a JSON object";
    } else if (readNumber(parsed, "width", pos.width, why) && readNumber(parsed, "height", pos.height, why) &&
               readNumber(parsed, "offsetWidth", pos.offsetWidth, why) &&
               readNumber(parsed, "offsetHeight", pos.offsetHeight, why) &&
               readBool(parsed, "isMaximized", pos.isMaximized, why) &&
               readBool(parsed, "isFullscreen", pos.isFullscreen, why)) {
        return pos;
    }
    if (error) *error = why;
    return std::nullopt;
}

std::string windowFramePrefix(WindowType type, bool incomingOnly, bool outgoingOnly) {
    std::string key = "wm_";
    if (incomingOnly) {
        key += "incoming_";
    } else if (outgoingOnly) {
        key += "outgoing_";
    }
    return key + windowTypeName(type);
}

WindowSize adjustRestoreWindowSize(std::optional<double> width, std::optional<double> height) {
    auto fix = [](std::optional<double> v, double fallback) {
        if (!v || *v < 1 || *v > 6480 || std::isnan(*v)) return fallback;
        return *v;
    };
    return WindowSize{fix(width, 1280), fix(height, 720)};
}

std::optional<WindowOffset> adjustRestoreWindowOffset(std::optional<double> left, std::optional<double> top,
                                                      WindowSize size, const std::vector<ScreenInfo>& screens) {
    if (!left || !top) return std::nullopt;
    double l = *left, t = *top, r = l + size.width, b = t + size.height;
    if (!screens.empty()) {
        for (const auto& screen : screens) {
            const Rect& v = screen.visibleFrame;
            double w = std::min(r, v.right) - std::max(l, v.left);
            double h = std::min(b, v.bottom) - std::max(t, v.top);
            if (w >= 10 && h >= 10) return WindowOffset{l, t};
        }
        return std::nullopt;
    }
    if (l + 10 > 3840 || t + 10 > 3840 || l + size.width - 10 < 0 || t < 0) return std::nullopt;
    return WindowOffset{l, t};
}

std::pair<WindowOffset, WindowSize> keepInsideScreen(WindowOffset offset, WindowSize size,
                                                     const std::vector<ScreenInfo>& screens) {
    const Rect* best = nullptr;
    double bestArea = -1;
    for (const auto& screen : screens) {
        const Rect& v = screen.visibleFrame;
        double w = std::min(offset.x + size.width, v.right) - std::max(offset.x, v.left);
        double h = std::min(offset.y + size.height, v.bottom) - std::max(offset.y, v.top);
        double area = w > 0 && h > 0 ? w * h : 0;
        if (area > bestArea) {
            bestArea = area;
            best = &v;
        }
    }
    if (!best || best->width() <= 0 || best->height() <= 0) return {offset, size};
    size.width = std::min(size.width, best->width());
    size.height = std::min(size.height, best->height());
    offset.x = std::clamp(offset.x, best->left, best->right - size.width);
    offset.y = std::clamp(offset.y, best->top, best->bottom - size.height);
    return {offset, size};
}

std::optional<Rect> parseParamScreenRect(const nlohmann::ordered_json& arguments) {
    if (!arguments.is_object()) return std::nullopt;
    auto it = arguments.find("screen_rect");
    if (it == arguments.end() || !it->is_object()) return std::nullopt;
    auto l = jsonReal(*it, "l"), t = jsonReal(*it, "t"), r = jsonReal(*it, "r"), b = jsonReal(*it, "b");
    if (!l || !t || !r || !b) return std::nullopt;
    return Rect{*l, *t, *r, *b};
}

nlohmann::ordered_json screenRectJson(const Rect& rect) {
    return json{{"l", rect.left}, {"t", rect.top}, {"r", rect.right}, {"b", rect.bottom}};
}

std::vector<Rect> parseDisplayList(std::string_view text, const DebugLog& log) {
    std::vector<Rect> out;
    if (text.empty()) return out;
    try {
        json parsed = json::parse(text.begin(), text.end());
        if (!parsed.is_array()) throw std::runtime_error("the display list is not a JSON list");
        for (const auto& d : parsed) {
            double x = d.at("x").get<double>(), y = d.at("y").get<double>();
            double w = d.at("w").get<double>(), h = d.at("h").get<double>();
            out.push_back(Rect{x, y, x + w, y + h});
        }
    } catch (const std::exception& e) {
        if (log) log(std::string("Failed to parse displays: ") + e.what());
    }
    return out;
}

std::vector<Rect> parseScreenListReply(std::string_view text, const DebugLog& log) {
    std::vector<Rect> out;
    try {
        json parsed = json::parse(text.begin(), text.end());
        if (!parsed.is_array()) throw std::runtime_error("the screen list is not a JSON list");
        for (const auto& s : parsed) {
            const json& f = s.at("frame");
            out.push_back(Rect{f.at("l").get<double>(), f.at("t").get<double>(), f.at("r").get<double>(),
                               f.at("b").get<double>()});
        }
    } catch (const std::exception& e) {
        if (log) log(std::string("Failed to parse screenList: ") + e.what());
    }
    return out;
}

std::string screenListJson(const std::vector<ScreenInfo>& screens) {
    json list = json::array();
    for (const auto& s : screens) {
        list.push_back(json{{"frame", screenRectJson(s.frame)},
                            {"visibleFrame", screenRectJson(s.visibleFrame)},
                            {"scaleFactor", s.scaleFactor}});
    }
    return list.dump();
}

bool isPointInRect(double x, double y, const Rect& rect) {
    return rect.left <= x && x <= rect.right && rect.top <= y && y <= rect.bottom;
}

Rect fullscreenTargetFrame(const Rect& screen) { return Rect::fromLTWH(screen.left + 30, screen.top + 30, 600, 400); }

std::string logNumber(std::optional<double> value) {
    if (!value) return "null";
    double v = *value;
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string text(buf, ec == std::errc() ? end : buf);
    if (std::isfinite(v) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string logBool(std::optional<bool> value) {
    if (!value) return "null";
    return *value ? "true" : "false";
}

// ---------------------------------------------------------------------------

WindowPositions::WindowPositions(WindowServices& services)
    : services_(services), alive_(std::make_shared<bool>(true)) {}

WindowPositions::~WindowPositions() {
    *alive_ = false;
    for (auto& [key, state] : windows_) cancelPending(state);
}

WindowPositions::Key WindowPositions::keyOf(WindowType type, std::optional<int> windowId) const {
    return {windowTypeIndex(type), windowId.value_or(-1)};
}

std::string WindowPositions::frameKey(WindowType type) {
    return windowFramePrefix(type, services_.core.isIncomingOnly(), services_.core.isOutgoingOnly());
}

std::optional<LastWindowPosition> WindowPositions::lastPosition(WindowType type, std::optional<int> windowId) const {
    auto it = windows_.find(keyOf(type, windowId));
    return it == windows_.end() ? std::nullopt : it->second.last;
}

bool WindowPositions::isSavePending(WindowType type, std::optional<int> windowId) const {
    auto it = windows_.find(keyOf(type, windowId));
    return it != windows_.end() && it->second.pending;
}

void WindowPositions::cancelPending(PerWindow& state) {
    if (state.pending) services_.scheduler.cancel(state.debounce);
    state.pending = false;
    state.debounce = 0;
}

std::optional<LastWindowPosition> WindowPositions::loadPosition(const std::string& text) {
    std::string error;
    auto pos = LastWindowPosition::loadFromString(text, &error);
    if (!pos && !error.empty()) services_.print("Failed to load LastWindowPosition \"" + text + "\" " + error);
    return pos;
}

std::pair<std::optional<WindowOffset>, std::optional<WindowSize>> WindowPositions::previousFrame(WindowType type) {
    auto stored = loadPosition(services_.core.getLocalUiOption(frameKey(type)));
    std::optional<WindowOffset> offset;
    std::optional<WindowSize> size;
    if (stored && stored->offsetWidth && stored->offsetHeight) offset = WindowOffset{*stored->offsetWidth, *stored->offsetHeight};
    if (stored && stored->width && stored->height) size = WindowSize{*stored->width, *stored->height};
    return {offset, size};
}

QCoro::Task<> WindowPositions::saveWindowPosition(WindowType type, std::optional<int> windowId, bool flush) {
    bool session = type != WindowType::Main;
    if (session && !windowId) {
        services_.print("Error: windowId cannot be null when saving positions for sub window");
        co_return;
    }
    int target = session ? *windowId : 0;
    bool fullscreen = services_.windows.isFullScreen(target);
    bool maximized = false;
    std::optional<WindowOffset> offset;
    std::optional<WindowSize> size;
    if (session) {
        maximized = services_.windows.isMaximized(target);
    } else {
        maximized = services_.core.isIncomingOnly() ? false : services_.windows.isMaximized(0);
    }
    if (fullscreen || maximized) {
        // Keep the last normal frame, so leaving full screen restores it.
        std::tie(offset, size) = previousFrame(type);
    } else {
        auto frame = services_.windows.frame(target);
        if (!frame) {
            services_.print("Failed to get frame of window " + std::to_string(target) + ", it may be hidden");
            co_return;
        }
        offset = WindowOffset{frame->left, frame->top};
        size = WindowSize{frame->width(), frame->height()};
    }

    LastWindowPosition pos;
    if (size) {
        pos.width = size->width;
        pos.height = size->height;
    }
    if (offset) {
        pos.offsetWidth = offset->x;
        pos.offsetHeight = offset->y;
    }
    pos.isMaximized = maximized;
    pos.isFullscreen = fullscreen;

    PerWindow& state = windows_[keyOf(type, windowId)];
    bool changed = !state.last || !state.last->equals(pos);
    if (!changed && !state.pending) co_return;
    state.last = pos;
    if (flush) {
        cancelPending(state);
        co_await saveActual(type, windowId);
    } else if (changed) {
        cancelPending(state);
        std::weak_ptr<bool> alive = alive_;
        state.pending = true;
        state.debounce = services_.scheduler.call_after(kSaveDelay, [this, alive, type, windowId] {
            if (auto a = alive.lock(); !a || !*a) return;
            auto& s = windows_[keyOf(type, windowId)];
            s.pending = false;
            s.debounce = 0;
            saveActual(type, windowId);
        });
    }
}

QCoro::Task<> WindowPositions::saveActual(WindowType type, std::optional<int> windowId) {
    auto it = windows_.find(keyOf(type, windowId));
    if (it == windows_.end() || !it->second.last) co_return;
    // The record current now, not the one current when the save was scheduled.
    LastWindowPosition pos = *it->second.last;
    services_.print("Saving frame: " + (windowId ? std::to_string(*windowId) : std::string("null")) + ": " +
                    logNumber(pos.width) + "/" + logNumber(pos.height) + ", offset:" + logNumber(pos.offsetWidth) +
                    "/" + logNumber(pos.offsetHeight) + ", isMaximized:" + logBool(pos.isMaximized) +
                    ", isFullscreen:" + logBool(pos.isFullscreen));
    co_await services_.core.setLocalUiOption(frameKey(type), pos.toString());
    if ((type == WindowType::RemoteDesktop || type == WindowType::ViewCamera) && windowId) {
        LastWindowPosition perPeer = pos;
        if (!perPeer.isMaximized) perPeer.isMaximized = false;
        if (!perPeer.isFullscreen) perPeer.isFullscreen = false;
        co_await saveSessionWindowPosition(type, *windowId, perPeer);
    }
}

QCoro::Task<> WindowPositions::saveSessionWindowPosition(WindowType type, int windowId, const LastWindowPosition& pos) {
    auto reply = co_await services_.transport.invokeMethod(windowId, "get_remote_list", nullptr);
    if (!reply.ok) {
        services_.print("Failed to get remote list of window " + std::to_string(windowId) + ": " + reply.error);
        co_return;
    }
    if (!reply.value.is_string()) co_return;
    std::string list = reply.value.get<std::string>();
    std::string key = frameKey(type);
    bool normal = !pos.isMaximized.value_or(false) && !pos.isFullscreen.value_or(false);
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        std::string peer = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        start = comma == std::string::npos ? list.size() + 1 : comma + 1;
        if (peer.empty()) continue;
        if (normal) {
            services_.core.mainSetPeerUiOptionSync(peer, key, pos.toString());
            continue;
        }
        // A maximized or full-screen window keeps each peer's own normal frame.
        auto own = loadPosition(services_.core.mainGetPeerUiOptionSync(peer, key));
        LastWindowPosition merged;
        merged.width = own && own->width ? own->width : pos.width;
        merged.height = own && own->height ? own->height : pos.height;
        merged.offsetWidth = own && own->offsetWidth ? own->offsetWidth : pos.offsetWidth;
        merged.offsetHeight = own && own->offsetHeight ? own->offsetHeight : pos.offsetHeight;
        merged.isMaximized = pos.isMaximized;
        merged.isFullscreen = pos.isFullscreen;
        services_.core.mainSetPeerUiOptionSync(peer, key, merged.toString());
    }
}

namespace {

// A session window: centred without an offset, else given the whole frame.
QCoro::Task<> placeWindow(WindowOps& windows, int id, std::optional<WindowOffset> offset, WindowSize size) {
    if (!offset) {
        co_await windows.center(id);
    } else {
        co_await windows.setFrame(id, Rect::fromLTWH(offset->x, offset->y, size.width, size.height));
    }
}

// The main window: centred on its screen without an offset, else moved there.
QCoro::Task<> positionMainWindow(WindowOps& windows, std::optional<WindowOffset> offset) {
    if (!offset) {
        co_await windows.center(0);
    } else {
        co_await windows.moveTo(0, offset->x, offset->y);
    }
}

}  // namespace

QCoro::Task<bool> WindowPositions::restoreWindowPosition(WindowType type, std::optional<int> windowId,
                                                         std::optional<std::string> peerId, std::optional<int> display) {
    if (!services_.core.mainGetEnv().empty()) co_return false;
    bool session = type != WindowType::Main;
    if (session && !windowId) {
        services_.print("Error: windowId cannot be null when saving positions for sub window");
        co_return false;
    }
    std::string key = frameKey(type);
    bool perSession = (type == WindowType::RemoteDesktop || type == WindowType::ViewCamera) && windowId;
    bool peersOwn = false;
    std::string text;
    if (perSession && peerId) {
        text = services_.core.mainGetPeerUiOptionSync(*peerId, key);
        peersOwn = !text.empty();
    }
    if (text.empty()) text = services_.core.getLocalUiOption(key);

    auto pos = loadPosition(text);
    if (!pos) {
        services_.print("No window position saved, trying to center the window.");
        co_return true;
    }
    bool shifted = false;
    if (type == WindowType::RemoteDesktop || type == WindowType::ViewCamera) {
        auto shift = [&pos, &shifted](double by) {
            if (by == 0) return;
            if (pos->offsetWidth) *pos->offsetWidth += by;
            if (pos->offsetHeight) *pos->offsetHeight += by;
            shifted = true;
        };
        if (!peersOwn && windowId) shift(*windowId * kNewWindowOffset);
        if (display) shift(*display * kNewWindowOffset);
    }
    WindowSize size = adjustRestoreWindowSize(pos->width, pos->height);
    const auto screens = services_.screens.screens();
    auto offset = adjustRestoreWindowOffset(pos->offsetWidth, pos->offsetHeight, size, screens);
    // Only a frame moved off its saved place is kept inside its screen: that
    // step is saved again and would add up run after run. A frame restored
    // as saved goes back where the user left it.
    if (offset && shifted) std::tie(*offset, size) = keepInsideScreen(*offset, size, screens);
    services_.print("restore lpos: " + logNumber(size.width) + "/" + logNumber(size.height) + ", offset:" +
                    (offset ? logNumber(offset->x) : "null") + "/" + (offset ? logNumber(offset->y) : "null") +
                    ", isMaximized: " + logBool(pos->isMaximized) + ", isFullscreen: " + logBool(pos->isFullscreen));

    auto& windows = services_.windows;
    if (session) {
        int id = *windowId;
        std::weak_ptr<bool> alive = alive_;
        if (pos->isFullscreen.value_or(false)) {
            bool own = !services_.isMainWindow && id == services_.ownWindowId;
            services_.scheduler.call_after(kSettleDelay, [this, alive, id, own] {
                if (auto a = alive.lock(); !a || !*a) return;
                if (own) {
                    services_.windows.setFullScreen(id, true);
                } else {
                    services_.transport.invokeMethod(id, "set_fullscreen", "true");
                }
            });
        } else if (pos->isMaximized.value_or(false)) {
            co_await placeWindow(windows, id, offset, size);
            services_.scheduler.call_after(kSettleDelay, [this, alive, id] {
                if (auto a = alive.lock(); !a || !*a) return;
                services_.windows.maximize(id);
            });
        } else {
            co_await placeWindow(windows, id, offset, size);
        }
        co_return false;
    }

    bool incoming = services_.core.isIncomingOnly();
    bool outgoing = services_.core.isOutgoingOnly();
    if (pos->isMaximized.value_or(false)) {
        co_await positionMainWindow(windows, offset);
        if (!incoming && !outgoing) co_await windows.maximize(0);
    } else {
        if (!(incoming && !outgoing)) co_await windows.setSize(0, size.width, size.height);
        co_await positionMainWindow(windows, offset);
    }
    co_return true;
}

QCoro::Task<> WindowPositions::setNewConnectWindowFrame(int windowId, std::string peerId, int previousTabCount,
                                                        WindowType type, std::optional<int> display,
                                                        std::optional<Rect> screenRect) {
    if (screenRect) {
        co_await tryMoveToScreenAndSetFullscreen(screenRect);
    } else if (previousTabCount == 0) {
        // A window that already shows tabs keeps its place.
        co_await restoreWindowPosition(type, windowId, peerId, display);
    }
}

QCoro::Task<> WindowPositions::tryMoveToScreenAndSetFullscreen(std::optional<Rect> screenRect) {
    if (!screenRect) co_return;
    int id = services_.ownWindowId;
    auto current = services_.windows.frame(id);
    Rect target = fullscreenTargetFrame(*screenRect);
    if (services_.windows.isFullScreen(id) && current && current->left <= target.left && current->top <= target.top &&
        current->width() >= 600 && current->height() >= 400) {
        co_return;
    }
    co_await services_.windows.setFrame(id, target);
    std::weak_ptr<bool> alive = alive_;
    services_.scheduler.call_after(kSettleDelay, [this, alive, id] {
        if (auto a = alive.lock(); !a || !*a) return;
        services_.windows.setFullScreen(id, true);
    });
}

std::vector<Rect> WindowPositions::getScreenListNotWayland() {
    return parseDisplayList(services_.core.mainGetDisplays(), services_.log);
}

QCoro::Task<std::vector<Rect>> WindowPositions::getScreenListWayland() {
    if (services_.readsScreensDirectly) {
        std::vector<Rect> out;
        for (const auto& s : services_.screens.screens()) out.push_back(s.frame);
        co_return out;
    }
    auto reply = co_await services_.transport.invokeMethod(0, "get_screen_list", "");
    if (!reply.ok) {
        services_.print("Failed to parse screenList: " + reply.error);
        co_return std::vector<Rect>{};
    }
    std::string text = reply.value.is_string() ? reply.value.get<std::string>() : reply.value.dump();
    co_return parseScreenListReply(text, services_.log);
}

QCoro::Task<std::vector<Rect>> WindowPositions::getScreenRectList() {
    if (services_.core.mainCurrentIsWayland()) co_return co_await getScreenListWayland();
    co_return getScreenListNotWayland();
}

}  // namespace app::common
