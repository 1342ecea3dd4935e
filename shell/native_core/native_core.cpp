#include "native_core/native_core.h"

#include "native_core/install_road.h"
#include "native_core/settings_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "config/config_file.h"
#include "config/options.h"
#include "config/runtime.h"
#include "native_core/call_table.h"
#include "native_core/http_client.h"
#include "native_core/core_counters.h"
#include "native_core/store.h"

namespace native_core {

namespace {

// The answer of a call that has no handler of its own, by result type.
CoreValue default_answer(std::string_view result) {
    if (result == "text") return std::string();
    if (result == "bool") return false;
    if (result == "int32") return int32_t{0};
    if (result == "int64" || result == "usize") return int64_t{0};
    if (result == "float64") return 0.0;
    if (result == "text list") return CoreValue::list({});
    return CoreValue{};  // nothing and every optional: null
}

}  // namespace

double now_ms() {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count()) / 1000.0;
}

std::string json_quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    static const char* hex = "0123456789abcdef";
                    out += "\\u00";
                    out += hex[(c >> 4) & 15];
                    out += hex[c & 15];
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

SessionState* find_session(NativeCore::Store& s, const std::string& id) {
    auto it = s.sessions.find(id);
    return it == s.sessions.end() ? nullptr : &it->second;
}

NativeCore& NativeCore::instance() {
    static NativeCore core;
    return core;
}

NativeCore::NativeCore() : store_(std::make_unique<Store>()) {
    register_handlers();
    worker_ = std::thread([this] { worker_loop(); });
    frames_ = std::thread([this] { frame_loop(); });
}

NativeCore::~NativeCore() {
    http_stop_ = true;
    std::vector<HttpJob> jobs;
    {
        std::lock_guard lock(mutex_);
        jobs = std::move(http_jobs_);
    }
    for (auto& j : jobs) {
        j.thread.join();
    }
    {
        std::lock_guard lock(work_mutex_);
        stopping_ = true;
    }
    work_cv_.notify_all();
    {
        std::lock_guard lock(mutex_);
        frame_cv_.notify_all();
    }
    worker_.join();
    frames_.join();
    if (call_log_fd_ >= 0) {
        ::close(call_log_fd_);
    }
}

void NativeCore::register_handlers() {
    register_app_handlers(*this, handlers_);
    register_session_handlers(*this, handlers_);
    register_install_handlers(*this, handlers_);
}

void NativeCore::set_post_function(KwPostMessageFn fn) {
    std::lock_guard lock(mutex_);
    post_ = fn;
}

void NativeCore::log_call(size_t call, int64_t port, const ArgList& args) {
    if (!logging_ && call_log_fd_ < 0) {
        return;
    }
    const auto& c = core_calls()[call];
    std::string described = args.describe();
    if (call_log_fd_ >= 0) {
        std::string line = R"({"call":)" + json_quote(std::string(c.name)) + R"(,"kind":)" + json_quote(std::string(c.kind)) + R"(,"args":)" + described + "}\n";
        // One write per line on an O_APPEND descriptor: a reader never sees half a line of
        // one call mixed with another, and nothing waits in a buffer of ours.
        for (size_t done = 0; done < line.size();) {
            ssize_t n = ::write(call_log_fd_, line.data() + done, line.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
    }
    if (logging_) {
        log_.push_back(LoggedCall{std::string(c.name), std::string(c.kind), port, std::move(described), args.args()});
    }
}

std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> NativeCore::take_hooks(std::string_view call) {
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> taken;
    std::erase_if(hooks_, [&](CallHook& h) {
        if (h.call != call) return false;
        taken.emplace_back(h.after, std::move(h.work));
        return true;
    });
    return taken;
}

void NativeCore::run_hooks(std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>>& hooks) {
    for (auto& [after, work] : hooks) {
        schedule(after, std::move(work));
    }
}

Answer NativeCore::answer(size_t call, std::optional<int64_t> port, const ArgList& args, std::chrono::milliseconds& delay, std::optional<CoreValue>& raw) {
    const auto& c = core_calls()[call];
    log_call(call, port.value_or(0), args);
    if (!args.error().empty()) {
        return std::unexpected(CoreError{"INVALID_ARGUMENT", std::string(c.name) + ": " + args.error()});
    }
    // Calls about a session act on a session that exists; only these three create or end one.
    if (c.name != "session_add_sync" && c.name != "session_add_existed_sync" && c.name != "session_close") {
        for (const auto& a : args.args()) {
            if (a.type == "session id" && find_session(*store_, std::get<std::string>(a.value)) == nullptr) {
                return std::unexpected(CoreError{"UNKNOWN_SESSION", std::string(c.name) + ": no session " + std::get<std::string>(a.value)});
            }
        }
    }
    if (auto it = scripts_.find(std::string(c.name)); it != scripts_.end() && !it->second.empty()) {
        ScriptedAnswer script = it->second.front();
        if (auto& front = it->second.front(); front.times && --*front.times == 0) {
            it->second.pop_front();
            if (it->second.empty()) {
                scripts_.erase(it);
            }
        }
        delay = script.delay;
        if (script.raw) {
            raw = script.raw;
            return Deferred{};
        }
        if (script.error) {
            return std::unexpected(*script.error);
        }
        if (script.value) {
            // A stream still starts, so that scripted values reach it as items.
            if (c.kind != "stream") {
                return *script.value;
            }
        }
    }
    if (auto h = handlers_.find(std::string(c.name)); h != handlers_.end()) {
        CallContext ctx{*this, args, c.name, port};
        return h->second.fn(ctx);
    }
    return default_answer(c.result);
}

WireSyncReturn NativeCore::call_sync(ArgList&& args) {
    std::chrono::milliseconds delay{0};
    std::optional<CoreValue> raw;
    Answer a;
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> hooks;
    {
        std::lock_guard lock(mutex_);
        a = answer(args.call(), std::nullopt, args, delay, raw);
        hooks = take_hooks(core_calls()[args.call()].name);
    }
    if (delay.count() > 0) {
        std::this_thread::sleep_for(delay);  // a slow core blocks the caller's loop, as a real one would
    }
    run_hooks(hooks);
    if (raw) {
        return to_message(*raw);
    }
    if (!a) {
        return to_message(CoreValue::list({a.error().message, false}));
    }
    const auto* value = std::get_if<CoreValue>(&*a);
    return to_message(CoreValue::list({value != nullptr ? *value : CoreValue{}, true}));
}

void NativeCore::call_posted(int64_t port, ArgList&& args) {
    std::chrono::milliseconds delay{0};
    std::optional<CoreValue> raw;
    Answer a;
    bool stream = core_calls()[args.call()].kind == "stream";
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> hooks;
    {
        std::lock_guard lock(mutex_);
        a = answer(args.call(), port, args, delay, raw);
        hooks = take_hooks(core_calls()[args.call()].name);
        if (stream && raw) {
            // A scripted raw item for a stream still opens it first.
            if (auto h = handlers_.find(std::string(core_calls()[args.call()].name)); h != handlers_.end()) {
                CallContext ctx{*this, args, core_calls()[args.call()].name, port};
                (void)h->second.fn(ctx);
            }
        }
    }
    if (raw) {
        post(port, *raw, delay);
    } else if (!a) {
        post(port, CoreValue::list({int32_t{1}, a.error().code, a.error().message, CoreValue{}}), delay);
    } else if (const auto* value = std::get_if<CoreValue>(&*a)) {
        post(port, CoreValue::list({int32_t{0}, *value}), delay);
    }
    // After the answer, so that what a hook posts follows it (and a stream's first items).
    run_hooks(hooks);
}

void NativeCore::start_http(std::string url, std::string method, std::optional<std::string> body, std::string headers_json) {
    std::lock_guard lock(mutex_);
    store_->http[url] = std::string(" ");
    HttpRequest request{url, std::move(method), std::move(body), std::move(headers_json)};
    auto gen = generation_;
    start_job([this, request, gen](const std::atomic<bool>& stop) {
        auto reply = perform_http(request, stop);
        std::lock_guard inner(mutex_);
        if (generation_ == gen && store_->http_scripted.count(request.url) == 0) {
            store_->http[request.url] = std::move(reply);
        }
    });
}

void NativeCore::start_job(std::function<void(const std::atomic<bool>& stop)> work) {
    std::lock_guard lock(mutex_);
    // Finished jobs give their threads back before a new one starts.
    std::erase_if(http_jobs_, [](HttpJob& j) {
        if (!j.done->load()) return false;
        j.thread.join();
        return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    http_jobs_.push_back(HttpJob{std::thread([this, work = std::move(work), done] {
                                     work(http_stop_);
                                     done->store(true);
                                 }),
                                 done});
}

void NativeCore::set_online_peers(std::optional<std::vector<std::string>> ids) {
    std::lock_guard lock(mutex_);
    if (!ids) {
        store_->online_peers.reset();
        return;
    }
    store_->online_peers.emplace(ids->begin(), ids->end());
}

void NativeCore::schedule(std::chrono::milliseconds after, std::function<void()> work) {
    {
        std::lock_guard lock(work_mutex_);
        work_.push(Timed{std::chrono::steady_clock::now() + after, work_seq_++, std::move(work)});
    }
    work_cv_.notify_one();
}

void NativeCore::post(int64_t port, const CoreValue& whole, std::chrono::milliseconds after) {
    // Every post leaves from the worker, in order: replies are never delivered
    // on the thread that made the call.
    schedule(after, [this, port, whole] { post_now(port, whole); });
}

void NativeCore::post_now(int64_t port, const CoreValue& whole) {
    KwPostMessageFn post_fn;
    {
        std::lock_guard lock(mutex_);
        post_fn = post_;
    }
    KwMessage* m = to_message(whole);
    if (post_fn == nullptr || !post_fn(port, m)) {
        release_externals(m);
    }
    free_message(m);
}

void NativeCore::worker_loop() {
    std::unique_lock lock(work_mutex_);
    while (!stopping_) {
        if (work_.empty()) {
            work_cv_.wait(lock);
            continue;
        }
        auto due = work_.top().due;
        if (std::chrono::steady_clock::now() < due) {
            work_cv_.wait_until(lock, due);
            continue;
        }
        auto work = std::move(const_cast<Timed&>(work_.top()).work);
        work_.pop();
        lock.unlock();
        work();
        lock.lock();
    }
}

void NativeCore::emit_global(const std::string& role, const std::string& json) {
    std::lock_guard lock(mutex_);
    for (const auto& [r, ports] : store_->global_streams) {
        if (role.empty() || r == role) {
            for (auto p : ports) {
                post_value(p, json);
            }
        }
    }
}

void NativeCore::emit_global_except(const std::string& role, const std::string& json) {
    std::lock_guard lock(mutex_);
    for (const auto& [r, ports] : store_->global_streams) {
        if (r != role) {
            for (auto p : ports) {
                post_value(p, json);
            }
        }
    }
}

void NativeCore::emit_session_event(const std::string& session_id, const std::string& json) {
    std::lock_guard lock(mutex_);
    if (auto* s = find_session(*store_, session_id); s != nullptr && s->streaming) {
        post_value(s->stream_port, CoreValue::list({int32_t{0}, json}));
    }
}

void NativeCore::emit_peer_event(const std::string& peer, const std::string& json) {
    std::lock_guard lock(mutex_);
    for (auto& [id, s] : store_->sessions) {
        if (s.streaming && (peer.empty() || s.peer == peer)) {
            post_value(s.stream_port, CoreValue::list({int32_t{0}, json}));
        }
    }
}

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
    if (!store_->keyboard_shortcuts) store_->keyboard_shortcuts = zun_common::config::get_local_option("keyboard-shortcuts");
    auto config = nlohmann::json::parse(*store_->keyboard_shortcuts, nullptr, false);
    auto isTrue = [&config](const char* name) {
        return config.is_object() && config.contains(name) && config[name].is_boolean() && config[name].get<bool>();
    };
    if (!isTrue("enabled") || isTrue("pass_through") || !config.contains("bindings") || !config["bindings"].is_array()) return std::nullopt;
    for (const auto& b : config["bindings"]) {
        if (!b.is_object() || !b.contains("action") || !b["action"].is_string() || !b.contains("key") || b["key"] != key ||
            !b.contains("mods") || !b["mods"].is_array()) {
            continue;
        }
        std::set<std::string> bound;
        for (const auto& m : b["mods"]) {
            if (m.is_string()) bound.insert(m.get<std::string>());
        }
        const auto list = canonical(bound);
        if (!list.empty() && list == pressed) return b["action"].get<std::string>();
    }
    return std::nullopt;
}

std::optional<std::string> NativeCore::press_combination(const std::string& peer, const std::string& key,
                                                         const std::vector<std::string>& mods) {
    auto action = match_shortcut(key, mods);
    if (action) emit_peer_event(peer, nlohmann::json{{"name", "shortcut_triggered"}, {"action", *action}}.dump());
    // Said on stderr, so that a test knows the press happened also when nothing fired.
    std::fprintf(stderr, "[stand-in core] combination %s pressed: %s\n", key.c_str(),
                 action ? ("shortcut_triggered " + *action).c_str() : "nothing fires");
    return action;
}

bool NativeCore::inject_session_item(const std::string& session_id, const CoreValue& item) {
    std::lock_guard lock(mutex_);
    auto* s = find_session(*store_, session_id);
    if (s == nullptr || !s->streaming) {
        return false;
    }
    post_value(s->stream_port, item);
    return true;
}

// ------------------------------------------------------------------ control

void NativeCore::reset() {
    server_answer_ = ServerAnswer::Connections;
    std::lock_guard lock(mutex_);
    for (auto& [id, s] : store_->sessions) {
        if (s.streaming) {
            post_close(s.stream_port);
        }
    }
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
    if (call_log_fd_ >= 0) {
        ::close(call_log_fd_);
        call_log_fd_ = -1;
    }
    // The next use of an option loads the configuration files again (a test's new HOME).
    zun_common::config::testing::reset_store();
    load_settings_store(*store_);
}

std::vector<LoggedCall> NativeCore::call_log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

size_t NativeCore::call_count(std::string_view name) const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count_if(log_.begin(), log_.end(), [&](const LoggedCall& c) { return c.name == name; }));
}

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

ScriptedAnswer& NativeCore::last_script(const std::string& call) {
    auto& queue = scripts_[call];
    if (queue.empty()) {
        queue.emplace_back();
    }
    return queue.back();
}

void NativeCore::add_script(const std::string& call, ScriptedAnswer script) {
    std::lock_guard lock(mutex_);
    if (script.times && *script.times == 0) {
        return;  // answers no call
    }
    scripts_[call].push_back(std::move(script));
}

void NativeCore::set_env_override(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    store_->env_override[key] = value;
}

void NativeCore::after_call(const std::string& call, std::chrono::milliseconds after, std::function<void()> work) {
    std::lock_guard lock(mutex_);
    hooks_.push_back(CallHook{call, after, std::move(work)});
}

std::expected<void, std::string> NativeCore::set_call_log_file(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (call_log_fd_ >= 0) {
        ::close(call_log_fd_);
        call_log_fd_ = -1;
    }
    if (path.empty()) {
        return {};
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return std::unexpected("cannot open the call log " + path + ": " + std::strerror(errno));
    }
    call_log_fd_ = fd;
    return {};
}

void NativeCore::set_peer_state_file(const std::string& path) {
    std::lock_guard lock(mutex_);
    peer_state_path_ = path;
}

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

void NativeCore::set_call_log(bool on) {
    std::lock_guard lock(mutex_);
    logging_ = on;
}

void NativeCore::clear_scripts() {
    std::lock_guard lock(mutex_);
    scripts_.clear();
}

std::vector<std::string> NativeCore::global_roles() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> roles;
    for (const auto& [r, ports] : store_->global_streams) {
        if (!ports.empty()) {
            roles.push_back(r);
        }
    }
    return roles;
}

void NativeCore::set_peer_displays(std::vector<std::pair<int, int>> sizes) {
    std::lock_guard lock(mutex_);
    store_->peer_displays = std::move(sizes);
}

void NativeCore::set_peer_facts(std::optional<std::string> platform, std::optional<std::string> version,
                                std::optional<std::string> additions, std::optional<std::vector<std::pair<int, int>>> resolutions) {
    std::lock_guard lock(mutex_);
    auto& facts = store_->peer_facts;
    if (platform) facts.platform = std::move(*platform);
    if (version) facts.version = std::move(*version);
    if (additions) facts.additions = std::move(*additions);
    if (resolutions) facts.resolutions = std::move(*resolutions);
}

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

void NativeCore::script_http(const std::string& url, std::optional<std::string> reply) {
    std::lock_guard lock(mutex_);
    store_->http_scripted.insert(url);
    store_->http[url] = std::move(reply);
}

void NativeCore::add_cm_client(const std::string& client_json) {
    std::lock_guard lock(mutex_);
    store_->cm_clients.push_back(client_json);
}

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

void NativeCore::set_recent_peer(const std::string& id, const RecentPeerInfo& info) {
    std::lock_guard lock(mutex_);
    auto& recent = store_->recent_peers;
    if (std::find(recent.begin(), recent.end(), id) == recent.end()) recent.push_back(id);
    store_->recent_info[id] = info;
}

void NativeCore::seed_peer_list(const std::string& list, const std::vector<SeededPeer>& peers) {
    std::lock_guard lock(mutex_);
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

FrameStats NativeCore::frame_stats(const std::string& session_id, int display) const {
    std::lock_guard lock(mutex_);
    auto it = store_->sessions.find(session_id);
    if (it == store_->sessions.end() || display < 0 || static_cast<size_t>(display) >= it->second.displays.size()) {
        return {};
    }
    return it->second.displays[static_cast<size_t>(display)].stats;
}

bool NativeCore::has_active_connections() const {
    std::lock_guard lock(mutex_);
    return !store_->sessions.empty();
}

bool NativeCore::has_session(const std::string& session_id) const {
    std::lock_guard lock(mutex_);
    return store_->sessions.count(session_id) != 0;
}

const uint8_t* NativeCore::frame_pointer(const char* session_id, int32_t display) {
    std::string id(session_id);
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!id.empty() && id.front() == '{' && id.back() == '}') {
        id = id.substr(1, id.size() - 2);
    }
    std::lock_guard lock(mutex_);
    auto* s = find_session(*store_, id);
    if (s == nullptr || display < 0 || static_cast<size_t>(display) >= s->displays.size()) {
        return nullptr;
    }
    auto& d = s->displays[static_cast<size_t>(display)];
    return d.held ? d.frame.data() : nullptr;
}

}  // namespace native_core
