#pragma once

#include <optional>
#include <string>
#include <vector>

#include "models/peer_info.h"

namespace app {

// What the "Resolution" submenu is built from, read from the session.
struct ResolutionFacts {
    bool keyboard = true;
    int currentDisplay = 0;  // -1 while all displays are shown
    std::vector<Resolution> supported;
    std::optional<Display> display;
    bool isOriginalResolutionSet = false;
    bool isOriginalResolution = false;
    bool isVirtualDisplay = false;
    std::optional<Rect> rect;
    double displayScale = 1.0;
    std::optional<Resolution> local;           // the local main display
    std::optional<std::string> lastGroupValue;  // remembered for this peer and display
};

// The submenu's entries as shown.
struct ResolutionMenuModel {
    bool shown = false;
    std::optional<Resolution> original;  // the "original" entry, when offered
    std::optional<Resolution> fitLocal;  // the "fit local" entry (its label values), when offered
    bool custom = false;
    std::string groupValue;
    Resolution scaled;
    std::vector<Resolution> list;
};

// The radio value of a resolution: width, "x" and height (1920x1080).
std::string resolutionValue(const Resolution& r);
std::optional<Resolution> scaledSize(const ResolutionFacts& facts);
std::optional<Resolution> bestFitResolution(const ResolutionFacts& facts);
bool isRemoteResolutionFitLocal(const ResolutionFacts& facts);
ResolutionMenuModel buildResolutionMenu(const ResolutionFacts& facts);
// The resolution to ask for on a choice ("custom" reads the two fields);
// none when the choice is unreadable or is what the display shows now.
std::optional<Resolution> resolutionForChoice(const std::string& value, const std::string& customWidth,
                                              const std::string& customHeight, const ResolutionFacts& facts);
// A custom field keeps digits only, at most four of them.
std::string filterResolutionField(const std::string& text);
// The local main display from the core's JSON answer ({"w":..,"h":..}).
std::optional<Resolution> parseMainDisplay(const std::string& json, std::string* error = nullptr);

}  // namespace app
