#pragma once

// The stand-in native core of the shell: it answers every call of App's
// bridge as its row in the call table says, keeps the option stores, posts
// the global event streams per window role and simulates a peer per session
// (peer information with two displays, generated BGRA frames, a cursor).
//
// Synchronous calls answer on the caller's thread. Asynchronous answers and
// stream items are posted from the core's own threads, as a real core does.
// The control part (below "Control interface", native_core_control.cpp) is
// for tests: inject events, script answers, errors and delays, read the call
// log, count releases.
//
// Main, local and UI options are kept in the configuration files through
// zun_common's store; user-default, per-peer, built-in and fixed options live
// in memory for the life of the process.

#include <atomic>
#include <chrono>
#include <memory>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <queue>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "generated_bridge/wire_abi.h"
#include "native_core/core_value.h"
#include "native_core/dispatch.h"

namespace native_core {

// What the `--server` role answers when the daemon asks whether a session is
// active: from the open sessions, or as a test says.
enum class ServerAnswer { Connections, True, False, Late, OtherVariant, Silent };

struct PeerProfile;
struct RecentPeerInfo;
struct SessionState;

struct CoreError {
    std::string code;
    std::string message;
};

// What a handler answers: a value, an error, or Deferred when it posts by itself.
struct Deferred {};
using Answer = std::expected<std::variant<CoreValue, Deferred>, CoreError>;

// The answers handlers give most: nothing, or an error with its code.
inline CoreValue ok() { return CoreValue{}; }
inline Answer fail(std::string code, std::string message) { return std::unexpected(CoreError{std::move(code), std::move(message)}); }

// A scripted answer of one call. Scripts of a call are used in the order in
// which they were added: one with `times` answers that many calls and then
// gives way to the next (or to the call's own handler).
struct ScriptedAnswer {
    std::optional<CoreValue> value;
    std::optional<CoreError> error;
    std::optional<CoreValue> raw;
    std::chrono::milliseconds delay{0};
    std::optional<uint64_t> times;  // nullopt: every call
};

struct LoggedCall {
    std::string name;
    std::string kind;
    int64_t port = 0;
    std::string args;        // decoded, secrets masked
    std::vector<Arg> values;  // decoded values, for assertions
};

struct FrameStats {
    uint64_t handed = 0;      // rgba items posted
    uint64_t released = 0;    // session_next_rgba calls
    uint64_t unexpected = 0;  // releases with no frame held
};

class NativeCore;

struct CallContext {
    NativeCore& core;
    const ArgList& args;
    std::string_view name;
    std::optional<int64_t> port;  // async and stream calls
};
// A struct, not a bare std::function: that keeps std::expected out of the
// map iterators' associated classes, whose operator== g++ 12 then confuses.
struct Handler {
    std::function<Answer(CallContext&)> fn;
    Handler() = default;
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, Handler>)
    Handler(F f) : fn(std::move(f)) {}  // NOLINT: implicit on purpose
};

class NativeCore {
public:
    static NativeCore& instance();
    ~NativeCore();

    // Entry from the exported functions.
    WireSyncReturn call_sync(ArgList&& args);
    void call_posted(int64_t port, ArgList&& args);
    void set_post_function(KwPostMessageFn fn);
    const uint8_t* frame_pointer(const char* session_id, int32_t display);

    // Posting (any thread). `after` delays the post on the core's worker.
    void post(int64_t port, const CoreValue& whole, std::chrono::milliseconds after = {});
    void post_value(int64_t port, const CoreValue& value) { post(port, CoreValue::list({int32_t{0}, value})); }
    void post_error(int64_t port, const CoreError& e) { post(port, CoreValue::list({int32_t{1}, e.code, e.message, CoreValue{}})); }
    void post_close(int64_t port) { post(port, CoreValue::list({int32_t{2}})); }
    // Posts at once on the calling thread, bypassing the worker's queue (frames).
    void post_now(int64_t port, const CoreValue& whole);
    // Runs `work` on the core's worker after `after`.
    void schedule(std::chrono::milliseconds after, std::function<void()> work);

    // Global event streams by window role ("remote,3" counts as role "remote,3").
    void emit_global(const std::string& role, const std::string& json);          // "" reaches every stream
    void emit_global_except(const std::string& role, const std::string& json);   // every stream but that role
    void emit_session_event(const std::string& session_id, const std::string& json);

    // ------------------------------------------------------------ Control interface
    void reset();
    std::vector<LoggedCall> call_log() const;
    size_t call_count(std::string_view name) const;
    void script_answer(const std::string& call, CoreValue value);       // replaces the answer
    void script_error(const std::string& call, std::string code, std::string message);
    void script_raw(const std::string& call, CoreValue whole_message);  // posted (or returned) as is
    void script_delay(const std::string& call, std::chrono::milliseconds delay);
    void add_script(const std::string& call, ScriptedAnswer script);
    void clear_scripts();
    // Answers of main_get_env (and targets of main_set_env) for these keys
    // instead of the process environment; off until a test sets a key.
    void set_env_override(const std::string& key, const std::string& value);
    // Runs `work` on the core's worker `after` the next answer of `call`, once.
    void after_call(const std::string& call, std::chrono::milliseconds after, std::function<void()> work);
    // A session event to every open session stream of the peer; "" reaches every session.
    void emit_peer_event(const std::string& peer, const std::string& json);
    // A key combination pressed in the peer's sessions ("" every session): the
    // first binding of the last shortcut reload that matches it is posted as
    // "shortcut_triggered" {action}; nothing while shortcuts are off or
    // passed through. Answers the action, if one fired.
    std::optional<std::string> press_combination(const std::string& peer, const std::string& key,
                                                 const std::vector<std::string>& mods);
    // The action of the first binding of the last shortcut reload that the
    // combination matches; nothing while shortcuts are off or passed through.
    std::optional<std::string> match_shortcut(const std::string& key, const std::vector<std::string>& mods);
    // Every call from now on is also written to this file as one line of JSON
    // (secrets masked), appended and written through, so that another process
    // can read it while this one runs. An empty path stops it.
    std::expected<void, std::string> set_call_log_file(const std::string& path);
    // The call log is on by default; benchmarks turn it off so that it does not grow.
    void set_call_log(bool on);
    void inject_global_event(const std::string& role, const std::string& json) { emit_global(role, json); }
    void inject_session_event(const std::string& session_id, const std::string& json) { emit_session_event(session_id, json); }
    bool inject_session_item(const std::string& session_id, const CoreValue& item);
    std::vector<std::string> global_roles() const;
    // Peer displays of sessions started from now on (width, height); two by default.
    void set_peer_displays(std::vector<std::pair<int, int>> sizes);
    // What the peer reports of itself from now on; an absent value keeps the default.
    void set_peer_facts(std::optional<std::string> platform, std::optional<std::string> version,
                        std::optional<std::string> additions, std::optional<std::vector<std::pair<int, int>>> resolutions);
    // Time between frames of a display once the previous one was released; 0: at once.
    void set_frame_interval(std::chrono::milliseconds interval);
    // Faults on request: frames one row shorter than their display; a frame
    // item of a display the peer does not have, once a second.
    void set_frame_faults(bool shortFrames, bool unknownDisplay, bool cursorPositionFails = false);
    // Whether the core renders frames into App's GPU textures.
    void set_gpu_texture_render(bool on);
    FrameStats frame_stats(const std::string& session_id, int display) const;
    bool has_session(const std::string& session_id) const;
    // How long simulated work (ID change, HTTP, downloads) stays pending.
    void set_work_duration(std::chrono::milliseconds d);
    // The reply of main_get_http_status for a URL: nullopt a failed request.
    void script_http(const std::string& url, std::optional<std::string> reply);
    void add_cm_client(const std::string& client_json);
    void set_expected_2fa_code(const std::string& code);
    // What the simulated peer with this ID asks and does (store.h, PeerProfile).
    void set_peer_profile(const std::string& peer, const PeerProfile& profile);
    // The local printers main_get_printer_names answers.
    void set_printers(std::vector<std::string> names);
    // A recent peer (appended to the list unless it is there) and what is known of it.
    void set_recent_peer(const std::string& id, const RecentPeerInfo& info);
    // The trusted devices, as main_get_trusted_devices answers them ({"devices": [...]}).
    void set_trusted_devices(const std::string& json);
    // The `--server` role's answer (Connections: from the open sessions).
    void set_server_answer(ServerAnswer answer) { server_answer_ = answer; }
    ServerAnswer server_answer() const { return server_answer_; }
    // Whether any session is open.
    bool has_active_connections() const;
    // A peer list of the main window ("recent", "favs" or "lan"), newest first:
    // each peer's ID with its user, host, alias and platform as the load
    // events then carry them.
    struct SeededPeer {
        std::string id, username, hostname, alias, platform;
    };
    void seed_peer_list(const std::string& list, const std::vector<SeededPeer>& peers);
    // What main_discover finds (added to the "lan" list, newest first) and how
    // long the search takes before "load_lan_peers" goes out.
    void set_discoverable(std::optional<std::vector<SeededPeer>> peers, std::optional<std::chrono::milliseconds> after);
    void set_builtin_option(const std::string& key, const std::string& value);

    // Runs an HTTP request on a thread of its own; main_get_http_status then
    // answers " " until the reply (or the failure) is there.
    void start_http(std::string url, std::string method, std::optional<std::string> body, std::string headers_json);
    // Runs `work` on a thread of its own, joined at the core's end; `stop`
    // turns true when the core goes.
    void start_job(std::function<void(const std::atomic<bool>& stop)> work);
    // The peers query_onlines reports online; without a set every asked peer is.
    void set_online_peers(std::optional<std::vector<std::string>> ids);

    // Counts resets, so that work scheduled before one does not touch the state after it.
    uint64_t generation() const { return generation_; }

    // State shared with the handlers (guarded by mutex()).
    std::recursive_mutex& mutex() const { return mutex_; }
    struct Store;
    Store& store() { return *store_; }

    void set_peer_state_file(const std::string& path);
    void write_peer_state(const SessionState& s);

private:
    NativeCore();
    void register_handlers();
    Answer answer(size_t call, std::optional<int64_t> port, const ArgList& args, std::chrono::milliseconds& delay, std::optional<CoreValue>& raw);
    void worker_loop();
    void frame_loop();
    void log_call(size_t call, int64_t port, const ArgList& args);
    ScriptedAnswer& last_script(const std::string& call);
    // Takes the hooks waiting for `call` (guarded by mutex_); run_hooks schedules them.
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> take_hooks(std::string_view call);
    void run_hooks(std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>>& hooks);

    struct CallHook {
        std::string call;
        std::chrono::milliseconds after{0};
        std::function<void()> work;
    };

    mutable std::recursive_mutex mutex_;
    std::unique_ptr<Store> store_;
    std::unordered_map<std::string, Handler> handlers_;
    std::unordered_map<std::string, std::deque<ScriptedAnswer>> scripts_;
    std::vector<CallHook> hooks_;
    std::vector<LoggedCall> log_;
    int call_log_fd_ = -1;  // the call-log file, -1 when none
    bool logging_ = true;
    uint64_t generation_ = 0;
    KwPostMessageFn post_ = nullptr;

    struct Timed {
        std::chrono::steady_clock::time_point due;
        uint64_t seq;
        std::function<void()> work;
        bool operator>(const Timed& o) const { return due != o.due ? due > o.due : seq > o.seq; }
    };
    std::mutex work_mutex_;
    std::condition_variable work_cv_;
    std::priority_queue<Timed, std::vector<Timed>, std::greater<>> work_;
    uint64_t work_seq_ = 0;
    bool stopping_ = false;
    std::condition_variable_any frame_cv_;
    std::thread worker_;
    std::thread frames_;
    struct HttpJob {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<HttpJob> http_jobs_;  // guarded by mutex_
    std::atomic<bool> http_stop_{false};
    std::atomic<ServerAnswer> server_answer_{ServerAnswer::Connections};

    // The simulated peer's input state, as JSON in the file tests read
    // (written whole and renamed; the mutex is held by the caller).
    std::string peer_state_path_;
    friend void register_app_handlers(NativeCore&, std::unordered_map<std::string, Handler>&);
    friend void register_session_handlers(NativeCore&, std::unordered_map<std::string, Handler>&);
    friend class FrameSource;
};

}  // namespace native_core
