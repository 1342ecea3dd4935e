// Sessions of the stand-in core: the session's options, toggles and view
// settings, kept in the peer's record.

#include "native_core/session_handlers.h"

namespace native_core {

namespace {

std::string peer_value(NativeCore::Store& st, const SessionState& s, const std::string& key) {
    auto& opts = st.peer_options[s.peer];
    if (auto it = opts.find(key); it != opts.end()) {
        return it->second;
    }
    return {};
}

CoreValue optional_peer_value(NativeCore::Store& st, const SessionState& s, const std::string& key, const std::string& user_default_key = {}) {
    auto v = peer_value(st, s, key);
    if (v.empty() && !user_default_key.empty()) {
        if (auto it = st.user_defaults.find(user_default_key); it != st.user_defaults.end()) {
            v = it->second;
        }
    }
    if (v.empty()) {
        return CoreValue{};
    }
    return v;
}

std::optional<int32_t> to_int(const std::string& s) {
    try {
        size_t used = 0;
        long v = std::stol(s, &used);
        if (used == s.size()) {
            return static_cast<int32_t>(v);
        }
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace

void register_session_option_handlers(NativeCore& core, std::unordered_map<std::string, Handler>& h) {
    auto& st = core.store();
    auto session = session_finder(st);

    // ---- options and view settings
    h["session_get_option"] = [&st, session](CallContext& c) -> Answer { return optional_peer_value(st, *session(c), c.args.str(1)); };
    h["session_get_peer_option"] = [&st, session](CallContext& c) -> Answer { return CoreValue{peer_value(st, *session(c), c.args.str(1))}; };
    h["session_peer_option"] = [&st, session](CallContext& c) -> Answer {
        auto& opts = st.peer_options[session(c)->peer];
        if (c.args.str(2).empty()) {
            opts.erase(c.args.str(1));
        } else {
            opts[c.args.str(1)] = c.args.str(2);
        }
        return ok();
    };
    auto toggle = [](SessionState& s, const std::string& name) {
        auto& v = s.toggles[name];
        v = v == "Y" ? "" : "Y";
        return v == "Y";
    };
    h["session_toggle_option"] = [&core, session, toggle](CallContext& c) -> Answer {
        auto* s = session(c);
        auto name = c.args.str(1);
        if (name == "block-input" || name == "unblock-input") {
            return ok();
        }
        bool on = toggle(*s, name);
        if (name == "privacy-mode") {
            // Peers without an implementation list know one implementation.
            core.emit_session_event(s->id, json{{"name", "update_privacy_mode"}, {"impl_key", "privacy_mode_impl_mag"}, {"on", on}}.dump());
        }
        if (name == "follow-remote-cursor" && on && s->toggles["show-remote-cursor"] != "Y") {
            toggle(*s, "show-remote-cursor");
        }
        if (name == "show-my-cursor" && on && s->toggles["view-only"] != "Y") {
            toggle(*s, "view-only");
        }
        return ok();
    };
    h["session_get_toggle_option_sync"] = [session](CallContext& c) -> Answer { return CoreValue{session(c)->toggles[c.args.str(1)] == "Y"}; };
    h["session_get_toggle_option"] = [session](CallContext& c) -> Answer { return CoreValue{session(c)->toggles[c.args.str(1)] == "Y"}; };
    h["session_get_ui_option"] = [&st, session](CallContext& c) -> Answer {
        // Kept in the peer's record, so the next session with the peer finds them.
        auto& o = st.peer_ui_options[session(c)->peer];
        auto it = o.find(c.args.str(1));
        return it == o.end() ? CoreValue{} : CoreValue{it->second};
    };
    h["session_set_ui_option"] = [&st, session](CallContext& c) -> Answer {
        st.peer_ui_options[session(c)->peer][c.args.str(1)] = c.args.str(2);
        return ok();
    };
    struct Setting {
        const char* get;
        const char* set;
        const char* key;
        const char* user_default;
    };
    for (const Setting& s : {Setting{"session_get_view_style", "session_set_view_style", "view_style", "view_style"},
                             Setting{"session_get_scroll_style", "session_set_scroll_style", "scroll_style", "scroll_style"},
                             Setting{"session_get_image_quality", "session_set_image_quality", "image_quality", "image_quality"},
                             Setting{"session_get_keyboard_mode", "session_set_keyboard_mode", "keyboard_mode", ""},
                             Setting{"session_get_reverse_mouse_wheel_sync", "session_set_reverse_mouse_wheel", "reverse_mouse_wheel", ""},
                             Setting{"session_get_displays_as_individual_windows", "session_set_displays_as_individual_windows", "displays_as_individual_windows", ""},
                             Setting{"session_get_use_all_my_displays_for_the_remote_session", "session_set_use_all_my_displays_for_the_remote_session",
                                     "use_all_my_displays_for_the_remote_session", ""}}) {
        std::string key = s.key, def = s.user_default;
        // The shell shows a peer fitted to the window until the user chooses.
        const std::string fallback = key == "view_style" ? "adaptive" : key == "scroll_style" ? "scrollauto" : "";
        h[s.get] = [&st, session, key, def, fallback](CallContext& c) -> Answer {
            auto v = optional_peer_value(st, *session(c), key, def);
            if (std::holds_alternative<std::monostate>(v.v) && !fallback.empty()) return CoreValue{fallback};
            return v;
        };
        h[s.set] = [&st, session, key](CallContext& c) -> Answer {
            st.peer_options[session(c)->peer][key] = c.args.str(1);
            return ok();
        };
    }
    for (const Setting& s : {Setting{"session_get_edge_scroll_edge_thickness", "session_set_edge_scroll_edge_thickness", "edge-scroll-edge-thickness", "edge-scroll-edge-thickness"},
                             Setting{"session_get_trackpad_speed", "session_set_trackpad_speed", "trackpad-speed", "trackpad-speed"}}) {
        std::string key = s.key, def = s.user_default;
        h[s.get] = [&st, session, key, def](CallContext& c) -> Answer {
            auto v = optional_peer_value(st, *session(c), key, def);
            if (auto* text = std::get_if<std::string>(&v.v)) {
                if (auto n = to_int(*text)) return CoreValue{*n};
            }
            return CoreValue{};
        };
        h[s.set] = [&st, session, key](CallContext& c) -> Answer {
            st.peer_options[session(c)->peer][key] = std::to_string(c.args.integer(1));
            return ok();
        };
    }
    h["session_get_custom_image_quality"] = [&st, session](CallContext& c) -> Answer {
        auto v = peer_value(st, *session(c), "custom_image_quality");
        auto n = to_int(v);
        return n ? CoreValue::int32_list({*n}) : CoreValue{};
    };
    h["session_set_custom_image_quality"] = [&st, session](CallContext& c) -> Answer {
        st.peer_options[session(c)->peer]["custom_image_quality"] = std::to_string(c.args.integer(1));
        return ok();
    };
    h["session_set_custom_fps"] = [&st, session](CallContext& c) -> Answer {
        st.peer_options[session(c)->peer]["custom-fps"] = std::to_string(c.args.integer(1));
        return ok();
    };
    h["session_alternative_codecs"] = [](CallContext&) -> Answer { return CoreValue{R"({"vp8":true,"av1":true,"h264":false,"h265":false})"}; };
    h["session_is_keyboard_mode_supported"] = [&st, session](CallContext& c) -> Answer {
        auto m = c.args.str(1);
        if (const PeerProfile* p = profile_of(st, session(c)->peer); p && p->keyboard_modes)
            return CoreValue{std::find(p->keyboard_modes->begin(), p->keyboard_modes->end(), m) != p->keyboard_modes->end()};
        return CoreValue{m == "map" || m == "translate" || m == "legacy"};
    };
}

}  // namespace native_core
