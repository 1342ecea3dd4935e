// The file calls of a file-transfer session: this computer's side works on
// its real files, the peer's side on the peer's disk (peer_files.h), and
// transfers run as jobs that report with the session's job events.

#include <algorithm>
#include <filesystem>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "native_core/file_handlers.h"
#include "native_core/store.h"

namespace native_core {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

std::string home_dir() {
    const char* h = std::getenv("HOME");
    return h != nullptr ? h : "/";
}

bool hidden(const fs::path& p) { return p.filename().string().starts_with('.'); }

json local_listing(const fs::path& dir, bool showHidden, int64_t id) {
    json entries = json::array();
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        auto name = it->path().filename().string();
        if (!showHidden && name.starts_with('.')) continue;
        std::error_code sec;
        bool is_dir = it->is_directory(sec);
        auto size = is_dir ? 0 : static_cast<int64_t>(it->file_size(sec));
        // Seconds since the Unix epoch: the file clock counts from another one.
        auto mtime = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::file_clock::to_sys(fs::last_write_time(it->path(), sec)).time_since_epoch())
                         .count();
        entries.push_back({{"entry_type", is_dir ? 0 : 4}, {"name", name}, {"size", sec ? 0 : size}, {"modified_time", mtime}});
    }
    return {{"id", id}, {"path", dir.string()}, {"entries", entries}};
}

// Every file below `dir`, named relative to it; links are not followed.
json local_recursive(const fs::path& dir, bool showHidden, int64_t id) {
    json entries = json::array();
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        if (!showHidden && hidden(it->path())) {
            if (it->is_directory(sec)) it.disable_recursion_pending();
            continue;
        }
        if (it->is_symlink(sec) || !it->is_regular_file(sec)) continue;
        entries.push_back({{"entry_type", 4}, {"name", it->path().lexically_relative(dir).generic_string()},
                           {"size", static_cast<int64_t>(it->file_size(sec))}, {"modified_time", 0}});
    }
    return {{"id", id}, {"path", dir.string()}, {"entries", entries}};
}

// The folders below `dir` (itself included) that hold nothing.
void local_empty_dirs(const fs::path& dir, bool showHidden, json& out, int depth = 0) {
    std::error_code ec;
    if (depth > 256) return;
    bool empty = true;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (!showHidden && hidden(it->path())) continue;
        empty = false;
        std::error_code sec;
        if (it->is_directory(sec) && !it->is_symlink(sec)) local_empty_dirs(it->path(), showHidden, out, depth + 1);
    }
    if (!ec && empty) out.push_back({{"id", 0}, {"path", dir.string()}, {"entries", json::array()}});
}

// Empty folders below `dir`, deepest first, then `dir` when empty; links are removed, never followed.
void local_prune(const fs::path& dir, int depth = 0) {
    std::error_code ec;
    if (depth > 256 || fs::is_symlink(dir, ec) || !fs::is_directory(dir, ec)) return;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        local_prune(it->path(), depth + 1);
    }
    fs::remove(dir, ec);  // only an empty folder goes
}

// Never from the filesystem root or a relative path: that would take every
// empty folder of the machine, or of wherever the program runs.
bool prunable(const fs::path& dir) {
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(dir, ec);
    return dir.is_absolute() && !ec && resolved != resolved.root_path();
}

}  // namespace

PeerFiles& peer_files(NativeCore& core) {
    std::lock_guard lock(core.mutex());
    auto& files = core.store().peer_files;
    if (!files) files = std::make_shared<PeerFiles>(core);
    return *files;
}

void configure_peer_files(NativeCore& core, FilePeerSettings settings) {
    std::lock_guard lock(core.mutex());
    peer_files(core).configure(std::move(settings));
}

void peer_files_session_ready(NativeCore& core, const std::string& session, const std::string& peer) {
    std::lock_guard lock(core.mutex());
    peer_files(core).sessionReady(session, peer);
}

void peer_files_session_closed(NativeCore& core, const std::string& session) {
    std::lock_guard lock(core.mutex());
    if (auto& files = core.store().peer_files) files->sessionClosed(session);
}

std::expected<FilePeerSettings, std::string> parse_peer_files_settings(const json& files) {
    const auto Fail = [](std::string why) { return std::unexpected("files: " + std::move(why)); };
    if (!files.is_object()) return Fail("must be an object");
    FilePeerSettings out;
    for (const auto& [key, v] : files.items()) {
        if (key == "folder" || key == "jobs_dir" || key == "one_way") {
            if (!v.is_string()) return Fail(key + " must be a text");
            const auto text = v.get<std::string>();
            if (key == "folder") out.folder = text;
            if (key == "jobs_dir") out.jobs_dir = text;
            if (key == "one_way") {
                if (text != "upload" && text != "download" && !text.empty()) return Fail("one_way must be \"upload\" or \"download\"");
                out.one_way = text;
            }
        } else if (key == "windows" || key == "hostile") {
            if (!v.is_boolean()) return Fail(key + " must be true or false");
            (key == "windows" ? out.windows : out.hostile) = v.get<bool>();
        } else if (key == "rate" || key == "fail_at_file" || key == "drop_after_bytes") {
            if (!v.is_number_integer() || v.get<int64_t>() < 0) return Fail(key + " must be a whole number from 0");
            const auto n = v.get<int64_t>();
            if (key == "rate") out.rate = static_cast<uint64_t>(n);
            if (key == "fail_at_file") out.fail_at_file = static_cast<int>(std::min<int64_t>(n, 1 << 30));
            if (key == "drop_after_bytes") out.drop_after_bytes = n;
        } else {
            return Fail("unknown key \"" + key + "\"");
        }
    }
    return out;
}

void register_file_handlers(NativeCore& core, std::unordered_map<std::string, Handler>& h) {
    auto& st = core.store();
    auto session = [&st](CallContext& c) -> SessionState* { return find_session(st, c.args.str(0)); };
    auto files = [&core]() -> PeerFiles& { return peer_files(core); };
    auto event = [&core](CallContext& c, const json& e) { core.emit_session_event(c.args.str(0), e.dump()); };
    auto job_done = [event](CallContext& c, int64_t file_num) {
        event(c, {{"name", "job_done"}, {"id", std::to_string(c.args.integer(1))}, {"file_num", std::to_string(file_num)}, {"speed", "0"}});
    };
    auto job_error = [event](CallContext& c, int64_t id, const std::string& err, int64_t file_num) {
        event(c, {{"name", "job_error"}, {"id", std::to_string(id)}, {"err", err}, {"file_num", std::to_string(file_num)}});
    };
    // A job's outcome: "job_done", or "job_error" with the reason.
    auto outcome = [job_done, job_error](CallContext& c, const DiskResult<void>& r, int64_t file_num) {
        if (r) {
            job_done(c, file_num);
        } else {
            job_error(c, c.args.integer(1), r.error(), file_num);
        }
    };
    // The App registers these reads when the call has answered, so their
    // listing follows the answer rather than racing it.
    auto after_answer = [&core](CallContext& c, json e) {
        core.after_call(std::string(c.name), std::chrono::milliseconds(0),
                        [&core, id = c.args.str(0), text = e.dump()] { core.emit_session_event(id, text); });
    };

    h["session_read_local_dir_sync"] = [](CallContext& c) -> Answer {
        auto path = c.args.str(1).empty() ? home_dir() : c.args.str(1);
        std::error_code ec;
        if (!fs::is_directory(path, ec)) return fail("READ_DIR", "Failed to read dir: " + path + " is not a directory");
        return CoreValue{local_listing(path, c.args.flag(2), 0).dump()};
    };
    h["session_read_remote_dir"] = [files, event, job_error](CallContext& c) -> Answer {
        auto path = c.args.str(1).empty() ? files().home() : c.args.str(1);
        auto listing = files().list(path, c.args.flag(2), 0);
        if (!listing) {
            job_error(c, 0, "Failed to read dir: " + listing.error(), 0);
        } else {
            event(c, {{"name", "file_dir"}, {"value", listing->dump()}, {"is_local", "false"}});
        }
        return ok();
    };
    h["session_read_local_empty_dirs_recursive_sync"] = [](CallContext& c) -> Answer {
        json out = json::array();
        std::error_code ec;
        if (fs::is_directory(c.args.str(1), ec)) local_empty_dirs(c.args.str(1), c.args.flag(2), out);
        return CoreValue{out.dump()};
    };
    h["session_read_remote_empty_dirs_recursive_sync"] = [files, after_answer, job_error](CallContext& c) -> Answer {
        auto found = files().emptyDirs(c.args.str(1), c.args.flag(2));
        if (!found) {
            job_error(c, 0, found.error(), 0);
        } else {
            after_answer(c, {{"name", "empty_dirs"}, {"value", found->dump()}, {"is_local", "false"}});
        }
        return ok();
    };
    h["session_read_dir_to_remove_recursive"] = [files, after_answer, job_error](CallContext& c) -> Answer {
        const bool remote = c.args.flag(3);
        const auto id = c.args.integer(1);
        DiskResult<json> listing = remote ? files().listRecursive(c.args.str(2), true, id) : DiskResult<json>(json());
        if (!remote) {
            std::error_code ec;
            if (fs::is_directory(c.args.str(2), ec)) {
                listing = local_recursive(c.args.str(2), true, id);
            } else {
                listing = std::unexpected("Failed to read dir: " + c.args.str(2));
            }
        }
        if (!listing) {
            job_error(c, id, listing.error(), 0);
        } else {
            after_answer(c, {{"name", "file_dir"}, {"value", listing->dump()}, {"is_local", remote ? "false" : "true"}});
        }
        return ok();
    };

    // ---- transfers
    auto request = [session](CallContext& c, std::string path, std::string to, int64_t fileNum, bool hidden, bool remote) {
        auto* s = session(c);
        return FileJobRequest{c.args.str(0), s ? s->peer : std::string(), static_cast<std::int32_t>(c.args.integer(1)),
                           std::move(path), std::move(to), static_cast<std::int32_t>(fileNum), hidden, remote};
    };
    h["session_send_files"] = [files, request](CallContext& c) -> Answer {
        files().send(request(c, c.args.str(2), c.args.str(3), c.args.integer(4), c.args.flag(5), c.args.flag(6)));
        return ok();
    };
    h["session_add_job"] = [files, request](CallContext& c) -> Answer {
        auto job = request(c, c.args.str(2), c.args.str(3), c.args.integer(4), c.args.flag(5), c.args.flag(6));
        const auto id = job.id;
        files().add(std::move(job));
        files().reportSize(c.args.str(0), id);
        return ok();
    };
    h["session_resume_job"] = [files, job_error](CallContext& c) -> Answer {
        if (!files().start(c.args.str(0), static_cast<std::int32_t>(c.args.integer(1)))) {
            job_error(c, c.args.integer(1), "No such job", 0);
        }
        return ok();
    };
    h["session_cancel_job"] = [files](CallContext& c) -> Answer {
        files().cancel(c.args.str(0), static_cast<std::int32_t>(c.args.integer(1)));
        return ok();
    };
    h["session_set_confirm_override_file"] = [files](CallContext& c) -> Answer {
        files().answer(c.args.str(0), static_cast<std::int32_t>(c.args.integer(1)), static_cast<std::int32_t>(c.args.integer(2)),
                       c.args.flag(3), c.args.flag(4));
        return ok();
    };

    // ---- changes of one side
    // A peer path on the peer's disk, or the reason it cannot be there.
    auto on_disk = [files](const std::string& peerPath) -> DiskResult<std::string> {
        auto where = files().toDisk(peerPath);
        if (!where) return std::unexpected(where.error());
        if (!*where) return std::unexpected("Invalid path: " + peerPath);
        return **where;
    };
    auto with_disk = [files, on_disk](const std::string& peerPath, const std::function<DiskResult<void>(const PeerDisk&, const std::string&)>& work) -> DiskResult<void> {
        auto d = files().disk();
        if (!d) return std::unexpected(d.error());
        auto where = on_disk(peerPath);
        if (!where) return std::unexpected(where.error());
        return work(**d, *where);
    };
    h["session_create_dir"] = [with_disk, outcome](CallContext& c) -> Answer {
        DiskResult<void> r;
        if (c.args.flag(3)) {
            r = with_disk(c.args.str(2), [](const PeerDisk& d, const std::string& p) { return d.createDir(p); });
        } else {
            std::error_code ec;
            fs::create_directories(c.args.str(2), ec);
            if (ec) r = std::unexpected("Failed to create dir " + c.args.str(2) + ": " + ec.message());
        }
        outcome(c, r, 0);
        return ok();
    };
    h["session_rename_file"] = [with_disk, outcome](CallContext& c) -> Answer {
        const auto newName = c.args.str(3);
        DiskResult<void> r;
        if (c.args.flag(4)) {
            r = with_disk(c.args.str(2), [&](const PeerDisk& d, const std::string& p) { return d.rename(p, newName); });
        } else {
            const fs::path from(c.args.str(2));
            std::error_code ec;
            if (!PeerDisk::validComponent(newName)) {
                r = std::unexpected("Invalid file name: " + newName);
            } else if (fs::exists(fs::symlink_status(from.parent_path() / newName, ec))) {
                r = std::unexpected("Failed to rename: " + newName + " already exists");
            } else {
                fs::rename(from, from.parent_path() / newName, ec);
                if (ec) r = std::unexpected("Failed to rename " + from.string() + ": " + ec.message());
            }
        }
        outcome(c, r, 0);
        return ok();
    };
    h["session_remove_file"] = [with_disk, outcome](CallContext& c) -> Answer {
        DiskResult<void> r;
        if (c.args.flag(4)) {
            r = with_disk(c.args.str(2), [](const PeerDisk& d, const std::string& p) { return d.removeFile(p); });
        } else if (::unlink(c.args.str(2).c_str()) != 0) {  // a link goes itself, what it names stays
            r = std::unexpected("Failed to remove " + c.args.str(2) + ": " + std::strerror(errno));
        }
        outcome(c, r, c.args.integer(3));
        return ok();
    };
    h["session_remove_all_empty_dirs"] = [with_disk, outcome](CallContext& c) -> Answer {
        DiskResult<void> r;
        if (c.args.flag(3)) {
            r = with_disk(c.args.str(2), [](const PeerDisk& d, const std::string& p) { return d.removeEmptyDirs(p); });
        } else if (!prunable(c.args.str(2))) {
            r = std::unexpected("Invalid path: " + c.args.str(2));
        } else {
            local_prune(c.args.str(2));
        }
        outcome(c, r, 0);
        return ok();
    };
}

}  // namespace native_core
