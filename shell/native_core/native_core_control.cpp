// The control interface of the stand-in core, for tests and scenarios:
// scripted answers and hooks, the call log, the simulated peer's settings
// and faults, the shortcut presses and what tests read back.

#include "native_core/native_core.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config/config_file.h"
#include "config/options.h"
#include "config/runtime.h"
#include "native_core/settings_store.h"
#include "native_core/store.h"

namespace native_core {

// Returns the core to its starting state between tests. The order matters: the ports to close are
// listed in the old store, so they are posted to before the store is replaced, and
// load_settings_store runs last because a fresh Store{} would wipe what it loads.
void NativeCore::reset() {
    server_answer_ = ServerAnswer::Connections;
    std::lock_guard lock(mutex_);
    for (auto& [id, s] : store_->sessions) {
        if (s.streaming) {
            post_close(s.stream_port);
        }
    }
    // Global streams are kept as a list of ports for each role, so one role may need several
    // closes.
    for (auto& [role, ports] : store_->global_streams) {
        for (auto p : ports) {
            post_close(p);
        }
    }
    auto registered = post_;
    ++generation_;
    *store_ = Store{};
    post_ = registered;
    scripts_.clear();
    hooks_.clear();
    log_.clear();
    logging_ = true;
    // The file log ends with a reset: a test that wants it afterwards has to call
    // set_call_log_file again. The in-memory log, by contrast, is emptied and switched back on.
    if (call_log_fd_ >= 0) {
        ::close(call_log_fd_);
        call_log_fd_ = -1;
    }
    // The next use of an option loads the configuration files again (a test's new HOME).
    zun_common::config::testing::reset_store();
    load_settings_store(*store_);
}

// Hands out a copy made under the mutex, so the caller can walk it while further calls are being
// logged.
std::vector<LoggedCall> NativeCore::call_log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

// Counts exact name matches among the entries now in log_, so calls from before the last reset are
// not included.
size_t NativeCore::call_count(std::string_view name) const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count_if(log_.begin(), log_.end(), [&](const LoggedCall& c) { return c.name == name; }));
}

void NativeCore::set_call_log(bool on) {
    std::lock_guard lock(mutex_);
    logging_ = on;
}

// Whatever file was open is closed first. An empty path therefore just turns the file log off, and
// after a failed open no file is in use either.
std::expected<void, std::string> NativeCore::set_call_log_file(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (call_log_fd_ >= 0) {
        ::close(call_log_fd_);
        call_log_fd_ = -1;
    }
    if (path.empty()) {
        return {};
    }
    // O_APPEND keeps what the file already holds and puts each write at its end. O_NOFOLLOW makes
    // the open fail when the last part of the path is a symbolic link, and 0600 limits a newly
    // created file to its owner.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return std::unexpected("cannot open the call log " + path + ": " + std::strerror(errno));
    }
    call_log_fd_ = fd;
    return {};
}

// This and the next three setters fill in one part of the newest script for the call. For example,
// script_answer("a", v) followed by script_delay("a", 50ms) leaves one entry with both the value
// and the delay, while a second script_answer("a", w) replaces v.
void NativeCore::script_answer(const std::string& call, CoreValue value) {
    std::lock_guard lock(mutex_);
    last_script(call).value = std::move(value);
}

void NativeCore::script_error(const std::string& call, std::string code, std::string message) {
    std::lock_guard lock(mutex_);
    last_script(call).error = CoreError{std::move(code), std::move(message)};
}

void NativeCore::script_raw(const std::string& call, CoreValue whole_message) {
    std::lock_guard lock(mutex_);
    last_script(call).raw = std::move(whole_message);
}

void NativeCore::script_delay(const std::string& call, std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    last_script(call).delay = delay;
}

// Takes no lock itself: the caller holds mutex_ for as long as it uses the reference, since other
// methods grow or clear the queue. An empty queue gets a default entry first, because back() on an
// empty container is undefined.
ScriptedAnswer& NativeCore::last_script(const std::string& call) {
    auto& queue = scripts_[call];
    if (queue.empty()) {
        queue.emplace_back();
    }
    return queue.back();
}

// Queues a separate script behind those already there, where the script_ setters would change the
// last one. Setters called afterwards for the same name edit the entry added here.
void NativeCore::add_script(const std::string& call, ScriptedAnswer script) {
    std::lock_guard lock(mutex_);
    // A script without a times value passes this test and is queued; just an explicit 0 is
    // dropped.
    if (script.times && *script.times == 0) {
        return;  // answers no call
    }
    scripts_[call].push_back(std::move(script));
}

// Hooks added with after_call stay in place; reset is what clears both.
void NativeCore::clear_scripts() {
    std::lock_guard lock(mutex_);
    scripts_.clear();
}

void NativeCore::after_call(const std::string& call, std::chrono::milliseconds after, std::function<void()> work) {
    std::lock_guard lock(mutex_);
    hooks_.push_back(CallHook{call, after, std::move(work)});
}

void NativeCore::set_env_override(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    store_->env_override[key] = value;
}

// Returns false and posts nothing when the session is unknown or has no stream running, as there
// is then no port to post to.
bool NativeCore::inject_session_item(const std::string& session_id, const CoreValue& item) {
    std::lock_guard lock(mutex_);
    auto* s = find_session(*store_, session_id);
    if (s == nullptr || !s->streaming) {
        return false;
    }
    post_value(s->stream_port, item);
    return true;
}

std::vector<std::string> NativeCore::global_roles() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> roles;
    for (const auto& [r, ports] : store_->global_streams) {
        // A role can remain in the map with no ports left, and such a role is not reported.
        if (!ports.empty()) {
            roles.push_back(r);
        }
    }
    return roles;
}

// Looks up the action bound to a key press, or nothing when shortcuts are off, passed through or
// unreadable. Both sides are reduced to the same modifier order before comparing: {"shift",
// "ctrl", "ctrl"} becomes {"ctrl", "shift"}, so the order in which a binding or a caller names
// them has no effect.
std::optional<std::string> NativeCore::match_shortcut(const std::string& key, const std::vector<std::string>& mods) {
    // The modifiers in their stored order, repeats and unknown names dropped.
    auto canonical = [](const std::set<std::string>& held) {
        std::vector<std::string> out;
        for (const char* name : {"primary", "ctrl", "alt", "shift"}) {
            if (held.contains(name)) out.emplace_back(name);
        }
        return out;
    };
    const auto pressed = canonical(std::set<std::string>(mods.begin(), mods.end()));
    std::lock_guard lock(mutex_);
    // The option is read once and then kept in the store, so a later change to the configuration
    // is not seen here until the cached text is replaced or the store is reset.
    if (!store_->keyboard_shortcuts) store_->keyboard_shortcuts = zun_common::config::get_local_option("keyboard-shortcuts");
    // With exceptions turned off, malformed text yields a discarded value. That is not an object,
    // so isTrue("enabled") is false and the function ends with no match.
    auto config = nlohmann::json::parse(*store_->keyboard_shortcuts, nullptr, false);
    // The setting must be a real JSON boolean: the string "true" or the number 1 counts as false.
    auto isTrue = [&config](const char* name) {
        return config.is_object() && config.contains(name) && config[name].is_boolean() && config[name].get<bool>();
    };
    // The order of the tests matters: once isTrue("enabled") holds, config is known to be an
    // object, which the later lookup of "bindings" relies on.
    if (!isTrue("enabled") || isTrue("pass_through") || !config.contains("bindings") || !config["bindings"].is_array()) return std::nullopt;
    for (const auto& b : config["bindings"]) {
        // A malformed binding is skipped by itself, so the others still work. The key is compared
        // exactly, including its case.
        if (!b.is_object() || !b.contains("action") || !b["action"].is_string() || !b.contains("key") || b["key"] != key ||
            !b.contains("mods") || !b["mods"].is_array()) {
            continue;
        }
        std::set<std::string> bound;
        for (const auto& m : b["mods"]) {
            if (m.is_string()) bound.insert(m.get<std::string>());
        }
        const auto list = canonical(bound);
        // The first matching binding wins. One whose modifiers are all unknown or missing reduces
        // to an empty list and never fires, so a plain key press cannot trigger an action.
        if (!list.empty() && list == pressed) return b["action"].get<std::string>();
    }
    return std::nullopt;
}

std::optional<std::string> NativeCore::press_combination(const std::string& peer, const std::string& key,
                                                         const std::vector<std::string>& mods) {
    // match_shortcut gives up its lock when it returns, so the event is emitted without this
    // thread holding mutex_ from the lookup.
    auto action = match_shortcut(key, mods);
    if (action) emit_peer_event(peer, nlohmann::json{{"name", "shortcut_triggered"}, {"action", *action}}.dump());
    // Said on stderr, so that a test knows the press happened also when nothing fired.
    std::fprintf(stderr, "[stand-in core] combination %s pressed: %s\n", key.c_str(),
                 action ? ("shortcut_triggered " + *action).c_str() : "nothing fires");
    return action;
}

void NativeCore::set_peer_displays(std::vector<std::pair<int, int>> sizes) {
    std::lock_guard lock(mutex_);
    store_->peer_displays = std::move(sizes);
}

// Changes just the facts that are given. Passing a version and three empty optionals leaves
// platform, additions and resolutions as they were, whereas a present but empty string does
// overwrite.
void NativeCore::set_peer_facts(std::optional<std::string> platform, std::optional<std::string> version,
                                std::optional<std::string> additions, std::optional<std::vector<std::pair<int, int>>> resolutions) {
    std::lock_guard lock(mutex_);
    auto& facts = store_->peer_facts;
    if (platform) facts.platform = std::move(*platform);
    if (version) facts.version = std::move(*version);
    if (additions) facts.additions = std::move(*additions);
    if (resolutions) facts.resolutions = std::move(*resolutions);
}

// Sets all three faults on every call, so passing false clears a fault that an earlier call turned
// on.
void NativeCore::set_frame_faults(bool shortFrames, bool unknownDisplay, bool cursorPositionFails) {
    std::lock_guard lock(mutex_);
    store_->fault_short_frames = shortFrames;
    store_->fault_unknown_display = unknownDisplay;
    store_->fault_cursor_position = cursorPositionFails;
}

void NativeCore::set_gpu_texture_render(bool on) {
    std::lock_guard lock(mutex_);
    store_->gpu_texture_render = on;
}

void NativeCore::set_frame_interval(std::chrono::milliseconds interval) {
    std::lock_guard lock(mutex_);
    store_->frame_interval = interval;
}

void NativeCore::set_work_duration(std::chrono::milliseconds d) {
    std::lock_guard lock(mutex_);
    store_->work_duration = d;
}

// The url is recorded as scripted even when the reply is an empty optional, which keeps "scripted
// without a reply" distinct from a url that was never scripted.
void NativeCore::script_http(const std::string& url, std::optional<std::string> reply) {
    std::lock_guard lock(mutex_);
    store_->http_scripted.insert(url);
    store_->http[url] = std::move(reply);
}

void NativeCore::add_cm_client(const std::string& client_json) {
    std::lock_guard lock(mutex_);
    store_->cm_clients.push_back(client_json);
}

// The profile is stored whole, but its options are merged into the peer's records: keys it doesn't
// name keep their earlier values, even those from a previous profile.
void NativeCore::set_peer_profile(const std::string& peer, const PeerProfile& profile) {
    std::lock_guard lock(mutex_);
    store_->peer_profiles[peer] = profile;
    // The peer's record holds these before any session with it.
    for (const auto& [key, value] : profile.ui_options) store_->peer_ui_options[peer][key] = value;
    if (profile.keyboard_mode) store_->peer_options[peer]["keyboard_mode"] = *profile.keyboard_mode;
}

void NativeCore::set_printers(std::vector<std::string> names) {
    std::lock_guard lock(mutex_);
    store_->printers = std::move(names);
}

// A known id keeps its place in the list and just has its info replaced; a new one goes to the
// end.
void NativeCore::set_recent_peer(const std::string& id, const RecentPeerInfo& info) {
    std::lock_guard lock(mutex_);
    auto& recent = store_->recent_peers;
    if (std::find(recent.begin(), recent.end(), id) == recent.end()) recent.push_back(id);
    store_->recent_info[id] = info;
}

// Replaces the ids of one list. Records in seeded_peers are shared by the lists and are not
// removed here, so a peer seeded twice has the details given last.
void NativeCore::seed_peer_list(const std::string& list, const std::vector<SeededPeer>& peers) {
    std::lock_guard lock(mutex_);
    // Any name other than "recent" or "favs" selects the LAN list, including a misspelt one.
    std::vector<std::string>& ids = list == "recent" ? store_->recent_peers : list == "favs" ? store_->favs : store_->lan_peers;
    ids.clear();
    for (const auto& p : peers) {
        ids.push_back(p.id);
        store_->seeded_peers[p.id] = p;
    }
}

void NativeCore::set_discoverable(std::optional<std::vector<SeededPeer>> peers, std::optional<std::chrono::milliseconds> after) {
    std::lock_guard lock(mutex_);
    if (peers) store_->discoverable = std::move(*peers);
    if (after) store_->discover_after = *after;
}

// An absent list removes the setting altogether, while an empty list is stored as a setting with
// no peer in it.
void NativeCore::set_online_peers(std::optional<std::vector<std::string>> ids) {
    std::lock_guard lock(mutex_);
    if (!ids) {
        store_->online_peers.reset();
        return;
    }
    store_->online_peers.emplace(ids->begin(), ids->end());
}

void NativeCore::set_builtin_option(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    store_->builtin[key] = value;
}

void NativeCore::set_trusted_devices(const std::string& json) {
    std::lock_guard lock(mutex_);
    store_->trusted_devices = json;
}

void NativeCore::set_expected_2fa_code(const std::string& code) {
    std::lock_guard lock(mutex_);
    store_->expected_2fa_code = code;
}

// An empty path turns the writing off, as write_peer_state then returns at once.
void NativeCore::set_peer_state_file(const std::string& path) {
    std::lock_guard lock(mutex_);
    peer_state_path_ = path;
}

// Takes no lock, yet reads peer_state_path_, which is set under mutex_; the caller has to hold it.
// The keys added here replace any of the same name that held() supplies. A failed write is
// reported on stderr and otherwise ignored, so input handling goes on.
void NativeCore::write_peer_state(const SessionState& s) {
    if (peer_state_path_.empty()) return;
    nlohmann::json state = s.input.held();
    state["peer"] = s.peer;
    state["x"] = static_cast<int>(s.input.x);
    state["y"] = static_cast<int>(s.input.y);
    state["typed"] = s.input.typed;
    state["relative"] = s.input.relative;
    if (auto stored = zun_common::config::store_text(peer_state_path_, state.dump()); !stored) {
        std::fprintf(stderr, "[stand-in core] the peer's input state %s is not stored: %s (%s)\n",
                     peer_state_path_.c_str(), stored.error().text().c_str(),
                     stored.error().system_error().message().c_str());
    }
}

// An unknown session or a display index out of range gives default statistics instead of an error.
// The end() test has to come first, since the size check reads through the iterator.
FrameStats NativeCore::frame_stats(const std::string& session_id, int display) const {
    std::lock_guard lock(mutex_);
    auto it = store_->sessions.find(session_id);
    if (it == store_->sessions.end() || display < 0 || static_cast<size_t>(display) >= it->second.displays.size()) {
        return {};
    }
    return it->second.displays[static_cast<size_t>(display)].stats;
}

// Every session in the store counts, whether or not it is streaming.
bool NativeCore::has_active_connections() const {
    std::lock_guard lock(mutex_);
    return !store_->sessions.empty();
}

bool NativeCore::has_session(const std::string& session_id) const {
    std::lock_guard lock(mutex_);
    return store_->sessions.count(session_id) != 0;
}

}  // namespace native_core
