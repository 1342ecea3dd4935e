#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/widgets/keyboard_shortcuts/shortcut_actions.h"

namespace app {
struct KeyEvent;
}

namespace app::shortcut_utils {

// The stored name of a key by its USB HID usage; only keyboard-page keys
// of the key-name table have one.
std::optional<std::string> physicalKeyName(std::uint32_t usage);

// The name of the event's physical key (its place, whatever the layout and
// the modifiers held).
std::optional<std::string> shortcutKeyNameForEvent(const KeyEvent& event);

// Those of "primary", "ctrl", "alt", "shift" that the set holds, in this order.
std::vector<std::string> canonicalShortcutModsForSave(const std::set<std::string>& mods);

// The sanitiser of stored bindings: only a list gives anything; objects
// with a text "action" and "key" and a "mods" list of the four names stay,
// copied member by member; empty copies are dropped.
nlohmann::ordered_json shortcutBindingMapsFrom(const nlohmann::ordered_json& value);

// The sanitised list without bindings the platform lacks, "send_ctrl_alt_del"
// and "reset_canvas".
nlohmann::ordered_json filterDefaultBindingsForPlatform(const nlohmann::ordered_json& bindings,
                                                        const shortcut_actions::ShortcutPlatformCapabilities& capabilities);

// True exactly when the stored object has no member "bindings".
bool shouldSeedDefaultShortcutBindings(const nlohmann::ordered_json& config);

}  // namespace app::shortcut_utils
