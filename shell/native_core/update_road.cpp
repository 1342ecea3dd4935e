/*
 * Plays out a scripted software update, permission prompts and a printer check behind the handler
 * map, with its state in the core's store under the core mutex. A scenario is read by parse_road
 * and merged into that state by apply_road, while register_road_handlers puts handlers over
 * existing ones and passes on keys it does not answer. A download is a start time plus a
 * background job that writes the image; polls work out progress from the clock. Removing a
 * finished download files its image under its link, and "update-me" then takes it from there, so
 * the calls must come in that order. Jobs and timers compare the core's generation before they
 * touch shared state.
 */
#include "native_core/update_road.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "native_core/install_road.h"
#include "native_core/store.h"
#include "paths/paths.h"

namespace native_core {

namespace {

using json = nlohmann::json;
using Fail = std::unexpected<std::string>;

// The same four names are tied to their calls in register_road_handlers; a name added only here
// would parse but refuse nothing.
const std::set<std::string> kPermissions = {"screen_recording", "accessibility", "input_monitoring", "daemon"};
// "verify" and "download" are acted on in the main_get_common handler, "start" and "install" in
// the main_set_common one. The empty text is not in the set, so a scenario leaves "fail" out to
// mean no failure.
const std::set<std::string> kSteps = {"verify", "start", "download", "install"};

// Stops at the first key outside the set, so a misspelt member is reported instead of ignored. An
// empty object passes; required members are checked by the caller.
std::expected<void, std::string> known_keys(const json& object, const std::string& where, const std::set<std::string>& keys) {
    if (!object.is_object()) return Fail(where + " must be an object");
    for (const auto& [key, value] : object.items()) {
        if (!keys.contains(key)) return Fail(where + ": unknown key \"" + key + "\"");
    }
    return {};
}

std::expected<std::chrono::milliseconds, std::string> duration(const json& value, const std::string& where) {
    // The type test comes first because get would throw on a text. Both ends are allowed: 0 and
    // 3600000 (one hour) pass, while -1, 3600001 and the fraction 2.5 are refused.
    if (!value.is_number_integer() || value.get<int64_t>() < 0 || value.get<int64_t>() > 3600000)
        return Fail(where + " must be a whole number of milliseconds from 0 to 3600000");
    return std::chrono::milliseconds(value.get<int64_t>());
}

std::string release_url(const std::string& version) { return kRoadReleaseBase + version; }

namespace fs = std::filesystem;

// This copy's own version: what its bundle's property list names, else the build's (`fallback`).
std::string own_version(NativeCore& core, const Handler& fallback, CallContext& c) {
    if (core.store().install.source) {
        if (auto named = bundle_version(core.store().install.source->executable)) return *named;
    }
    // Runs with the core mutex already held by the calling handler, so the fallback must not lock
    // it again. An answer that is an error, deferred or not a text ends as an empty version.
    auto answer = fallback.fn(c);
    if (answer) {
        if (const auto* value = std::get_if<CoreValue>(&*answer)) {
            if (const auto* text = std::get_if<std::string>(&value->v)) return *text;
        }
    }
    return {};
}

// The release the scenario names, unless this copy is that version already.
std::optional<std::string> offered(NativeCore& core, const Handler& version, CallContext& c) {
    const RoadState& st = core.store().road;
    // Any difference counts as an offer, with no ordering of versions: a copy at 2.0 is offered
    // 1.9. An unknown own version is empty and so differs from any version parse_road accepts.
    if (!st.version || *st.version == own_version(core, version, c)) return std::nullopt;
    return st.version;
}

// The user's private download folder in the sandbox's temporary folder: made
// 0700 without following a link, and refused when it is not a folder of
// ours closed to others (another user may have made it first).
std::expected<fs::path, std::string> download_folder() {
    if (zun_common::paths::root_prefix().empty()) return Fail("the stand-in core downloads only inside a sandbox (KESTROVA_ROOT)");
    const fs::path dir = zun_common::paths::system_path("/tmp") / ("kestrova-update-" + std::to_string(::geteuid()));
    std::error_code ec;
    // The error code is not looked at because a parent that could not be made shows up as a
    // failure of the mkdir below.
    fs::create_directories(dir.parent_path(), ec);
    // An existing entry is accepted here only because the lstat below then decides whether it may
    // be used.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return Fail("cannot make " + dir.string() + ": " + std::strerror(errno));
    struct stat st{};
    // lstat describes a link itself, so a link to a folder fails the folder test. The mask 077
    // covers all group and other bits: mode 0700 gives 0 and passes, 0750 gives 050 and is
    // refused.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return Fail("the download folder is not the user's own: " + dir.string());
    return dir;
}

// Writes the release image of a download; the poll reports it finished (or failed) once this is done.
void write_image(NativeCore& core, const std::string& id, const InstallSource& source, const std::string& version, uint64_t gen) {
    std::string error;
    fs::path image;
    if (auto folder = download_folder(); !folder) {
        error = folder.error();
    } else {
        image = *folder / id / "Kestrova.app";
        if (auto made = make_release_image(source, version, image); !made) error = made.error();
    }
    std::lock_guard lock(core.mutex());
    auto& downloads = core.store().road.downloads;
    auto it = downloads.find(id);
    // The entry may have been erased or the generation changed while the image was written.
    // Nothing would then refer to the image, so this job deletes it; the path is empty if the
    // folder was refused.
    if (core.generation() != gen || it == downloads.end()) {
        std::error_code ec;
        if (!image.empty()) fs::remove_all(image.parent_path(), ec);  // cancelled meanwhile
        return;
    }
    // Cleared under the same lock that stores the image or the error, so a poll cannot see the
    // writing as over without its result.
    it->second.imaging = false;
    if (error.empty()) {
        it->second.image = image;
    } else {
        it->second.error = error;
    }
}

// Removes the folder around the image, not just the image, so it must be given a path laid out as
// in write_image: for road-3/Kestrova.app the whole road-3 folder goes. Failures are ignored.
void forget_image(const fs::path& image) {
    std::error_code ec;
    fs::remove_all(image.parent_path(), ec);
}

// "update-me" as the real core carries it out: the downloaded image is
// installed where the application lives, the new copy started and this
// process ended; a failure goes back as the event "update-me" with "error".
void update_me(NativeCore& core, const std::string& link, const std::string& version) {
    // Called with the mutex held before the job starts and without it from inside the job. It
    // keeps a reference to the core, which must therefore outlive the job.
    auto refuse = [&core](const std::string& why) {
        std::fprintf(stderr, "[stand-in core] %s\n", why.c_str());
        core.emit_global("main", json{{"name", "update-me"}, {"error", why}}.dump());
    };
    auto& store = core.store();
    // Copied, as the job below uses it after the caller has released the mutex.
    const InstallSetup setup = store.install;
    auto image = store.road.downloaded.find(link);
    if (!setup.source || !setup.actions.start || !setup.actions.end) return refuse("Failed to install: this core runs in no application bundle");
    if (image == store.road.downloaded.end()) return refuse("Failed to install: the update was not downloaded: " + link);
    // The path is copied before the erase, which invalidates the iterator. From here the image is
    // used up: whether or not the installation succeeds, another "update-me" for this link needs a
    // new download.
    const fs::path from = image->second;
    store.road.downloaded.erase(image);
    auto target = install_target(application_folder().string(), zun_common::paths::root_prefix(), {});
    if (!target) {
        forget_image(from);
        return refuse(target.error());
    }
    core.start_job([refuse, setup, from, version, to = *target](const std::atomic<bool>&) {
        auto installed = install_image(from, version, setup.source->executable.filename().string(), to);
        // The downloaded image goes whatever the result, since the copy to start is the one
        // install_image returned.
        forget_image(from);
        // A failed installation skips the start and hands its own error on, so the single check
        // below covers both steps.
        std::expected<pid_t, std::string> started =
            installed ? setup.actions.start(*installed) : std::expected<pid_t, std::string>(std::unexpected(installed.error()));
        if (!started) return refuse(started.error());
        std::fprintf(stderr, "[stand-in core] updated %s to %s; the new copy runs (pid %d); this one ends\n", to.c_str(),
                     version.c_str(), static_cast<int>(*started));
        // Reached only once the new copy has started; after a failure this process keeps running
        // and the event tells why.
        setup.actions.end();
    });
}

}  // namespace

// The three members are optional and other members of the root are not looked at. On an error, out
// may already hold the values read before it, so a caller should drop it.
std::expected<void, std::string> parse_road(const json& root, RoadScenario& out) {
    if (root.contains("permissions")) {
        const json& p = root["permissions"];
        if (auto k = known_keys(p, "permissions", kPermissions); !k) return k;
        for (const auto& [name, granted] : p.items()) {
            if (!granted.is_boolean()) return Fail("permissions." + name + " must be true or false");
            // Only refusals are recorded; true has the same effect as leaving the name out.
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
    // Refusals add up over several calls, and the fields below change only where the scenario
    // named them. A total size of 0 counts as named, because the optional is set.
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
        // The call that prompts still answers false; a later call answers true once the timer has
        // run. Prompting twice only schedules a second erase, which finds nothing.
        h[call] = [&core, &store, permission = std::string(name)](CallContext& c) -> Answer {
            std::lock_guard lock(core.mutex());
            if (!store.road.refused.contains(permission)) return CoreValue{true};
            if (c.args.flag(0)) {
                core.schedule(store.work_duration, [&core, &store, permission, gen = core.generation()] {
                    std::lock_guard inner(core.mutex());
                    // A grant scheduled under an earlier generation must not lift a refusal that
                    // belongs to the present one.
                    if (core.generation() == gen) store.road.refused.erase(permission);
                });
            }
            return CoreValue{false};
        };
    }

    // A copy that runs from a bundle is the version its property list names.
    const Handler build_version = h["main_get_version"];
    h["main_get_version"] = [&core, build_version](CallContext& c) -> Answer {
        std::lock_guard lock(core.mutex());
        return CoreValue{own_version(core, build_version, c)};
    };
    h["main_get_new_version"] = [&core, build_version](CallContext& c) -> Answer {
        std::lock_guard lock(core.mutex());
        return CoreValue{offered(core, build_version, c).value_or("")};
    };
    h["main_get_software_update_url"] = [&core, build_version](CallContext& c) -> Answer {
        std::lock_guard lock(core.mutex());
        const auto version = offered(core, build_version, c);
        const std::string url = version ? release_url(*version) : std::string();
        // The address travels in the event, not in the call's answer; an empty one means there is
        // nothing to offer.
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
            // A delayed answer needs a port to be posted to, so a call without one is answered at
            // once whatever the delay. Port and answer are copied because the timer runs after
            // this call has returned.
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
            // 14 is the length of "download-data-", so "download-data-road-3" looks up "road-3".
            // An id not found here goes on to the previous handler.
            auto it = st.downloads.find(key.substr(14));
            if (it != st.downloads.end()) {
                const RoadDownload& d = it->second;
                if (!d.error.empty()) return CoreValue{"error:" + d.error};
                const auto span = st.downloadDuration.value_or(store.work_duration);
                const auto elapsed = std::chrono::steady_clock::now() - d.start;
                // The share of the time passed, capped at 1; a span of 0 counts as complete and
                // avoids a division by zero. With a size of 8388608, a span of 2000 ms and 500 ms
                // gone, part is 0.25 and 2097152 bytes are reported. A scripted "download" failure
                // would show from 1000 ms on.
                const double part = span.count() <= 0 ? 1.0
                                                      : std::min(1.0, std::chrono::duration<double, std::milli>(elapsed).count() /
                                                                          static_cast<double>(span.count()));
                if (st.fail == "download" && part >= 0.5) return CoreValue{"error:The download was interrupted"};
                const auto done = static_cast<int64_t>(part * static_cast<double>(st.totalSize));
                // With the time up but the image still being written, the full size is reported
                // with finished false.
                return CoreValue{json{{"total_size", st.totalSize}, {"downloaded_size", done}, {"finished", part >= 1.0 && !d.imaging}, {"error", nullptr}}.dump()};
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
        // There is no return in this branch, so the previous handler also receives these two keys.
        if (key == "cancel-downloader" || key == "remove-downloader") {
            auto it = st.downloads.find(c.args.str(1));
            if (it != st.downloads.end()) {
                // A finished download's image waits for "update-me"; a cancelled one goes.
                if (it->second.image && key == "remove-downloader") st.downloaded[it->second.link] = *it->second.image;
                if (it->second.image && key == "cancel-downloader") forget_image(*it->second.image);
                // A job still writing this download's image finds the entry gone and deletes the
                // image itself.
                st.downloads.erase(it);
            }
        }
        if (st.version && key == "download-new-version") {
            if (st.fail == "start") {
                core.emit_global("main", json{{"name", "download-new-version"}, {"error", "The download could not start"}}.dump());
            } else {
                const std::string id = "road-" + std::to_string(store.next_downloader++);
                RoadDownload& d = st.downloads[id];
                d.start = std::chrono::steady_clock::now();
                d.link = c.args.str(1);
                // A core that runs in no shell has no program to make the image of.
                if (store.install.source) {
                    d.imaging = true;
                    // Source and version are copied since the job reads them without the mutex. It
                    // needs the mutex to report, which this handler still holds, so its result
                    // cannot arrive before the entry is complete.
                    core.start_job([&core, id, source = *store.install.source, version = *st.version,
                                    gen = core.generation()](const std::atomic<bool>&) { write_image(core, id, source, version, gen); });
                }
                core.emit_global("main", json{{"name", "download-new-version"}, {"id", id}}.dump());
            }
            return CoreValue{};
        }
        if (st.version && key == "update-me") {
            if (st.fail == "install") {
                core.emit_global("main", json{{"name", "update-me"}, {"error", "The update could not be installed"}}.dump());
            } else {
                // Entered with the mutex held; only the checks and the target lookup happen here,
                // the installation runs in a job.
                update_me(core, c.args.str(1), *st.version);
            }
            return CoreValue{};
        }
        // Released first so that the previous handler can take the mutex itself.
        lock.unlock();
        return previous_set.fn(c);
    };
}

}  // namespace native_core
