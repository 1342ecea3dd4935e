// Calls of the stand-in core that name no session: option stores, identity,
// peers and caches, HTTP, application and platform facts, the connection
// manager.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <random>

#include <nlohmann/json.hpp>

#include "config/local_config.h"
#include "config/options.h"
#include "native_core/account_handlers.h"
#include "native_core/update_road.h"
#include "native_core/pointer_warp.h"
#include "native_core/settings_store.h"
#include "password_security/password_security.h"
#include "native_core/store.h"
#include "native_core/translations.h"

namespace native_core {

namespace {

using json = nlohmann::json;

// A missing key reads as an empty text, so callers cannot tell it from an empty value; put keeps
// the two the same by never storing one.
std::string get(const Options& o, const std::string& key) {
    auto it = o.find(key);
    return it == o.end() ? std::string() : it->second;
}

// Setting an empty value removes the key. This is how callers reset an option, and it keeps the
// map free of entries that would read like absent ones.
void put(Options& o, const std::string& key, const std::string& value) {
    if (value.empty()) {
        o.erase(key);
    } else {
        o[key] = value;
    }
}

// Builds one peer's record as JSON text, in the shape the peer lists send. Both operator[] lookups
// add an empty entry for a peer that is not known yet, so asking for a record can grow the maps.
std::string peer_record(NativeCore::Store& st, const std::string& id) {
    auto& opts = st.peer_options[id];
    // A peer seeded into the main window's lists shows what the scenario gave
    // it; any other shows what its sessions reported.
    json record;
    if (auto seeded = st.seeded_peers.find(id); seeded != st.seeded_peers.end()) {
        // An alias the user has set wins over the seeded one. Clearing it through put erases the
        // option, and the seeded alias shows again.
        std::string alias = get(opts, "alias");
        if (alias.empty()) alias = seeded->second.alias;
        record = json{{"id", id}, {"hash", ""}, {"username", seeded->second.username}, {"hostname", seeded->second.hostname},
                      {"platform", !seeded->second.platform.empty() ? seeded->second.platform : "Mac OS"}, {"alias", alias}};
    } else {
        const RecentPeerInfo& known = st.recent_info[id];
        // A peer that has reported no host name is named after its ID, so "abc123" shows as
        // "peer-abc123"; main_get_peer_sync follows the same rule.
        record = json{{"id", id}, {"hash", known.hash}, {"username", known.username},
                      {"hostname", known.hostname.empty() ? "peer-" + id : known.hostname}, {"platform", known.platform},
                      {"alias", get(opts, "alias")}};
    }
    record["tags"] = json::array();
    // The flag is stored as "Y" but leaves as the text "true" or "false", not as a JSON boolean.
    record["forceAlwaysRelay"] = get(opts, "force-always-relay") == "Y" ? "true" : "false";
    // These fields have no source here, yet they are set to empty texts so that seeded and
    // reported peers give records with the same keys.
    for (const char* empty : {"rdpPort", "rdpUsername", "loginName", "device_group_name", "note"}) record[empty] = "";
    record["same_server"] = nullptr;
    return record.dump();
}

// Each record is parsed back so that the list holds objects, and the list is then dumped into a
// text: "peers" is JSON inside JSON. With no peers it is an empty text, not "[]". The IDs also go
// out joined, as "a,b".
std::string peers_event(NativeCore::Store& st, const char* name, const std::vector<std::string>& ids) {
    json list = json::array();
    std::string joined;
    for (const auto& id : ids) {
        list.push_back(json::parse(peer_record(st, id)));
        joined += (joined.empty() ? "" : ",") + id;
    }
    return json{{"name", name}, {"peers", ids.empty() ? std::string() : list.dump()}, {"ids", joined}}.dump();
}

std::string random_password() {
    // The alphabet has exactly 32 characters and leaves out l, o, 0 and 1, which are easily
    // misread. Since 32 divides the range of the 32-bit generator, the remainder favours no
    // character; a change to the alphabet must change the 32 below as well.
    static const char* alphabet = "abcdefghijkmnpqrstuvwxyz23456789";
    static std::mt19937 rng{std::random_device{}()};
    std::string out;
    for (int i = 0; i < 6; ++i) {
        out += alphabet[rng() % 32];
    }
    return out;
}

// The API server the settings lead to: the API field when it is filled,
// else the ID server's host on the API port over plain http (this shell's
// own rule), else none.
std::string resolve_api_server(const std::string& arguments) {
    // The arguments are a JSON list of two texts, the API field first and the ID server second.
    // They arrive as the tail of a main_get_common key, and a wrong shape is answered with an
    // "error" entry instead of a failed call.
    auto args = json::parse(arguments, nullptr, false);
    if (!args.is_array() || args.size() != 2 || !args[0].is_string() || !args[1].is_string())
        return json{{"error", "the arguments are not two texts"}}.dump();
    std::string api = args[0].get<std::string>();
    std::string custom = args[1].get<std::string>();
    while (!api.empty() && api.back() == '/') api.pop_back();
    if (!api.empty()) return json{{"url", api}}.dump();
    // With both fields empty the answer is an empty object, so a reader can tell "no server" from
    // the "url" and "error" answers.
    if (custom.empty()) return json::object().dump();
    std::string host = custom;
    // A bracketed IPv6 address contains colons itself, so it is cut after the closing bracket:
    // "[::1]:5000" leaves "[::1]". The search for the first colon would cut inside the address.
    if (host.front() == '[') {
        host = host.substr(0, host.find(']') + 1);
    } else if (auto colon = host.find(':'); colon != std::string::npos) {
        // The ID server's own port is dropped before the API port is put on, so "box:5000" leads
        // to host "box" on port 21114.
        host = host.substr(0, colon);
    }
    return json{{"url", "http://" + host + ":21114"}}.dump();
}

// An ID has 6 to 16 characters, begins with a letter and goes on with letters, digits, "_" or "-":
// "abc-12" passes, "1abcde" fails for its first character. The length test comes first, so id[0]
// exists when it is read.
bool valid_id(const std::string& id) {
    if (id.size() < 6 || id.size() > 16 || !std::isalpha(static_cast<unsigned char>(id[0]))) {
        return false;
    }
    return std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-'; });
}

}  // namespace

// Fills the table that maps call names to handlers. A handler answers with a value, ok() for done,
// fail() with a code and a text, or Deferred when there is no answer yet. Many of them hold
// references to the core and its store, which must therefore outlive the table.
void register_app_handlers(NativeCore& core, std::unordered_map<std::string, Handler>& h) {
    auto& st = core.store();

    // ---- option stores
    auto getter = [](Options NativeCore::Store::*store) {
        // The store is chosen by a pointer to member and looked up through the call's context, so
        // one lambda serves several option maps without holding a reference to any of them.
        return [store](CallContext& c) -> Answer { return CoreValue{get(c.core.store().*store, c.args.str(0))}; };
    };
    auto setter = [](Options NativeCore::Store::*store) {
        return [store](CallContext& c) -> Answer {
            // As put is used, an empty second argument removes the option.
            put(c.core.store().*store, c.args.str(0), c.args.str(1));
            return ok();
        };
    };
    // Main, local and UI options live in the configuration files of the shared store.
    namespace cfg = zun_common::config;
    // The plain and the sync name share one handler, since the value is at hand in both cases.
    auto main_get = [](CallContext& c) -> Answer { return CoreValue{cfg::get_option(c.args.str(0))}; };
    h["main_get_option"] = main_get;
    h["main_get_option_sync"] = main_get;
    // A store that failed is not a success: the file still holds the old value.
    h["main_set_option"] = [](CallContext& c) -> Answer {
        if (!cfg::set_option(c.args.str(0), c.args.str(1))) return fail("STORE", "Failed to store the option");
        return ok();
    };
    h["main_get_local_option"] = [](CallContext& c) -> Answer { return CoreValue{cfg::get_local_option(c.args.str(0))}; };
    h["main_set_local_option"] = [](CallContext& c) -> Answer {
        if (!cfg::set_local_option(c.args.str(0), c.args.str(1))) return fail("STORE", "Failed to store the option");
        return ok();
    };
    h["get_local_ui_option"] = [](CallContext& c) -> Answer {
        auto key = c.args.str(0);
        // The text is copied out while the read access lasts; the iterator means nothing once the
        // callback has returned.
        return CoreValue{cfg::with_local_config_read([&](const cfg::LocalConfig& r) {
            auto it = r.ui_options.find(key);
            return it == r.ui_options.end() ? std::string() : it->second;
        })};
    };
    h["set_local_ui_option"] = [](CallContext& c) -> Answer {
        auto key = c.args.str(0), value = c.args.str(1);
        cfg::with_local_config_write([&](cfg::LocalConfig& r) {
            auto it = r.ui_options.find(key);
            // Must be worked out before the map is touched, since afterwards the old value is
            // gone. Removing a key that is absent, or setting the value it already has, counts as
            // no change and spares the write to the file.
            bool changed = value.empty() ? it != r.ui_options.end() : (it == r.ui_options.end() || it->second != value);
            if (value.empty()) {
                if (it != r.ui_options.end()) r.ui_options.erase(it);
            } else {
                r.ui_options[key] = value;
            }
            if (changed) {
                cfg::LocalConfig::store(r);
            }
        });
        return ok();
    };
    h["main_get_user_default_option"] = getter(&NativeCore::Store::user_defaults);
    h["main_set_user_default_option"] = setter(&NativeCore::Store::user_defaults);
    h["main_get_buildin_option"] = getter(&NativeCore::Store::builtin);
    h["main_get_options"] = [](CallContext&) -> Answer {
        json o = json::object();
        for (const auto& [k, v] : cfg::get_options()) o[k] = v;
        return CoreValue{o.dump()};
    };
    h["main_is_option_fixed"] = [&st](CallContext& c) -> Answer { return CoreValue{st.fixed_options.count(c.args.str(0)) != 0}; };
    auto peer_get = [&st](CallContext& c) -> Answer {
        const std::string id = c.args.str(0), key = c.args.str(1);
        std::string value = get(st.peer_options[id], key);
        // A seeded peer's alias is what its record says until one is set.
        if (auto seeded = st.seeded_peers.find(id); value.empty() && key == "alias" && seeded != st.seeded_peers.end())
            value = seeded->second.alias;
        return CoreValue{value};
    };
    h["main_get_peer_option"] = peer_get;
    h["main_get_peer_option_sync"] = peer_get;
    h["main_set_peer_option"] = [&st](CallContext& c) -> Answer {
        put(st.peer_options[c.args.str(0)], c.args.str(1), c.args.str(2));
        return ok();
    };
    h["main_get_peer_ui_option_sync"] = [&st](CallContext& c) -> Answer { return CoreValue{get(st.peer_ui_options[c.args.str(0)], c.args.str(1))}; };
    h["main_set_peer_ui_option_sync"] = [&st](CallContext& c) -> Answer {
        put(st.peer_ui_options[c.args.str(0)], c.args.str(1), c.args.str(2));
        return ok();
    };
    // Answers a family of questions under one call. Parameters travel inside the key, after a
    // fixed prefix, and a key that is not known gives an empty text, not an error.
    auto common = [&st](CallContext& c) -> Answer {
        auto key = c.args.str(0);
        // Only whether a permanent password is set is told here, not the password.
        if (key == "permanent-password-set" || key == "local-permanent-password-set") return CoreValue{st.permanent_password.empty() ? "false" : "true"};
        if (key == "is-remote-modify-enabled-by-control-permissions") return CoreValue{"false"};
        if (key == "is-printer-installed" || key == "is-support-printer-driver") return CoreValue{"false"};
        // Each question takes a new number, so merely asking uses up an ID and two transfers do
        // not share one.
        if (key == "transfer-job-id") return CoreValue{std::to_string(++st.transfer_job_id)};
        // 19 is the length of "resolve-api-server:"; what follows it is the JSON list for
        // resolve_api_server.
        if (key.rfind("resolve-api-server:", 0) == 0) return CoreValue{resolve_api_server(key.substr(19))};
        if (key.rfind("verified-download-url-", 0) == 0) return CoreValue{"error:Updates are not available in this shell"};
        if (key.rfind("download-data-", 0) == 0) {
            // 14 is the length of "download-data-", so "download-data-3" looks up downloader "3",
            // the ID that download-new-version announced.
            auto it = st.downloads.find(key.substr(14));
            return CoreValue{it == st.downloads.end() ? "error:Downloader not found" : it->second};
        }
        return CoreValue{std::string()};
    };
    h["main_get_common"] = common;
    h["main_get_common_sync"] = common;
    h["main_set_common"] = [&core, &st](CallContext& c) -> Answer {
        auto key = c.args.str(0);
        if (key == "download-new-version") {
            // No download runs. The record is born with an error in it, and it is stored before
            // the event goes out, so a listener that asks for the data at once finds it.
            auto id = std::to_string(st.next_downloader++);
            st.downloads[id] = json{{"total_size", 0}, {"downloaded_size", 0}, {"finished", false}, {"error", "Downloads are not available in this shell"}}.dump();
            core.emit_global("main", json{{"name", "download-new-version"}, {"id", id}}.dump());
        } else if (key == "cancel-downloader" || key == "remove-downloader") {
            // Cancelling and removing are the same here: the record goes, and a later question
            // about it is answered with "Downloader not found". An unknown ID changes nothing.
            st.downloads.erase(c.args.str(1));
        } else if (key == "update-me") {
            core.emit_global("main", json{{"name", "update-me"}, {"error", "Updates cannot be installed from this shell"}}.dump());
        }
        return ok();
    };
    // The environment of this process, as the real core has it; a test may
    // put answers of its own over single keys.
    h["main_get_env"] = [&st](CallContext& c) -> Answer {
        auto key = c.args.str(0);
        // An override wins even when it is empty, so a test can make a variable look unset.
        if (auto it = st.env_override.find(key); it != st.env_override.end()) return CoreValue{it->second};
        // An empty name or one with "=" cannot name a variable, so it is not looked up. Such a
        // name and an unset variable both read as an empty text.
        const char* value = key.empty() || key.find('=') != std::string::npos ? nullptr : std::getenv(key.c_str());
        return CoreValue{std::string(value != nullptr ? value : "")};
    };
    h["main_set_env"] = [&st](CallContext& c) -> Answer {
        auto key = c.args.str(0);
        if (key.empty() || key.find('=') != std::string::npos) {
            return fail("INVALID_ARGUMENT", "main_set_env: \"" + key + "\" is no environment variable name");
        }
        // A key that a test has overridden is changed in the override only. The process
        // environment stays as it was, and main_get_env, which looks at the override first, reads
        // the new value back.
        if (auto it = st.env_override.find(key); it != st.env_override.end()) {
            it->second = c.args.str(1);
        } else if (::setenv(key.c_str(), c.args.str(1).c_str(), 1) != 0) {
            return fail("ENVIRONMENT", std::string("main_set_env: ") + std::strerror(errno));
        }
        return ok();
    };
    h["main_get_home_dir"] = [](CallContext&) -> Answer {
        const char* home = std::getenv("HOME");
        return CoreValue{std::string(home != nullptr ? home : "/")};
    };
    h["main_set_home_dir"] = [&st](CallContext& c) -> Answer {
        st.home_dir = c.args.str(0);
        return ok();
    };
    h["main_get_socks"] = [&st](CallContext&) -> Answer {
        // The answer is either an empty list or exactly three texts: proxy, user name, password. A
        // reader can take the empty list as "no proxy".
        auto proxy = get(st.misc, "socks.proxy");
        if (proxy.empty()) return CoreValue::list({});
        return CoreValue::list({proxy, get(st.misc, "socks.username"), get(st.misc, "socks.password")});
    };
    h["main_set_socks"] = [&st](CallContext& c) -> Answer {
        put(st.misc, "socks.proxy", c.args.str(0));
        // Clearing the proxy clears the user name and the password with it, whatever the call
        // passes for them, so they do not come back with the next proxy.
        put(st.misc, "socks.username", c.args.str(0).empty() ? "" : c.args.str(1));
        put(st.misc, "socks.password", c.args.str(0).empty() ? "" : c.args.str(2));
        return ok();
    };
    h["main_get_proxy_status"] = [&st](CallContext&) -> Answer { return CoreValue{!get(st.misc, "socks.proxy").empty()}; };
    h["main_get_api_server"] = [](CallContext&) -> Answer {
        // Trailing slashes are dropped as in the sign-in, so the address shown is the one its
        // requests are built on.
        auto api = cfg::get_option("api-server");
        while (!api.empty() && api.back() == '/') api.pop_back();
        return CoreValue{api};
    };
    // With no ID server of the user's own set, the public one counts as in use.
    h["main_is_using_public_server"] = [](CallContext&) -> Answer { return CoreValue{cfg::get_option("custom-rendezvous-server").empty()}; };
    h["main_test_if_valid_server"] = [](CallContext& c) -> Answer {
        auto server = c.args.str(0);
        if (server.empty()) return CoreValue{std::string()};
        // An empty answer means valid. Only the characters are looked at and nothing is contacted:
        // "my host" is refused for its blank, while a well-spelled name of no existing server
        // passes.
        bool ok_chars = std::all_of(server.begin(), server.end(), [](unsigned char ch) { return std::isalnum(ch) || ch == '.' || ch == '-' || ch == ':' || ch == '[' || ch == ']'; });
        return CoreValue{ok_chars ? std::string() : std::string("Invalid server address")};
    };
    h["main_get_unlock_pin"] = [&st](CallContext&) -> Answer { return CoreValue{st.unlock_pin}; };
    h["main_set_unlock_pin"] = [&st](CallContext& c) -> Answer {
        auto pin = c.args.str(0);
        // An empty PIN is let through and removes the lock; any other needs 4 to 12 bytes. The
        // answer is the error text, so an empty text means that the PIN was stored, and a refused
        // one leaves the old PIN in place.
        if (!pin.empty() && (pin.size() < 4 || pin.size() > 12)) return CoreValue{"The PIN must have 4 to 12 characters"};
        st.unlock_pin = pin;
        return CoreValue{std::string()};
    };
    h["main_set_permanent_password_with_result"] = [&st](CallContext& c) -> Answer {
        // An empty password removes the permanent one; main_get_common then answers "false" for
        // it.
        st.permanent_password = c.args.str(0);
        return CoreValue{true};
    };
    h["main_get_temporary_password"] = [&st](CallContext&) -> Answer { return CoreValue{st.temporary_password}; };
    h["main_update_temporary_password"] = [&st](CallContext&) -> Answer {
        st.temporary_password = random_password();
        return ok();
    };
    h["main_get_my_id"] = [&st](CallContext&) -> Answer { return CoreValue{st.my_id}; };
    h["main_get_uuid"] = [&st](CallContext&) -> Answer { return CoreValue{st.uuid}; };
    h["main_get_fingerprint"] = [](CallContext&) -> Answer { return CoreValue{"a1b2 c3d4 e5f6 0718 293a 4b5c 6d7e 8f90"}; };
    h["main_change_id"] = [&core, &st](CallContext& c) -> Answer {
        auto id = c.args.str(0);
        // A single blank means that the change is still running. The caller polls
        // main_get_async_status until it reads an empty text for success or an error text, so the
        // blank must be set before the work is scheduled.
        st.async_status = " ";
        // The work runs after this call has returned, so it takes the ID by value and notes the
        // generation it belongs to. Once the core has moved on to another generation, the late
        // change is dropped under the lock instead of landing in the new state.
        core.schedule(st.work_duration, [&core, &st, id, gen = core.generation()] {
            std::lock_guard lock(core.mutex());
            if (core.generation() != gen) {
                return;
            }
            // The check comes only now, so a malformed ID is reported through the status and not
            // by this call; the old ID stays.
            if (valid_id(id)) {
                st.my_id = id;
                persist_changed_id(id);
                st.async_status = "";
            } else {
                st.async_status = "Invalid ID";
            }
        });
        return ok();
    };
    h["main_get_async_status"] = [&st](CallContext&) -> Answer { return CoreValue{st.async_status}; };
    h["main_device_id"] = [&st](CallContext& c) -> Answer {
        st.device_id = c.args.str(0);
        return ok();
    };
    h["main_device_name"] = [&st](CallContext& c) -> Answer {
        st.device_name = c.args.str(0);
        return ok();
    };
    h["option_synced"] = [](CallContext&) -> Answer { return CoreValue{true}; };

    // ---- peers, caches, account, HTTP
    h["main_load_recent_peers"] = [&core, &st](CallContext&) -> Answer {
        // The call itself answers only that it was done; the list travels as an event to the main
        // window's stream. The two loads below work alike and differ in the event name and the
        // list.
        core.emit_global("main", peers_event(st, "load_recent_peers", st.recent_peers));
        return ok();
    };
    h["main_load_fav_peers"] = [&core, &st](CallContext&) -> Answer {
        core.emit_global("main", peers_event(st, "load_fav_peers", st.favs));
        return ok();
    };
    h["main_load_lan_peers"] = [&core, &st](CallContext&) -> Answer {
        core.emit_global("main", peers_event(st, "load_lan_peers", st.lan_peers));
        return ok();
    };
    // A discovery pass: after a short search the found peers join the list,
    // newest first, and the whole list goes out as a load would send it.
    h["main_discover"] = [&core, &st](CallContext&) -> Answer {
        // The same guard as in main_change_id: a search that outlives its generation changes
        // nothing and sends nothing.
        core.schedule(st.discover_after, [&core, &st, gen = core.generation()] {
            std::lock_guard lock(core.mutex());
            if (core.generation() != gen) return;
            // Walking backwards while inserting at the front keeps the found order. With a and b
            // found and c in the list, b gives b, c and then a gives a, b, c.
            for (auto it = st.discoverable.rbegin(); it != st.discoverable.rend(); ++it) {
                // Erased first, so a peer found again moves to the front instead of being listed
                // twice.
                std::erase(st.lan_peers, it->id);
                st.lan_peers.insert(st.lan_peers.begin(), it->id);
                // Seeding the peer is what lets peer_record show its found name and platform;
                // without it the record would fall back to what sessions reported.
                st.seeded_peers[it->id] = *it;
            }
            core.emit_global("main", peers_event(st, "load_lan_peers", st.lan_peers));
        });
        return ok();
    };
    h["main_remove_discovered"] = [&st](CallContext& c) -> Answer {
        // Only the entry in the discovered list goes. The seeded details stay, so the peer still
        // shows them in other lists, and another discovery can bring it back.
        std::erase(st.lan_peers, c.args.str(0));
        return ok();
    };
    h["main_get_peer_sync"] = [&st](CallContext& c) -> Answer {
        auto& opts = st.peer_options[c.args.str(0)];
        // The forwards are kept as a JSON text among the peer's options. An absent, unreadable or
        // non-list value is answered as an empty list, so the reader gets a list in each case.
        auto forwards = json::parse(get(opts, "port_forwards").empty() ? "[]" : get(opts, "port_forwards"), nullptr, false);
        const RecentPeerInfo& known = st.recent_info[c.args.str(0)];
        // Every peer ID is the simulated peer's, named after it; a text that
        // is no ID (a terminal tab's "office #1") has no stored record.
        const bool isId = c.args.str(0).find(' ') == std::string::npos;
        const std::string host = !known.hostname.empty() ? known.hostname : isId ? "peer-" + c.args.str(0) : std::string();
        return CoreValue{json{{"info", {{"hostname", host},
                                        {"username", known.username}, {"platform", known.platform}}},
                              {"port_forwards", forwards.is_array() ? forwards : json::array()}}
                             .dump()};
    };
    h["main_peer_exists"] = [&st](CallContext& c) -> Answer {
        return CoreValue{std::find(st.recent_peers.begin(), st.recent_peers.end(), c.args.str(0)) != st.recent_peers.end()};
    };
    h["main_peer_has_password"] = [&st](CallContext& c) -> Answer { return CoreValue{!get(st.peer_options[c.args.str(0)], "password").empty()}; };
    h["main_forget_password"] = [&st](CallContext& c) -> Answer {
        st.peer_options[c.args.str(0)].erase("password");
        return ok();
    };
    h["main_remove_peer"] = [&st](CallContext& c) -> Answer {
        // The peer's options, with its password and alias, and its reported facts go along with
        // the list entry, so a later session starts afresh. The favourites and the discovered list
        // are not touched.
        std::erase(st.recent_peers, c.args.str(0));
        st.peer_options.erase(c.args.str(0));
        st.recent_info.erase(c.args.str(0));
        return ok();
    };
    h["main_set_peer_alias"] = [&st](CallContext& c) -> Answer {
        put(st.peer_options[c.args.str(0)], "alias", c.args.str(1));
        return ok();
    };
    h["main_get_fav"] = [&st](CallContext&) -> Answer {
        std::vector<CoreValue> items(st.favs.begin(), st.favs.end());
        return CoreValue::list(std::move(items));
    };
    h["main_store_fav"] = [&st](CallContext& c) -> Answer {
        st.favs = c.args.strs(0);
        return ok();
    };
    // The first entry of the recent list counts as the last one used; an empty list gives an empty
    // text.
    h["main_get_last_remote_id"] = [&st](CallContext&) -> Answer { return CoreValue{st.recent_peers.empty() ? std::string() : st.recent_peers.front()}; };
    h["main_get_new_stored_peers"] = [&st](CallContext&) -> Answer {
        // The new peers are handed out once: the list is cleared after it was copied into the
        // answer, so a second call gives an empty text until more are stored.
        if (st.new_stored_peers.empty()) return CoreValue{std::string()};
        auto list = json(st.new_stored_peers).dump();
        st.new_stored_peers.clear();
        return CoreValue{list};
    };
    h["main_load_recent_peers_for_ab"] = [&st](CallContext& c) -> Answer {
        auto filter = json::parse(c.args.str(0), nullptr, false);
        json out = json::array();
        for (const auto& id : st.recent_peers) {
            // A filter that is unreadable, no list, or empty lets all recent peers through.
            // Entries are compared as JSON texts, so a number in the filter matches no ID.
            bool wanted = !filter.is_array() || filter.empty() || std::find(filter.begin(), filter.end(), json(id)) != filter.end();
            if (wanted) out.push_back(json::parse(peer_record(st, id)));
        }
        return CoreValue{out.empty() ? std::string() : out.dump()};
    };
    h["main_http_request"] = [&core, &st](CallContext& c) -> Answer {
        auto url = c.args.str(0);
        if (st.http_scripted.count(url) != 0) {
            return ok();  // the test answers this URL itself
        }
        // The request only starts here. Its result is fetched later with main_get_http_status,
        // under the same URL.
        core.start_http(url, c.args.str(1), c.args.opt_str(2), c.args.str(3));
        return ok();
    };
    h["main_get_http_status"] = [&st](CallContext& c) -> Answer {
        auto it = st.http.find(c.args.str(0));
        // A URL that was not requested and one whose result is still open both give a null value,
        // so a poller simply asks again.
        if (it == st.http.end() || !it->second) return CoreValue{};
        return CoreValue{*it->second};
    };
    h["main_resolve_avatar_url"] = [](CallContext& c) -> Answer {
        auto avatar = c.args.str(0);
        // Full web links and inline images are returned unchanged. Anything else is taken as a
        // path on the API server, and with no server set there is nothing to show, so the answer
        // is empty.
        if (avatar.empty() || avatar.rfind("http", 0) == 0 || avatar.rfind("data:image/", 0) == 0) return CoreValue{avatar};
        auto api = cfg::get_option("api-server");
        return CoreValue{api.empty() ? std::string() : api + "/" + avatar};
    };
    h["main_generate2fa"] = [&st](CallContext&) -> Answer {
        // The secret is only held in the store at this point. It becomes the "2fa" option once
        // main_verify2fa has accepted a code, so a setup that is broken off leaves two-factor
        // sign-in as it was.
        st.twofa_secret = "JBFHX9CSUMMI2IFV";
        return CoreValue{"otpauth://totp/Kestrova:" + st.my_id + "?secret=" + st.twofa_secret + "&issuer=Kestrova"};
    };
    h["main_verify2fa"] = [&st](CallContext& c) -> Answer {
        // A code is accepted only after a secret was generated and while an expected code is set.
        // The test for an empty expected code keeps an empty entry from matching it.
        bool good = !st.twofa_secret.empty() && !st.expected_2fa_code.empty() && c.args.str(0) == st.expected_2fa_code;
        if (good) {
            st.twofa_on = true;
            cfg::set_option("2fa", st.twofa_secret);
        }
        return CoreValue{good};
    };
    h["main_has_valid_2fa_sync"] = [](CallContext&) -> Answer { return CoreValue{!cfg::get_option("2fa").empty()}; };
    h["main_has_valid_bot_sync"] = [](CallContext&) -> Answer { return CoreValue{!cfg::get_option("bot").empty()}; };
    h["main_verify_bot"] = [](CallContext& c) -> Answer {
        auto token = c.args.str(0);
        auto colon = token.find(':');
        // The token needs text on both sides of its first colon: "12:ab" passes, while "12ab",
        // ":ab" and "12:" are refused. This checks the form alone, and an empty answer means that
        // it was stored.
        if (colon == std::string::npos || colon == 0 || colon + 1 == token.size()) return CoreValue{"invalid_bot_token"};
        cfg::set_option("bot", token);
        return CoreValue{std::string()};
    };
    h["main_get_trusted_devices"] = [&st](CallContext&) -> Answer { return CoreValue{st.trusted_devices}; };
    h["main_clear_trusted_devices"] = [&st](CallContext&) -> Answer {
        st.trusted_devices = R"({"devices":[]})";
        return ok();
    };
    // Record ids arrive as a list of byte lists; anything else is refused
    // before a record is touched.
    auto record_ids = [](const std::string& text) -> std::optional<std::vector<json>> {
        // Each ID must be a list of whole numbers from 0 to 255; -1, 1.5 and 256 are refused. One
        // bad entry refuses the whole request, while an empty list is valid and chooses no device.
        auto list = json::parse(text, nullptr, false);
        if (list.is_discarded() || !list.is_array()) return std::nullopt;
        std::vector<json> out;
        for (const auto& id : list) {
            if (!id.is_array()) return std::nullopt;
            for (const auto& b : id)
                if (!b.is_number_unsigned() || b.get<uint64_t>() > 255) return std::nullopt;
            out.push_back(id);
        }
        return out;
    };
    // Serves both renewal and removal, which choose devices in the same way. The IDs are checked
    // before the stored list is read, so a refused request leaves it unchanged.
    auto change_devices = [&st, record_ids](const std::string& text, bool renew) -> Answer {
        auto ids = record_ids(text);
        if (!ids) return fail("INVALID_ARGUMENT", "invalid record id list: " + text);
        auto all = json::parse(st.trusted_devices, nullptr, false);
        // A stored text that is unreadable or has no device list is replaced by an empty list, so
        // the call still succeeds.
        if (all.is_discarded() || !all.is_object() || !all["devices"].is_array()) all = json{{"devices", json::array()}};
        auto days_text = cfg::get_option("trusted-device-expiration-days");
        // Only the five listed terms are taken over from the option; an unset option or another
        // value, such as "15", falls back to 90 days. Matching whole texts also means that stoll
        // only sees digits.
        int64_t days = 90;
        for (const char* k : {"1", "7", "30", "90", "0"})
            if (days_text == k) days = std::stoll(days_text);
        const auto now = static_cast<int64_t>(now_ms());
        json kept = json::array();
        for (auto& d : all["devices"]) {
            // The whole byte lists are compared, order included. A device without a record ID
            // compares as an empty list and so is not chosen by a normal request.
            bool chosen = std::find(ids->begin(), ids->end(), d.value("record_id", json::array())) != ids->end();
            // Removal leaves the chosen devices out of the new list. Renewal keeps all devices and
            // moves only the expiry of the chosen ones.
            if (chosen && !renew) continue;
            // 86400000 is a day in milliseconds, so 7 days add 604800000. The days are 64-bit
            // because 90 of them already exceed a 32-bit number. A term of 0 writes 0 instead of a
            // time.
            if (chosen) d["expires_at"] = days == 0 ? int64_t{0} : now + days * 86400000;
            kept.push_back(d);
        }
        all["devices"] = kept;
        st.trusted_devices = all.dump();
        return ok();
    };
    h["main_renew_trusted_devices"] = [change_devices](CallContext& c) -> Answer { return change_devices(c.args.str(0), true); };
    h["main_remove_trusted_devices"] = [change_devices](CallContext& c) -> Answer { return change_devices(c.args.str(0), false); };
    h["main_get_login_device_info"] = [](CallContext&) -> Answer { return CoreValue{R"({"os":"macos","type":"client","name":"Kestrova"})"}; };

    // ---- application, service, install
    h["main_get_app_name_sync"] = [](CallContext&) -> Answer { return CoreValue{"Kestrova"}; };
    h["main_get_app_name"] = [](CallContext&) -> Answer { return CoreValue{"Kestrova"}; };
    h["main_get_version"] = [](CallContext&) -> Answer { return CoreValue{KESTROVA_BUILD_VERSION}; };
    h["main_get_build_date"] = [](CallContext&) -> Answer { return CoreValue{KESTROVA_BUILD_DATE}; };
    h["main_get_license"] = [](CallContext&) -> Answer { return CoreValue{"Stand-in native core of the Kestrova shell."}; };
    h["main_get_new_version"] = [](CallContext&) -> Answer { return CoreValue{std::string()}; };
    h["main_get_software_update_url"] = [&core](CallContext&) -> Answer {
        // The result of an update check arrives as an event, and its empty URL says that there is
        // nothing newer, in line with the empty main_get_new_version.
        core.emit_global("main", R"({"name":"check_software_update_finish","url":""})");
        return ok();
    };
    h["version_to_number"] = [](CallContext& c) -> Answer {
        // Up to four dotted parts, each 0 to 9999: numbers order like the versions.
        int64_t n = 0;
        // Each part takes four decimal places. "1.4.2" runs through 1, 10004 and 100040002, and
        // the padding at the end makes it 1000400020000.
        size_t parts = 0;
        std::string v = c.args.str(0);
        size_t pos = 0;
        while (parts < 4) {
            // A dash ends the version, so "1.4.2-3" gives the same number as "1.4.2".
            size_t end = v.find_first_of(".-", pos);
            auto piece = v.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            int64_t p = 0;
            for (char ch : piece) {
                // Only the leading digits of a part count: "3rc1" is 3 and "rc" is 0.
                if (!std::isdigit(static_cast<unsigned char>(ch))) break;
                // Capped after each digit, so a long run of digits can neither overflow nor spill
                // into the part before it.
                p = std::min<int64_t>(p * 10 + (ch - '0'), 9999);
            }
            n = n * 10000 + p;
            ++parts;
            if (end == std::string::npos || v[end] == '-') break;
            pos = end + 1;
        }
        for (; parts < 4; ++parts) n *= 10000;
        return CoreValue{n};
    };
    h["main_init"] = [&st](CallContext& c) -> Answer {
        st.app_dir = c.args.str(0);
        return ok();
    };
    h["start_global_event_stream"] = [&st](CallContext& c) -> Answer {
        // The port is kept under its stream's name, and one name can hold several. The call is
        // left unanswered on purpose, as the port serves the events that follow.
        st.global_streams[c.args.str(0)].push_back(*c.port);
        return Deferred{};
    };
    h["send_url_scheme"] = [&core](CallContext& c) -> Answer {
        // The link is not opened here; it goes back to the main window as an event, the same way
        // for each sender.
        core.emit_global("main", json{{"name", "on_url_scheme_received"}, {"url", c.args.str(0)}}.dump());
        return ok();
    };
    h["main_uri_prefix_sync"] = [](CallContext&) -> Answer { return CoreValue{"kestrova://"}; };
    h["translate"] = [](CallContext& c) -> Answer { return CoreValue{translate(c.args.str(0), c.args.str(1))}; };
    h["main_get_langs"] = [](CallContext&) -> Answer { return CoreValue{R"([["en","English"],["de","Deutsch"],["fr","Français"]])"}; };
    h["main_change_language"] = [&core](CallContext& c) -> Answer {
        core.emit_global_except("main", json{{"name", "language"}, {"lang", c.args.str(0)}}.dump());
        return ok();
    };
    h["main_change_theme"] = [&core](CallContext& c) -> Answer {
        core.emit_global_except("main", json{{"name", "theme"}, {"dark", c.args.str(0)}}.dump());
        return ok();
    };
    // A stopped service cannot reach the rendezvous server.
    h["main_get_connect_status"] = [](CallContext&) -> Answer {
        if (cfg::get_option("stop-service") == "Y") return CoreValue{R"({"status_num":-1,"video_conn_count":0})"};
        return CoreValue{R"({"status_num":1,"video_conn_count":0})"};
    };
    // The user grants the rights unless a scenario refuses them.
    h["main_check_super_user_permission"] = [](CallContext&) -> Answer { return CoreValue{true}; };
    // Installed only when this program runs from the application's folder
    // (the shell says what it runs; a core in another process asks the system).
    h["main_is_installed"] = [&core](CallContext&) -> Answer {
        // The lock is held only while the path is copied and is released before the file system is
        // asked. If the link cannot be read either, the path stays empty and the answer is false.
        std::filesystem::path program;
        {
            std::lock_guard lock(core.mutex());
            if (core.store().install.source) program = core.store().install.source->executable;
        }
        std::error_code ec;
        if (program.empty()) program = std::filesystem::read_symlink("/proc/self/exe", ec);
        return CoreValue{!program.empty() && runs_installed(program)};
    };
    h["main_is_installed_daemon"] = [](CallContext&) -> Answer { return CoreValue{true}; };
    h["install_install_options"] = [](CallContext&) -> Answer { return CoreValue{R"({"STARTMENUSHORTCUTS":"1","DESKTOPSHORTCUTS":"1","PRINTER":"0"})"}; };
    h["install_show_run_without_install"] = [](CallContext&) -> Answer { return CoreValue{false}; };
    h["is_support_multi_ui_session"] = [](CallContext& c) -> Answer {
        auto v = c.args.str(0);
        return CoreValue{!v.empty() && v >= std::string("1.2.4")};
    };
    h["main_handle_relay_id"] = [](CallContext& c) -> Answer {
        auto id = c.args.str(0);
        // Strips a suffix that marks a relayed ID, written as a backslash and r or as "/r":
        // "abc123/r" becomes "abc123". The backslash is a real character here, not a carriage
        // return. A text that is only the suffix is left alone, so the result is not emptied.
        if (id.size() > 2 && id.substr(id.size() - 2) == "\\r") id.resize(id.size() - 2);
        if (id.size() > 2 && id.substr(id.size() - 2) == "/r") id.resize(id.size() - 2);
        return CoreValue{id};
    };

    // ---- platform
    for (const char* name : {"main_is_process_trusted", "main_is_can_screen_recording", "main_is_can_input_monitoring"}) {
        h[name] = [](CallContext&) -> Answer { return CoreValue{true}; };
    }
    // This computer copies files through its clipboard (scripted false, the file entries go).
    h["main_has_file_clipboard"] = [](CallContext&) -> Answer { return CoreValue{true}; };
    h["main_get_displays"] = [](CallContext&) -> Answer { return CoreValue{R"([{"x":0,"y":0,"w":1920,"h":1080}])"}; };
    h["main_get_main_display"] = [](CallContext&) -> Answer { return CoreValue{R"({"w":1920,"h":1080})"}; };
    h["main_handle_wayland_screencast_restore_token"] = [&st](CallContext& c) -> Answer {
        // One call both reads and clears the token: with "clear" as second argument it is dropped
        // and the answer is empty, otherwise the stored token is returned, or an empty text when
        // there is none.
        if (c.args.str(1) == "clear") {
            st.misc.erase("wayland-restore-token");
            return CoreValue{std::string()};
        }
        return CoreValue{get(st.misc, "wayland-restore-token")};
    };
    h["main_supported_hwdecodings"] = [](CallContext&) -> Answer { return CoreValue{R"({"h264":false,"h265":false})"}; };
    h["main_get_use_texture_render"] = [](CallContext&) -> Answer { return CoreValue{cfg::get_local_option("use-texture-render") == "Y"}; };
    h["main_get_printer_names"] = [&core](CallContext&) -> Answer { return CoreValue{nlohmann::json(core.store().printers).dump()}; };
    h["main_get_sound_inputs"] = [](CallContext&) -> Answer { return CoreValue::list({"Built-in Microphone"}); };
    // The flag picks between two devices kept apart, that of the connection manager and that of
    // the client side, so choosing one leaves the other.
    h["get_voice_call_input_device"] = [&st](CallContext& c) -> Answer { return CoreValue{get(st.misc, c.args.flag(0) ? "voice.cm" : "voice.client")}; };
    h["set_voice_call_input_device"] = [&st](CallContext& c) -> Answer {
        put(st.misc, c.args.flag(0) ? "voice.cm" : "voice.client", c.args.str(1));
        return ok();
    };
    h["main_get_input_source"] = [&st](CallContext&) -> Answer {
        auto v = get(st.misc, "input-source");
        // The stand-in cannot capture the keyboard itself: the UI sends every key.
        return CoreValue{v.empty() ? std::string("Input source 2") : v};
    };
    h["main_supported_input_source"] = [](CallContext&) -> Answer { return CoreValue{R"([["Input source 1","input_source_1_tip"],["Input source 2","input_source_2_tip"]])"}; };
    h["main_set_input_source"] = [&st](CallContext& c) -> Answer {
        put(st.misc, "input-source", c.args.str(1));
        return ok();
    };
    // Moves the real pointer; a scenario fault makes every move fail.
    h["main_set_cursor_position"] = [&st](CallContext& c) -> Answer {
        if (st.fault_cursor_position) return CoreValue{false};
        return CoreValue{warp_pointer(static_cast<int>(c.args.integer(0)), static_cast<int>(c.args.integer(1)))};
    };
    h["main_check_mouse_time"] = [&st](CallContext&) -> Answer {
        st.mouse_time = 0;
        return ok();
    };
    h["main_get_mouse_time"] = [&st](CallContext&) -> Answer { return CoreValue{st.mouse_time}; };
    h["get_double_click_time"] = [](CallContext&) -> Answer { return CoreValue{int32_t{500}}; };
    h["main_supported_privacy_mode_impls"] = [](CallContext&) -> Answer { return CoreValue{R"([["privacy_mode_impl_virtual_display","privacy_mode_impl_virtual_display_tip"]])"}; };
    h["main_default_privacy_mode_impl"] = [](CallContext&) -> Answer { return CoreValue{"privacy_mode_impl_virtual_display"}; };
    h["main_video_save_directory"] = [](CallContext&) -> Answer {
        // An unset HOME leaves a path that begins at the root.
        const char* home = std::getenv("HOME");
        return CoreValue{std::string(home != nullptr ? home : "") + "/Movies/Kestrova"};
    };
    h["main_is_share_rdp"] = [&st](CallContext&) -> Answer { return CoreValue{get(st.misc, "share-rdp") == "Y"}; };
    h["main_set_share_rdp"] = [&st](CallContext& c) -> Answer {
        // Switching off stores an empty text, which put turns into removal; the getter reads an
        // absent entry as off.
        put(st.misc, "share-rdp", c.args.flag(0) ? "Y" : "");
        return ok();
    };
    h["main_max_encrypt_len"] = [](CallContext&) -> Answer { return CoreValue{int64_t{128}}; };
    // A default list over several groups; it holds the two defaults the UI
    // leaves out (send_ctrl_alt_del, reset_canvas) so that its filter shows.
    h["main_get_default_keyboard_shortcuts"] = [](CallContext&) -> Answer {
        // The adjacent literals join into one JSON list. Each entry but the last carries its comma
        // inside the literal, so a new last entry needs one added to the entry before it, or the
        // text no longer parses.
        return CoreValue{std::string(R"([)"
                                     R"({"action":"switch_display_next","key":"arrow_right","mods":["primary","alt"]},)"
                                     R"({"action":"switch_display_prev","key":"arrow_left","mods":["primary","alt"]},)"
                                     R"({"action":"switch_display_all","key":"a","mods":["primary","alt"]},)"
                                     R"({"action":"send_ctrl_alt_del","key":"delete","mods":["primary","alt"]},)"
                                     R"({"action":"reset_canvas","key":"r","mods":["primary","alt"]},)"
                                     R"({"action":"toggle_recording","key":"v","mods":["primary","alt"]},)"
                                     R"({"action":"screenshot","key":"s","mods":["primary","alt"]},)"
                                     R"({"action":"toggle_view_only","key":"o","mods":["primary","alt"]},)"
                                     R"({"action":"toggle_chat","key":"c","mods":["primary","alt"]},)"
                                     R"({"action":"toggle_voice_call","key":"m","mods":["primary","alt"]},)"
                                     R"({"action":"toggle_fullscreen","key":"f","mods":["primary","shift"]},)"
                                     R"({"action":"toggle_toolbar","key":"t","mods":["primary","alt"]},)"
                                     R"({"action":"close_tab","key":"w","mods":["primary","alt"]},)"
                                     R"({"action":"switch_tab_next","key":"page_down","mods":["primary","alt"]},)"
                                     R"({"action":"switch_tab_prev","key":"page_up","mods":["primary","alt"]})"
                                     R"(])")};
    };
    h["main_reload_keyboard_shortcuts"] = [&core, &st](CallContext&) -> Answer {
        std::lock_guard lock(core.mutex());
        st.keyboard_shortcuts = cfg::get_local_option("keyboard-shortcuts");
        return ok();
    };
    h["get_local_kb_layout_type"] = [&st](CallContext&) -> Answer { return CoreValue{get(st.misc, "kb-layout-type")}; };
    h["set_local_kb_layout_type"] = [&st](CallContext& c) -> Answer {
        put(st.misc, "kb-layout-type", c.args.str(0));
        return ok();
    };

    // ---- connection manager
    h["cm_get_config"] = [&st](CallContext& c) -> Answer {
        // This value comes from the password rules, not from the stored settings. The other keys
        // get the prefix "cm.", which keeps them apart from the other entries of the same map.
        if (c.args.str(0) == "hide_cm") return CoreValue{std::string(zun_common::password_security::hide_cm() ? "true" : "false")};
        return CoreValue{get(st.misc, "cm." + c.args.str(0))};
    };
    h["cm_get_clients_state"] = [&st](CallContext&) -> Answer {
        std::string out = "[";
        // The clients are already JSON texts, so they are joined with commas and not parsed; with
        // none the answer is "[]".
        for (size_t i = 0; i < st.cm_clients.size(); ++i) out += (i ? "," : "") + st.cm_clients[i];
        return CoreValue{out + "]"};
    };
    h["cm_check_clients_length"] = [&st](CallContext& c) -> Answer {
        // The caller passes the count it knows. A null means that nothing changed, otherwise the
        // new count comes back as text: knowing 1 with two clients present gives "2".
        if (static_cast<size_t>(c.args.integer(0)) == st.cm_clients.size()) return CoreValue{};
        return CoreValue{std::to_string(st.cm_clients.size())};
    };
    h["cm_get_clients_length"] = [&st](CallContext&) -> Answer { return CoreValue{static_cast<int64_t>(st.cm_clients.size())}; };
    // The connection's record, changed in place; false when there is none.
    auto with_client = [&st](int64_t id, const std::function<void(json&)>& change) -> std::optional<json> {
        // Records are kept as texts, so a change means parsing, changing and dumping the record
        // back into its place. Unreadable records are passed over, and one without an ID counts as
        // -1. The returned copy already holds the change, and an empty result tells the caller
        // that no such connection exists.
        for (auto& text : st.cm_clients) {
            auto j = json::parse(text, nullptr, false);
            if (!j.is_object() || j.value("id", int64_t{-1}) != id) continue;
            change(j);
            text = j.dump();
            return j;
        }
        return std::nullopt;
    };
    auto remove_client = [&st](int64_t id) {
        // Unreadable texts stay in the list, since they cannot be matched to an ID. An unknown ID
        // removes nothing.
        std::erase_if(st.cm_clients, [id](const std::string& c) {
            auto j = json::parse(c, nullptr, false);
            return j.is_object() && j.value("id", int64_t{-1}) == id;
        });
    };
    h["cm_login_res"] = [&core, with_client](CallContext& c) -> Answer {
        // Only an acceptance changes something here; a refusal leaves the record as it is. After
        // an acceptance the connection is announced again with its updated record, sent as a text
        // inside the event.
        if (!c.args.flag(1)) return ok();
        if (auto j = with_client(c.args.integer(0), [](json& r) { r["authorized"] = true; })) {
            core.emit_global("cm", json{{"name", "add_connection"}, {"client", j->dump()}}.dump());
        }
        return ok();
    };
    // The remote side goes. An accepted connection's tab stays, marked as
    // ended; one still waiting for approval is removed at once, as the core
    // does for a connection that never logged in.
    h["cm_close_connection"] = [&core, with_client, remove_client](CallContext& c) -> Answer {
        const int64_t id = c.args.integer(0);
        bool waiting = false;
        // The callback runs before with_client returns, so "waiting" is set when it is read below.
        // With no such connection the call ends without an event.
        if (!with_client(id, [&waiting](json& r) {
                waiting = !r.value("authorized", false);
                r["disconnected"] = true;
            }))
            return ok();
        // The removal waits until with_client is done, as erasing from the list inside its loop
        // would pull the record away while it is being written.
        if (waiting) remove_client(id);
        // "close" is "true" only for a connection that was still waiting, whose record is gone; an
        // accepted one sends "false" and keeps its tab. The ID and the flag both travel as texts.
        core.emit_global("cm", json{{"name", "on_client_remove"}, {"id", std::to_string(id)}, {"close", waiting ? "true" : "false"}}.dump());
        return ok();
    };
    // The handler is copied at this moment, so this line must stay below the registration of
    // cm_close_connection; above it, the copy would be an empty function.
    h["cm_close_connection_window"] = h["cm_close_connection"];
    h["cm_remove_disconnected_connection"] = [&core, remove_client](CallContext& c) -> Answer {
        const int64_t id = c.args.integer(0);
        // Here the record goes whether or not it was accepted. The event is sent even for an
        // unknown ID, so a tab left without a record can still be closed.
        remove_client(id);
        core.emit_global("cm", json{{"name", "on_client_remove"}, {"id", std::to_string(id)}, {"close", "true"}}.dump());
        return ok();
    };
    h["cm_switch_permission"] = [with_client](CallContext& c) -> Answer {
        const std::string name = c.args.str(1);
        const bool on = c.args.flag(2);
        with_client(c.args.integer(0), [&](json& r) { r[name == "privacy_mode" ? "privacy_mode" : name] = on; });
        return ok();
    };
    // The simulated remote user answers every text 300 ms later.
    h["cm_send_chat"] = [&core, &st](CallContext& c) -> Answer {
        const int64_t id = c.args.integer(0);
        // The answer is put together now, because the job runs after this call and takes copies
        // instead of the call's arguments. A scripted answer replaces the echo of the text.
        const std::string answer = st.chat_answer.empty() ? "Got it: " + c.args.str(1) : st.chat_answer;
        core.schedule(std::chrono::milliseconds(300), [&core, id, answer] {
            core.emit_global("cm", json{{"name", "chat_server_mode"}, {"id", std::to_string(id)}, {"text", answer}}.dump());
        });
        return ok();
    };
    h["cm_can_elevate"] = [](CallContext&) -> Answer { return CoreValue{false}; };
    h["cm_check_click_time"] = [&st](CallContext&) -> Answer {
        st.click_time = 0;
        return ok();
    };
    h["cm_get_click_time"] = [&st](CallContext&) -> Answer { return CoreValue{st.click_time}; };
    // The remaining groups add their calls to the same table. Handlers are assigned by name, so a
    // name that is assigned twice keeps the later handler, which makes the order of registration
    // count.
    register_account_handlers(core, h);
    register_road_handlers(core, h);
    register_settings_store_handlers(core, h);
    (void)fail;
}

}  // namespace native_core
