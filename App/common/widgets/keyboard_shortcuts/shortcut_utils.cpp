#include "common/widgets/keyboard_shortcuts/shortcut_utils.h"

#include <array>

#include "models/input_model.h"

namespace app::shortcut_utils {

std::optional<std::string> physicalKeyName(std::uint32_t usage) {
    if ((usage >> 16) != 7) return std::nullopt;
    const std::uint32_t id = usage & 0xFFFF;
    if (id >= 0x04 && id <= 0x1D) return std::string(1, static_cast<char>('a' + (id - 0x04)));
    if (id >= 0x1E && id <= 0x26) return "digit" + std::to_string(id - 0x1E + 1);
    if (id >= 0x3A && id <= 0x45) return "f" + std::to_string(id - 0x3A + 1);
    switch (id) {
    case 0x27: return "digit0";
    case 0x28: return "enter";
    case 0x2A: return "backspace";
    case 0x2B: return "tab";
    case 0x2C: return "space";
    case 0x49: return "insert";
    case 0x4A: return "home";
    case 0x4B: return "page_up";
    case 0x4C: return "delete";
    case 0x4D: return "end";
    case 0x4E: return "page_down";
    case 0x4F: return "arrow_right";
    case 0x50: return "arrow_left";
    case 0x51: return "arrow_down";
    case 0x52: return "arrow_up";
    case 0x58: return "enter";
    default: return std::nullopt;
    }
}

std::optional<std::string> shortcutKeyNameForEvent(const KeyEvent& event) { return physicalKeyName(event.physicalKey); }

std::vector<std::string> canonicalShortcutModsForSave(const std::set<std::string>& mods) {
    std::vector<std::string> out;
    for (const char* name : {"primary", "ctrl", "alt", "shift"}) {
        if (mods.contains(name)) out.emplace_back(name);
    }
    return out;
}

namespace {
bool isModName(const nlohmann::ordered_json& v) {
    if (!v.is_string()) return false;
    const auto& s = v.get_ref<const std::string&>();
    return s == "primary" || s == "ctrl" || s == "alt" || s == "shift";
}
}  // namespace

nlohmann::ordered_json shortcutBindingMapsFrom(const nlohmann::ordered_json& value) {
    auto out = nlohmann::ordered_json::array();
    if (!value.is_array()) return out;
    for (const auto& element : value) {
        if (!element.is_object()) continue;
        auto action = element.find("action");
        auto key = element.find("key");
        auto mods = element.find("mods");
        if (action == element.end() || !action->is_string() || key == element.end() || !key->is_string()) continue;
        if (mods == element.end() || !mods->is_array()) continue;
        bool allMods = true;
        for (const auto& m : *mods) allMods = allMods && isModName(m);
        if (!allMods) continue;
        // JSON objects only have text keys, so every member is copied.
        auto copy = nlohmann::ordered_json::object();
        for (auto it = element.begin(); it != element.end(); ++it) copy[it.key()] = it.value();
        if (!copy.empty()) out.push_back(std::move(copy));
    }
    return out;
}

nlohmann::ordered_json filterDefaultBindingsForPlatform(const nlohmann::ordered_json& bindings,
                                                        const shortcut_actions::ShortcutPlatformCapabilities& capabilities) {
    auto out = nlohmann::ordered_json::array();
    for (auto& b : shortcutBindingMapsFrom(bindings)) {
        const auto& action = b["action"].get_ref<const std::string&>();
        if (action == "send_ctrl_alt_del" || action == "reset_canvas" || capabilities.excludedActionIds.contains(action)) continue;
        out.push_back(b);
    }
    return out;
}

bool shouldSeedDefaultShortcutBindings(const nlohmann::ordered_json& config) {
    return config.is_object() && !config.contains("bindings");
}

}  // namespace app::shortcut_utils
