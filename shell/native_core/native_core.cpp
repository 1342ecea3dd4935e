// The stand-in core's engine: a call's answer (script, handler or the default
// of its result type), the call log's lines, posting from the worker, HTTP and
// other jobs on threads of their own, and the global and session streams. The
// control interface for tests is native_core_control.cpp.

#include "native_core/native_core.h"

#include "native_core/install_road.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "config/options.h"
#include "native_core/call_table.h"
#include "native_core/http_client.h"
#include "native_core/core_counters.h"
#include "native_core/store.h"

namespace native_core {

namespace {

// The answer of a call that has no handler of its own, by result type.
CoreValue default_answer(std::string_view result) {
    // The type names are those of the call table's result column. int32 and int64 stay separate
    // because the answer keeps the C++ type it is built from; "usize" travels as int64.
    if (result == "text") return std::string();
    if (result == "bool") return false;
    if (result == "int32") return int32_t{0};
    if (result == "int64" || result == "usize") return int64_t{0};
    if (result == "float64") return 0.0;
    if (result == "text list") return CoreValue::list({});
    return CoreValue{};  // nothing and every optional: null
}

}  // namespace

// Wall-clock milliseconds since the epoch, with the microseconds kept as a fraction: 1500 µs gives
// 1.5. The worker's due times use steady_clock instead, so a clock change does not move them.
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

// Answers a pointer into the store, or null for an unknown id. Callers hold the core's mutex for
// as long as they use it.
SessionState* find_session(NativeCore::Store& s, const std::string& id) {
    auto it = s.sessions.find(id);
    return it == s.sessions.end() ? nullptr : &it->second;
}

NativeCore& NativeCore::instance() {
    static NativeCore core;
    return core;
}

NativeCore::NativeCore() : store_(std::make_unique<Store>()) {
    // The core's threads read the configuration until the destructor joins
    // them; stores made first are destroyed after it, at any exit.
    zun_common::config::make_stores();
    // Handlers are registered before the threads start, so neither thread can see the table while
    // it is being filled.
    register_handlers();
    worker_ = std::thread([this] { worker_loop(); });
    frames_ = std::thread([this] { frame_loop(); });
}

NativeCore::~NativeCore() {
    http_stop_ = true;
    std::vector<HttpJob> jobs;
    {
        // The jobs are moved out under the mutex but joined without it: a job from start_http
        // takes the same mutex to store its reply, so joining with it held would deadlock.
        std::lock_guard lock(mutex_);
        jobs = std::move(http_jobs_);
    }
    for (auto& j : jobs) {
        j.thread.join();
    }
    {
        // Set under the worker's mutex, so the change cannot fall between the worker's test of
        // stopping_ and its wait, where the notification would be lost. Work still queued at this
        // point is dropped.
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

// Runs with mutex_ held by answer's callers. The file and the in-memory log are independent; with
// neither on, the arguments are not even described. A synchronous call is logged with port 0.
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
            // A failed write gives up the rest of this line instead of looping; only an
            // interrupted one is tried again.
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
    // Matching hooks leave the list as they are taken, which makes each fire once, and they keep
    // the order in which they were added. The caller holds mutex_.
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

// Needs mutex_ held. The order decides what wins: bad arguments and unknown sessions are refused
// before the scripts are looked at, so such a call is logged but uses up no script and gets no
// delay. Then come the script, the handler and the default for the result type.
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
        // A copy, because the countdown below may remove the script from the queue before it is
        // used. With times = 2 the first call leaves 1, and the second reaches 0 and pops it;
        // without times it stays at the front.
        ScriptedAnswer script = it->second.front();
        if (auto& front = it->second.front(); front.times && --*front.times == 0) {
            it->second.pop_front();
            if (it->second.empty()) {
                scripts_.erase(it);
            }
        }
        // Set before the kinds are told apart, so a script holding nothing but a delay falls
        // through to the handler or default and merely slows that answer. Otherwise raw goes
        // before error, and error before value.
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
    // The handler runs with mutex_ held; the mutex is recursive, so it may call back into the
    // core's locking methods.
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
        // The lock covers the answer and the taking of its hooks but ends before the sleep, so a
        // scripted delay holds up this caller and not the core's other threads.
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
        // A synchronous reply is [value, true] or [message, false]; the error's code is not sent.
        // A Deferred answer without a raw message goes out as null with true.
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
        // With a raw script, answer returned before reaching the handler, so the handler is called
        // here for its effect on the stream; what it answers is dropped.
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
        // A posted reply begins with its kind: [0, value] for success, [1, code, message, null]
        // for an error. A Deferred answer posts nothing here, since the handler posts by itself.
        // The delay goes to the worker, so the calling thread does not sleep.
        post(port, CoreValue::list({int32_t{1}, a.error().code, a.error().message, CoreValue{}}), delay);
    } else if (const auto* value = std::get_if<CoreValue>(&*a)) {
        post(port, CoreValue::list({int32_t{0}, *value}), delay);
    }
    // After the answer, so that what a hook posts follows it (and a stream's first items).
    run_hooks(hooks);
}

void NativeCore::start_http(std::string url, std::string method, std::optional<std::string> body, std::string headers_json) {
    std::lock_guard lock(mutex_);
    // The pending mark is set before the job exists, so it cannot overwrite a quick reply.
    store_->http[url] = std::string(" ");
    HttpRequest request{url, std::move(method), std::move(body), std::move(headers_json)};
    auto gen = generation_;
    start_job([this, request, gen](const std::atomic<bool>& stop) {
        // The request runs without the mutex, so calls go on being answered meanwhile. Its reply
        // is kept only if no reset came in between and no test has scripted this URL.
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
        // Joining with mutex_ held is fine here: done is set after the work has returned, so the
        // thread no longer needs the mutex and is about to end.
        j.thread.join();
        return true;
    });
    // Shared between the job's entry and its thread, because entries move when the vector grows or
    // is compacted and the thread needs a flag that stays put.
    auto done = std::make_shared<std::atomic<bool>>(false);
    http_jobs_.push_back(HttpJob{std::thread([this, work = std::move(work), done] {
                                     work(http_stop_);
                                     done->store(true);
                                 }),
                                 done});
}

void NativeCore::schedule(std::chrono::milliseconds after, std::function<void()> work) {
    {
        std::lock_guard lock(work_mutex_);
        // The sequence number breaks ties, so work with the same due time runs in the order it was
        // scheduled.
        work_.push(Timed{std::chrono::steady_clock::now() + after, work_seq_++, std::move(work)});
    }
    // Wakes the worker even when it is waiting for a due time, as the new work may be due sooner.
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
        // The pointer is copied so that the function is called without this lock.
        std::lock_guard lock(mutex_);
        post_fn = post_;
    }
    KwMessage* m = to_message(whole);
    // When there is no post function, or it refuses the message, nobody else will release the
    // external buffers, so that happens here. The message itself is freed either way.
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
            // Waiting ends at the due time, on new work or for no reason at all; the loop then
            // looks at the top again rather than assuming which it was.
            work_cv_.wait_until(lock, due);
            continue;
        }
        // top() gives only const access, and the move saves copying the function. The due time and
        // sequence number stay untouched, so pop still orders the queue correctly.
        auto work = std::move(const_cast<Timed&>(work_.top()).work);
        work_.pop();
        // Work runs unlocked because it may call schedule, which takes this non-recursive mutex.
        // Items run one at a time, so a slow one holds back those after it.
        lock.unlock();
        work();
        lock.lock();
    }
}

void NativeCore::emit_global(const std::string& role, const std::string& json) {
    // Posting under mutex_ only queues. The worker holds no work_mutex_ while it runs an item, so
    // the two locks are not taken in opposite orders.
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
        // The event is wrapped twice: [0, json] is the stream's item, and post_value puts it in a
        // success reply, giving [0, [0, json]]. Events for an unknown session, or one without an
        // open stream, are dropped.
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

const uint8_t* NativeCore::frame_pointer(const char* session_id, int32_t display) {
    std::string id(session_id);
    // Ids are looked up in lower case without braces, so "{AB-1}" finds "ab-1". session_id must
    // not be null.
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!id.empty() && id.front() == '{' && id.back() == '}') {
        id = id.substr(1, id.size() - 2);
    }
    std::lock_guard lock(mutex_);
    auto* s = find_session(*store_, id);
    // The negative test comes before the cast, which would turn -1 into a huge index.
    if (s == nullptr || display < 0 || static_cast<size_t>(display) >= s->displays.size()) {
        return nullptr;
    }
    auto& d = s->displays[static_cast<size_t>(display)];
    // The pointer leads into the display's own buffer, not a copy, and outlives the lock taken
    // here; it is handed out only while the frame is marked as held.
    return d.held ? d.frame.data() : nullptr;
}

}  // namespace native_core
