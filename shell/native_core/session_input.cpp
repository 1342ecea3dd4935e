// Sessions of the stand-in core: the input the simulated peer applies, and
// the shortcuts the core recognises before the peer sees them.

#include "native_core/session_handlers.h"

#include <map>
#include <optional>

namespace native_core {

namespace {

// The shortcut name of a keyboard-page usage id, as the UI names keys.
std::optional<std::string> shortcut_key_name(int id) {
    // The id is an offset into consecutive ranges: 0x06 is 2 past 0x04 and gives "c", 0x20 gives
    // "digit3" and 0x3E gives "f5". Zero comes after nine in this numbering, which is why "digit0"
    // sits in the table below.
    if (id >= 0x04 && id <= 0x1D) return std::string(1, static_cast<char>('a' + (id - 0x04)));
    if (id >= 0x1E && id <= 0x26) return "digit" + std::to_string(id - 0x1E + 1);
    if (id >= 0x3A && id <= 0x45) return "f" + std::to_string(id - 0x3A + 1);
    static const std::map<int, std::string> named = {
        {0x27, "digit0"}, {0x28, "enter"},     {0x2A, "backspace"},   {0x2B, "tab"},        {0x2C, "space"},
        {0x49, "insert"}, {0x4A, "home"},      {0x4B, "page_up"},     {0x4C, "delete"},     {0x4D, "end"},
        {0x4E, "page_down"}, {0x4F, "arrow_right"}, {0x50, "arrow_left"}, {0x51, "arrow_down"}, {0x52, "arrow_up"},
        {0x58, "enter"}};
    auto it = named.find(id);
    // A key without a name cannot be part of a shortcut; the caller then passes it on to the peer
    // like any other.
    return it == named.end() ? std::nullopt : std::optional<std::string>(it->second);
}

}  // namespace

void register_session_input_handlers(NativeCore& core, std::unordered_map<std::string, Handler>& h, std::function<void()> wake_frames) {
    auto session = session_finder(core.store());

    // ---- input: the simulated peer applies what it receives
    auto input_changed = [&core, wake_frames](SessionState& s) {
        core.write_peer_state(s);
        wake_frames();
    };
    h["session_send_mouse"] = [session, input_changed](CallContext& c) -> Answer {
        auto* s = session(c);
        if (!s) return fail("NOT_FOUND", "session_send_mouse: no such session");
        if (s->input.applyMouse(c.args.str(1))) input_changed(*s);
        return ok();
    };
    h["session_send_pointer"] = [session, input_changed](CallContext& c) -> Answer {
        auto* s = session(c);
        if (!s) return fail("NOT_FOUND", "session_send_pointer: no such session");
        if (s->input.applyPointer(c.args.str(1))) input_changed(*s);
        return ok();
    };
    h["session_handle_ui_key_event"] = [&core, session, input_changed](CallContext& c) -> Answer {
        auto* s = session(c);
        if (!s) return fail("NOT_FOUND", "session_handle_ui_key_event: no such session");
        const int usage = static_cast<int>(c.args.integer(2));
        const bool down = c.args.flag(4);
        // The core recognises bound combinations before the peer sees them:
        // the key-down fires "shortcut_triggered", its key-up goes nowhere.
        if (!down && s->shortcut_keys.erase(usage) > 0) return ok();
        if (down) {
            if (auto name = shortcut_key_name(usage)) {
                std::vector<std::string> mods;
                // Each modifier has a left and a right usage id, and either will do. They are read
                // from the keys the peer holds at this moment, so a modifier must have been
                // applied by an earlier event. Ctrl and shift held while 0x06 goes down ask for
                // "c" with "ctrl", "shift".
                auto held = [&s](int a, int b) { return s->input.keys.contains(a) || s->input.keys.contains(b); };
                if (held(0xE3, 0xE7)) mods.emplace_back("primary");
                if (held(0xE0, 0xE4)) mods.emplace_back("ctrl");
                if (held(0xE2, 0xE6)) mods.emplace_back("alt");
                if (held(0xE1, 0xE5)) mods.emplace_back("shift");
                if (auto action = core.match_shortcut(*name, mods)) {
                    // Remembered so that the matching key-up is swallowed too; the peer would
                    // otherwise get a release for a press it never saw.
                    s->shortcut_keys.insert(usage);
                    core.emit_session_event(s->id, json{{"name", "shortcut_triggered"}, {"action", *action}}.dump());
                    return ok();
                }
            }
        }
        s->input.applyUiKey(c.args.str(1), usage, down);
        input_changed(*s);
        return ok();
    };
    // Adding 0x10000 keeps platform codes apart from usage ids: code 30 is held as 65566 and
    // cannot be taken for a letter or a modifier. These events are not checked for shortcuts.
    h["session_handle_ui_raw_key_event"] = [session, input_changed](CallContext& c) -> Answer {
        auto* s = session(c);
        if (!s) return fail("NOT_FOUND", "session_handle_ui_raw_key_event: no such session");
        // The platform code stands in for the usage: the peer only counts held keys.
        s->input.applyUiKey(c.args.str(1), 0x10000 + static_cast<int>(c.args.integer(2)), c.args.flag(5));
        input_changed(*s);
        return ok();
    };
    h["session_input_key"] = [session, input_changed](CallContext& c) -> Answer {
        auto* s = session(c);
        if (!s) return fail("NOT_FOUND", "session_input_key: no such session");
        s->input.applyInputKey(c.args.str(1), c.args.flag(2), c.args.flag(3));
        input_changed(*s);
        return ok();
    };
}

}  // namespace native_core
