#include "desktop/widgets/toolbar/resolutions.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

namespace app {

std::string resolutionValue(const Resolution& r) { return std::to_string(r.width) + "x" + std::to_string(r.height); }

std::optional<Resolution> scaledSize(const ResolutionFacts& facts) {
    if (!facts.rect) return std::nullopt;
    const double scale = facts.displayScale > 0 ? facts.displayScale : 1.0;
    return Resolution{static_cast<int>(facts.rect->width() / scale), static_cast<int>(facts.rect->height() / scale)};
}

std::optional<Resolution> bestFitResolution(const ResolutionFacts& facts) {
    if (!facts.local) return std::nullopt;
    if (facts.isVirtualDisplay) return facts.local;
    auto it = std::find(facts.supported.begin(), facts.supported.end(), *facts.local);
    if (it == facts.supported.end()) return std::nullopt;
    return *it;
}

bool isRemoteResolutionFitLocal(const ResolutionFacts& facts) {
    auto best = bestFitResolution(facts);
    if (!facts.local || !best) return true;
    return *best == scaledSize(facts).value_or(Resolution{});
}

ResolutionMenuModel buildResolutionMenu(const ResolutionFacts& facts) {
    ResolutionMenuModel model;
    model.shown = facts.keyboard && (facts.isVirtualDisplay || facts.supported.size() > 1) && facts.currentDisplay != -1;
    if (!model.shown) return model;
    model.scaled = scaledSize(facts).value_or(Resolution{});
    model.groupValue = facts.lastGroupValue == std::optional<std::string>("custom") ? "custom" : resolutionValue(model.scaled);
    if (facts.display && facts.isOriginalResolutionSet && !facts.isOriginalResolution) {
        const Resolution original{facts.display->originalWidth, facts.display->originalHeight};
        if (std::find(facts.supported.begin(), facts.supported.end(), original) != facts.supported.end()) model.original = original;
    }
    if (!isRemoteResolutionFitLocal(facts)) model.fitLocal = facts.local.value_or(Resolution{});
    model.custom = facts.isVirtualDisplay;
    model.list = facts.supported;
    return model;
}

namespace {
std::optional<int> integer(const std::string& text) {
    if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    return std::stoi(text);
}
}  // namespace

std::optional<Resolution> resolutionForChoice(const std::string& value, const std::string& customWidth,
                                              const std::string& customHeight, const ResolutionFacts& facts) {
    if (facts.currentDisplay == -1 || value.empty()) return std::nullopt;
    std::optional<int> w, h;
    if (value == "custom") {
        w = integer(customWidth);
        h = integer(customHeight);
    } else {
        const auto x = value.find('x');
        if (x == std::string::npos || value.find('x', x + 1) != std::string::npos) return std::nullopt;
        w = integer(value.substr(0, x));
        h = integer(value.substr(x + 1));
    }
    if (!w || !h) return std::nullopt;
    const Resolution wanted{*w, *h};
    if (wanted == scaledSize(facts).value_or(Resolution{})) return std::nullopt;
    return wanted;
}

std::string filterResolutionField(const std::string& text) {
    std::string digits;
    for (unsigned char c : text) {
        if (std::isdigit(c) && digits.size() < 4) digits.push_back(static_cast<char>(c));
    }
    return digits;
}

std::optional<Resolution> parseMainDisplay(const std::string& json, std::string* error) {
    if (json.empty()) return std::nullopt;
    try {
        const auto object = nlohmann::json::parse(json);
        if (!object.is_object() || !object.contains("w") || !object.contains("h")) return std::nullopt;
        if (!object["w"].is_number_integer() || !object["h"].is_number_integer()) return std::nullopt;
        return Resolution{object["w"].get<int>(), object["h"].get<int>()};
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return std::nullopt;
    }
}

}  // namespace app
