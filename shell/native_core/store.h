#pragma once

#include "generated_bridge/gpu_texture_output.h"
#include "generated_bridge/texture_sink.h"

// The state the stand-in core keeps, in memory. Guarded by NativeCore::mutex().

#include "native_core/peer_input.h"
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "native_core/install_road.h"
#include "native_core/native_core.h"
#include "native_core/update_road.h"
#include "native_core/peer_files.h"

namespace native_core {

using Options = std::map<std::string, std::string, std::less<>>;

struct DisplayState {
    int width = 0;
    int height = 0;
    // The size the display had before a resolution change (0: unchanged).
    int original_width = 0;
    int original_height = 0;
    std::vector<uint8_t> frame;  // BGRA, unchanged while held
    bool held = false;           // handed to App, not released yet
    uint64_t sequence = 0;
    int bar_x = -1;
    // Rows the peer's pointer mark and text line covered in the last frame.
    int overlay_top = -1, overlay_bottom = -1;
    std::chrono::steady_clock::time_point next_due{};
    FrameStats stats;
    // App's texture of this display while one is registered: frames are
    // painted into it and announced as texture items instead of handed over.
    KwTextureSink* sink = nullptr;
    // App's GPU texture of this display while one is registered and the core
    // renders into GPU textures: frames go there first (texture items [2, d, true]).
    KwGpuTextureOutput* gpu_output = nullptr;
};

// What a simulated peer asks before it lets a session in, and what it does
// later on request; peers without a profile let every session straight in.
struct PeerProfile {
    std::optional<std::string> password;     // the connection password
    std::optional<std::string> code_2fa;     // the second factor
    bool trusted_devices = false;            // offers "Trust this device"
    std::optional<std::chrono::milliseconds> approval;  // the remote user accepts after this
    std::string os_login;                    // "terminal-admin-login" ... : an OS account is asked first
    bool on_uac = false;                     // an elevation prompt covers the desktop once connected
    std::string elevation_error;             // empty: elevation succeeds
    int offline_tries = 0;                   // connection attempts answered "offline" before it comes up
    std::string relay_hint;                  // "relay-hint" or "relay-hint2" until the relay is forced
    std::optional<std::string> windows_sessions;  // JSON text of the OS sessions to choose from
    bool privacy_failure = false;            // a "Privacy mode" failure once connected
    bool insecure = false;                   // asks whether to go on over an insecure connection
    bool print_job = false;                  // sends a print job once connected
    std::chrono::milliseconds restart{2000}; // how long a restart of the device takes
    // What the peer reports of itself once a session is in; absent: what the core knew.
    std::optional<std::string> username, hostname, platform;
    // Its version, the key fingerprint it shows, and the members laid over its
    // platform additions (privacy modes, Wayland, virtual-display driver and
    // count, installed).
    std::optional<std::string> version, fingerprint;
    bool sas_enabled = false;
    bool is_wayland = false;
    nlohmann::json platform_additions = nlohmann::json::object();
    // What the peer lets this side do ("keyboard", "clipboard", ...), laid
    // over everything allowed in its "permission" event.
    std::vector<std::pair<std::string, bool>> permissions;
    // The keyboard modes it takes (absent: "map", "translate" and "legacy")
    // and the mode its sessions start in (absent: none chosen).
    std::optional<std::vector<std::string>> keyboard_modes;
    std::optional<std::string> keyboard_mode;
    // Session UI options the peer's record already holds ("canvas", "custom_scale_percent", ...).
    std::vector<std::pair<std::string, std::string>> ui_options;
};

// What the core knows of a peer it had sessions with; recent-peer records
// and the address-book sync read it.
struct RecentPeerInfo {
    std::string username = "peer-user";
    std::string hostname;  // empty: "peer-<id>"
    std::string platform = "Mac OS";
    std::string hash;      // of the remembered password, when there is one
};

struct SessionState {
    // What the peer reports in "peer_info" (its profile may change both).
    std::string version = "1.4.5";
    nlohmann::json platform_additions = {{"has_file_clipboard", true}};
    // Usage ids whose key-down fired a shortcut; their key-ups are dropped.
    std::set<int> shortcut_keys;
    std::string id;  // canonical text
    std::string peer;
    bool file_transfer = false, view_camera = false, port_forward = false, rdp = false, terminal = false;
    // File transfer, port forward (and so RDP) and terminal sessions show no picture: the peer sends them no video.
    bool has_video() const { return !file_transfer && !port_forward && !terminal; }
    int64_t stream_port = 0;
    bool streaming = false;
    bool frames_ready = false;  // peer information and cursor were posted: frames may follow
    std::vector<DisplayState> displays;
    std::vector<int32_t> shown;  // displays this session shows
    std::string additions;       // the peer's platform additions once they changed (JSON object)
    Options toggles;            // "Y" when on
    std::string conn_session_id;
    std::string audit_guid;
    std::string last_note;
    bool recording = false;
    std::optional<std::string> conn_token;
    std::string login_method;
    bool multi_ui = false;
    bool screenshot_held = false;
    // The road in: what this session has got past of its peer's profile.
    std::string given_password;  // never logged
    bool force_relay = false;
    bool remember = false;
    bool os_ok = false, password_ok = false, twofa_ok = false, approved = false, chosen_session = false, insecure_ok = false;
    bool approval_pending = false;
    bool connected = false;
    int offline_left = 0;
    bool restarting = false;
    std::chrono::steady_clock::time_point started_at{};
    std::chrono::steady_clock::time_point next_quality{};
    std::chrono::steady_clock::time_point next_cursor{};
    int frames_this_second = 0;
    PeerInput input;
};

struct NativeCore::Store {
    // Main, local and UI options are in the configuration files (zun_common's store).
    Options user_defaults, builtin;
    std::set<std::string, std::less<>> fixed_options;
    std::map<std::string, Options, std::less<>> peer_options, peer_ui_options;
    Options misc;  // small settings with a getter and a setter of their own
    // Test answers of main_get_env by key; the process environment otherwise.
    std::map<std::string, std::string, std::less<>> env_override;

    std::string my_id = "123456789";
    std::string uuid = "kestrova-standin-uuid";
    std::string temporary_password = "a1b2c3";
    std::string permanent_password;  // never logged
    std::string unlock_pin;
    std::string async_status;        // main_get_async_status
    std::string device_id, device_name, home_dir, app_dir;
    uint64_t transfer_job_id = 0;
    uint64_t next_downloader = 1;
    std::map<std::string, std::string> downloads;  // downloader id -> progress JSON

    std::vector<std::string> recent_peers;  // peer IDs, newest first
    std::vector<std::string> new_stored_peers;
    std::vector<std::string> favs;
    std::vector<std::string> lan_peers;
    // What a discovery pass finds on the local network, after discover_after.
    std::vector<NativeCore::SeededPeer> discoverable;
    std::chrono::milliseconds discover_after{300};
    // Peers a scenario seeded, by ID: what their records say instead of the defaults.
    std::map<std::string, NativeCore::SeededPeer> seeded_peers;
    std::map<std::string, std::optional<std::string>> http;  // url -> status
    std::set<std::string> http_scripted;
    std::string account_auth_state;
    uint64_t account_auth_serial = 0;  // a new sign-in or a cancel ends the one before
    std::optional<std::set<std::string, std::less<>>> online_peers;  // absent: everyone is online
    std::string trusted_devices = R"({"devices":[]})";
    std::string twofa_secret;
    std::string expected_2fa_code;
    bool twofa_on = false;
    std::string bot_token;

    std::map<std::string, std::vector<int64_t>> global_streams;  // role -> ports
    std::map<std::string, SessionState> sessions;                // by canonical id
    std::deque<std::vector<uint8_t>> retired_frames;             // held frames of closed sessions
    std::vector<std::pair<int, int>> peer_displays{{1920, 1080}, {1280, 720}};
    // What the simulated peer says of itself in "peer_info".
    struct PeerFacts {
        std::string platform = "Mac OS";
        std::string version = "1.4.5";
        std::string additions = R"({"has_file_clipboard":true})";  // a JSON object
        std::vector<std::pair<int, int>> resolutions{{1920, 1080}, {1280, 720}};
    } peer_facts;
    std::chrono::milliseconds frame_interval{33};
    bool fault_short_frames = false;
    bool fault_unknown_display = false;
    bool fault_cursor_position = false;  // main_set_cursor_position fails
    bool gpu_texture_render = false;     // main_has_gpu_texture_render, and the GPU road
    std::chrono::milliseconds work_duration{150};
    int32_t next_texture_key = 1;

    std::map<std::string, PeerProfile> peer_profiles;  // by peer ID
    std::map<std::string, bool> remembered;            // peer ID -> remember password
    std::map<std::string, RecentPeerInfo> recent_info;  // by peer ID
    std::vector<std::string> printers{"Office Laser", "Kestrova Printer"};

    std::vector<std::string> cm_clients;  // JSON records
    // The simulated remote user's answer to a chat text ("" answers with an
    // acknowledgement of the text itself).
    std::string chat_answer;
    // "keyboard-shortcuts" as main_reload_keyboard_shortcuts last read it;
    // unset until then, when the core reads what is stored (as at its start).
    std::optional<std::string> keyboard_shortcuts;
    double click_time = 0;
    double mouse_time = 0;
    // The help cards' permissions, the update road and the printer check.
    RoadState road;
    // What "Accept and Install" copies and how the installed copy starts.
    InstallSetup install;
    // The peer's files and the transfer jobs (peer_files.h); made at first use.
    std::shared_ptr<PeerFiles> peer_files;
};

// Helpers of the handlers.
SessionState* find_session(NativeCore::Store& s, const std::string& id);
std::string json_quote(const std::string& text);
double now_ms();

}  // namespace native_core
