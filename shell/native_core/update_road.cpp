#include "native_core/update_road.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "native_core/store.h"

namespace native_core {

namespace {

using json = nlohmann::json;
using Fail = std::unexpected<std::string>;

const std::set<std::string> kPermissions = {"screen_recording", "accessibility", "input_monitoring", "daemon"};
const std::set<std::string> kSteps = {"verify", "start", "download", "install"};

std::expected<void, std::string> known_keys(const json& object, const std::string& where, const std::set<std::string>& keys) {
    if (!object.is_object()) return Fail(where + " must be an object");
    for (const auto& [key, value] : object.items()) {
        if (!keys.contains(key)) return Fail(where + ": unknown key \"" + key + "\"");
    }
    return {};
}

std::expected<std::chrono::milliseconds, std::string> duration(const json& value, const std::string& where) {
    if (!value.is_number_integer() || value.get<int64_t>() < 0 || value.get<int64_t>() > 3600000)
        return Fail(where + " must be a whole number of milliseconds from 0 to 3600000");
    return std::chrono::milliseconds(value.get<int64_t>());
}

std::string release_url(const std::string& version) { return kRoadReleaseBase + version; }

}  // namespace

std::expected<void, std::string> parse_road(const json& root, RoadScenario& out) {
    if (root.contains("permissions")) {
        const json& p = root["permissions"];
        if (auto k = known_keys(p, "permissions", kPermissions); !k) return k;
        for (const auto& [name, granted] : p.items()) {
            if (!granted.is_boolean()) return Fail("permissions." + name + " must be true or false");
            if (!granted.get<bool>()) out.refused.insert(name);
        }
    }
    if (root.contains("update")) {
        const json& u = root["update"];
        if (auto k = known_keys(u, "update", {"version", "fail", "total_size", "download_ms"}); !k) return k;
        if (!u.contains("version") || !u["version"].is_string() || u["version"].get<std::string>().empty())
            return Fail("update.version must be a non-empty text");
        out.version = u["version"].get<std::string>();
        if (u.contains("fail")) {
            if (!u["fail"].is_string() || !kSteps.contains(u["fail"].get<std::string>()))
                return Fail("update.fail must be \"verify\", \"start\", \"download\" or \"install\"");
            out.fail = u["fail"].get<std::string>();
        }
        if (u.contains("total_size")) {
            if (!u["total_size"].is_number_integer() || u["total_size"].get<int64_t>() < 0)
                return Fail("update.total_size must be a whole number of bytes");
            out.totalSize = u["total_size"].get<int64_t>();
        }
        if (u.contains("download_ms")) {
            auto d = duration(u["download_ms"], "update.download_ms");
            if (!d) return Fail(d.error());
            out.downloadDuration = *d;
        }
    }
    if (root.contains("printer_check")) {
        const json& c = root["printer_check"];
        if (auto k = known_keys(c, "printer_check", {"answer", "delay_ms"}); !k) return k;
        if (c.contains("answer")) {
            if (!c["answer"].is_string()) return Fail("printer_check.answer must be a text");
            out.printerAnswer = c["answer"].get<std::string>();
        }
        if (c.contains("delay_ms")) {
            auto d = duration(c["delay_ms"], "printer_check.delay_ms");
            if (!d) return Fail(d.error());
            out.printerDelay = *d;
        }
    }
    return {};
}

void apply_road(NativeCore& core, const RoadScenario& road) {
    std::lock_guard lock(core.mutex());
    RoadState& st = core.store().road;
    st.refused.insert(road.refused.begin(), road.refused.end());
    if (road.version) st.version = road.version;
    if (!road.fail.empty()) st.fail = road.fail;
    if (road.totalSize) st.totalSize = *road.totalSize;
    if (road.downloadDuration) st.downloadDuration = road.downloadDuration;
    if (road.printerAnswer) st.printerAnswer = *road.printerAnswer;
    if (road.printerDelay) st.printerDelay = *road.printerDelay;
}

void register_road_handlers(NativeCore& core, std::unordered_map<std::string, Handler>& h) {
    auto& store = core.store();

    // Refused until asked with prompt true; the user then grants it in the
    // system settings, which takes the work duration.
    for (auto [call, name] : {std::pair<const char*, const char*>{"main_is_can_screen_recording", "screen_recording"},
                              {"main_is_process_trusted", "accessibility"},
                              {"main_is_can_input_monitoring", "input_monitoring"},
                              {"main_is_installed_daemon", "daemon"}}) {
        h[call] = [&core, &store, permission = std::string(name)](CallContext& c) -> Answer {
            std::lock_guard lock(core.mutex());
            if (!store.road.refused.contains(permission)) return CoreValue{true};
            if (c.args.flag(0)) {
                core.schedule(store.work_duration, [&core, &store, permission, gen = core.generation()] {
                    std::lock_guard inner(core.mutex());
                    if (core.generation() == gen) store.road.refused.erase(permission);
                });
            }
            return CoreValue{false};
        };
    }

    h["main_get_new_version"] = [&core, &store](CallContext&) -> Answer {
        std::lock_guard lock(core.mutex());
        return CoreValue{store.road.version.value_or("")};
    };
    h["main_get_software_update_url"] = [&core, &store](CallContext&) -> Answer {
        std::lock_guard lock(core.mutex());
        const std::string url = store.road.version ? release_url(*store.road.version) : std::string();
        core.emit_global("main", json{{"name", "check_software_update_finish"}, {"url", url}}.dump());
        return CoreValue{};
    };

    auto previous_common = h["main_get_common"];
    auto common = [&core, &store, previous_common](CallContext& c) -> Answer {
        const std::string key = c.args.str(0);
        std::unique_lock lock(core.mutex());
        RoadState& st = store.road;
        if (key == "is-printer-installed") {
            const std::string answer = st.printerAnswer;
            if (c.port && st.printerDelay.count() > 0) {
                const int64_t port = *c.port;
                core.schedule(st.printerDelay, [&core, port, answer] { core.post_value(port, CoreValue{answer}); });
                return Deferred{};
            }
            return CoreValue{answer};
        }
        if (st.version && key.rfind("verified-download-url-", 0) == 0) {
            if (st.fail == "verify") return CoreValue{"error:The release could not be verified"};
            return CoreValue{"https://download.kestrova.example/kestrova-" + *st.version + ".dmg"};
        }
        if (key.rfind("download-data-", 0) == 0) {
            auto it = st.downloads.find(key.substr(14));
            if (it != st.downloads.end()) {
                const auto span = st.downloadDuration.value_or(store.work_duration);
                const auto elapsed = std::chrono::steady_clock::now() - it->second;
                const double part = span.count() <= 0 ? 1.0
                                                      : std::min(1.0, std::chrono::duration<double, std::milli>(elapsed).count() /
                                                                          static_cast<double>(span.count()));
                if (st.fail == "download" && part >= 0.5) return CoreValue{"error:The download was interrupted"};
                const auto done = static_cast<int64_t>(part * static_cast<double>(st.totalSize));
                return CoreValue{json{{"total_size", st.totalSize}, {"downloaded_size", done}, {"finished", part >= 1.0}, {"error", nullptr}}.dump()};
            }
        }
        lock.unlock();
        return previous_common.fn(c);
    };
    h["main_get_common"] = common;
    h["main_get_common_sync"] = common;

    auto previous_set = h["main_set_common"];
    h["main_set_common"] = [&core, &store, previous_set](CallContext& c) -> Answer {
        const std::string key = c.args.str(0);
        std::unique_lock lock(core.mutex());
        RoadState& st = store.road;
        if (key == "cancel-downloader" || key == "remove-downloader") st.downloads.erase(c.args.str(1));
        if (st.version && key == "download-new-version") {
            if (st.fail == "start") {
                core.emit_global("main", json{{"name", "download-new-version"}, {"error", "The download could not start"}}.dump());
            } else {
                const std::string id = "road-" + std::to_string(store.next_downloader++);
                st.downloads[id] = std::chrono::steady_clock::now();
                core.emit_global("main", json{{"name", "download-new-version"}, {"id", id}}.dump());
            }
            return CoreValue{};
        }
        if (st.version && key == "update-me") {
            // The installation itself is the real core's; here it is only recorded.
            if (st.fail == "install")
                core.emit_global("main", json{{"name", "update-me"}, {"error", "The update could not be installed"}}.dump());
            return CoreValue{};
        }
        lock.unlock();
        return previous_set.fn(c);
    };
}

}  // namespace native_core
