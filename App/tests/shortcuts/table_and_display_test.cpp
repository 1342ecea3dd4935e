// The action table's shape, the shown combinations and the recorder's states.

#include <gtest/gtest.h>

#include "common/widgets/keyboard_shortcuts/display.h"
#include "common/widgets/keyboard_shortcuts/recording_dialog.h"
#include "common/widgets/keyboard_shortcuts/shortcut_actions.h"
#include "models/input_keys.h"

namespace app {
namespace {

using json = nlohmann::ordered_json;
using namespace shortcut_actions;

// Each group's children as "id" or "[Subgroup]" in table order.
std::vector<std::string> outline(const KeyboardShortcutActionGroup& g) {
    std::vector<std::string> out;
    for (const auto& child : g.children) {
        if (const auto* e = std::get_if<KeyboardShortcutActionEntry>(&child)) {
            out.push_back(e->actionId);
        } else {
            out.push_back("[" + std::get<KeyboardShortcutActionSubgroup>(child).title + "]");
        }
    }
    return out;
}

TEST(ShortcutTable, IdsAreUniqueAndGroupsKeepTheirOrder) {
    std::set<std::string> ids;
    for (const auto& e : allActionEntries(kKeyboardShortcutActionGroups())) EXPECT_TRUE(ids.insert(e.actionId).second) << e.actionId;
    EXPECT_EQ(ids.size(), 55u);
    std::vector<std::string> titles;
    for (const auto& g : kKeyboardShortcutActionGroups()) titles.push_back(g.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Monitor", "Control Actions", "Display", "Keyboard", "Chat", "Other"}));
    const auto& display = kKeyboardShortcutActionGroups()[2];
    const auto shape = outline(display);
    EXPECT_EQ(std::vector<std::string>(shape.begin(), shape.begin() + 4),
              (std::vector<std::string>{"[View Mode]", "[Image Quality]", "[Codec]", "[Virtual display]"}));
    EXPECT_EQ(shape.size(), 15u);  // four subgroups, ten toggles, privacy mode
    EXPECT_EQ(shape.back(), "[Privacy mode]");
    EXPECT_EQ(outline(kKeyboardShortcutActionGroups()[3]).front(), "[Keyboard mode]");
    // The label "View Mode" titles a subgroup and labels the view-only toggle.
    for (const auto& e : allActionEntries(kKeyboardShortcutActionGroups())) {
        if (e.actionId == "toggle_view_only") {
            EXPECT_EQ(e.label, "View Mode");
        }
    }
    EXPECT_EQ(outline(filterKeyboardShortcutActionGroupsForPlatform({})[1]).size(), 9u);
}

TEST(ShortcutDisplayText, FormatsTheFirstBindingOfAnAction) {
    const std::string stored =
        R"({"enabled":true,"bindings":[{"action":"toggle_fullscreen","key":"f","mods":["shift","primary"]},)"
        R"({"action":"toggle_fullscreen","key":"g","mods":["alt"]},{"action":"switch_display_next","key":"digit7","mods":["ctrl","alt"]},)"
        R"({"action":"toggle_chat","key":"space","mods":[]},{"action":"toggle_mute","key":"escape","mods":["ctrl"]},)"
        R"({"action":"refresh","key":"page_down","mods":["primary","ctrl","alt","shift"]},{"action":"bad","key":"x","mods":["super"]}]})";
    struct Case {
        const char* action;
        std::optional<std::string> shown;
    };
    ShortcutDisplay display;
    for (const auto& c : std::vector<Case>{{"toggle_fullscreen", "Cmd+Shift+F"},
                                           {"switch_display_next", "Control+Option+7"},
                                           {"toggle_chat", "Space"},
                                           {"toggle_mute", "Control+ESCAPE"},
                                           {"refresh", "Cmd+Control+Option+Shift+PgDn"},
                                           {"bad", std::nullopt},
                                           {"screenshot", std::nullopt}}) {
        EXPECT_EQ(display.formatFor(stored, c.action), c.shown) << c.action;
    }
    // Off or passed through: only the page (requireEnabled false) sees them.
    for (const char* text : {R"({"enabled":false,"bindings":[{"action":"a","key":"f","mods":["ctrl"]}]})",
                             R"({"enabled":true,"pass_through":true,"bindings":[{"action":"a","key":"f","mods":["ctrl"]}]})"}) {
        EXPECT_EQ(display.formatFor(text, "a"), std::nullopt) << text;
        EXPECT_EQ(display.formatFor(text, "a", false), "Control+F") << text;
    }
    for (const char* text : {"", "not json", "[1]", R"({"enabled":true})"}) EXPECT_EQ(display.formatFor(text, "a", false), std::nullopt);
    for (const auto& [name, shown] : std::vector<std::pair<std::string, std::string>>{
             {"delete", "Del"}, {"insert", "Ins"}, {"arrow_up", "Up"}, {"page_up", "PgUp"}, {"digit0", "0"}, {"f5", "F5"}, {"a", "A"}}) {
        EXPECT_EQ(shortcut_display::keyDisplay(name), shown);
    }
}

// A key-down of a physical key with the modifiers then held.
RecordingKey down(std::uint32_t usage, std::uint64_t logical, std::set<std::string> mods, std::string label = {}) {
    return RecordingKey{RecordingKey::Kind::down, usage, logical, std::move(label), std::move(mods)};
}

TEST(ShortcutRecording, EveryKeyMovesToTheStateItGives) {
    const json existing = json::parse(R"([{"action":"toggle_fullscreen","key":"f","mods":["primary","shift"]},
        {"action":"toggle_chat","key":"c","mods":["primary","alt","shift"]},{"action":"refresh","key":"c","mods":["primary"]}])");
    using S = ShortcutRecorder::Status;
    const auto shiftKey = down(hid::shiftLeft, logical_key::shiftLeft, {"shift"});
    const auto fKey = down(0x70009, 'f', {});
    const auto fWithShift = down(0x70009, 'f', {"shift"});
    const auto minusWithCmd = down(0x7002D, '-', {"primary"}, "-");
    const auto capsLock = down(0x70039, 0x100000104, {"primary"});
    const auto cmdShiftF = down(0x70009, 'f', {"primary", "shift"});
    const auto cmdShiftC = down(0x70006, 'c', {"shift", "primary"});
    const auto cmdC = down(0x70006, 'c', {"primary"});
    struct Case {
        const char* what;
        std::string action;
        std::vector<RecordingKey> keys;
        S status;
        std::string combo;
        bool canSave;
        std::optional<std::string> conflict;
    };
    const std::vector<Case> cases{
        {"nothing yet", "screenshot", {}, S::pressKeys, "", false, std::nullopt},
        {"Shift alone", "screenshot", {shiftKey}, S::pressKeys, "Shift", false, std::nullopt},
        {"then F", "screenshot", {shiftKey, fWithShift}, S::valid, "Shift+F", true, std::nullopt},
        {"F alone", "screenshot", {fKey}, S::needsModifier, "F", false, std::nullopt},
        {"minus with Command", "screenshot", {cmdShiftF, minusWithCmd}, S::notSupported, "Cmd", false, std::nullopt},
        {"Caps Lock is no key", "screenshot", {capsLock}, S::pressKeys, "Cmd", false, std::nullopt},
        {"the action's own combination", "toggle_fullscreen", {cmdShiftF}, S::valid, "Cmd+Shift+F", true, std::nullopt},
        {"held by another action", "screenshot", {cmdShiftF}, S::conflict, "Cmd+Shift+F", true, "toggle_fullscreen"},
        {"a superset is no conflict", "screenshot", {cmdShiftC}, S::valid, "Cmd+Shift+C", true, std::nullopt},
        {"the exact set is", "screenshot", {cmdC}, S::conflict, "Cmd+C", true, "refresh"},
    };
    for (const auto& c : cases) {
        ShortcutRecorder r(c.action, existing);
        for (const auto& k : c.keys) EXPECT_EQ(r.onKey(k), ShortcutRecorder::Outcome::keep) << c.what;
        // Releases change nothing.
        r.onKey(RecordingKey{RecordingKey::Kind::up, 0x70009, 'f', "", {}});
        EXPECT_EQ(r.status(), c.status) << c.what;
        EXPECT_EQ(r.combo(), c.combo) << c.what;
        EXPECT_EQ(r.canSave(), c.canSave) << c.what;
        EXPECT_EQ(r.conflictActionId(), c.conflict) << c.what;
        EXPECT_EQ(r.result().has_value(), c.canSave) << c.what;
    }
    ShortcutRecorder r("screenshot", existing);
    r.onKey(minusWithCmd);
    EXPECT_EQ(r.unsupportedLabel(), "-");
    r.onKey(down(0x7002D, '-', {}, "-"));
    EXPECT_EQ(r.unsupportedLabel(), "-");
    r.onKey(down(0x70038, 0x100000000 | 0x2F, {}, ""));
    EXPECT_EQ(r.unsupportedLabel(), "this key");
    // Escape closes, with or without modifiers.
    EXPECT_EQ(r.onKey(down(0x70029, logical_key::escape, {"primary"})), ShortcutRecorder::Outcome::cancel);
    // Replace gives the binding in stored member order with the action it takes over.
    ShortcutRecorder replace("screenshot", existing);
    replace.onKey(cmdShiftF);
    const auto result = replace.result();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->binding.dump(), R"({"action":"screenshot","mods":["primary","shift"],"key":"f"})");
    EXPECT_EQ(result->conflictActionId, "toggle_fullscreen");
}

}  // namespace
}  // namespace app
