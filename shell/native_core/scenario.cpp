/*
 * Turns a JSON scenario into a checked Scenario value and feeds it to the core.
 * use_environment_seams() finds the file through the environment, read_scenario_file() loads it,
 * parse_scenario() checks it section by section, and apply_scenario() hands the result over.
 * Errors travel back as text that names the place, such as events[2].after_ms, and the first one
 * ends the parse. Since applying starts after the whole text has parsed, a scenario with a mistake
 * in its last section changes nothing in the core.
 */
#include "native_core/scenario.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "native_core/call_table.h"
#include "native_core/file_handlers.h"
#include "native_core/store.h"

namespace native_core {

namespace {

using json = nlohmann::json;
using Fail = std::unexpected<std::string>;

constexpr int64_t kMaxMilliseconds = 3'600'000;  // an hour: longer is a typo, not a test

// Answers nullptr for a name the core's call table does not hold. The parse functions turn that
// into an error, so a misspelt call fails at loading instead of waiting for a call that never
// comes.
const CoreCall* find_call(std::string_view name) {
    for (const auto& c : core_calls()) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

// Dumping the text as JSON adds the quotes and escapes quotes and control characters, so an odd
// key stays readable on one line of an error message.
std::string quote_text(std::string_view s) { return json(std::string(s)).dump(); }

// Nesting deeper than App's own readers take is refused before it is written out.
bool nested_deeper_than(const json& v, int limit) {
    // The limit drops by one per level. With limit 1, {"a": 1} passes, while {"a": {"b": 1}}
    // reaches the inner 1 with limit -1 and is refused. The descent stops there, so the recursion
    // itself stays bounded too.
    if (limit < 0) return true;
    if (!v.is_structured()) return false;
    for (const auto& item : v) {
        if (nested_deeper_than(item, limit - 1)) return true;
    }
    return false;
}

// Refuses members outside the given list, so a misspelt optional key is reported rather than
// silently leaving its default in force. The caller must have checked that the value is an object.
// Adding a member to a parse function means adding its name to this call's list as well.
std::expected<void, std::string> only_keys(const json& object, const std::string& where, std::initializer_list<std::string_view> keys) {
    for (const auto& [key, value] : object.items()) {
        bool known = false;
        for (auto k : keys) known |= key == k;
        if (!known) return Fail(where + ": unknown key " + quote_text(key));
    }
    return {};
}

// Both bounds are inclusive. The JSON type counts, not the value: 3 passes, while 3.0 is stored as
// a floating-point number and is refused.
std::expected<int64_t, std::string> whole_number(const json& v, const std::string& where, int64_t min, int64_t max) {
    if (!v.is_number_integer()) return Fail(where + " must be a whole number");
    // The library holds large positive numbers as unsigned, and reading one as int64 would wrap:
    // 18446744073709551615 would arrive as -1 and could pass a range check that allows negatives.
    if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return Fail(where + " is out of range");
    }
    auto n = v.get<int64_t>();
    if (n < min || n > max) return Fail(where + " must be from " + std::to_string(min) + " to " + std::to_string(max));
    return n;
}

std::expected<std::string, std::string> text(const json& v, const std::string& where) {
    if (!v.is_string()) return Fail(where + " must be a text");
    return v.get<std::string>();
}

// A scripted value as the call's result type carries it.
std::expected<CoreValue, std::string> answer_value(const json& v, std::string_view result, const std::string& where) {
    // The result type comes as text from the call table. "optional " is nine characters long,
    // hence substr(9) below: "optional int32" is checked as "int32", with null allowed in
    // addition.
    const bool optional = result.starts_with("optional ");
    // An empty CoreValue carries null. For a type that is not optional, null goes on to the checks
    // below and is refused there, except for "nothing", whose one valid value it is.
    if (v.is_null() && (optional || result == "nothing")) return CoreValue{};
    const std::string_view base = optional ? result.substr(9) : result;
    auto wrong = [&] { return Fail(where + " does not fit the call's result (" + std::string(result) + ")"); };
    if (base == "text") {
        if (!v.is_string()) return wrong();
        return CoreValue{v.get<std::string>()};
    }
    if (base == "bool") {
        if (!v.is_boolean()) return wrong();
        return CoreValue{v.get<bool>()};
    }
    if (base == "int32") {
        // The range is checked on the 64-bit number, so the cast below cannot cut anything off:
        // 2147483648 is an error, not -2147483648.
        auto n = whole_number(v, where, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
        if (!n) return Fail(n.error());
        return CoreValue{static_cast<int32_t>(*n)};
    }
    if (base == "int64" || base == "usize") {
        // Both types travel as int64, so usize runs from 0 to 9223372036854775807; the types
        // differ here in the lower bound alone.
        auto n = whole_number(v, where, base == "usize" ? 0 : std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
        if (!n) return Fail(n.error());
        return CoreValue{*n};
    }
    if (base == "float64") {
        // Whole numbers fit as well: 2 is carried as 2.0.
        if (!v.is_number()) return wrong();
        return CoreValue{v.get<double>()};
    }
    if (base == "text list") {
        if (!v.is_array()) return wrong();
        std::vector<CoreValue> items;
        for (const auto& item : v) {
            // One item of another type refuses the whole list; nothing is converted or skipped.
            if (!item.is_string()) return wrong();
            items.emplace_back(item.get<std::string>());
        }
        return CoreValue::list(std::move(items));
    }
    if (base == "int32 list") {
        if (!v.is_array()) return wrong();
        std::vector<int32_t> items;
        for (const auto& item : v) {
            auto n = whole_number(item, where + " item", std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
            if (!n) return Fail(n.error());
            items.push_back(static_cast<int32_t>(*n));
        }
        return CoreValue::int32_list(items);
    }
    // Null was answered at the top, so whatever arrives here for a call without a result is a
    // mistake in the scenario. Types not handled above get the message below instead.
    if (result == "nothing") return wrong();
    return Fail(where + ": answers of a call whose result is " + std::string(result) +
                " cannot be scripted from a file (stream calls take events instead)");
}

// Reads one entry of "answers" into the call's name and its script. An entry needs a known call
// and at least one effect: a value, an error or a delay.
std::expected<std::pair<std::string, ScriptedAnswer>, std::string> parse_answer(const json& entry, const std::string& where) {
    if (!entry.is_object()) return Fail(where + " must be an object");
    if (auto k = only_keys(entry, where, {"call", "value", "error", "delay_ms", "times"}); !k) return Fail(k.error());
    if (!entry.contains("call")) return Fail(where + ": \"call\" is missing");
    auto name = text(entry["call"], where + ".call");
    if (!name) return Fail(name.error());
    // Looked up before the value is read, because the call's result type decides what the value
    // may be.
    const CoreCall* call = find_call(*name);
    if (call == nullptr) return Fail(where + ".call: the core has no call " + quote_text(*name));
    ScriptedAnswer script;
    // Presence counts, not content: "value": null next to an "error" is refused too.
    if (entry.contains("value") && entry.contains("error")) return Fail(where + ": \"value\" and \"error\" exclude each other");
    if (entry.contains("value")) {
        auto v = answer_value(entry["value"], call->result, where + ".value");
        if (!v) return Fail(v.error());
        script.value = std::move(*v);
    }
    if (entry.contains("error")) {
        const auto& e = entry["error"];
        const std::string at = where + ".error";
        if (!e.is_object()) return Fail(at + " must be an object {\"code\", \"message\"}");
        if (auto k = only_keys(e, at, {"code", "message"}); !k) return Fail(k.error());
        if (!e.contains("code")) return Fail(at + ": \"code\" is missing");
        auto code = text(e["code"], at + ".code");
        if (!code) return Fail(code.error());
        // Stays empty when the scenario gives just a code; the message is optional, the code is
        // not.
        std::string message;
        if (e.contains("message")) {
            auto m = text(e["message"], at + ".message");
            if (!m) return Fail(m.error());
            message = *m;
        }
        script.error = CoreError{*code, message};
    }
    if (entry.contains("delay_ms")) {
        auto d = whole_number(entry["delay_ms"], where + ".delay_ms", 0, kMaxMilliseconds);
        if (!d) return Fail(d.error());
        script.delay = std::chrono::milliseconds(*d);
    }
    // The delay is judged by its key, since a given 0 would look like no delay at all: {"call":
    // ..., "delay_ms": 0} is a valid entry.
    if (!script.value && !script.error && !entry.contains("delay_ms")) {
        return Fail(where + ": give a \"value\", an \"error\" or a \"delay_ms\"");
    }
    if (entry.contains("times")) {
        // Starts at 1, so an entry that could never answer is refused. Without the key, the script
        // keeps its own default count.
        auto t = whole_number(entry["times"], where + ".times", 1, std::numeric_limits<int32_t>::max());
        if (!t) return Fail(t.error());
        script.times = static_cast<uint64_t>(*t);
    }
    return std::pair{*name, std::move(script)};
}

// Builds the record of one incoming connection. The id, name and peer ID must be given; the rest
// falls back to a remote-control client that is not yet authorized.
std::expected<ScenarioClient, std::string> parse_client(const json& entry, const std::string& where) {
    if (!entry.is_object()) return Fail(where + " must be an object");
    if (auto k = only_keys(entry, where, {"after_ms", "id", "name", "peer_id", "kind", "authorized", "avatar", "port_forward"}); !k)
        return Fail(k.error());
    // Reading a missing key of a const JSON object is undefined in the library, so presence is
    // settled before the three are read below.
    for (const char* required : {"id", "name", "peer_id"}) {
        if (!entry.contains(required)) return Fail(where + ": give \"" + std::string(required) + "\"");
    }
    auto id = whole_number(entry["id"], where + ".id", 0, std::numeric_limits<int32_t>::max());
    if (!id) return Fail(id.error());
    auto name = text(entry["name"], where + ".name");
    if (!name) return Fail(name.error());
    auto peer = text(entry["peer_id"], where + ".peer_id");
    if (!peer) return Fail(peer.error());
    std::string kind = "remote";
    if (entry.contains("kind")) {
        auto k = text(entry["kind"], where + ".kind");
        if (!k) return Fail(k.error());
        kind = *k;
        // A closed list, because the kind is translated into flags further down: an unknown one
        // would set none of them and pass for "remote".
        if (kind != "remote" && kind != "file" && kind != "camera" && kind != "terminal" && kind != "port_forward")
            return Fail(where + ".kind must be \"remote\", \"file\", \"camera\", \"terminal\" or \"port_forward\"");
    }
    bool authorized = false;
    if (entry.contains("authorized")) {
        if (!entry["authorized"].is_boolean()) return Fail(where + ".authorized must be true or false");
        authorized = entry["authorized"].get<bool>();
    }
    // A port-forward client needs a target, so its kind brings a default; the other kinds start
    // empty. An explicit "port_forward" replaces either default, whatever the kind.
    std::string avatar, portForward = kind == "port_forward" ? "localhost:22" : "";
    if (entry.contains("avatar")) {
        auto a = text(entry["avatar"], where + ".avatar");
        if (!a) return Fail(a.error());
        avatar = *a;
    }
    if (entry.contains("port_forward")) {
        auto pf = text(entry["port_forward"], where + ".port_forward");
        if (!pf) return Fail(pf.error());
        portForward = *pf;
    }
    ScenarioClient out;
    if (entry.contains("after_ms")) {
        auto d = whole_number(entry["after_ms"], where + ".after_ms", 0, kMaxMilliseconds);
        if (!d) return Fail(d.error());
        out.after = std::chrono::milliseconds(*d);
    }
    // The kind is spread over separate members: "file" sets is_file_transfer and leaves the other
    // two flags false, while "remote" sets none of the three. The permissions and states after
    // them are fixed and cannot be set from the scenario.
    json record = {{"id", *id}, {"authorized", authorized}, {"is_file_transfer", kind == "file"},
                   {"is_view_camera", kind == "camera"}, {"is_terminal", kind == "terminal"}, {"port_forward", portForward},
                   {"name", *name}, {"avatar", avatar}, {"peer_id", *peer}, {"keyboard", true}, {"clipboard", true},
                   {"audio", true}, {"file", true}, {"restart", true}, {"recording", true}, {"block_input", false},
                   {"privacy_mode", false}, {"disconnected", false}, {"from_switch", false}, {"in_voice_call", false},
                   {"incoming_voice_call", false}};
    // Kept as text, because the add_connection event carries the client as a JSON text inside its
    // own JSON.
    out.record = record.dump();
    return out;
}

// Reads one entry of "events": where it goes, what is sent and what it waits for. A session event
// may hold a key combination instead of an event, which apply_scenario() handles by another path.
std::expected<ScenarioEvent, std::string> parse_event(const json& entry, const std::string& where) {
    if (!entry.is_object()) return Fail(where + " must be an object");
    if (auto k = only_keys(entry, where, {"stream", "role", "peer", "event", "combination", "after_ms", "after_call"}); !k) return Fail(k.error());
    ScenarioEvent e;
    if (!entry.contains("stream")) return Fail(where + ": \"stream\" is missing (\"global\" or \"session\")");
    auto stream = text(entry["stream"], where + ".stream");
    if (!stream) return Fail(stream.error());
    if (*stream == "global") {
        e.stream = ScenarioEvent::Stream::global;
        // A key of the other stream is an error, not ignored: target holds the role or the peer
        // depending on the stream, and a mix-up would send the event to the wrong place.
        if (entry.contains("peer")) return Fail(where + ": \"peer\" belongs to session events; a global event takes \"role\"");
        if (entry.contains("role")) {
            auto role = text(entry["role"], where + ".role");
            if (!role) return Fail(role.error());
            e.target = *role;
        }
    } else if (*stream == "session") {
        e.stream = ScenarioEvent::Stream::session;
        if (entry.contains("role")) return Fail(where + ": \"role\" belongs to global events; a session event takes \"peer\"");
        if (entry.contains("peer")) {
            auto peer = text(entry["peer"], where + ".peer");
            if (!peer) return Fail(peer.error());
            e.target = *peer;
        }
    } else {
        return Fail(where + ".stream must be \"global\" or \"session\"");
    }
    if (entry.contains("combination")) {
        // One of the two has to be there, never both. This refuses the pair, and the branch after
        // the combination refuses an entry with neither.
        if (entry.contains("event")) return Fail(where + ": \"combination\" takes the place of \"event\"; give one of them");
        if (e.stream != ScenarioEvent::Stream::session) return Fail(where + ": a \"combination\" is pressed in a session");
        const auto& c = entry["combination"];
        if (!c.is_object()) return Fail(where + ".combination must be an object {\"key\", \"mods\"}");
        if (auto k = only_keys(c, where + ".combination", {"key", "mods"}); !k) return Fail(k.error());
        if (!c.contains("key")) return Fail(where + ".combination: \"key\" is missing");
        auto key = text(c["key"], where + ".combination.key");
        if (!key) return Fail(key.error());
        std::vector<std::string> mods;
        if (c.contains("mods")) {
            if (!c["mods"].is_array()) return Fail(where + ".combination.mods must be a list of texts");
            for (const auto& m : c["mods"]) {
                if (!m.is_string()) return Fail(where + ".combination.mods must be a list of texts");
                const auto name = m.get<std::string>();
                // The modifiers come from a fixed set, whereas the key just has to be a text; its
                // name is not checked at this point.
                if (name != "primary" && name != "ctrl" && name != "alt" && name != "shift") {
                    return Fail(where + ".combination.mods: " + quote_text(name) + " is not one of primary, ctrl, alt, shift");
                }
                mods.push_back(name);
            }
        }
        e.combination = std::make_pair(*key, mods);
    } else if (!entry.contains("event")) {
        return Fail(where + ": \"event\" is missing");
    }
    // With a combination there may be no event, and a missing key must not be read, so an empty
    // object takes its place. The expression yields a temporary, which the reference keeps alive
    // to the end of the function.
    const auto& ev = entry.contains("event") ? entry["event"] : json(json::object());
    if (e.combination) {
        // Nothing to send as it is: the core resolves the combination when it is pressed.
    } else if (ev.is_object()) {
        if (nested_deeper_than(ev, 64)) return Fail(where + ".event is nested deeper than 64 levels");
        e.text = ev.dump();
    } else if (ev.is_string() && !ev.get<std::string>().empty()) {
        // Text goes out as it stands, without being parsed, so a scenario can also send an event
        // that is not valid JSON. An empty text is refused below.
        e.text = ev.get<std::string>();
    } else {
        return Fail(where + ".event must be a JSON object or its text");
    }
    if (entry.contains("after_ms")) {
        auto d = whole_number(entry["after_ms"], where + ".after_ms", 0, kMaxMilliseconds);
        if (!d) return Fail(d.error());
        e.after = std::chrono::milliseconds(*d);
    }
    if (entry.contains("after_call")) {
        auto name = text(entry["after_call"], where + ".after_call");
        if (!name) return Fail(name.error());
        // Checked against the call table, because an event tied to an unknown name would never be
        // sent and the test would merely seem to hang.
        if (find_call(*name) == nullptr) return Fail(where + ".after_call: the core has no call " + quote_text(*name));
        e.after_call = *name;
    }
    return e;
}

// A list of peers with what the core's records say of each.
std::expected<std::vector<NativeCore::SeededPeer>, std::string> parse_seeded_peers(const json& list, const std::string& where) {
    // Both callers have checked that the value is an array, so indexing by position is valid here.
    std::vector<NativeCore::SeededPeer> peers;
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string at = where + "[" + std::to_string(i) + "]";
        const json& p = list[i];
        if (!p.is_object()) return Fail(at + " must be an object");
        if (auto k = only_keys(p, at, {"id", "username", "hostname", "alias", "platform"}); !k) return Fail(k.error());
        NativeCore::SeededPeer peer;
        // Pairs each key with the member it fills, so the five texts share one check. A key that
        // is absent leaves its member empty.
        for (auto [key, target] : {std::pair<const char*, std::string*>{"id", &peer.id}, {"username", &peer.username},
                                   {"hostname", &peer.hostname}, {"alias", &peer.alias}, {"platform", &peer.platform}}) {
            if (!p.contains(key)) continue;
            if (!p[key].is_string()) return Fail(at + "." + key + " must be a text");
            *target = p[key].get<std::string>();
        }
        // Catches a missing "id" and an empty one alike, since both leave the member empty.
        if (peer.id.empty()) return Fail(at + " needs an \"id\"");
        peers.push_back(std::move(peer));
    }
    return peers;
}

}  // namespace

// One peer's profile: every member optional, unknown ones refused.
static std::expected<PeerProfile, std::string> parse_peer_profile(const json& v, const std::string& where) {
    if (!v.is_object()) return Fail(where + " must be an object");
    if (auto k = only_keys(v, where, {"password", "2fa", "trusted_devices", "approval_ms", "os_login", "on_uac", "elevation_error",
                                      "offline_tries", "relay_hint", "windows_sessions", "privacy_failure", "insecure", "print_job",
                                      "restart_ms", "username", "hostname", "platform", "version", "platform_additions",
                                      "fingerprint", "sas_enabled", "is_wayland", "permissions", "keyboard_modes",
                                      "keyboard_mode", "ui_options"});
        !k) {
        return Fail(k.error());
    }
    PeerProfile p;
    // Has three outcomes: a failure for a value that is no text, an empty optional for an absent
    // key, and the text. Callers have to test the outer result before they look at the inner one.
    auto textOf = [&](const char* key) -> std::expected<std::optional<std::string>, std::string> {
        if (!v.contains(key)) return std::optional<std::string>();
        auto t = text(v[key], where + "." + key);
        if (!t) return Fail(t.error());
        return std::optional<std::string>(*t);
    };
    // Leaves `out` alone when the key is absent, so the default set in PeerProfile stands.
    auto flagOf = [&](const char* key, bool& out) -> std::expected<void, std::string> {
        if (!v.contains(key)) return {};
        if (!v[key].is_boolean()) return Fail(where + "." + key + " must be true or false");
        out = v[key].get<bool>();
        return {};
    };
    // These members stay optional in the profile, so an absent key differs from an empty text.
    // learn_peer() relies on that: a missing "hostname" keeps the known one, while "hostname": ""
    // clears it.
    for (auto [key, target] : {std::pair<const char*, std::optional<std::string>*>{"password", &p.password}, {"2fa", &p.code_2fa},
                               {"username", &p.username}, {"hostname", &p.hostname}, {"platform", &p.platform},
                               {"version", &p.version}, {"fingerprint", &p.fingerprint}}) {
        auto t = textOf(key);
        if (!t) return Fail(t.error());
        *target = *t;
    }
    if (v.contains("platform_additions")) {
        if (!v["platform_additions"].is_object()) return Fail(where + ".platform_additions must be an object");
        if (nested_deeper_than(v["platform_additions"], 16)) return Fail(where + ".platform_additions is nested deeper than 16 levels");
        p.platform_additions = v["platform_additions"];
    }
    // These are plain texts without an absent state. *t is the optional and **t the text in it, so
    // an absent key keeps the member's default.
    for (auto [key, target] : {std::pair<const char*, std::string*>{"os_login", &p.os_login}, {"elevation_error", &p.elevation_error},
                               {"relay_hint", &p.relay_hint}}) {
        auto t = textOf(key);
        if (!t) return Fail(t.error());
        if (*t) *target = **t;
    }
    // The empty text passes, which makes "os_login": "" the same as leaving the key out. The relay
    // hint below follows the same rule.
    if (!p.os_login.empty() && p.os_login != "terminal-admin-login" && p.os_login != "terminal-admin-login-request-approval" &&
        p.os_login != "terminal-admin-login-password") {
        return Fail(where + ".os_login must be a terminal-admin-login type");
    }
    if (!p.relay_hint.empty() && p.relay_hint != "relay-hint" && p.relay_hint != "relay-hint2") {
        return Fail(where + ".relay_hint must be \"relay-hint\" or \"relay-hint2\"");
    }
    for (auto [key, target] : {std::pair<const char*, bool*>{"trusted_devices", &p.trusted_devices}, {"on_uac", &p.on_uac},
                               {"privacy_failure", &p.privacy_failure}, {"insecure", &p.insecure}, {"print_job", &p.print_job},
                               {"sas_enabled", &p.sas_enabled}, {"is_wayland", &p.is_wayland}}) {
        if (auto f = flagOf(key, *target); !f) return Fail(f.error());
    }
    if (v.contains("approval_ms")) {
        auto d = whole_number(v["approval_ms"], where + ".approval_ms", 0, kMaxMilliseconds);
        if (!d) return Fail(d.error());
        p.approval = std::chrono::milliseconds(*d);
    }
    if (v.contains("restart_ms")) {
        auto d = whole_number(v["restart_ms"], where + ".restart_ms", 0, kMaxMilliseconds);
        if (!d) return Fail(d.error());
        p.restart = std::chrono::milliseconds(*d);
    }
    if (v.contains("offline_tries")) {
        // The upper bound also keeps the number well within int for the cast below.
        auto n = whole_number(v["offline_tries"], where + ".offline_tries", 0, 1000);
        if (!n) return Fail(n.error());
        p.offline_tries = static_cast<int>(*n);
    }
    if (v.contains("windows_sessions")) {
        const json& list = v["windows_sessions"];
        if (!list.is_array()) return Fail(where + ".windows_sessions must be a list of {\"sid\", \"name\"}");
        // Held as JSON text from here on, with the items passed on as they were written.
        p.windows_sessions = list.dump();
    }
    static const std::set<std::string> kPermissions = {"keyboard", "clipboard", "audio", "file", "restart", "recording",
                                                       "privacy_mode", "block_input"};
    // Serves both the list "keyboard_modes" and the single "keyboard_mode", so a new mode has to
    // be added in one place, plus the error texts.
    static const std::set<std::string> kModes = {"map", "translate", "legacy"};
    if (v.contains("permissions")) {
        const json& perms = v["permissions"];
        if (!perms.is_object()) return Fail(where + ".permissions must be an object of permission names");
        // Collects just the permissions that are named. One that is left out is absent from the
        // list, which is not the same as being listed with false.
        for (const auto& [name, on] : perms.items()) {
            if (!kPermissions.count(name)) return Fail(where + ".permissions: unknown permission \"" + name + "\"");
            if (!on.is_boolean()) return Fail(where + ".permissions." + name + " must be true or false");
            p.permissions.emplace_back(name, on.get<bool>());
        }
    }
    if (v.contains("keyboard_modes")) {
        const json& modes = v["keyboard_modes"];
        if (!modes.is_array()) return Fail(where + ".keyboard_modes must be a list of \"map\", \"translate\" or \"legacy\"");
        std::vector<std::string> list;
        for (const auto& m : modes) {
            // The type is tested first: reading a number as a text would throw instead of giving
            // an error text.
            if (!m.is_string() || !kModes.count(m.get<std::string>()))
                return Fail(where + ".keyboard_modes must be a list of \"map\", \"translate\" or \"legacy\"");
            list.push_back(m.get<std::string>());
        }
        p.keyboard_modes = std::move(list);
    }
    // The result stays in scope through the else branches, which separates the three outcomes of
    // textOf(): a failure returns, an absent key passes through, and a text is checked against the
    // modes.
    if (auto mode = textOf("keyboard_mode"); !mode) {
        return Fail(mode.error());
    } else if (*mode) {
        if (!kModes.count(**mode)) return Fail(where + ".keyboard_mode must be \"map\", \"translate\" or \"legacy\"");
        p.keyboard_mode = **mode;
    }
    if (v.contains("ui_options")) {
        const json& options = v["ui_options"];
        if (!options.is_object()) return Fail(where + ".ui_options must be an object of texts");
        // The option names are free; just their values are checked to be texts.
        for (const auto& [key, value] : options.items()) {
            if (!value.is_string()) return Fail(where + ".ui_options." + key + " must be a text");
            p.ui_options.emplace_back(key, value.get<std::string>());
        }
    }
    return p;
}

// Every section is optional. Each one is checked fully before its part of `out` is filled or
// returned, and `out` reaches the caller only if all sections pass.
std::expected<Scenario, std::string> parse_scenario(std::string_view source) {
    // Tested before parsing, so the size of the text bounds the work and memory that the parser
    // can take.
    if (source.size() > kMaxScenarioBytes) {
        return Fail("the scenario is larger than " + std::to_string(kMaxScenarioBytes) + " bytes");
    }
    json root;
    try {
        // The library reports bad JSON by throwing; the catch below turns that into the same kind
        // of error text as the other checks.
        root = json::parse(source.begin(), source.end());
    } catch (const json::parse_error& e) {
        return Fail(std::string("not valid JSON: ") + e.what());
    }
    if (!root.is_object()) return Fail("the scenario must be a JSON object");
    // parse_road() reads from this same object further down, so a top-level key it takes has to be
    // listed here too, or it is refused as unknown before that function runs.
    if (auto k = only_keys(root, "the scenario", {"answers", "events", "env", "peer", "onlines", "peers", "printers", "cm", "trusted_devices", "expected_2fa_code", "recent_peers", "peer_lists", "permissions", "update", "printer_check", "files", "discover", "builtin_options", "gpu_texture_render"}); !k) return Fail(k.error());
    Scenario out;
    if (root.contains("cm")) {
        const json& cm = root["cm"];
        if (!cm.is_object()) return Fail("\"cm\" must be an object");
        if (auto k = only_keys(cm, "cm", {"clients", "chat_answer", "file_clients"}); !k) return Fail(k.error());
        if (cm.contains("file_clients")) {
            if (!cm["file_clients"].is_array()) return Fail("cm.file_clients must be a list");
            for (size_t i = 0; i < cm["file_clients"].size(); ++i) {
                // The position goes into the label, so a mistake in the second entry is reported
                // under cm.file_clients[1].
                auto c = parse_incoming_file_client(cm["file_clients"][i], "cm.file_clients[" + std::to_string(i) + "]");
                if (!c) return Fail(c.error());
                out.cm.fileClients.push_back(std::move(*c));
            }
        }
        if (cm.contains("clients")) {
            if (!cm["clients"].is_array()) return Fail("cm.clients must be a list");
            for (size_t i = 0; i < cm["clients"].size(); ++i) {
                auto c = parse_client(cm["clients"][i], "cm.clients[" + std::to_string(i) + "]");
                if (!c) return Fail(c.error());
                out.cm.clients.push_back(std::move(*c));
            }
        }
        if (cm.contains("chat_answer")) {
            auto a = text(cm["chat_answer"], "cm.chat_answer");
            if (!a) return Fail(a.error());
            out.cm.chatAnswer = *a;
        }
    }
    if (root.contains("answers")) {
        if (!root["answers"].is_array()) return Fail("\"answers\" must be a list");
        for (size_t i = 0; i < root["answers"].size(); ++i) {
            auto a = parse_answer(root["answers"][i], "answers[" + std::to_string(i) + "]");
            if (!a) return Fail(a.error());
            out.answers.push_back(std::move(*a));
        }
    }
    if (root.contains("events")) {
        if (!root["events"].is_array()) return Fail("\"events\" must be a list");
        for (size_t i = 0; i < root["events"].size(); ++i) {
            auto e = parse_event(root["events"][i], "events[" + std::to_string(i) + "]");
            if (!e) return Fail(e.error());
            out.events.push_back(std::move(*e));
        }
    }
    if (root.contains("peer")) {
        const json& peer = root["peer"];
        if (!peer.is_object()) return Fail("\"peer\" must be an object");
        if (auto k = only_keys(peer, "peer", {"displays", "frame_interval_ms", "faults", "platform", "version", "platform_additions", "resolutions"}); !k)
            return Fail(k.error());
        // Shared by "displays" and "resolutions". It takes 1 to 8 pairs with sides from 1 to 8192:
        // [[1920, 1080], [1280, 720]] gives two sizes, and a height of 0 in the first is reported
        // as peer.displays[0][1].
        auto sizes = [](const json& list, const std::string& name) -> std::expected<std::vector<std::pair<int, int>>, std::string> {
            if (!list.is_array() || list.empty() || list.size() > 8) return Fail(name + " must be a list of 1 to 8 sizes");
            std::vector<std::pair<int, int>> found;
            for (size_t i = 0; i < list.size(); ++i) {
                const std::string where = name + "[" + std::to_string(i) + "]";
                if (!list[i].is_array() || list[i].size() != 2) return Fail(where + " must be [width, height]");
                auto w = whole_number(list[i][0], where + "[0]", 1, 8192);
                if (!w) return Fail(w.error());
                auto h = whole_number(list[i][1], where + "[1]", 1, 8192);
                if (!h) return Fail(h.error());
                found.emplace_back(static_cast<int>(*w), static_cast<int>(*h));
            }
            return found;
        };
        if (peer.contains("displays")) {
            auto list = sizes(peer["displays"], "peer.displays");
            if (!list) return Fail(list.error());
            out.peer.displays = std::move(*list);
        }
        if (peer.contains("resolutions")) {
            auto list = sizes(peer["resolutions"], "peer.resolutions");
            if (!list) return Fail(list.error());
            out.peer.resolutions = std::move(*list);
        }
        if (peer.contains("platform")) {
            const json& p = peer["platform"];
            static const std::set<std::string> known{"Mac OS", "Windows", "Linux", "Android"};
            // A closed list, unlike the "platform" of a profile under "peers", which takes any
            // text.
            if (!p.is_string() || !known.contains(p.get<std::string>()))
                return Fail("peer.platform must be \"Mac OS\", \"Windows\", \"Linux\" or \"Android\"");
            out.peer.platform = p.get<std::string>();
        }
        if (peer.contains("version")) {
            auto v = text(peer["version"], "peer.version");
            if (!v) return Fail(v.error());
            out.peer.version = *v;
        }
        if (peer.contains("platform_additions")) {
            if (!peer["platform_additions"].is_object()) return Fail("peer.platform_additions must be an object");
            // Stored as JSON text here, while a profile under "peers" keeps its platform_additions
            // as a JSON value.
            out.peer.platformAdditions = peer["platform_additions"].dump();
        }
        if (peer.contains("frame_interval_ms")) {
            auto d = whole_number(peer["frame_interval_ms"], "peer.frame_interval_ms", 0, 60000);
            if (!d) return Fail(d.error());
            out.peer.frameInterval = std::chrono::milliseconds(*d);
        }
        if (peer.contains("faults")) {
            const json& f = peer["faults"];
            if (!f.is_object()) return Fail("peer.faults must be an object");
            if (auto k = only_keys(f, "peer.faults", {"short_frames", "unknown_display", "cursor_position"}); !k) return Fail(k.error());
            // The types are checked before the values are read, because value() below throws on a
            // member of another type, and no catch surrounds this part.
            for (const char* key : {"short_frames", "unknown_display", "cursor_position"}) {
                if (f.contains(key) && !f[key].is_boolean()) return Fail(std::string("peer.faults.") + key + " must be true or false");
            }
            out.peer.shortFrames = f.value("short_frames", false);
            out.peer.unknownDisplay = f.value("unknown_display", false);
            out.peer.cursorPositionFails = f.value("cursor_position", false);
        }
    }
    if (root.contains("files")) {
        auto files = parse_peer_files_settings(root["files"]);
        if (!files) return Fail(files.error());
        out.files = std::move(*files);
    }
    if (root.contains("peers")) {
        const json& peers = root["peers"];
        if (!peers.is_object()) return Fail("\"peers\" must be an object of peer IDs");
        // The object's keys are the peer IDs, and they appear in the error labels: a bad entry for
        // peer 123 is reported under peers.123.
        for (const auto& [id, entry] : peers.items()) {
            auto p = parse_peer_profile(entry, "peers." + id);
            if (!p) return Fail(p.error());
            out.peers.emplace_back(id, std::move(*p));
        }
    }
    if (root.contains("printers")) {
        const json& list = root["printers"];
        // An empty list is not the same as a missing key: apply_scenario() hands over an empty
        // list of printers, but without the key it leaves the core's printers alone.
        if (!list.is_array() || list.size() > 64) return Fail("\"printers\" must be a list of at most 64 texts");
        std::vector<std::string> names;
        for (size_t i = 0; i < list.size(); ++i) {
            auto t = text(list[i], "printers[" + std::to_string(i) + "]");
            if (!t) return Fail(t.error());
            names.push_back(std::move(*t));
        }
        out.printers = std::move(names);
    }
    if (root.contains("env")) {
        if (!root["env"].is_object()) return Fail("\"env\" must be an object of texts");
        for (const auto& [key, value] : root["env"].items()) {
            // In an environment the first equals sign ends the name, so a name that is empty or
            // holds one could not stand for a real variable.
            if (key.empty() || key.find('=') != std::string::npos) return Fail("env: " + quote_text(key) + " is no variable name");
            if (!value.is_string()) return Fail("env." + key + " must be a text");
            out.env.emplace_back(key, value.get<std::string>());
        }
    }
    if (root.contains("onlines")) {
        const json& list = root["onlines"];
        if (!list.is_array()) return Fail("\"onlines\" must be a list of peer IDs");
        std::vector<std::string> ids;
        for (size_t i = 0; i < list.size(); ++i) {
            if (!list[i].is_string()) return Fail("onlines[" + std::to_string(i) + "] must be a text");
            ids.push_back(list[i].get<std::string>());
        }
        // Assigned even when the list is empty, which makes apply_scenario() call
        // set_online_peers() with no IDs; a missing key skips that call.
        out.onlines = std::move(ids);
    }
    if (root.contains("trusted_devices")) {
        const json& t = root["trusted_devices"];
        // The tests run in this order because looking for a key makes sense on an object alone.
        // Other members next to "devices" are kept, since the whole object is stored as text.
        if (!t.is_object() || !t.contains("devices") || !t["devices"].is_array())
            return Fail("\"trusted_devices\" must be an object with a list \"devices\"");
        out.trustedDevices = t.dump();
    }
    if (root.contains("gpu_texture_render")) {
        if (!root["gpu_texture_render"].is_boolean()) return Fail("\"gpu_texture_render\" must be true or false");
        out.gpuTextureRender = root["gpu_texture_render"].get<bool>();
    }
    if (root.contains("expected_2fa_code")) {
        if (!root["expected_2fa_code"].is_string()) return Fail("\"expected_2fa_code\" must be a text");
        out.expected2faCode = root["expected_2fa_code"].get<std::string>();
    }
    if (root.contains("recent_peers")) {
        const json& list = root["recent_peers"];
        if (!list.is_array()) return Fail("\"recent_peers\" must be a list");
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string where = "recent_peers[" + std::to_string(i) + "]";
            const json& r = list[i];
            if (!r.is_object()) return Fail(where + " must be an object");
            if (auto k = only_keys(r, where, {"id", "username", "hostname", "platform", "hash"}); !k) return Fail(k.error());
            // The order matters: the text is read after its presence and type are known. That also
            // makes the plain read of the id further down valid.
            if (!r.contains("id") || !r["id"].is_string() || r["id"].get<std::string>().empty()) return Fail(where + ".id must be a peer ID");
            RecentPeerInfo info;
            for (auto [key, target] : {std::pair<const char*, std::string*>{"username", &info.username}, {"hostname", &info.hostname},
                                       {"platform", &info.platform}, {"hash", &info.hash}}) {
                if (!r.contains(key)) continue;
                auto t = text(r[key], where + "." + key);
                if (!t) return Fail(t.error());
                *target = *t;
            }
            out.recentPeers.emplace_back(r["id"].get<std::string>(), std::move(info));
        }
    }
    if (root.contains("peer_lists")) {
        const json& lists = root["peer_lists"];
        if (!lists.is_object()) return Fail("\"peer_lists\" must be an object of lists");
        for (const auto& [name, list] : lists.items()) {
            const std::string where = "peer_lists." + name;
            // The name is passed to seed_peer_list() as it is, so an unknown list is refused here
            // rather than there.
            if (name != "recent" && name != "favs" && name != "lan") return Fail(where + ": the lists are \"recent\", \"favs\" and \"lan\"");
            if (!list.is_array()) return Fail(where + " must be a list of peers");
            auto peers = parse_seeded_peers(list, where);
            if (!peers) return Fail(peers.error());
            out.peerLists.emplace_back(name, std::move(*peers));
        }
    }
    if (root.contains("discover")) {
        // Both members may be given alone: a delay without peers, or peers without a delay.
        // apply_scenario() passes on the pair as soon as one of them is set.
        const json& d = root["discover"];
        if (!d.is_object()) return Fail("\"discover\" must be an object");
        if (auto k = only_keys(d, "discover", {"peers", "after_ms"}); !k) return Fail(k.error());
        if (d.contains("after_ms")) {
            auto ms = whole_number(d["after_ms"], "discover.after_ms", 0, 60000);
            if (!ms) return Fail(ms.error());
            out.discoverAfter = std::chrono::milliseconds(*ms);
        }
        if (d.contains("peers")) {
            if (!d["peers"].is_array()) return Fail("discover.peers must be a list of peers");
            auto peers = parse_seeded_peers(d["peers"], "discover.peers");
            if (!peers) return Fail(peers.error());
            // An empty "peers" list counts as given, so a scenario can state that discovery finds
            // nobody.
            out.discovered = std::move(*peers);
        }
    }
    if (root.contains("builtin_options")) {
        const json& o = root["builtin_options"];
        if (!o.is_object()) return Fail("\"builtin_options\" must be an object of texts");
        for (const auto& [key, value] : o.items()) {
            if (!value.is_string()) return Fail("builtin_options." + key + " must be a text");
            out.builtinOptions.emplace_back(key, value.get<std::string>());
        }
    }
    // Gets the whole root rather than one section, and fills out.road in place instead of
    // returning a value.
    if (auto road = parse_road(root, out.road); !road) return Fail(road.error());
    return out;
}

std::expected<Scenario, std::string> read_scenario_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail("cannot read " + path);
    // One byte more than allowed, so an oversized file shows without being read to its end: if the
    // limit were 1000, a file of 5000 bytes would give 1001, which parse_scenario() refuses, while
    // one of exactly 1000 passes.
    std::string bytes(kMaxScenarioBytes + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file shorter than the buffer ends the read early and sets the stream's fail state. That is
    // the normal case, so the count is used and the state is not tested.
    bytes.resize(static_cast<size_t>(in.gcount()));
    auto parsed = parse_scenario(bytes);
    if (!parsed) return Fail(path + ": " + parsed.error());
    return parsed;
}

// Expects a scenario that has passed parse_scenario() and checks nothing again. Optional members
// are applied when they are set, so the core keeps its defaults for the others. Facts, faults and
// the texture setting are handed over in any case, with the defaults of Scenario where the file is
// silent.
void apply_scenario(NativeCore& core, const Scenario& scenario) {
    if (scenario.peer.displays) core.set_peer_displays(*scenario.peer.displays);
    core.set_peer_facts(scenario.peer.platform, scenario.peer.version, scenario.peer.platformAdditions, scenario.peer.resolutions);
    if (scenario.peer.frameInterval) core.set_frame_interval(*scenario.peer.frameInterval);
    core.set_frame_faults(scenario.peer.shortFrames, scenario.peer.unknownDisplay, scenario.peer.cursorPositionFails);
    if (scenario.onlines) core.set_online_peers(*scenario.onlines);
    if (scenario.trustedDevices) core.set_trusted_devices(*scenario.trustedDevices);
    if (scenario.expected2faCode) core.set_expected_2fa_code(*scenario.expected2faCode);
    core.set_gpu_texture_render(scenario.gpuTextureRender);
    for (const auto& [id, info] : scenario.recentPeers) core.set_recent_peer(id, info);
    for (const auto& [list, peers] : scenario.peerLists) core.seed_peer_list(list, peers);
    apply_road(core, scenario.road);
    // Called when either half is given; the callee receives both optionals and can tell which one
    // is missing.
    if (scenario.discovered || scenario.discoverAfter) core.set_discoverable(scenario.discovered, scenario.discoverAfter);
    for (const auto& [key, value] : scenario.builtinOptions) core.set_builtin_option(key, value);
    for (const auto& [key, value] : scenario.env) {
        core.set_env_override(key, value);
    }
    for (const auto& [peer, profile] : scenario.peers) {
        core.set_peer_profile(peer, profile);
    }
    if (scenario.printers) core.set_printers(*scenario.printers);
    if (scenario.files) configure_peer_files(core, *scenario.files);
    for (const auto& [call, script] : scenario.answers) {
        core.add_script(call, script);
    }
    if (scenario.cm.chatAnswer) {
        // The answer is written straight into the store, so this code has to take the core's mutex
        // itself. The lock ends with this block, before the clients below are set up.
        std::lock_guard lock(core.mutex());
        core.store().chat_answer = *scenario.cm.chatAnswer;
    }
    for (const auto& c : scenario.cm.clients) {
        // Tied to the call that starts the global event stream, with the client's own delay. The
        // lambda copies the client, because the scenario may be gone by then; the core is held by
        // reference and has to outlive the pending work.
        core.after_call("start_global_event_stream", c.after, [&core, c] {
            // Added before it is announced, so whoever reacts to the event already finds the
            // client in the core.
            core.add_cm_client(c.record);
            core.emit_global("cm", json{{"name", "add_connection"}, {"client", c.record}}.dump());
        });
    }
    // Taken by value, because the copy is changed: the delay is handed to after_call(), and the
    // copy carries 0 so that the same wait cannot be counted twice.
    for (auto c : scenario.cm.fileClients) {
        const auto after = c.after;
        c.after = std::chrono::milliseconds(0);
        core.after_call("start_global_event_stream", after, [&core, c] { run_incoming_file_client(core, c); });
    }
    for (const auto& e : scenario.events) {
        // Copies the event, as it may be sent long after the scenario is gone. The combination is
        // tested first, because parse_event() leaves the text unset for it.
        auto send = [&core, e] {
            if (e.combination) {
                core.press_combination(e.target, e.combination->first, e.combination->second);
            } else if (e.stream == ScenarioEvent::Stream::global) {
                core.emit_global(e.target, e.text);
            } else {
                core.emit_peer_event(e.target, e.text);
            }
        };
        // With a named call, the delay is handed over together with that call. Without one, the
        // event is scheduled right here, as part of applying the scenario.
        if (e.after_call) {
            core.after_call(*e.after_call, e.after, send);
        } else {
            core.schedule(e.after, send);
        }
    }
}

// Meant to run while the core is being set up. A variable that is unset or empty is passed over
// silently; one that is set leaves a line on stderr, whether it is used, ignored or fails.
void use_environment_seams(NativeCore& core) {
    const char* root = std::getenv("KESTROVA_ROOT");
    // An empty KESTROVA_ROOT counts as not set.
    const bool sandboxed = root != nullptr && *root != '\0';
    // The variables are handled in this order, so a scenario is applied before the call log and
    // the peer state file are set.
    for (const char* variable : {kScenarioVariable, kCallLogVariable, kPeerStateVariable}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || *value == '\0') continue;
        if (!sandboxed) {
            std::fprintf(stderr, "[stand-in core] %s is ignored: it is honoured only with KESTROVA_ROOT set\n", variable);
            continue;
        }
        const std::string path = value;
        // Wrapped in string_view to compare the characters; comparing two plain pointers would
        // compare addresses.
        if (std::string_view(variable) == kPeerStateVariable) {
            core.set_peer_state_file(path);
            std::fprintf(stderr, "[stand-in core] WARN writing the simulated peer's input state to %s (%s)\n", path.c_str(), variable);
            continue;
        }
        if (std::string_view(variable) == kCallLogVariable) {
            // A log that cannot be opened is reported and the loop goes on, so the remaining
            // variable still takes effect.
            if (auto opened = core.set_call_log_file(path); !opened) {
                std::fprintf(stderr, "[stand-in core] no call log: %s\n", opened.error().c_str());
            } else {
                std::fprintf(stderr, "[stand-in core] WARN writing every call to %s (%s)\n", path.c_str(), variable);
            }
            continue;
        }
        auto scenario = read_scenario_file(path);
        // Nothing has been applied at this point, so a faulty file leaves the core exactly as it
        // was, and the message gives the path and the place of the mistake.
        if (!scenario) {
            std::fprintf(stderr, "[stand-in core] scenario not used, the core keeps its defaults: %s\n", scenario.error().c_str());
            continue;
        }
        apply_scenario(core, *scenario);
        std::fprintf(stderr, "[stand-in core] WARN answering from the scenario %s (%s): %zu answers, %zu events, %zu environment values\n",
                     path.c_str(), variable, scenario->answers.size(), scenario->events.size(), scenario->env.size());
    }
    // Pushes the messages out even where stderr has been given a buffer, so they are not lost if
    // the process ends abruptly.
    std::fflush(stderr);
}

}  // namespace native_core
