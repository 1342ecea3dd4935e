#pragma once

#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "ui_engine/instance_registry.h"

namespace app {

class SessionCore;

namespace shortcut_display {
// How a stored key name is shown: "Del", "PgUp", digits without "digit",
// anything else in upper case.
std::string keyDisplay(const std::string& keyName);
// "Cmd", "Control", "Option", "Shift" for those the set holds, in this
// order, then the key when given, joined by "+".
std::string comboText(const std::set<std::string>& mods, const std::optional<std::string>& keyName);
}  // namespace shortcut_display

// The text of an action's bound combination. One per engine: it keeps the
// last option text it decoded with the decoded object.
class ShortcutDisplay {
public:
    // The engine's display, made at first use.
    static ShortcutDisplay& of(ui_engine::InstanceRegistry& registry);
    // Reads the option "keyboard-shortcuts" through the core.
    static std::optional<std::string> formatFor(ui_engine::InstanceRegistry& registry, SessionCore& core,
                                                const std::string& actionId, bool requireEnabled = true);

    // The first binding of the action in the stored text; with requireEnabled
    // nothing unless shortcuts are on and not passed through.
    std::optional<std::string> formatFor(const std::string& storedText, const std::string& actionId, bool requireEnabled = true);

private:
    std::optional<std::string> cached_text_;
    std::optional<nlohmann::ordered_json> cached_object_;
};

}  // namespace app
