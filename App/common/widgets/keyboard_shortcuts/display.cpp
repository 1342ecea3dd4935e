#include "common/widgets/keyboard_shortcuts/display.h"

#include <map>

#include "common/widgets/keyboard_shortcuts/shortcut_utils.h"
#include "models/session_core.h"

namespace app {

namespace shortcut_display {

std::string keyDisplay(const std::string& keyName) {
    static const std::map<std::string, std::string> names = {
        {"delete", "Del"},     {"backspace", "Backspace"}, {"enter", "Enter"}, {"tab", "Tab"},   {"space", "Space"},
        {"arrow_left", "Left"}, {"arrow_right", "Right"},  {"arrow_up", "Up"}, {"arrow_down", "Down"},
        {"home", "Home"},      {"end", "End"},             {"page_up", "PgUp"}, {"page_down", "PgDn"}, {"insert", "Ins"}};
    if (auto it = names.find(keyName); it != names.end()) return it->second;
    if (keyName.rfind("digit", 0) == 0) return keyName.substr(5);
    std::string upper = keyName;
    for (auto& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

std::string comboText(const std::set<std::string>& mods, const std::optional<std::string>& keyName) {
    static const std::pair<const char*, const char*> words[] = {
        {"primary", "Cmd"}, {"ctrl", "Control"}, {"alt", "Option"}, {"shift", "Shift"}};
    std::string out;
    auto add = [&out](const std::string& part) { out += (out.empty() ? "" : "+") + part; };
    for (const auto& [mod, word] : words) {
        if (mods.contains(mod)) add(word);
    }
    if (keyName) add(keyDisplay(*keyName));
    return out;
}

}  // namespace shortcut_display

ShortcutDisplay& ShortcutDisplay::of(ui_engine::InstanceRegistry& registry) {
    auto found = registry.find<ShortcutDisplay>();
    if (!found) {
        found = std::make_shared<ShortcutDisplay>();
        registry.put<ShortcutDisplay>(found, {}, /*permanent=*/true);
    }
    return *found;
}

std::optional<std::string> ShortcutDisplay::formatFor(ui_engine::InstanceRegistry& registry, SessionCore& core,
                                                      const std::string& actionId, bool requireEnabled) {
    return of(registry).formatFor(core.mainGetLocalOption("keyboard-shortcuts"), actionId, requireEnabled);
}

std::optional<std::string> ShortcutDisplay::formatFor(const std::string& storedText, const std::string& actionId,
                                                      bool requireEnabled) {
    if (storedText.empty()) return std::nullopt;
    if (cached_text_ != storedText) {
        auto decoded = nlohmann::ordered_json::parse(storedText, nullptr, false);
        cached_text_ = storedText;
        cached_object_ = !decoded.is_discarded() && decoded.is_object() ? std::optional(std::move(decoded)) : std::nullopt;
    }
    if (!cached_object_) return std::nullopt;
    const auto& config = *cached_object_;
    auto isTrue = [&config](const char* key) {
        auto it = config.find(key);
        return it != config.end() && it->is_boolean() && it->get<bool>();
    };
    if (requireEnabled && (!isTrue("enabled") || isTrue("pass_through"))) return std::nullopt;
    auto bindings = config.find("bindings");
    if (bindings == config.end()) return std::nullopt;
    for (const auto& b : shortcut_utils::shortcutBindingMapsFrom(*bindings)) {
        if (b["action"] != actionId) continue;
        std::set<std::string> mods;
        for (const auto& m : b["mods"]) mods.insert(m.get<std::string>());
        return shortcut_display::comboText(mods, b["key"].get<std::string>());
    }
    return std::nullopt;
}

}  // namespace app
