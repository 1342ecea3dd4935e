#pragma once

#include <set>
#include <string>
#include <variant>
#include <vector>

namespace app::shortcut_actions {

// One bindable action: its stored id and the translation key of its label.
struct KeyboardShortcutActionEntry {
    std::string actionId;
    std::string label;
};

struct KeyboardShortcutActionSubgroup {
    std::string title;
    std::vector<KeyboardShortcutActionEntry> entries;
};

// A member of a group is either an entry or a subgroup, nothing else.
using KeyboardShortcutActionGroupChild = std::variant<KeyboardShortcutActionEntry, KeyboardShortcutActionSubgroup>;

struct KeyboardShortcutActionGroup {
    std::string title;
    std::vector<KeyboardShortcutActionGroupChild> children;
};

// The platform's shortcut capabilities; only the excluded set is read.
struct ShortcutPlatformCapabilities {
    bool flags[12] = {true, true, true, true, true, true, true, true, false, true, true, true};
    std::set<std::string> excludedActionIds;
};

// The fixed table of the six groups (55 actions), built once and shared read-only.
const std::vector<KeyboardShortcutActionGroup>& kKeyboardShortcutActionGroups();

// Every entry of the groups, depth first in display order.
std::vector<KeyboardShortcutActionEntry> allActionEntries(const std::vector<KeyboardShortcutActionGroup>& groups);

// The groups without the actions the platform lacks ("reset_canvas" never
// stays); empty subgroups and groups are dropped, order kept.
std::vector<KeyboardShortcutActionGroup> filterKeyboardShortcutActionGroupsForPlatform(
    const ShortcutPlatformCapabilities& capabilities);

}  // namespace app::shortcut_actions
