// Sessions of the stand-in core: a simulated peer per session with two
// displays, generated frames handed over one at a time per display, a cursor,
// and the session's settings, control actions, input, terminals and files.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <set>

#include <nlohmann/json.hpp>

#include "config/options.h"
#include "native_core/file_handlers.h"
#include "native_core/peer_terminals.h"
#include "native_core/peer_tunnels.h"
#include "native_core/png_writer.h"
#include "native_core/recent_peers.h"
#include "native_core/store.h"

namespace native_core {

namespace {

// The shortcut name of a keyboard-page usage id, as the UI names keys.
std::optional<std::string> shortcut_key_name(int id) {
    if (id >= 0x04 && id <= 0x1D) return std::string(1, static_cast<char>('a' + (id - 0x04)));
    if (id >= 0x1E && id <= 0x26) return "digit" + std::to_string(id - 0x1E + 1);
    if (id >= 0x3A && id <= 0x45) return "f" + std::to_string(id - 0x3A + 1);
    static const std::map<int, std::string> named = {
        {0x27, "digit0"}, {0x28, "enter"},     {0x2A, "backspace"},   {0x2B, "tab"},        {0x2C, "space"},
        {0x49, "insert"}, {0x4A, "home"},      {0x4B, "page_up"},     {0x4C, "delete"},     {0x4D, "end"},
        {0x4E, "page_down"}, {0x4F, "arrow_right"}, {0x50, "arrow_left"}, {0x51, "arrow_down"}, {0x52, "arrow_up"},
        {0x58, "enter"}};
    auto it = named.find(id);
    return it == named.end() ? std::nullopt : std::optional<std::string>(it->second);
}

using json = nlohmann::json;

CoreValue ok() { return CoreValue{}; }

Answer fail(std::string code, std::string message) { return std::unexpected(CoreError{std::move(code), std::move(message)}); }

std::string random_conn_id() {
    static std::mt19937_64 rng{std::random_device{}()};
    return std::to_string(rng() % 1000000000ULL);
}

uint8_t gradient(int v, int span) { return static_cast<uint8_t>(span > 0 ? (v * 255) / span : 0); }

// A moving picture: a fixed gradient with a bright band that moves down on
// every frame. Only the rows the band leaves and enters are rewritten, and
// rows are contiguous, so a new frame costs little beside its hand-over.
// Digits of a 3 x 5 font, one row of three bits per line, top line first.
constexpr uint16_t kDigits[10] = {0x7B6F, 0x2492, 0x73E7, 0x73CF, 0x5BC9, 0x79CF, 0x79EF, 0x7249, 0x7BEF, 0x7BCF};

// "<display>  <counter>" in black digits on a white box at the top left, so
// a picture tells which display and which frame it is.
void paint_label(DisplayState& d, int display, uint64_t counter) {
    constexpr int kCell = 8;  // pixels per font dot
    const std::string text = std::to_string(display) + " " + std::to_string(counter % 100000);
    const int box_w = static_cast<int>(text.size()) * 4 * kCell + kCell, box_h = 7 * kCell;
    const size_t stride = static_cast<size_t>(d.width) * 4;
    auto put = [&](int x, int y, uint8_t v) {
        if (x < 0 || y < 0 || x >= d.width || y >= d.height) return;
        uint8_t* p = d.frame.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
        p[0] = p[1] = p[2] = v;
        p[3] = 255;
    };
    for (int y = 0; y < box_h; ++y) {
        for (int x = 0; x < box_w; ++x) put(x, y, 255);
    }
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') continue;
        const uint16_t glyph = kDigits[text[i] - '0'];
        for (int row = 0; row < 5; ++row) {
            for (int col = 0; col < 3; ++col) {
                if ((glyph >> (14 - (row * 3 + col))) & 1) {
                    for (int yy = 0; yy < kCell; ++yy) {
                        for (int xx = 0; xx < kCell; ++xx) {
                            put(kCell + static_cast<int>(i) * 4 * kCell + col * kCell + xx, kCell + row * kCell + yy, 0);
                        }
                    }
                }
            }
        }
    }
}

void paint_frame(DisplayState& d, int display_index) {
    const int w = d.width, h = d.height;
    const size_t stride = static_cast<size_t>(w) * 4;
    auto paint_row = [&](int y, bool band) {
        uint8_t* row = d.frame.data() + static_cast<size_t>(y) * stride;
        const uint8_t green = gradient(y, h);
        for (int x = 0; x < w; ++x) {
            row[x * 4 + 0] = band ? 255 : gradient(x, w);
            row[x * 4 + 1] = band ? 255 : green;
            row[x * 4 + 2] = band ? 255 : 128;
            row[x * 4 + 3] = 255;
        }
    };
    if (d.frame.size() != stride * static_cast<size_t>(h)) {
        d.frame.assign(stride * static_cast<size_t>(h), 0);
        for (int y = 0; y < h; ++y) {
            paint_row(y, false);
        }
        d.bar_x = -1;
    }
    constexpr int kBand = 24;
    if (d.overlay_top >= 0) {
        for (int y = std::max(0, d.overlay_top); y < std::min(h, d.overlay_bottom); ++y) paint_row(y, false);
    }
    if (d.bar_x >= 0) {
        for (int y = d.bar_x; y < std::min(h, d.bar_x + kBand); ++y) paint_row(y, false);
    }
    d.bar_x = h > 0 ? static_cast<int>((d.sequence * 8) % static_cast<uint64_t>(h)) : 0;
    for (int y = d.bar_x; y < std::min(h, d.bar_x + kBand); ++y) paint_row(y, true);
    paint_label(d, display_index, d.sequence);
    ++d.sequence;
}

// The peer's pointer and text line over a fresh frame; the rows they cover
// are painted back at the next frame.
void paint_overlay(DisplayState& disp, const SessionState& s, int display) {
    int origin = 0;
    for (int i = 0; i < display && i < static_cast<int>(s.displays.size()); ++i) origin += s.displays[static_cast<size_t>(i)].width;
    paint_peer_input(disp.frame, disp.width, disp.height, origin, 0, s.input);
    const int pointerTop = static_cast<int>(s.input.y) - 18, textTop = disp.height - 16 - 21 - 16;
    disp.overlay_top = std::min(pointerTop - 1, textTop);
    disp.overlay_bottom = disp.height;
}

json display_list(const SessionState& s) {
    json displays = json::array();
    int x = 0;
    for (const auto& d : s.displays) {
        displays.push_back({{"x", x}, {"y", 0}, {"width", d.width}, {"height", d.height}, {"cursor_embedded", 0},
                            {"original_width", d.original_width > 0 ? d.original_width : d.width},
                            {"original_height", d.original_height > 0 ? d.original_height : d.height}, {"scale", 1.0}});
        x += d.width;
    }
    return displays;
}

json resolution_list(const NativeCore::Store::PeerFacts& facts) {
    json list = json::array();
    for (const auto& [w, h] : facts.resolutions) list.push_back({{"width", w}, {"height", h}});
    return json{{"resolutions", list}};
}

// The session's version and platform additions were set when it connected
// (the scenario's peer facts, then the peer's own profile over them).
std::string peer_info_json(const SessionState& s, const NativeCore::Store::PeerFacts& facts, const PeerProfile* profile) {
    auto fact = [profile](const std::optional<std::string> PeerProfile::*member, const std::string& fallback) {
        return profile && (profile->*member) ? *(profile->*member) : fallback;
    };
    json e = {{"name", "peer_info"},
              {"version", s.version},
              {"username", fact(&PeerProfile::username, "peer-user")},
              {"hostname", fact(&PeerProfile::hostname, "peer-" + s.peer)},
              {"platform", fact(&PeerProfile::platform, facts.platform)},
              {"sas_enabled", profile && profile->sas_enabled ? "true" : "false"},
              {"current_display", std::to_string(s.shown.empty() ? 0 : s.shown.front())},
              {"displays", display_list(s).dump()},
              {"features", json{{"privacy_mode", true}}.dump()},
              {"resolutions", resolution_list(facts).dump()},
              {"platform_additions", s.additions}};
    return e.dump();
}

// Cursor "1": a red arrow; cursor "2": a green hand-sized block; both 16 x 16 RGBA.
CoreValue cursor_bytes(bool external, const std::string& id = "1") {
    std::vector<uint8_t> px(16 * 16 * 4, 0);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const bool on = id == "2" ? (x >= 3 && x < 13 && y >= 2 && y < 14) : (x <= y && x + y / 2 < 14);
            if (!on) continue;
            uint8_t* p = px.data() + static_cast<size_t>(y * 16 + x) * 4;
            p[0] = id == "2" ? 0 : 255;
            p[1] = id == "2" ? 200 : 0;
            p[2] = 0;
            p[3] = 255;
        }
    }
    if (external) {
        return ExternalBytes{std::move(px)};
    }
    return TypedBytes{KW_TYPED_UINT8, std::move(px)};
}

int conn_type_of(const SessionState& s) {
    // The indexes of the UI's ConnType: default, file transfer, port forward, rdp, view camera, terminal.
    if (s.file_transfer) return 1;
    if (s.port_forward && s.rdp) return 3;
    if (s.port_forward) return 2;
    if (s.view_camera) return 4;
    if (s.terminal) return 5;
    return 0;
}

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

bool valid_displays(const SessionState& s, const std::vector<int32_t>& list) {
    return std::all_of(list.begin(), list.end(), [&](int32_t d) { return d >= 0 && static_cast<size_t>(d) < s.displays.size(); });
}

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

// The frame source: hands each shown display of each streaming session its
// next frame once the previous one was released and the interval has passed.
void NativeCore::frame_loop() {
    std::unique_lock lock(mutex_);
    while (true) {
        {
            std::lock_guard w(work_mutex_);
            if (stopping_) {
                return;
            }
        }
        auto now = std::chrono::steady_clock::now();
        auto next = now + std::chrono::milliseconds(50);
        for (auto& [id, s] : store_->sessions) {
            if (!s.streaming || !s.frames_ready) {
                continue;
            }
            static const std::vector<int32_t> no_display;
            for (auto d : s.has_video() ? s.shown : no_display) {
                auto& disp = s.displays[static_cast<size_t>(d)];
                if (disp.held) {
                    continue;
                }
                if (disp.next_due > now) {
                    next = std::min(next, disp.next_due);
                    continue;
                }
                paint_frame(disp, d);
                paint_overlay(disp, s, d);
                ++s.frames_this_second;
                if (disp.gpu_output != nullptr || disp.sink != nullptr) {
                    // The texture road: no hand-over to wait for, one frame per interval;
                    // a GPU texture takes the frame before the pixel buffer.
                    const auto w = static_cast<uint32_t>(disp.width);
                    const auto h = static_cast<uint32_t>(disp.height);
                    const bool gpu = disp.gpu_output != nullptr;
                    const bool painted = gpu ? disp.gpu_output->render_bgra(disp.gpu_output, disp.frame.data(), w, h, w * 4)
                                             : disp.sink->write_bgra(disp.sink, disp.frame.data(), w, h, w * 4);
                    if (painted) {
                        post_now(s.stream_port, CoreValue::list({int32_t{0}, CoreValue::list({int32_t{2}, int32_t{d}, gpu})}));
                    }
                    disp.next_due = now + store_->frame_interval;
                    next = std::min(next, disp.next_due);
                    continue;
                }
                disp.held = true;
                ++disp.stats.handed;
                post_now(s.stream_port, CoreValue::list({int32_t{0}, CoreValue::list({int32_t{1}, int32_t{d}})}));
            }
            // The peer reports its figures once a second; its own user moves
            // the mouse only when a scenario says so (a "cursor_position" event).
            auto event = [this, &s](const json& e) { post_now(s.stream_port, CoreValue::list({int32_t{0}, CoreValue::list({int32_t{0}, e.dump()})})); };
            if (now >= s.next_quality) {
                json fps = json::object();
                for (auto d : s.shown) fps[std::to_string(d)] = s.frames_this_second;
                event({{"name", "update_quality_status"}, {"speed", "2.50MB/s"}, {"fps", fps.dump()}, {"delay", "12"},
                       {"target_bitrate", "4000"}, {"codec_format", "VP9"}, {"chroma", "4:2:0"}});
                s.frames_this_second = 0;
                s.next_quality = now + std::chrono::seconds(1);
                if (store_->fault_unknown_display && s.has_video()) {
                    post_now(s.stream_port, CoreValue::list({int32_t{0}, CoreValue::list({int32_t{1}, static_cast<int32_t>(s.displays.size())})}));
                }
            }
            next = std::min(next, s.next_quality);
        }
        frame_cv_.wait_until(lock, next);
    }
}

namespace {

json msgbox(const std::string& type, const std::string& title, const std::string& text, bool hasRetry = false) {
    json e = {{"name", "msgbox"}, {"type", type}, {"title", title}, {"text", text}, {"link", ""}};
    if (hasRetry) e["hasRetry"] = "true";
    return e;
}

const PeerProfile* profile_of(NativeCore::Store& st, const std::string& peer) {
    auto it = st.peer_profiles.find(peer);
    return it == st.peer_profiles.end() ? nullptr : &it->second;
}

}  // namespace

// The simulated peer's road in: each gate of its profile that the session
// has not passed yet sends its prompt and stops; once every gate is passed
// the session connects (peer information, cursor, then frames). Runs on the
// core's worker; `wake_frames` lets the frame source go on.
void advance_connection(NativeCore& core, const std::string& id, const std::function<void()>& wake_frames) {
    std::lock_guard lock(core.mutex());
    auto& st = core.store();
    auto* s = find_session(st, id);
    if (s == nullptr || !s->streaming || s->connected || s->restarting) return;
    const int64_t port = s->stream_port;
    auto send = [&core, port](const json& e) { core.post_value(port, CoreValue::list({int32_t{0}, e.dump()})); };
    if (const PeerProfile* p = profile_of(st, s->peer)) {
        if (s->offline_left > 0) {
            send(msgbox("error", "Connection Error", "Remote desktop is offline", true));
            return;
        }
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
            if (!s->approval_pending) {
                s->approval_pending = true;
                send(msgbox("wait-remote-accept-nook", "Prompt", "Please wait for the remote side to accept your session request..."));
                core.schedule(*p->approval, [&core, id, wake_frames] {
                    {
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
    s->connected = true;
    s->version = st.peer_facts.version;
    if (json facts = json::parse(st.peer_facts.additions, nullptr, false); facts.is_object()) s->platform_additions = facts;
    if (const PeerProfile* p = profile_of(st, s->peer)) {
        if (p->version) s->version = *p->version;
        for (const auto& [k, v] : p->platform_additions.items()) s->platform_additions[k] = v;
        if (p->is_wayland) s->platform_additions["is_wayland"] = true;
    }
    s->additions = s->platform_additions.dump();
    learn_peer(core.store(), s->peer);
    const PeerProfile* profile = profile_of(st, s->peer);
    const std::string info = peer_info_json(*s, st.peer_facts, profile);
    auto event = [&core, port](const json& e) { core.post_now(port, CoreValue::list({int32_t{0}, CoreValue::list({int32_t{0}, e.dump()})})); };
    event({{"name", "connection_ready"}, {"secure", "true"}, {"direct", s->force_relay ? "false" : "true"}, {"stream_type", "Relay"}});
    json permission = {{"name", "permission"}, {"keyboard", "true"}, {"clipboard", "true"}, {"audio", "true"}, {"file", "true"},
                       {"restart", "true"}, {"recording", "true"}, {"privacy_mode", "true"}, {"block_input", "true"}};
    if (profile) {
        for (const auto& [name, on] : profile->permissions) permission[name] = on ? "true" : "false";
    }
    event(permission);
    event(msgbox("success", "Successful", "Connected, waiting for image..."));
    core.post_now(port, CoreValue::list({int32_t{0}, CoreValue::list({int32_t{0}, info})}));
    event({{"name", "fingerprint"},
           {"fingerprint", profile && profile->fingerprint ? *profile->fingerprint : std::string("a1b2 c3d4 e5f6 0718 293a 4b5c 6d7e 8f90")}});
    event({{"name", "sync_platform_additions"}, {"platform_additions", s->additions}});
    for (const char* cid : {"2", "1"}) {
        const int32_t hot = std::string(cid) == "1" ? 0 : 8;
        core.post_now(port, CoreValue::list({int32_t{0}, CoreValue::list({int32_t{3}, cid, hot, hot, int32_t{16}, int32_t{16}, cursor_bytes(true, cid)})}));
    }
    event({{"name", "cursor_id"}, {"id", "1"}});
    if (s->file_transfer) peer_files_session_ready(core, s->id, s->peer);
    s->frames_ready = true;
    wake_frames();
    // What the peer does once connected comes a moment later, as a real
    // peer's would, after the first picture has cleared the waiting box.
    if (const PeerProfile* p = profile_of(st, s->peer)) {
        const std::string peer = s->peer;
        std::vector<std::string> later;
        if (p->on_uac) later.push_back(msgbox("on-uac", "Prompt", "Please wait for confirmation of UAC...").dump());
        if (p->privacy_failure) later.push_back(msgbox("custom-nocancel-error", "Privacy mode", "Failed to turn on privacy mode").dump());
        if (p->print_job) {
            // A real file, as the peer's job would arrive on this machine.
            std::error_code ec;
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

void register_session_handlers(NativeCore& core, std::unordered_map<std::string, Handler>& h) {
    auto& st = core.store();
    auto session = [&st](CallContext& c, size_t arg = 0) -> SessionState* { return find_session(st, c.args.str(arg)); };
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
        if (const PeerProfile* p = profile_of(st, s.peer)) s.offline_left = p->offline_tries;
        if (s.peer.empty()) {
            return fail("INVALID_ARGUMENT", "session_add_sync: the peer ID is empty");
        }
        auto& recent = st.recent_peers;
        recent.erase(std::remove(recent.begin(), recent.end(), s.peer), recent.end());
        recent.insert(recent.begin(), s.peer);
        st.new_stored_peers.push_back(s.peer);
        st.sessions[s.id] = std::move(s);
        return CoreValue{std::string()};
    };
    h["session_add_existed_sync"] = [&st](CallContext& c) -> Answer {
        const auto peer = c.args.str(0);
        const auto id = c.args.str(1);
        auto it = std::find_if(st.sessions.begin(), st.sessions.end(), [&](const auto& kv) { return kv.second.peer == peer && kv.first != id; });
        if (it == st.sessions.end()) {
            return CoreValue{"No open session with " + peer + " to attach to"};
        }
        auto s = new_session(st, id, peer);
        s.displays = {};
        for (const auto& d : it->second.displays) {
            DisplayState copy;
            copy.width = d.width;
            copy.height = d.height;
            s.displays.push_back(std::move(copy));
        }
        auto displays = c.args.ints(2);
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
                if (d.sink != nullptr) {
                    d.sink->release(d.sink);
                    d.sink = nullptr;
                }
                if (d.gpu_output != nullptr) {
                    d.gpu_output->release(d.gpu_output);
                    d.gpu_output = nullptr;
                }
            }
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
            s->streaming = false;
        }
        return ok();
    };
    // ---- input: the simulated peer applies what it receives
    auto input_changed = [&core](SessionState& s) {
        core.write_peer_state(s);
        core.frame_cv_.notify_all();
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
                auto held = [&s](int a, int b) { return s->input.keys.contains(a) || s->input.keys.contains(b); };
                if (held(0xE3, 0xE7)) mods.emplace_back("primary");
                if (held(0xE0, 0xE4)) mods.emplace_back("ctrl");
                if (held(0xE2, 0xE6)) mods.emplace_back("alt");
                if (held(0xE1, 0xE5)) mods.emplace_back("shift");
                if (auto action = core.match_shortcut(*name, mods)) {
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
    h["set_cur_session_id"] = [&st](CallContext& c) -> Answer {
        st.misc["cur_session"] = c.args.str(0);
        return ok();
    };
    h["will_session_close_close_session"] = [&st, session](CallContext& c) -> Answer {
        auto* s = session(c);
        auto same_peer = std::count_if(st.sessions.begin(), st.sessions.end(), [&](const auto& kv) { return kv.second.peer == s->peer; });
        return CoreValue{same_peer <= 1};
    };
    h["peer_get_sessions_count"] = [&st](CallContext& c) -> Answer {
        auto peer = c.args.str(0);
        auto type = c.args.integer(1);
        auto n = std::count_if(st.sessions.begin(), st.sessions.end(), [&](const auto& kv) { return kv.second.peer == peer && conn_type_of(kv.second) == type; });
        return CoreValue{static_cast<int64_t>(n)};
    };
    // A reconnect walks the peer's road again: an offline peer counts its
    // attempts down, a forced relay passes the relay hint.
    h["session_reconnect"] = [&core, session, wake_frames](CallContext& c) -> Answer {
        auto* s = session(c);
        s->conn_session_id = random_conn_id();
        if (s->restarting) return ok();
        if (s->offline_left > 0) --s->offline_left;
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
        if (p != nullptr && !p->os_login.empty() && !s->os_ok) {
            if (osUser.empty()) {
                core.emit_session_event(s->id, msgbox(p->os_login, "Prompt", "Empty Username").dump());
                return ok();
            }
            s->os_ok = true;
            if (p->os_login == "terminal-admin-login-password" && p->password && password == *p->password) s->password_ok = true;
        } else if (p != nullptr && p->password && !s->password_ok) {
            if (password != *p->password) {
                core.emit_session_event(s->id, msgbox("re-input-password", "Wrong Password", "Wrong Password").dump());
                return ok();
            }
            s->password_ok = true;
            st.remembered[s->peer] = c.args.flag(4);
            if (c.args.flag(4)) remember_password(core, st, s->peer, password);
        }
        core.schedule({}, [&core, wake_frames, id = s->id] { advance_connection(core, id, wake_frames); });
        return ok();
    };
    h["session_send2fa"] = [&core, &st, session, wake_frames](CallContext& c) -> Answer {
        auto* s = session(c);
        const PeerProfile* p = profile_of(st, s->peer);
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

    // ---- frames
    auto display_of = [session](CallContext& c) -> DisplayState* {
        auto* s = session(c);
        auto d = c.args.integer(1);
        if (d < 0 || static_cast<size_t>(d) >= s->displays.size()) {
            return nullptr;
        }
        return &s->displays[static_cast<size_t>(d)];
    };
    h["session_get_rgba_size"] = [&st, display_of](CallContext& c) -> Answer {
        auto* d = display_of(c);
        if (d == nullptr || !d->held) return CoreValue{int64_t{0}};
        // The fault: the frame lacks its last row.
        const size_t row = static_cast<size_t>(d->width) * 4;
        return CoreValue{static_cast<int64_t>(st.fault_short_frames && d->frame.size() >= row ? d->frame.size() - row : d->frame.size())};
    };
    h["session_next_rgba"] = [&st, display_of, wake_frames](CallContext& c) -> Answer {
        auto* d = display_of(c);
        if (d == nullptr) {
            return fail("INVALID_ARGUMENT", "No display " + std::to_string(c.args.integer(1)) + " in this session");
        }
        ++d->stats.released;
        if (!d->held) {
            ++d->stats.unexpected;
        }
        d->held = false;
        d->next_due = std::chrono::steady_clock::now() + st.frame_interval;
        wake_frames();
        return ok();
    };
    h["session_refresh"] = [display_of, wake_frames](CallContext& c) -> Answer {
        if (auto* d = display_of(c)) {
            d->next_due = {};
            wake_frames();
        }
        return ok();
    };
    h["session_request_new_display_init_msgs"] = [&core, &st, session](CallContext& c) -> Answer {
        auto* s = session(c);
        if (s->streaming) {
            core.post_value(s->stream_port, CoreValue::list({int32_t{0}, peer_info_json(*s, st.peer_facts, profile_of(st, s->peer))}));
        }
        return ok();
    };
    h["get_next_texture_key"] = [&st](CallContext&) -> Answer { return CoreValue{st.next_texture_key++}; };
    // A sink is held while registered; pointer 0 or a new pointer lets the old one go.
    h["session_register_pixelbuffer_texture"] = [display_of, wake_frames](CallContext& c) -> Answer {
        auto* d = display_of(c);
        if (d == nullptr) return ok();
        auto* sink = reinterpret_cast<KwTextureSink*>(static_cast<uintptr_t>(c.args.integer(2)));
        // Like the real core, it paints into textures only on the texture road.
        if (sink != nullptr && zun_common::config::get_local_option("use-texture-render") != "Y") sink = nullptr;
        if (sink == d->sink) return ok();
        if (sink != nullptr) sink->retain(sink);
        if (d->sink != nullptr) d->sink->release(d->sink);
        d->sink = sink;
        // A frame handed over the other road is not waited for.
        d->held = false;
        d->next_due = {};
        wake_frames();
        return ok();
    };
    h["main_has_gpu_texture_render"] = [&st](CallContext&) -> Answer { return CoreValue{st.gpu_texture_render}; };
    // An output is held while registered, as a sink is; the core renders into
    // GPU textures only when it can (scenario) and on the texture road.
    h["session_register_gpu_texture"] = [&st, display_of, wake_frames](CallContext& c) -> Answer {
        auto* d = display_of(c);
        if (d == nullptr) return ok();
        auto* output = reinterpret_cast<KwGpuTextureOutput*>(static_cast<uintptr_t>(c.args.integer(2)));
        if (output != nullptr && (!st.gpu_texture_render || zun_common::config::get_local_option("use-texture-render") != "Y"))
            output = nullptr;
        if (output == d->gpu_output) return ok();
        if (output != nullptr) output->retain(output);
        if (d->gpu_output != nullptr) d->gpu_output->release(d->gpu_output);
        d->gpu_output = output;
        d->held = false;
        d->next_due = {};
        wake_frames();
        return ok();
    };
    h["session_get_cursor_shape"] = [](CallContext& c) -> Answer {
        const auto id = c.args.str(1);
        if (id != "1" && id != "2") {
            return CoreValue{};
        }
        return CoreValue::list({int32_t{id == "1" ? 0 : 8}, int32_t{id == "1" ? 0 : 8}, int32_t{16}, int32_t{16}, cursor_bytes(false, id)});
    };
    h["session_switch_display"] = [session, wake_frames](CallContext& c) -> Answer {
        auto* s = session(c, 1);
        auto list = c.args.ints(2);
        if (list.empty() || !valid_displays(*s, list)) {
            return fail("INVALID_ARGUMENT", "The display list names no display of the peer");
        }
        s->shown = list;
        wake_frames();
        return ok();
    };
    h["session_is_multi_ui_session"] = [session](CallContext& c) -> Answer { return CoreValue{session(c)->multi_ui}; };
    // This machine's platform, or the peer's as its information tells it,
    // known once the session is connected (empty before).
    h["session_get_platform"] = [&st, session](CallContext& c) -> Answer {
        if (!c.args.flag(1)) return CoreValue{std::string("Linux")};
        const auto* s = session(c);
        if (s == nullptr || !s->connected) return CoreValue{std::string()};
        const PeerProfile* p = profile_of(st, s->peer);
        return CoreValue{p && p->platform ? *p->platform : st.peer_facts.platform};
    };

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
    // A resolution change resizes the shown display and reports it as a display switch.
    h["session_change_resolution"] = [&core, &st, session, wake_frames](CallContext& c) -> Answer {
        auto* s = session(c);
        const auto display = c.args.integer(1);
        const int w = static_cast<int>(c.args.integer(2)), hgt = static_cast<int>(c.args.integer(3));
        if (display < 0 || static_cast<size_t>(display) >= s->displays.size() || w < 1 || hgt < 1 || w > 8192 || hgt > 8192) {
            return ok();  // the peer takes no such size: nothing changes, as with a real peer
        }
        json e;
        {
            std::lock_guard lock(core.mutex());
            auto& d = s->displays[static_cast<size_t>(display)];
            if (d.original_width == 0) {
                d.original_width = d.width;
                d.original_height = d.height;
            }
            // A frame App still reads keeps its memory until the session's end.
            if (d.held) st.retired_frames.push_back(std::move(d.frame));
            d.frame.clear();
            d.width = w;
            d.height = hgt;
            int x = 0;
            for (int64_t i = 0; i < display; ++i) x += s->displays[static_cast<size_t>(i)].width;
            e = {{"name", "switch_display"}, {"display", std::to_string(display)}, {"x", std::to_string(x)}, {"y", "0"},
                 {"width", std::to_string(w)}, {"height", std::to_string(hgt)}, {"cursor_embedded", "0"},
                 {"original_width", std::to_string(d.original_width)}, {"original_height", std::to_string(d.original_height)},
                 {"resolutions", resolution_list(st.peer_facts).dump()}};
        }
        core.emit_session_event(s->id, e.dump());
        wake_frames();
        return ok();
    };
    // Plugging a virtual display in or out changes the display list.
    h["session_toggle_virtual_display"] = [&core, &st, session, wake_frames](CallContext& c) -> Answer {
        auto* s = session(c);
        const auto index = c.args.integer(1);
        const bool on = c.args.flag(2);
        json e;
        {
            std::lock_guard lock(core.mutex());
            json additions = json::parse(s->additions.empty() ? st.peer_facts.additions : s->additions, nullptr, false);
            if (!additions.is_object()) additions = json::object();
            std::set<int64_t> plugged;
            if (additions.contains("kestrova_virtual_displays") && additions["kestrova_virtual_displays"].is_array()) {
                for (const auto& v : additions["kestrova_virtual_displays"]) {
                    if (v.is_number_integer()) plugged.insert(v.get<int64_t>());
                }
            }
            const size_t before = plugged.size();
            if (index == -1 && !on) {
                plugged.clear();
            } else if (index >= 1 && index <= 4) {
                if (on) {
                    plugged.insert(index);
                } else {
                    plugged.erase(index);
                }
            }
            additions["kestrova_virtual_displays"] = json(std::vector<int64_t>(plugged.begin(), plugged.end()));
            s->additions = additions.dump();
            // Each plugged virtual display is one more 1920 x 1080 display after the physical ones.
            const size_t physical = s->displays.size() - before;
            while (s->displays.size() > physical + plugged.size()) {
                auto& d = s->displays.back();
                if (d.held) st.retired_frames.push_back(std::move(d.frame));
                s->displays.pop_back();
            }
            while (s->displays.size() < physical + plugged.size()) {
                DisplayState d;
                d.width = 1920;
                d.height = 1080;
                s->displays.push_back(std::move(d));
            }
            std::erase_if(s->shown, [&](int32_t d) { return static_cast<size_t>(d) >= s->displays.size(); });
            if (s->shown.empty()) s->shown.push_back(0);
            e = {{"name", "sync_peer_info"}, {"displays", display_list(*s).dump()}, {"platform_additions", s->additions}};
        }
        core.emit_session_event(s->id, json{{"name", "sync_platform_additions"}, {"platform_additions", s->additions}}.dump());
        core.emit_session_event(s->id, e.dump());
        wake_frames();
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

    // ---- files
    register_file_handlers(core, h);
}

}  // namespace native_core
