#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "consts/window_roles.h"
#include "utils/window_services.h"
#include "utils/window_type.h"

namespace app::common {

// One saved window frame. Its text is a JSON object with the keys in a fixed
// order, absent values written as null; the core stores it as an option.
struct LastWindowPosition {
    std::optional<double> width;
    std::optional<double> height;
    std::optional<double> offsetWidth;
    std::optional<double> offsetHeight;
    std::optional<bool> isMaximized;
    std::optional<bool> isFullscreen;

    std::string toString() const;
    // Nothing for an empty text; nothing, with `error` set, for a text that is
    // not such an object.
    static std::optional<LastWindowPosition> loadFromString(std::string_view text, std::string* error = nullptr);
    bool equals(const LastWindowPosition& other) const { return *this == other; }
    bool operator==(const LastWindowPosition&) const = default;
};

// The option key of a window kind's frame: "wm_", then "incoming_" or
// "outgoing_" in such builds, then the member name of the type.
std::string windowFramePrefix(WindowType type, bool incomingOnly, bool outgoingOnly);

struct WindowSize {
    double width = 0;
    double height = 0;
};
struct WindowOffset {
    double x = 0;
    double y = 0;
};

// Missing, tiny (< 1) or huge (> 6480) sizes become 1280 x 720.
WindowSize adjustRestoreWindowSize(std::optional<double> width, std::optional<double> height);
// The offset kept only when the window overlaps a screen's visible frame by at
// least 10 x 10 (with no screen known: when it lies roughly within 3840 x 3840).
std::optional<WindowOffset> adjustRestoreWindowOffset(std::optional<double> left, std::optional<double> top,
                                                      WindowSize size, const std::vector<ScreenInfo>& screens);

// A restored frame moved, and cut where it is larger, so that it lies inside
// the visible frame of the screen it overlaps most; with no screen known it
// stays as it is. Session windows restore 30 px further per window id, and
// the moved place is saved again, so without this the offset grew from one
// run to the next until a window hung off its screen.
std::pair<WindowOffset, WindowSize> keepInsideScreen(WindowOffset offset, WindowSize size,
                                                     const std::vector<ScreenInfo>& screens);

// "screen_rect" {"l","t","r","b"} of a window argument; absent or null is nothing.
std::optional<Rect> parseParamScreenRect(const nlohmann::ordered_json& arguments);
nlohmann::ordered_json screenRectJson(const Rect& rect);

// The core's display list [{"x","y","w","h"}] as rectangles. A text that cannot
// be read is logged and gives the rectangles read before the failure.
std::vector<Rect> parseDisplayList(std::string_view text, const DebugLog& log);
// The main window's "get_screen_list" reply, read back by other windows.
std::vector<Rect> parseScreenListReply(std::string_view text, const DebugLog& log);
// The main window's "get_screen_list" reply text for its screens.
std::string screenListJson(const std::vector<ScreenInfo>& screens);

// Edges included.
bool isPointInRect(double x, double y, const Rect& rect);

// The frame a window takes on a chosen screen before going full screen.
Rect fullscreenTargetFrame(const Rect& screen);

// Numbers in log lines as the rest of the program writes them ("1280.0", "null").
std::string logNumber(std::optional<double> value);
std::string logBool(std::optional<bool> value);

// Saving and restoring the frames of this engine's windows. Saves are
// debounced by one second per window; the last normal frame of a kind and,
// for remote-desktop and view-camera windows, one frame per peer live in the
// core's UI options.
class WindowPositions {
public:
    static constexpr std::chrono::milliseconds kSaveDelay{1000};
    static constexpr std::chrono::milliseconds kSettleDelay{300};

    explicit WindowPositions(WindowServices& services);
    ~WindowPositions();
    WindowPositions(const WindowPositions&) = delete;
    WindowPositions& operator=(const WindowPositions&) = delete;

    QCoro::Task<> saveWindowPosition(WindowType type, std::optional<int> windowId = std::nullopt, bool flush = false);
    QCoro::Task<bool> restoreWindowPosition(WindowType type, std::optional<int> windowId = std::nullopt,
                                            std::optional<std::string> peerId = std::nullopt,
                                            std::optional<int> display = std::nullopt);
    QCoro::Task<> setNewConnectWindowFrame(int windowId, std::string peerId, int previousTabCount, WindowType type,
                                           std::optional<int> display = std::nullopt,
                                           std::optional<Rect> screenRect = std::nullopt);
    QCoro::Task<> tryMoveToScreenAndSetFullscreen(std::optional<Rect> screenRect);

    QCoro::Task<std::vector<Rect>> getScreenRectList();
    QCoro::Task<std::vector<Rect>> getScreenListWayland();
    std::vector<Rect> getScreenListNotWayland();

    // The most recent record built for a window, if any (for tests and the frame).
    std::optional<LastWindowPosition> lastPosition(WindowType type, std::optional<int> windowId) const;
    bool isSavePending(WindowType type, std::optional<int> windowId) const;

private:
    using Key = std::pair<int, int>;  // type index, window id (-1 for none)
    struct PerWindow {
        std::optional<LastWindowPosition> last;
        ui_engine::TimerId debounce = 0;
        bool pending = false;
    };

    Key keyOf(WindowType type, std::optional<int> windowId) const;
    std::string frameKey(WindowType type);
    // A stored record; a text that is not one is logged and counts as none.
    std::optional<LastWindowPosition> loadPosition(const std::string& text);
    std::pair<std::optional<WindowOffset>, std::optional<WindowSize>> previousFrame(WindowType type);
    QCoro::Task<> saveActual(WindowType type, std::optional<int> windowId);
    QCoro::Task<> saveSessionWindowPosition(WindowType type, int windowId, const LastWindowPosition& pos);
    void cancelPending(PerWindow& state);

    WindowServices& services_;
    std::map<Key, PerWindow> windows_;
    std::shared_ptr<bool> alive_;
};

}  // namespace app::common
