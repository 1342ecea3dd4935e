/*
 * Answers the core's account calls: it loads, saves and clears two cache files, runs the external
 * sign-in and reports which peers are online. The sign-in call raises a serial in the store and
 * starts a job that talks to the API server over HTTP. That job writes its progress as JSON into
 * one shared state text, which the result call hands out. After each wait the job compares its
 * serial and the core's generation with the current ones under the core's mutex, so a sign-in that
 * was cancelled or replaced stops at its next check.
 */
#include "native_core/account_handlers.h"

#include <fcntl.h>
#include <cctype>
#include <cstdio>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "config/app_paths.h"
#include "config/config_file.h"
#include "config/local_config.h"
#include "config/options.h"
#include "native_core/http_client.h"
#include "native_core/store.h"

namespace native_core {

namespace {

using json = nlohmann::json;
namespace cfg = zun_common::config;

// Callers append paths that begin with a slash, so trailing ones are dropped here: "host//"
// becomes "host". A setting of slashes alone ends up empty, which the sign-in reports as no server
// set.
std::string api_server() {
    auto api = cfg::get_option("api-server");
    while (!api.empty() && api.back() == '/') api.pop_back();
    return api;
}

// The caches live beside the configuration, readable by the user alone
// (they name the user's devices): written whole to a 0600 temporary file
// and renamed over the old one.
std::filesystem::path cache_file(const char* name) { return cfg::config_path(name); }

// A file that is missing, cannot be opened or is too large gives the same empty text as an empty
// cache. O_NOFOLLOW makes the open fail when the file itself is a symbolic link.
std::string load_cache(const char* name) {
    auto path = cache_file(name);
    if (path.empty()) return {};
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return {};
    std::string text;
    char buffer[65536];
    while (true) {
        // One read may deliver less than was asked for, so reading goes on until 0. An interrupted
        // read is tried again; another error ends the loop and keeps what was read so far.
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
        // Checked after each piece, so the text passes the limit by at most one buffer before it
        // is dropped whole. A file of exactly 32 MiB still loads.
        if (text.size() > kMaxCacheBytes) {
            text.clear();
            break;
        }
    }
    ::close(fd);
    return text;
}

void save_cache(const char* name, const std::string& text) {
    auto path = cache_file(name);
    if (path.empty()) return;
    // An empty text stands for no cache and removes the file, which is how the clear calls work.
    // The error code overload keeps a failed removal from throwing.
    if (text.empty()) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        return;
    }
    if (auto stored = cfg::store_text(path, text); !stored) {
        std::fprintf(stderr, "[stand-in core] cache %s not stored: %s\n", name, stored.error().text().c_str());
    }
}

// A missing key and a value that is no string both give an empty text, so a server reply of an
// unexpected shape reads as lacking the value instead of throwing.
std::string text_of(const json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Sets the sign-in state while the sign-in `serial` is still the current one.
bool set_auth_state(NativeCore& core, uint64_t serial, const json& state) {
    // The comparison and the write share one lock. False tells the job that its sign-in is no
    // longer the current one and that nothing was written.
    std::lock_guard lock(core.mutex());
    if (core.store().account_auth_serial != serial) return false;
    core.store().account_auth_state = state.dump();
    return true;
}

// Server-given texts go into the query percent-encoded, so they cannot add items.
std::string query_text(const std::string& value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        // Letters, digits and four marks pass as they are; any other byte becomes % and its two
        // hex digits, so "a b&c" gives "a%20b%26c". The unsigned char keeps bytes above 127 valid
        // for isalnum and for the shift.
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool auth_current(NativeCore& core, uint64_t serial, uint64_t generation) {
    std::lock_guard lock(core.mutex());
    return core.generation() == generation && core.store().account_auth_serial == serial;
}

// The external sign-in: the server hands out a code and the link the user
// opens; the core asks about the code once a second until the server
// answers with the sign-in, refuses it, or the user took too long.
void run_account_auth(NativeCore& core, const std::atomic<bool>& stop, uint64_t serial, uint64_t generation, std::string api,
                      std::string op, std::string id, std::string uuid) {
    // Failures go through set_auth_state too, so a replaced sign-in cannot put its error over the
    // state of the new one.
    auto fail = [&](const std::string& message) {
        set_auth_state(core, serial, json{{"state_msg", "Requesting account auth"}, {"failed_msg", message}});
    };
    if (api.empty()) return fail("No API server is set");
    json request{{"op", op}, {"id", id}, {"uuid", uuid}, {"deviceInfo", {{"os", "macos"}, {"type", "client"}, {"name", "Kestrova"}}}};
    const std::string headers = R"({"Content-Type":"application/json"})";
    auto first = perform_http(HttpRequest{api + "/api/oidc/auth", "post", request.dump(), headers}, stop);
    if (!auth_current(core, serial, generation)) return;
    if (!first) return fail("The HTTP request failed");
    // The HTTP result is JSON whose "body" is a text that holds the server's own JSON, hence two
    // parses. With exceptions off, unreadable text gives a discarded value, which fails the
    // is_object tests.
    auto reply = json::parse(*first, nullptr, false);
    auto body = json::parse(reply.is_object() ? text_of(reply, "body") : std::string(), nullptr, false);
    const long status = reply.is_object() ? reply.value("status_code", 0L) : 0L;
    // The server's own error text is preferred; without one the status is shown, so a bare 404
    // reads "HTTP 404".
    if (!body.is_object() || status != 200 || text_of(body, "code").empty() || text_of(body, "url").empty()) {
        std::string error = body.is_object() ? text_of(body, "error") : std::string();
        return fail(error.empty() ? "HTTP " + std::to_string(status) : error);
    }
    const std::string code = text_of(body, "code"), url = text_of(body, "url");
    json waiting{{"state_msg", "Waiting account auth"}, {"failed_msg", ""}, {"url", url}, {"url_launched", false}};
    if (!set_auth_state(core, serial, waiting)) return;
    const auto deadline = std::chrono::steady_clock::now() + kAccountAuthLimit;
    const std::string query = api + "/api/oidc/auth-query?code=" + query_text(code) + "&id=" + query_text(id) + "&uuid=" + query_text(uuid);
    while (true) {
        // The pause, cut short when the sign-in is cancelled or the core goes.
        for (auto until = std::chrono::steady_clock::now() + kAccountAuthPoll; std::chrono::steady_clock::now() < until;) {
            // The second of pause is slept in slices of 20 ms, so a cancel is noticed after about
            // one slice instead of after the whole pause.
            if (stop.load() || !auth_current(core, serial, generation)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (std::chrono::steady_clock::now() >= deadline) return fail("Timeout");
        auto answer = perform_http(HttpRequest{query, "get", std::nullopt, headers}, stop, 10);
        if (!auth_current(core, serial, generation)) return;
        if (!answer) continue;  // the next round asks again
        auto r = json::parse(*answer, nullptr, false);
        auto b = json::parse(r.is_object() ? text_of(r, "body") : std::string(), nullptr, false);
        // An unreadable answer counts like a failed request: the next round asks again, until the
        // deadline ends the loop.
        if (!b.is_object()) continue;
        if (text_of(b, "type") == "access_token" && !text_of(b, "access_token").empty()) {
            // The token is kept before App learns of the sign-in, as App
            // reads it back from the local options.
            cfg::set_local_option("access_token", text_of(b, "access_token"));
            json done{{"state_msg", "Login account auth"}, {"failed_msg", ""}, {"url", url}, {"url_launched", false}, {"auth_body", b}};
            set_auth_state(core, serial, done);
            return;
        }
        // This one error text means that the user has not finished yet. Another error, or an
        // answer with neither token nor error, ends the sign-in.
        std::string error = text_of(b, "error");
        if (error == "No authed oidc is found") continue;
        return fail(error.empty() ? "Failed, bad response from server" : error);
    }
}

}  // namespace

// The handlers keep references to the core and its store, so both must outlive the table.
void register_account_handlers(NativeCore& core, std::unordered_map<std::string, Handler>& h) {
    auto& st = core.store();
    // The address-book and group caches: "ab_cache.json" and "group_cache.json".
    for (const std::string cache : {"ab", "group"}) {
        const std::string file = cache + "_cache.json";
        h["main_load_" + cache] = [file](CallContext&) -> Answer { return CoreValue{load_cache(file.c_str())}; };
        h["main_save_" + cache] = [file](CallContext& c) -> Answer {
            save_cache(file.c_str(), c.args.str(0));
            return ok();
        };
        h["main_clear_" + cache] = [file](CallContext&) -> Answer {
            save_cache(file.c_str(), {});
            return ok();
        };
    }
    h["main_account_auth"] = [&core, &st](CallContext& c) -> Answer {
        // Raising the serial retires a sign-in that is still running: if that one is 4, this one
        // is 5, and job 4 fails its next check.
        const uint64_t serial = ++st.account_auth_serial;
        st.account_auth_state = json{{"state_msg", "Requesting account auth"}, {"failed_msg", ""}}.dump();
        // The job gets its own copies of the server, the ID and the UUID, so later changes to the
        // settings do not reach a running sign-in.
        core.start_job([&core, serial, generation = core.generation(), api = api_server(), op = c.args.str(0),
                        id = st.my_id, uuid = st.uuid](const std::atomic<bool>& stop) {
            run_account_auth(core, stop, serial, generation, api, op, id, uuid);
        });
        return ok();
    };
    h["main_account_auth_cancel"] = [&st](CallContext&) -> Answer {
        // No handle to the job is needed; the raised serial makes it stop by itself, and the
        // cleared state shows that no sign-in is under way.
        ++st.account_auth_serial;
        st.account_auth_state.clear();
        return ok();
    };
    h["main_account_auth_result"] = [&st](CallContext&) -> Answer { return CoreValue{st.account_auth_state}; };
    h["query_onlines"] = [&core, &st](CallContext& c) -> Answer {
        std::string onlines, offlines;
        for (const auto& id : c.args.strs(0)) {
            // Without a scripted set of online peers each asked peer counts as online.
            bool online = !st.online_peers || st.online_peers->contains(id);
            auto& list = online ? onlines : offlines;
            list += (list.empty() ? "" : ",") + id;
        }
        core.emit_global("main", json{{"name", "callback_query_onlines"}, {"onlines", onlines}, {"offlines", offlines}}.dump());
        return ok();
    };
}

}  // namespace native_core
