// Sessions of the stand-in core: control actions (screenshots, recording,
// audit notes, privacy mode), chat, voice calls, terminals and tunnels.

#include "native_core/session_handlers.h"

#include "config/options.h"
#include "native_core/peer_terminals.h"
#include "native_core/peer_tunnels.h"
#include "native_core/png_writer.h"

namespace native_core {

void register_session_action_handlers(NativeCore& core, std::unordered_map<std::string, Handler>& h) {
    auto& st = core.store();
    auto session = session_finder(st);

    // ---- control actions and audit
    h["session_take_screenshot"] = [&core, session](CallContext& c) -> Answer {
        auto* s = session(c);
        s->screenshot_held = true;
        core.emit_session_event(s->id, json{{"name", "screenshot"}, {"msg", ""}}.dump());
        return ok();
    };
    h["session_handle_screenshot"] = [session](CallContext& c) -> Answer {
        auto* s = session(c);
        auto action = c.args.str(1);
        if (!s->screenshot_held) {
            return CoreValue{std::string("No screenshot is held")};
        }
        s->screenshot_held = false;
        if (action.rfind("0:", 0) == 0) {
            // The current picture of the first shown display, as a PNG file.
            const int display = s->shown.empty() ? 0 : s->shown.front();
            if (display < 0 || static_cast<size_t>(display) >= s->displays.size()) return CoreValue{std::string("No display to take")};
            auto& d = s->displays[static_cast<size_t>(display)];
            if (d.frame.empty()) paint_frame(d, display);
            if (auto error = write_png(action.substr(2), d.frame, d.width, d.height); !error.empty()) return CoreValue{error};
        }
        return CoreValue{std::string()};
    };
    h["session_record_screen"] = [&core, session](CallContext& c) -> Answer {
        auto* s = session(c);
        s->recording = c.args.flag(1);
        core.emit_session_event(s->id, json{{"name", "record_status"}, {"start", s->recording ? "true" : "false"}}.dump());
        return ok();
    };
    h["session_get_is_recording"] = [session](CallContext& c) -> Answer { return CoreValue{session(c)->recording}; };
    h["session_send_note"] = [session](CallContext& c) -> Answer {
        session(c)->last_note = c.args.str(1);
        return ok();
    };
    h["session_set_audit_guid"] = [session](CallContext& c) -> Answer {
        session(c)->audit_guid = c.args.str(1);
        return ok();
    };
    h["session_get_audit_server_sync"] = [](CallContext& c) -> Answer {
        auto api = zun_common::config::get_option("api-server");
        while (!api.empty() && api.back() == '/') api.pop_back();
        if (api.empty()) return CoreValue{std::string()};
        return CoreValue{api + "/api/audit/" + c.args.str(1)};
    };
    h["session_get_audit_guid"] = [session](CallContext& c) -> Answer { return CoreValue{session(c)->audit_guid}; };
    h["session_get_last_audit_note"] = [session](CallContext& c) -> Answer { return CoreValue{session(c)->last_note}; };
    // Privacy mode: the toggle and the implementation are stored first, so the
    // UI reads them back when the peer reports the change.
    h["session_toggle_privacy_mode"] = [&core, &st, session](CallContext& c) -> Answer {
        auto* s = session(c);
        const std::string key = c.args.str(1);
        const bool on = c.args.flag(2);
        {
            std::lock_guard lock(core.mutex());
            s->toggles["privacy-mode"] = on ? "Y" : "";
            st.peer_options[s->peer]["privacy-mode-impl-key"] = key;
        }
        core.emit_session_event(s->id, json{{"name", "update_privacy_mode"}, {"impl_key", key}, {"on", on}}.dump());
        return ok();
    };

    // ---- chat: the simulated peer answers every text 300 ms later
    h["session_send_chat"] = [&core, &st, session](CallContext& c) -> Answer {
        auto* s = session(c);
        if (!s) return ok();
        std::string answer;
        {
            std::lock_guard lock(core.mutex());
            answer = st.chat_answer.empty() ? "Got it: " + c.args.str(1) : st.chat_answer;
        }
        const std::string id = s->id;
        core.schedule(std::chrono::milliseconds(300), [&core, id, answer] {
            core.emit_session_event(id, json{{"name", "chat_client_mode"}, {"text", answer}}.dump());
        });
        return ok();
    };

    // ---- voice, terminals, tunnels
    h["session_request_voice_call"] = [&core, session](CallContext& c) -> Answer {
        auto id = session(c)->id;
        core.emit_session_event(id, R"({"name":"on_voice_call_waiting"})");
        core.emit_session_event(id, R"({"name":"on_voice_call_started"})");
        return ok();
    };
    h["session_close_voice_call"] = [&core, session](CallContext& c) -> Answer {
        core.emit_session_event(session(c)->id, R"({"name":"on_voice_call_closed","reason":""})");
        return ok();
    };
    // Terminals are real sandboxed shells (peer_terminals.cpp).
    h["session_open_terminal"] = [session](CallContext& c) -> Answer {
        auto* s = session(c);
        peerTerminals().open(s->id, s->peer, static_cast<int>(c.args.integer(1)), static_cast<int>(c.args.integer(2)),
                             static_cast<int>(c.args.integer(3)));
        return ok();
    };
    h["session_send_terminal_input"] = [session](CallContext& c) -> Answer {
        peerTerminals().input(session(c)->id, static_cast<int>(c.args.integer(1)), c.args.str(2));
        return ok();
    };
    h["session_resize_terminal"] = [session](CallContext& c) -> Answer {
        peerTerminals().resize(session(c)->id, static_cast<int>(c.args.integer(1)), static_cast<int>(c.args.integer(2)),
                               static_cast<int>(c.args.integer(3)));
        return ok();
    };
    h["session_close_terminal"] = [session](CallContext& c) -> Answer {
        peerTerminals().close(session(c)->id, static_cast<int>(c.args.integer(1)));
        return ok();
    };
    auto forwards = [&st](const std::string& peer) {
        auto& opts = st.peer_options[peer];
        auto parsed = json::parse(opts["port_forwards"].empty() ? "[]" : opts["port_forwards"], nullptr, false);
        return parsed.is_array() ? parsed : json::array();
    };
    // Forwards are real loopback tunnels (peer_tunnels.cpp); the peer's stored list follows them.
    h["session_add_port_forward"] = [&st, session, forwards](CallContext& c) -> Answer {
        auto* s = session(c);
        if (auto error = peerTunnels().add(s->id, static_cast<int>(c.args.integer(1)), c.args.str(2),
                                           static_cast<int>(c.args.integer(3))))
            return fail("PORT_FORWARD", *error);
        auto list = forwards(s->peer);
        list.push_back({c.args.integer(1), c.args.str(2), c.args.integer(3)});
        st.peer_options[s->peer]["port_forwards"] = list.dump();
        return ok();
    };
    h["session_remove_port_forward"] = [&st, session, forwards](CallContext& c) -> Answer {
        auto* s = session(c);
        peerTunnels().remove(s->id, static_cast<int>(c.args.integer(1)));
        json kept = json::array();
        for (auto& f : forwards(s->peer)) {
            if (!(f.is_array() && !f.empty() && f[0] == c.args.integer(1))) {
                kept.push_back(f);
            }
        }
        st.peer_options[s->peer]["port_forwards"] = kept.dump();
        return ok();
    };
    h["session_new_rdp"] = [session](CallContext& c) -> Answer {
        int port = 0;
        if (auto error = peerTunnels().newRdp(session(c)->id, port)) return fail("PORT_FORWARD", *error);
        return ok();
    };
}

}  // namespace native_core
