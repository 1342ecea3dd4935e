// Sessions of the stand-in core: a simulated peer per session with two
// displays, generated frames handed over one at a time per display, a cursor,
// and the session's settings, control actions, input, terminals and files.
// Here the session's life and the peer's road in; the other groups are named
// in session_handlers.h.

#include "native_core/session_handlers.h"

#include <algorithm>
#include <filesystem>
#include <random>

#include "native_core/file_handlers.h"
#include "native_core/peer_terminals.h"
#include "native_core/peer_tunnels.h"
#include "native_core/recent_peers.h"

namespace native_core {

namespace {

// The generator is seeded once, on the first call, and shared by later calls. The remainder keeps
// the result between 0 and 999999999, written without padding: a draw of 5000000042 gives "42".
std::string random_conn_id() {
    static std::mt19937_64 rng{std::random_device{}()};
    return std::to_string(rng() % 1000000000ULL);
}

// The order of the tests decides when several flags are set: file transfer wins over the rest, and
// the rdp pair has to come before plain port forward, which would otherwise answer 2 for it. An
// rdp flag without port_forward does not count and falls through to the later tests.
int conn_type_of(const SessionState& s) {
    // The indexes of the UI's ConnType: default, file transfer, port forward, rdp, view camera, terminal.
    if (s.file_transfer) return 1;
    if (s.port_forward && s.rdp) return 3;
    if (s.port_forward) return 2;
    if (s.view_camera) return 4;
    if (s.terminal) return 5;
    return 0;
}

// Builds a session by value from the peer's configured displays and does not store it; the caller
// fills in its own fields and then puts it into st.sessions. Sizes are clamped to 1..8192, so a
// configured width of 0 becomes 1.
SessionState new_session(NativeCore::Store& st, const std::string& id, const std::string& peer) {
    SessionState s;
    s.id = id;
    s.peer = peer;
    s.conn_session_id = random_conn_id();
    for (const auto& [w, h] : st.peer_displays) {
        DisplayState d;
        d.width = std::clamp(w, 1, 8192);
        d.height = std::clamp(h, 1, 8192);
        s.displays.push_back(std::move(d));
    }
    // The input desktop is the displays laid side by side: widths add up and the tallest one sets
    // the height. Displays of 1920x1080 and 1280x1024 give 3200 by 1080.
    double desktop_w = 0, desktop_h = 0;
    for (const auto& d : s.displays) {
        desktop_w += d.width;
        desktop_h = std::max<double>(desktop_h, d.height);
    }
    s.input.width = desktop_w;
    s.input.height = desktop_h;
    // The peer shows its first display until the UI switches.
    if (!s.displays.empty()) {
        s.shown.push_back(0);
    }
    return s;
}

json msgbox(const std::string& type, const std::string& title, const std::string& text, bool hasRetry = false) {
    json e = {{"name", "msgbox"}, {"type", type}, {"title", title}, {"text", text}, {"link", ""}};
    // The flag travels as the string "true", and the key is left out altogether when there is no
    // retry.
    if (hasRetry) e["hasRetry"] = "true";
    return e;
}

}  // namespace

// The simulated peer's road in: each gate of its profile that the session
// has not passed yet sends its prompt and stops; once every gate is passed
// the session connects (peer information, cursor, then frames). Runs on the
// core's worker; `wake_frames` lets the frame source go on.
void advance_connection(NativeCore& core, const std::string& id, const std::function<void()>& wake_frames) {
    // The lock is held to the end of the function, so the session pointer and the gate flags stay
    // consistent while the messages are posted. Whoever calls this must have let go of it first,
    // as the approval timer below does.
    std::lock_guard lock(core.mutex());
    auto& st = core.store();
    auto* s = find_session(st, id);
    // Several calls schedule this function, so a run may come late or twice. It does nothing once
    // the session is closed, has no stream, is already connected or is restarting, which keeps the
    // connection events from being sent a second time.
    if (s == nullptr || !s->streaming || s->connected || s->restarting) return;
    const int64_t port = s->stream_port;
    // Prompts go out as a flat list of 0 and the JSON text, while the events after connecting use
    // `event` below, which nests that pair one list deeper. The two shapes are not
    // interchangeable.
    auto send = [&core, port](const json& e) { core.post_value(port, CoreValue::list({int32_t{0}, e.dump()})); };
    if (const PeerProfile* p = profile_of(st, s->peer)) {
        // This gate does not count down itself; session_reconnect does. With offline_tries at 2,
        // the start and the first reconnect both get the error, and the second reconnect brings
        // the count to 0 and passes.
        if (s->offline_left > 0) {
            send(msgbox("error", "Connection Error", "Remote desktop is offline", true));
            return;
        }
        // The hint is itself the type of the message box. The gate opens once force_relay is set,
        // either when the session is added or by a reconnect that asks for it.
        if (!p->relay_hint.empty() && !s->force_relay) {
            send(msgbox(p->relay_hint, "Connection Error", "Failed to connect via rendezvous server"));
            return;
        }
        if (p->insecure && !s->insecure_ok) {
            send(msgbox("custom-insecure-connection", "Prompt", "insecure_connection_tip"));
            return;
        }
        if (!p->os_login.empty() && !s->os_ok) {
            send(msgbox(p->os_login, "Prompt", ""));
            return;
        }
        if (p->password && !s->password_ok) {
            // A password given when the session was added passes the gate without a prompt, and
            // the walk goes on to the next gate in the same run. An absent or different one leads
            // to the prompt, and session_login then sets password_ok.
            if (!s->given_password.empty() && s->given_password == *p->password) {
                s->password_ok = true;
            } else {
                send(msgbox("input-password", "Password Required", ""));
                return;
            }
        }
        if (p->code_2fa && !s->twofa_ok) {
            send(msgbox("input-2fa", "2FA", ""));
            return;
        }
        if (p->approval && !s->approved) {
            // approval_pending allows one prompt and one timer per session: a further run during
            // the wait, for example after a reconnect, stops at the return below without starting
            // another.
            if (!s->approval_pending) {
                s->approval_pending = true;
                send(msgbox("wait-remote-accept-nook", "Prompt", "Please wait for the remote side to accept your session request..."));
                core.schedule(*p->approval, [&core, id, wake_frames] {
                    {
                        // The session is looked up again by its id because it may have been closed
                        // during the wait. The inner scope ends the lock before
                        // advance_connection, which takes the same mutex.
                        std::lock_guard inner(core.mutex());
                        auto* t = find_session(core.store(), id);
                        if (t == nullptr) return;
                        t->approved = true;
                    }
                    advance_connection(core, id, wake_frames);
                });
            }
            return;
        }
        if (p->windows_sessions && !s->chosen_session) {
            send(json{{"name", "set_multiple_windows_session"}, {"windows_sessions", *p->windows_sessions}});
            return;
        }
    }
    // From here on no gate is left. Setting the flag makes further scheduled runs return at the
    // top until a start, reconnect or restart clears it.
    s->connected = true;
    s->version = st.peer_facts.version;
    // Parsing with exceptions turned off yields a discarded value for bad text, which is not an
    // object, so the additions the session already has are kept.
    if (json facts = json::parse(st.peer_facts.additions, nullptr, false); facts.is_object()) s->platform_additions = facts;
    if (const PeerProfile* p = profile_of(st, s->peer)) {
        // The profile is applied after the general facts, key by key, so its values win where both
        // name the same key and the other facts remain.
        if (p->version) s->version = *p->version;
        for (const auto& [k, v] : p->platform_additions.items()) s->platform_additions[k] = v;
        if (p->is_wayland) s->platform_additions["is_wayland"] = true;
    }
    // The text form is taken after the merge, because the sync_platform_additions event below
    // sends this string and not the JSON object. The peer information is likewise built only after
    // version and additions are settled.
    s->additions = s->platform_additions.dump();
    learn_peer(core.store(), s->peer);
    const PeerProfile* profile = profile_of(st, s->peer);
    const std::string info = peer_info_json(*s, st.peer_facts, profile);
    auto event = [&core, port](const json& e) { core.post_now(port, CoreValue::list({int32_t{0}, CoreValue::list({int32_t{0}, e.dump()})})); };
    event({{"name", "connection_ready"}, {"secure", "true"}, {"direct", s->force_relay ? "false" : "true"}, {"stream_type", "Relay"}});
    json permission = {{"name", "permission"}, {"keyboard", "true"}, {"clipboard", "true"}, {"audio", "true"}, {"file", "true"},
                       {"restart", "true"}, {"recording", "true"}, {"privacy_mode", "true"}, {"block_input", "true"}};
    // The permissions start out granted; the profile can turn single ones off or add names that
    // are not in the list. As in the other events, the values are the strings "true" and "false".
    if (profile) {
        for (const auto& [name, on] : profile->permissions) permission[name] = on ? "true" : "false";
    }
    event(permission);
    event(msgbox("success", "Successful", "Connected, waiting for image..."));
    core.post_now(port, CoreValue::list({int32_t{0}, CoreValue::list({int32_t{0}, info})}));
    event({{"name", "fingerprint"},
           {"fingerprint", profile && profile->fingerprint ? *profile->fingerprint : std::string("a1b2 c3d4 e5f6 0718 293a 4b5c 6d7e 8f90")}});
    event({{"name", "sync_platform_additions"}, {"platform_additions", s->additions}});
    // Both cursor images are posted before the cursor_id event selects one of them, so the id it
    // names is already known. Cursor "1" has its hot values at 0, cursor "2" at 8, half of 16.
    for (const char* cid : {"2", "1"}) {
        const int32_t hot = std::string(cid) == "1" ? 0 : 8;
        core.post_now(port, CoreValue::list({int32_t{0}, CoreValue::list({int32_t{3}, cid, hot, hot, int32_t{16}, int32_t{16}, cursor_bytes(true, cid)})}));
    }
    event({{"name", "cursor_id"}, {"id", "1"}});
    if (s->file_transfer) peer_files_session_ready(core, s->id, s->peer);
    // Set last, after the posts above, so that no frame overtakes the peer information or the
    // cursors. The wake must follow the flag, or the frame source could look, find it still false
    // and wait again.
    s->frames_ready = true;
    wake_frames();
    // What the peer does once connected comes a moment later, as a real
    // peer's would, after the first picture has cleared the waiting box.
    if (const PeerProfile* p = profile_of(st, s->peer)) {
        const std::string peer = s->peer;
        // The events are put together now, while the profile is at hand, and the timer gets its
        // own copy of the finished strings. It sends them in the order they were added and needs
        // neither the session pointer nor the profile.
        std::vector<std::string> later;
        if (p->on_uac) later.push_back(msgbox("on-uac", "Prompt", "Please wait for confirmation of UAC...").dump());
        if (p->privacy_failure) later.push_back(msgbox("custom-nocancel-error", "Privacy mode", "Failed to turn on privacy mode").dump());
        if (p->print_job) {
            // A real file, as the peer's job would arrive on this machine.
            std::error_code ec;
            // The error code variant keeps file system failures from throwing on the worker. Each
            // peer has its own directory, and mode "wb" replaces the job file of an earlier
            // connection.
            auto dir = std::filesystem::temp_directory_path(ec) / ("kestrova-print-" + peer);
            std::filesystem::create_directories(dir, ec);
            auto path = dir / "job-1.pdf";
            if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
                std::fputs("%PDF-1.4\n% stand-in print job\n%%EOF\n", f);
                std::fclose(f);
            }
            later.push_back(json{{"name", "printer_request"}, {"id", 1}, {"path", path.string()}}.dump());
        }
        if (!later.empty()) {
            core.schedule(std::chrono::milliseconds(1500), [&core, id, later] {
                for (const auto& e : later) core.emit_session_event(id, e);
            });
        }
    }
}

// Fills `h` with the session calls, the groups from the other files included. The handlers keep
// references to `core` and its store, so both must outlive the table. Those that open a gate or
// restart the road in set their flags first and then schedule advance_connection with the
// session's id, not its pointer.
void register_session_handlers(NativeCore& core, std::unordered_map<std::string, Handler>& h) {
    auto& st = core.store();
    auto session = session_finder(st);
    auto wake_frames = [&core] { core.frame_cv_.notify_all(); };

    // ---- lifecycle
    h["session_add_sync"] = [&st](CallContext& c) -> Answer {
        auto s = new_session(st, c.args.str(0), c.args.str(1));
        s.file_transfer = c.args.flag(2);
        s.view_camera = c.args.flag(3);
        s.port_forward = c.args.flag(4);
        s.rdp = c.args.flag(5);
        s.terminal = c.args.flag(6);
        s.conn_token = c.args.opt_str(11);
        s.login_method = c.args.str(12);
        s.force_relay = c.args.flag(8);
        s.given_password = c.args.str(9);
        // The countdown is copied into the session, so reconnects use up this session's attempts
        // and a newly added session starts again from the profile's number.
        if (const PeerProfile* p = profile_of(st, s.peer)) s.offline_left = p->offline_tries;
        // Checked before the store is touched: a refused call leaves neither a session nor an
        // entry among the recent peers.
        if (s.peer.empty()) {
            return fail("INVALID_ARGUMENT", "session_add_sync: the peer ID is empty");
        }
        auto& recent = st.recent_peers;
        // Removing the peer before inserting it at the front keeps the list free of a second entry
        // for it: adding c to a, b, c gives c, a, b.
        recent.erase(std::remove(recent.begin(), recent.end(), s.peer), recent.end());
        recent.insert(recent.begin(), s.peer);
        st.new_stored_peers.push_back(s.peer);
        st.sessions[s.id] = std::move(s);
        return CoreValue{std::string()};
    };
    h["session_add_existed_sync"] = [&st](CallContext& c) -> Answer {
        const auto peer = c.args.str(0);
        const auto id = c.args.str(1);
        // Looks for another session with the same peer; the id test keeps a session from attaching
        // to itself. Refusals in this call come back as an ordinary value holding the text, not
        // through fail.
        auto it = std::find_if(st.sessions.begin(), st.sessions.end(), [&](const auto& kv) { return kv.second.peer == peer && kv.first != id; });
        if (it == st.sessions.end()) {
            return CoreValue{"No open session with " + peer + " to attach to"};
        }
        auto s = new_session(st, id, peer);
        // The sizes come from the session being joined, not from the configured displays, so both
        // agree on the present layout. Only width and height are taken over; frames, held flags
        // and textures stay with their own session.
        s.displays = {};
        for (const auto& d : it->second.displays) {
            DisplayState copy;
            copy.width = d.width;
            copy.height = d.height;
            s.displays.push_back(std::move(copy));
        }
        auto displays = c.args.ints(2);
        // The empty list needs its own test because valid_displays accepts it, having no index to
        // object to. With two displays, 0 and 1 pass while 2 or -1 is refused.
        if (displays.empty() || !valid_displays(s, displays)) {
            return CoreValue{std::string("The display list names no display of the peer")};
        }
        s.shown = displays;
        s.view_camera = c.args.flag(3);
        s.multi_ui = true;
        it->second.multi_ui = true;
        st.sessions[id] = std::move(s);
        return CoreValue{std::string()};
    };
    // Shared by both start calls: without a display list the session keeps what it already shows.
    // It binds the session to the call's port, resets the stream state and leaves the connecting
    // to advance_connection. Gates passed earlier stay passed, so a tab moved to another window is
    // not asked for its password again.
    auto start = [&core, &st, wake_frames](CallContext& c, std::optional<std::vector<int32_t>> displays) -> Answer {
        auto* s = find_session(st, c.args.str(0));
        if (s == nullptr) {
            return fail("UNKNOWN_SESSION", "No session " + c.args.str(0) + " was added");
        }
        if (displays) {
            if (!valid_displays(*s, *displays) || displays->empty()) {
                return fail("INVALID_ARGUMENT", "The display list names no display of the peer");
            }
            s->shown = *displays;
        }
        // The comparison matters: a start on the port already in use must not close the very
        // stream it is about to use.
        if (s->streaming && s->stream_port != *c.port) {
            core.post_close(s->stream_port);  // the tab moved: the old window's stream ends
        }
        // A moved tab leaves its last frame unreleased: the new stream takes over.
        for (auto& d : s->displays) {
            if (d.held) {
                st.retired_frames.push_back(d.frame);
                d.held = false;
            }
        }
        s->stream_port = *c.port;
        s->streaming = true;
        s->started_at = std::chrono::steady_clock::now();
        // Holds the frames back until advance_connection has posted what must come before them.
        s->frames_ready = false;
        for (auto& d : s->displays) {
            d.next_due = {};
        }
        // Frames leave from the frame thread directly; they start once the
        // worker has posted the peer information and the cursor before them,
        // after the peer's own questions (its profile) are answered.
        s->connected = false;
        core.schedule({}, [&core, wake_frames, id = s->id] { advance_connection(core, id, wake_frames); });
        return Deferred{};
    };
    h["session_start"] = [start](CallContext& c) { return start(c, std::nullopt); };
    h["session_start_with_displays"] = [start](CallContext& c) { return start(c, c.args.ints(2)); };
    h["session_close"] = [&core, &st](CallContext& c) -> Answer {
        if (auto* s = find_session(st, c.args.str(0)); s != nullptr) {
            // Terminals, files and tunnels are told first, while the session still exists; `s` is
            // valid only until the erase at the end. A terminal-persistent toggle that was never
            // set reads as an empty string and so counts as off.
            peerTerminals().sessionClosed(s->id, s->toggles["terminal-persistent"] == "Y");
            peer_files_session_closed(core, s->id);
            peerTunnels().sessionClosed(s->id);
            if (s->streaming) {
                core.post_value(s->stream_port, CoreValue::list({int32_t{0}, "close"}));
                core.post_close(s->stream_port);
            }
            // A frame handed out stays readable after the close: the UI may still be decoding it.
            for (auto& d : s->displays) {
                if (d.held) {
                    st.retired_frames.push_back(std::move(d.frame));
                }
                // Passing nullptr releases the texture held in the slot and leaves it empty.
                // Without this the references taken by hold_texture would outlive the session.
                hold_texture(d.sink, nullptr);
                hold_texture(d.gpu_output, nullptr);
            }
            // Keeps the eight newest retired frames and drops from the front, the oldest first:
            // seven kept plus two just added makes nine, so one goes.
            while (st.retired_frames.size() > 8) {
                st.retired_frames.pop_front();
            }
            st.sessions.erase(c.args.str(0));
        }
        return ok();
    };
    // The answer to the insecure-connection question: "N" ends the session
    // as a refused connection does, with the item "close".
    h["session_set_common"] = [&core, &st, wake_frames](CallContext& c) -> Answer {
        if (c.args.str(1) != "continue-insecure-connection") return ok();
        if (c.args.str(2) == "Y") {
            if (auto* s = find_session(st, c.args.str(0)); s != nullptr) {
                s->insecure_ok = true;
                core.schedule({}, [&core, wake_frames, id = s->id] { advance_connection(core, id, wake_frames); });
            }
            return ok();
        }
        if (c.args.str(2) != "N") return ok();
        if (auto* s = find_session(st, c.args.str(0)); s != nullptr && s->streaming) {
            core.post_value(s->stream_port, CoreValue::list({int32_t{0}, "close"}));
            core.post_close(s->stream_port);
            // The session stays in the store without a stream. Clearing the flag stops
            // advance_connection and keeps a later session_close from posting to the closed port
            // again.
            s->streaming = false;
        }
        return ok();
    };
    h["set_cur_session_id"] = [&st](CallContext& c) -> Answer {
        st.misc["cur_session"] = c.args.str(0);
        return ok();
    };
    h["will_session_close_close_session"] = [&st, session](CallContext& c) -> Answer {
        auto* s = session(c);
        // The count includes the asking session itself, so 1 means it is the last one with this
        // peer and the answer is true.
        auto same_peer = std::count_if(st.sessions.begin(), st.sessions.end(), [&](const auto& kv) { return kv.second.peer == s->peer; });
        return CoreValue{same_peer <= 1};
    };
    h["peer_get_sessions_count"] = [&st](CallContext& c) -> Answer {
        auto peer = c.args.str(0);
        auto type = c.args.integer(1);
        // Both the peer and the connection type must match: with one default and one rdp session
        // to a peer, type 3 gives 1.
        auto n = std::count_if(st.sessions.begin(), st.sessions.end(), [&](const auto& kv) { return kv.second.peer == peer && conn_type_of(kv.second) == type; });
        return CoreValue{static_cast<int64_t>(n)};
    };
    // A reconnect walks the peer's road again: an offline peer counts its
    // attempts down, a forced relay passes the relay hint.
    h["session_reconnect"] = [&core, session, wake_frames](CallContext& c) -> Answer {
        auto* s = session(c);
        s->conn_session_id = random_conn_id();
        // While the peer restarts, a reconnect gets a new connection id but neither uses up an
        // offline attempt nor walks the road in.
        if (s->restarting) return ok();
        if (s->offline_left > 0) --s->offline_left;
        // Once forced, the relay stays forced for later reconnects, even those that do not ask for
        // it.
        s->force_relay = s->force_relay || c.args.flag(1);
        s->connected = false;
        s->frames_ready = false;
        core.schedule({}, [&core, wake_frames, id = s->id] { advance_connection(core, id, wake_frames); });
        return ok();
    };
    h["session_get_remember"] = [&st, session](CallContext& c) -> Answer {
        auto it = st.remembered.find(session(c)->peer);
        return CoreValue{it != st.remembered.end() && it->second};
    };
    h["session_get_enable_trusted_devices"] = [&st, session](CallContext& c) -> Answer {
        const PeerProfile* p = profile_of(st, session(c)->peer);
        return CoreValue{p != nullptr && p->trusted_devices};
    };
    h["session_login"] = [&core, &st, session, wake_frames](CallContext& c) -> Answer {
        auto* s = session(c);
        const PeerProfile* p = profile_of(st, s->peer);
        const std::string osUser = c.args.str(1), password = c.args.str(3);
        // Follows the gate order of advance_connection: while the OS login is open, the answer
        // belongs to it, and only afterwards to the peer's password. Any user name that is not
        // empty passes.
        if (p != nullptr && !p->os_login.empty() && !s->os_ok) {
            if (osUser.empty()) {
                core.emit_session_event(s->id, msgbox(p->os_login, "Prompt", "Empty Username").dump());
                return ok();
            }
            s->os_ok = true;
            // This one box can settle both gates: if its password also matches the peer's, no
            // second prompt follows. If not, the OS login still counts and the password prompt
            // comes next.
            if (p->os_login == "terminal-admin-login-password" && p->password && password == *p->password) s->password_ok = true;
        } else if (p != nullptr && p->password && !s->password_ok) {
            // A wrong password asks again and returns without scheduling, so the session waits at
            // this gate.
            if (password != *p->password) {
                core.emit_session_event(s->id, msgbox("re-input-password", "Wrong Password", "Wrong Password").dump());
                return ok();
            }
            s->password_ok = true;
            // The choice is recorded either way, so logging in without the tick clears an earlier
            // one; the password itself is handed on only when it is set.
            st.remembered[s->peer] = c.args.flag(4);
            if (c.args.flag(4)) remember_password(core, st, s->peer, password);
        }
        core.schedule({}, [&core, wake_frames, id = s->id] { advance_connection(core, id, wake_frames); });
        return ok();
    };
    h["session_send2fa"] = [&core, &st, session, wake_frames](CallContext& c) -> Answer {
        auto* s = session(c);
        const PeerProfile* p = profile_of(st, s->peer);
        // A code nobody is waiting for is ignored, so a repeated answer does not start another
        // run.
        if (p == nullptr || !p->code_2fa || s->twofa_ok) return ok();
        if (c.args.str(1) != *p->code_2fa) {
            core.emit_session_event(s->id, msgbox("input-2fa", "Wrong 2FA Code", "").dump());
            return ok();
        }
        s->twofa_ok = true;
        core.schedule({}, [&core, wake_frames, id = s->id] { advance_connection(core, id, wake_frames); });
        return ok();
    };
    h["session_send_selected_session_id"] = [&core, session, wake_frames](CallContext& c) -> Answer {
        auto* s = session(c);
        // Which session was picked is not looked at; that a choice was made is enough to open the
        // gate.
        s->chosen_session = true;
        core.schedule({}, [&core, wake_frames, id = s->id] { advance_connection(core, id, wake_frames); });
        return ok();
    };
    // Elevation: the peer reports the wait, then success (the wait box goes) or its error.
    auto elevate = [&core, &st, session](CallContext& c) -> Answer {
        auto* s = session(c);
        const PeerProfile* p = profile_of(st, s->peer);
        const std::string error = p != nullptr ? p->elevation_error : std::string();
        const std::string id = s->id;
        core.emit_session_event(id, msgbox("wait-uac", "Prompt", "wait_accept_uac_tip").dump());
        // The error text is copied now because the callback runs 1.5 seconds later. The tag
        // "wait-uac" in the cancel event repeats the type of the box shown above, which is how the
        // two belong together.
        core.schedule(std::chrono::milliseconds(1500), [&core, id, error] {
            if (error.empty()) {
                core.emit_session_event(id, json{{"name", "cancel_msgbox"}, {"tag", "wait-uac"}}.dump());
            } else {
                core.emit_session_event(id, msgbox("elevation-error", "Elevation Error", error).dump());
            }
        });
        return ok();
    };
    h["session_elevate_direct"] = elevate;
    h["session_elevate_with_logon"] = elevate;
    // A restart: the peer says so, goes away and is back after its restart time.
    h["session_restart_remote_device"] = [&core, &st, session](CallContext& c) -> Answer {
        auto* s = session(c);
        const PeerProfile* p = profile_of(st, s->peer);
        const auto back = p != nullptr ? p->restart : std::chrono::milliseconds(2000);
        // This flag blocks both advance_connection and session_reconnect. When the time is up the
        // timer only clears it; the session connects again with the next reconnect. With the
        // default 2000 ms, a reconnect after 1500 ms has no effect and one after 2500 ms goes
        // through.
        s->restarting = true;
        s->connected = false;
        s->frames_ready = false;
        const std::string id = s->id;
        core.emit_session_event(id, msgbox("restarting", "Restarting remote device", "remote_restarting_tip").dump());
        core.schedule(back, [&core, id] {
            std::lock_guard lock(core.mutex());
            if (auto* t = find_session(core.store(), id)) t->restarting = false;
        });
        return ok();
    };
    h["session_switch_sides"] = [&core, session](CallContext& c) -> Answer {
        auto* s = session(c);
        // Ends the stream but keeps the session in the store; its terminals, files and textures
        // are cleaned up by session_close.
        if (s->streaming) {
            core.post_value(s->stream_port, CoreValue::list({int32_t{0}, "close"}));
            core.post_close(s->stream_port);
            s->streaming = false;
        }
        return ok();
    };
    h["session_get_common_sync"] = [session](CallContext& c) -> Answer {
        auto key = c.args.str(1);
        if (key == "is_screenshot_supported") return CoreValue{"true"};
        if (key == "login_method") return CoreValue{session(c)->login_method};
        return CoreValue{};
    };
    h["session_get_conn_token"] = [session](CallContext& c) -> Answer {
        auto t = session(c)->conn_token;
        return t ? CoreValue{*t} : CoreValue{};
    };
    h["session_get_conn_session_id"] = [session](CallContext& c) -> Answer { return CoreValue{session(c)->conn_session_id}; };

    register_session_input_handlers(core, h, wake_frames);
    register_session_display_handlers(core, h, wake_frames);
    register_session_option_handlers(core, h);
    register_session_action_handlers(core, h);

    // ---- files
    register_file_handlers(core, h);
}

}  // namespace native_core
