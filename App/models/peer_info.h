#pragma once

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui_engine/observable.h"
#include "utils/window_services.h"

namespace app {

// A session event: a JSON object whose values are mostly texts.
using SessionEvent = nlohmann::json;

namespace evt {
// The value of key as text: a string as it is, a number or flag in its JSON form; nothing when absent or null.
std::optional<std::string> text(const SessionEvent& e, const std::string& key);
std::string textOr(const SessionEvent& e, const std::string& key, const std::string& fallback = {});
// "true" (and only that) is true.
bool flag(const SessionEvent& e, const std::string& key);
// A decimal integer in text or number form.
std::optional<long long> integer(const SessionEvent& e, const std::string& key);
std::optional<long long> parseInt(const std::string& text);
std::optional<double> parseReal(const std::string& text);
}  // namespace evt

// One display of the peer.
struct Display {
    double x = 0;
    double y = 0;
    int width = 1080;
    int height = 720;
    bool cursorEmbedded = false;
    int originalWidth = -1;
    int originalHeight = -1;
    double scale = 1.0;

    bool operator==(const Display& o) const {
        return x == o.x && y == o.y && width == o.width && height == o.height && cursorEmbedded == o.cursorEmbedded;
    }
    bool isOriginalResolution() const;
};

struct Resolution {
    int width = 0;
    int height = 0;
    bool operator==(const Resolution&) const = default;
    std::string toString() const;
};

// What the peer told of itself.
class PeerInfo {
public:
    std::string version;
    std::string username;
    std::string hostname;
    std::string platform;
    bool sasEnabled = false;
    bool isSupportMultiUiSession = false;
    int currentDisplay = 0;
    int primaryDisplay = -1;
    ui_engine::ObservableList<Display> displays;
    bool privacyModeFeature = false;
    std::vector<Resolution> resolutions;
    nlohmann::json platformAdditions = nlohmann::json::object();
    ui_engine::Observable<int> displaysCount{0};
    ui_engine::Observable<bool> isSet{false};

    std::vector<Display> getCurDisplays() const;
    std::optional<Display> tryGetDisplay() const;
    std::optional<Display> tryGetDisplayIfNotAllDisplay(std::optional<int> display = std::nullopt) const;
    std::optional<Rect> getDisplayRect(int display) const;
    double scaleOfDisplay(int display) const;
    bool validIndex(int display) const { return display >= 0 && display < static_cast<int>(displays.size()); }

    bool cursorEmbedded() const;
    bool isWayland() const;
    bool isInstalled() const;
    int amyuniVirtualDisplayCount() const;
    bool isAmyuniIdd() const;
    std::vector<int> KestrovaVirtualDisplays() const;
    bool isKestrovaIdd() const;
};

// Dotted version numbers compared part by part (missing parts are 0).
int compareVersions(const std::string& a, const std::string& b);

// A display from one display object of "peer_info" or "sync_peer_info".
Display evtToDisplay(const nlohmann::json& object, const std::function<void(const std::string&)>& log = {});
// The resolutions of the text, sorted by width then height, both descending;
// an error text when the text is not a list (or an object holding one).
std::expected<std::vector<Resolution>, std::string> parseResolutions(const std::string& text);
// The bounding rectangle of the displays; with display scaling each size is
// divided by the display's scale (at least 1) and truncated.
std::optional<Rect> getDisplaysRect(const std::vector<Display>& displays, bool useDisplayScale);

}  // namespace app
