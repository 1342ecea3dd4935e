// Sessions of the stand-in core: the simulated peer's displays and picture
// (generated frames handed over one at a time per display, or painted into
// App's textures), its cursor, and changes of its displays.

#include "native_core/session_handlers.h"

#include <set>

#include "config/options.h"

namespace native_core {

namespace {

uint8_t gradient(int v, int span) { return static_cast<uint8_t>(span > 0 ? (v * 255) / span : 0); }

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

}  // namespace

// A moving picture: a fixed gradient with a bright band that moves down on
// every frame. Only the rows the band leaves and enters are rewritten, and
// rows are contiguous, so a new frame costs little beside its hand-over.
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

// The session's version and platform additions were set when it connected
// (the scenario's peer facts, then the peer's own profile over them). Its
// current display is the one it shows, or -1 while it shows several at once
// (the UI shows several only as all of them): a window that takes the session
// over and asks for its initial events again then shows what it shows.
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
              {"current_display", std::to_string(s.shown.size() > 1 ? -1 : s.shown.empty() ? 0 : s.shown.front())},
              {"displays", display_list(s).dump()},
              {"features", json{{"privacy_mode", true}}.dump()},
              {"resolutions", resolution_list(facts).dump()},
              {"platform_additions", s.additions}};
    return e.dump();
}

// Cursor "1": a red arrow; cursor "2": a green hand-sized block; both 16 x 16 RGBA.
CoreValue cursor_bytes(bool external, const std::string& id) {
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

// The texture road: the user chose texture rendering, or the session shows
// several displays in one view, which the UI draws from textures only.
static bool on_texture_road(const SessionState& s) {
    return s.shown.size() > 1 || zun_common::config::get_local_option("use-texture-render") == "Y";
}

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
            const bool texture_road = s.has_video() && on_texture_road(s);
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
                if (texture_road && (disp.gpu_output != nullptr || disp.sink != nullptr)) {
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

void register_session_display_handlers(NativeCore& core, std::unordered_map<std::string, Handler>& h, std::function<void()> wake_frames) {
    auto& st = core.store();
    auto session = session_finder(st);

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
    h["session_register_pixelbuffer_texture"] = [session, display_of, wake_frames](CallContext& c) -> Answer {
        auto* d = display_of(c);
        if (d == nullptr) return ok();
        auto* sink = reinterpret_cast<KwTextureSink*>(static_cast<uintptr_t>(c.args.integer(2)));
        // Held whatever the road: the session may take the texture road later.
        if (hold_texture(d->sink, sink) && on_texture_road(*session(c))) {
            // A frame handed over the other road is not waited for.
            d->held = false;
            d->next_due = {};
            wake_frames();
        }
        return ok();
    };
    h["main_has_gpu_texture_render"] = [&st](CallContext&) -> Answer { return CoreValue{st.gpu_texture_render}; };
    // An output is held while registered, as a sink is; the core renders into
    // GPU textures only when it can (scenario), and only on the texture road.
    h["session_register_gpu_texture"] = [&st, session, display_of, wake_frames](CallContext& c) -> Answer {
        auto* d = display_of(c);
        if (d == nullptr) return ok();
        auto* output = reinterpret_cast<KwGpuTextureOutput*>(static_cast<uintptr_t>(c.args.integer(2)));
        if (output != nullptr && !st.gpu_texture_render) output = nullptr;
        if (hold_texture(d->gpu_output, output) && on_texture_road(*session(c))) {
            d->held = false;
            d->next_due = {};
            wake_frames();
        }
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
}

}  // namespace native_core
