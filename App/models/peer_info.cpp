#include "models/peer_info.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <expected>
#include <limits>

namespace app {

namespace evt {

std::optional<std::string> text(const SessionEvent& e, const std::string& key) {
    if (!e.is_object()) return std::nullopt;
    auto it = e.find(key);
    if (it == e.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    return it->dump();
}

std::string textOr(const SessionEvent& e, const std::string& key, const std::string& fallback) {
    return text(e, key).value_or(fallback);
}

bool flag(const SessionEvent& e, const std::string& key) { return text(e, key) == std::optional<std::string>("true"); }

std::optional<long long> parseInt(const std::string& t) {
    long long v = 0;
    const char* b = t.data();
    const char* end = t.data() + t.size();
    if (b != end && *b == '+') ++b;
    auto [p, ec] = std::from_chars(b, end, v);
    if (t.empty() || ec != std::errc() || p != end) return std::nullopt;
    return v;
}

std::optional<double> parseReal(const std::string& t) {
    double v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || ec != std::errc() || p != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<long long> integer(const SessionEvent& e, const std::string& key) {
    if (!e.is_object()) return std::nullopt;
    auto it = e.find(key);
    if (it == e.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<long long>();
    if (it->is_string()) return parseInt(it->get<std::string>());
    return std::nullopt;
}

}  // namespace evt

bool Display::isOriginalResolution() const {
    const double s = std::max(scale, 1.0);
    return width == std::lround(originalWidth * s) && height == std::lround(originalHeight * s);
}

std::string Resolution::toString() const { return "Resolution(" + std::to_string(width) + "," + std::to_string(height) + ")"; }

std::vector<Display> PeerInfo::getCurDisplays() const {
    if (currentDisplay == -1) return displays.items();
    if (validIndex(currentDisplay)) return {displays[static_cast<size_t>(currentDisplay)]};
    return {};
}

std::optional<Display> PeerInfo::tryGetDisplay() const {
    if (displays.empty()) return std::nullopt;
    if (validIndex(currentDisplay)) return displays[static_cast<size_t>(currentDisplay)];
    return displays[0];
}

std::optional<Display> PeerInfo::tryGetDisplayIfNotAllDisplay(std::optional<int> display) const {
    int d = display.value_or(currentDisplay);
    if (displays.empty() || !validIndex(d)) return std::nullopt;
    return displays[static_cast<size_t>(d)];
}

std::optional<Rect> PeerInfo::getDisplayRect(int display) const {
    auto d = tryGetDisplayIfNotAllDisplay(display);
    if (!d) return std::nullopt;
    return Rect::fromLTWH(d->x, d->y, d->width, d->height);
}

double PeerInfo::scaleOfDisplay(int display) const {
    if (!validIndex(display)) return 1.0;
    return std::max(displays[static_cast<size_t>(display)].scale, 1.0);
}

bool PeerInfo::cursorEmbedded() const {
    auto d = tryGetDisplay();
    return d && d->cursorEmbedded;
}

namespace {
bool additionTrue(const nlohmann::json& a, const char* key) {
    auto it = a.find(key);
    return it != a.end() && it->is_boolean() && it->get<bool>();
}
std::string additionText(const nlohmann::json& a, const char* key) {
    auto it = a.find(key);
    return it != a.end() && it->is_string() ? it->get<std::string>() : std::string();
}
}  // namespace

bool PeerInfo::isWayland() const { return additionTrue(platformAdditions, "is_wayland"); }
bool PeerInfo::isInstalled() const { return platform != "Windows" || additionTrue(platformAdditions, "is_installed"); }
int PeerInfo::amyuniVirtualDisplayCount() const {
    auto it = platformAdditions.find("amyuni_virtual_displays");
    return it != platformAdditions.end() && it->is_number_integer() ? it->get<int>() : 0;
}
bool PeerInfo::isAmyuniIdd() const { return additionText(platformAdditions, "idd_impl") == "amyuni_idd"; }
bool PeerInfo::isKestrovaIdd() const { return additionText(platformAdditions, "idd_impl") == "kestrova_idd"; }
std::vector<int> PeerInfo::KestrovaVirtualDisplays() const {
    std::vector<int> out;
    auto it = platformAdditions.find("kestrova_virtual_displays");
    if (it == platformAdditions.end() || !it->is_array()) return out;
    for (const auto& v : *it) {
        if (v.is_number_integer()) out.push_back(v.get<int>());
    }
    return out;
}

int compareVersions(const std::string& a, const std::string& b) {
    auto parts = [](const std::string& v) {
        std::vector<long long> out;
        std::size_t i = 0;
        while (i <= v.size()) {
            std::size_t j = v.find_first_of(".-", i);
            if (j == std::string::npos) j = v.size();
            out.push_back(evt::parseInt(v.substr(i, j - i)).value_or(0));
            if (j >= v.size() || v[j] == '-') break;
            i = j + 1;
        }
        return out;
    };
    auto pa = parts(a), pb = parts(b);
    for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        long long x = i < pa.size() ? pa[i] : 0, y = i < pb.size() ? pb[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

Display evtToDisplay(const nlohmann::json& o, const std::function<void(const std::string&)>& log) {
    Display d;
    auto real = [&](const char* key, double& out) {
        auto it = o.find(key);
        if (it != o.end() && it->is_number()) out = it->get<double>();
    };
    auto whole = [&](const char* key, int& out) {
        auto it = o.find(key);
        if (it != o.end() && it->is_number_integer()) out = it->get<int>();
    };
    if (!o.is_object()) return d;
    real("x", d.x);
    real("y", d.y);
    whole("width", d.width);
    whole("height", d.height);
    auto ce = o.find("cursor_embedded");
    d.cursorEmbedded = ce != o.end() && ce->is_number() && ce->get<double>() == 1;
    whole("original_width", d.originalWidth);
    whole("original_height", d.originalHeight);
    auto sw = o.find("scaled_width");
    if (sw == o.end()) return d;
    std::string swText = sw->is_string() ? sw->get<std::string>() : sw->dump();
    auto scaled = evt::parseInt(swText);
    if (scaled && *scaled > 0 && d.width > 0) {
        d.scale = std::max(static_cast<double>(d.width) / static_cast<double>(*scaled), 1.0);
    } else if (log) {
        log("Invalid scaled_width (" + swText + ") or width (" + std::to_string(d.width) + "), using default scale 1.0");
    }
    return d;
}

std::expected<std::vector<Resolution>, std::string> parseResolutions(const std::string& text) {
    auto v = nlohmann::json::parse(text, nullptr, false);
    if (v.is_discarded()) return std::unexpected("the text is not JSON");
    if (v.is_object()) {
        auto it = v.find("resolutions");
        if (it == v.end()) return std::unexpected("no \"resolutions\" entry");
        v = *it;
    }
    if (!v.is_array()) return std::unexpected("the resolutions are not a list");
    std::vector<Resolution> out;
    for (const auto& e : v) {
        if (!e.is_object()) continue;
        auto w = e.find("width");
        auto h = e.find("height");
        if (w == e.end() || h == e.end() || !w->is_number_integer() || !h->is_number_integer()) continue;
        long long wi = w->get<long long>(), hi = h->get<long long>();
        if (wi <= 0 || hi <= 0 || wi > std::numeric_limits<int>::max() || hi > std::numeric_limits<int>::max()) continue;
        out.push_back({static_cast<int>(wi), static_cast<int>(hi)});
    }
    std::stable_sort(out.begin(), out.end(), [](const Resolution& a, const Resolution& b) {
        return a.width != b.width ? a.width > b.width : a.height > b.height;
    });
    return out;
}

std::optional<Rect> getDisplaysRect(const std::vector<Display>& displays, bool useDisplayScale) {
    if (displays.empty()) return std::nullopt;
    double left = displays[0].x, top = displays[0].y, right = 0, bottom = 0;
    bool first = true;
    for (const auto& d : displays) {
        double w = d.width, h = d.height;
        if (useDisplayScale) {
            const double s = std::max(d.scale, 1.0);
            w = std::trunc(d.width / s);
            h = std::trunc(d.height / s);
        }
        left = std::min(left, d.x);
        top = std::min(top, d.y);
        right = first ? d.x + w : std::max(right, d.x + w);
        bottom = first ? d.y + h : std::max(bottom, d.y + h);
        first = false;
    }
    return Rect{left, top, right, bottom};
}

}  // namespace app
