/*
 * Answers folder listings of the peer's disk and keeps the table of transfer jobs, found by
 * session and id. A listing opens the disk on first use, maps the peer's path to a disk path and
 * turns the results back into the peer's style. A job is entered by add() and handed to the core
 * by start(); later calls reach its running thread through atomic flags, a mutex-guarded answer
 * and a condition variable.
 */
#include "native_core/peer_files.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

#include <unistd.h>

#include "native_core/native_core.h"
#include "native_core/peer_file_jobs.h"

namespace native_core {
namespace {

using nlohmann::json;

bool isDriveLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

}  // namespace

// ------------------------------------------------------------------ paths

// "C:\\a\\b" -> "/C/a/b"; "/" or "" -> nullopt (the drives); anything without a drive is refused.
DiskResult<std::optional<std::string>> windowsToDisk(std::string_view path) {
    std::string p(path);
    std::replace(p.begin(), p.end(), '\\', '/');
    if (p.empty() || p == "/") return std::optional<std::string>();
    // "C:" and "C:\a" pass, while "C:a" is refused because it has no separator after the drive.
    if (p.size() < 2 || !isDriveLetter(p[0]) || p[1] != ':' || (p.size() > 2 && p[2] != '/')) {
        return std::unexpected("Invalid path: " + std::string(path));
    }
    // The drive is upper-cased so that c:\Docs and C:\Docs both lead to /C/Docs.
    const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])));
    return std::optional<std::string>("/" + std::string(1, drive) + p.substr(2));
}

// The reverse mapping: /C/a/b gives C:\a\b, and a drive alone keeps its trailing backslash, as in
// C:\. The root, or a path that cannot be split, gives "/", the list of drives.
std::string diskToWindows(std::string_view disk) {
    auto parts = PeerDisk::split(disk);
    if (!parts || parts->empty()) return "/";
    std::string out = (*parts)[0] + ":";
    if (parts->size() == 1) return out + "\\";
    for (std::size_t i = 1; i < parts->size(); ++i) out += "\\" + (*parts)[i];
    return out;
}

std::string joinDisk(const std::string& dir, const std::string& name) {
    return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The components of a relative name from a listing; a name that is absolute,
// empty, or has "." or ".." in it is refused, as it would leave the folder.
DiskResult<std::vector<std::string>> relativeComponents(std::string_view name, bool windowsStyle) {
    const auto refuse = [&] { return std::unexpected("Invalid file name: " + std::string(name)); };
    // In Windows style a colon anywhere is refused, since it could name a drive. Otherwise
    // backslash and colon are ordinary characters, and a\b is a single component.
    if (name.empty() || name.front() == '/' || (windowsStyle && (name.front() == '\\' || name.find(':') != std::string_view::npos))) {
        return refuse();
    }
    std::vector<std::string> parts;
    std::string current;
    for (char c : name) {
        if (c == '/' || (windowsStyle && c == '\\')) {
            if (!PeerDisk::validComponent(current)) return refuse();
            parts.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is emptied before it collects
            // the next component.
            current.clear();
        } else {
            current += c;
        }
    }
    // No separator closes the last component, so it is tested here. A successful result thus holds
    // at least one component, and run() relies on that when it calls back().
    if (!PeerDisk::validComponent(current)) return refuse();
    parts.push_back(std::move(current));
    return parts;
}

std::filesystem::path default_peer_folder() {
    // With KESTROVA_ROOT set to /x/root the folder is /x/peer-files, beside the root and not in
    // it. An empty value counts as unset, and the fallback name carries the user id to keep users
    // apart.
    if (const char* root = std::getenv("KESTROVA_ROOT"); root != nullptr && *root != '\0') {
        return std::filesystem::path(root).parent_path() / "peer-files";
    }
    std::error_code ec;
    return std::filesystem::temp_directory_path(ec) / ("kestrova-peer-files-" + std::to_string(::getuid()));
}

void PeerFiles::configure(FilePeerSettings settings) {
    settings_ = std::move(settings);
    // The next disk() call opens the newly configured folder; a pointer it returned earlier is no
    // longer valid. Jobs already added keep their own settings and the old drop flag.
    disk_.reset();
    dropArmed_ = std::make_shared<std::atomic<bool>>(settings_.drop_after_bytes >= 0);
}

DiskResult<const PeerDisk*> PeerFiles::disk() {
    if (disk_) return &*disk_;
    auto opened = PeerDisk::open(settings_.folder.empty() ? default_peer_folder() : settings_.folder);
    if (!opened) return std::unexpected(opened.error());
    disk_.emplace(std::move(*opened));
    // The peer's home, and on a Windows peer its second drive.
    auto homeDisk = toDisk(home());
    // Results are ignored, so a folder that cannot be created does not fail the opening of the
    // disk.
    if (homeDisk && *homeDisk) (void)disk_->createDir(**homeDisk);
    if (settings_.windows) (void)disk_->createDir("/D");
    return &*disk_;
}

DiskResult<std::optional<std::string>> PeerFiles::toDisk(std::string_view peerPath) const {
    if (settings_.windows) return windowsToDisk(peerPath);
    return std::optional<std::string>(peerPath.empty() ? "/" : std::string(peerPath));
}

std::string PeerFiles::fromDisk(std::string_view diskPath) const {
    return settings_.windows ? diskToWindows(diskPath) : std::string(diskPath);
}

DiskResult<nlohmann::json> PeerFiles::list(std::string_view peerPath, bool showHidden, std::int64_t id) {
    auto d = disk();
    if (!d) return std::unexpected(d.error());
    auto where = toDisk(peerPath);
    if (!where) return std::unexpected(where.error());
    // No disk path means the top of a Windows peer, which is answered with its drives and without
    // reading the disk.
    if (!*where) {
        json drives = json::array();
        for (const char* drive : {"C:", "D:"}) {
            drives.push_back({{"entry_type", 3}, {"name", drive}, {"size", 0}, {"modified_time", 0}});
        }
        return json{{"id", id}, {"path", "/"}, {"entries", drives}};
    }
    auto listing = (*d)->list(**where, showHidden, id);
    if (!listing) return listing;
    // The path as it was asked for: the App matches the answer to its read by it.
    (*listing)["path"] = std::string(peerPath);
    if (settings_.hostile) {
        (*listing)["entries"].push_back({{"entry_type", 4}, {"name", "../escape.txt"}, {"size", 7}, {"modified_time", 0}});
    }
    return listing;
}

DiskResult<nlohmann::json> PeerFiles::listRecursive(std::string_view peerPath, bool showHidden, std::int64_t id) {
    auto d = disk();
    if (!d) return std::unexpected(d.error());
    auto where = toDisk(peerPath);
    if (!where) return std::unexpected(where.error());
    if (!*where) return std::unexpected("Failed to read dir: " + std::string(peerPath));
    auto listing = (*d)->listRecursive(**where, showHidden, id);
    if (!listing) return listing;
    (*listing)["path"] = std::string(peerPath);
    if (settings_.windows) {
        for (auto& e : (*listing)["entries"]) {
            auto name = e["name"].get<std::string>();
            std::replace(name.begin(), name.end(), '/', '\\');
            e["name"] = name;
        }
    }
    return listing;
}

DiskResult<nlohmann::json> PeerFiles::emptyDirs(std::string_view peerPath, bool showHidden) {
    auto d = disk();
    if (!d) return std::unexpected(d.error());
    auto where = toDisk(peerPath);
    if (!where) return std::unexpected(where.error());
    json dirs = json::array();
    // At the drive list this gives an empty result, whereas listRecursive() reports an error
    // there.
    if (*where) {
        auto found = (*d)->emptyDirs(**where, showHidden);
        if (!found) return std::unexpected(found.error());
        for (const auto& p : *found) dirs.push_back({{"id", 0}, {"path", fromDisk(p)}, {"entries", json::array()}});
    }
    if (settings_.hostile) {
        const std::string sep = settings_.windows ? "\\" : "/";
        dirs.push_back({{"id", 0}, {"path", std::string(peerPath) + sep + ".." + sep + ".." + sep + "escape-dir"}, {"entries", json::array()}});
    }
    return json{{"path", std::string(peerPath)}, {"empty_dirs", dirs}};
}

std::filesystem::path PeerFiles::jobsDir() const {
    if (!settings_.jobs_dir.empty()) return settings_.jobs_dir;
    const auto folder = settings_.folder.empty() ? default_peer_folder() : settings_.folder;
    // The records lie beside the peer's folder: /x/peer-files goes with /x/peer-jobs, so they do
    // not turn up in its listings.
    return folder.parent_path() / "peer-jobs";
}


PeerFiles::~PeerFiles() {
    for (auto& [key, job] : jobs_) {
        job->closed = true;
        job->cv.notify_all();
    }
}

std::shared_ptr<PeerFiles::Job> PeerFiles::find(const std::string& session, std::int32_t id) {
    auto it = jobs_.find({session, id});
    return it == jobs_.end() ? nullptr : it->second;
}

void PeerFiles::add(FileJobRequest request) {
    auto job = std::make_shared<Job>();
    job->request = std::move(request);
    // A copy, so a later configure() does not change a job already entered.
    job->settings = settings_;
    job->jobsDir = jobsDir();
    job->dropArmed = dropArmed_;
    // A job reusing the same session and id replaces the old one, which is cancelled. No wake-up
    // is sent, but a waiting ask() checks its flags again within about 50 ms.
    if (auto old = find(job->request.session, job->request.id)) old->cancelled = true;
    jobs_[{job->request.session, job->request.id}] = std::move(job);
}

void PeerFiles::reportSize(const std::string& session, std::int32_t id) {
    auto job = find(session, id);
    if (!job) return;
    auto d = disk();
    // A source that cannot be walked is reported by the job's run, with the reason.
    auto size = d ? job_size(*job, **d) : DiskResult<std::pair<std::int64_t, std::int64_t>>(std::unexpected(d.error()));
    if (!size) return;
    const json info = {{"id", id}, {"num_entries", size->first}, {"total_size", static_cast<double>(size->second)}};
    core_.emit_session_event(session, json{{"name", "update_folder_files"}, {"info", info.dump()}}.dump());
}

bool PeerFiles::start(const std::string& session, std::int32_t id) {
    auto job = find(session, id);
    // exchange() lets only the first call launch the run; a repeated start still returns true, and
    // false means the job is unknown.
    if (!job || job->started.exchange(true)) return job != nullptr;
    // The lambda holds its own shared pointer, so the job outlives its removal from the table.
    core_.start_job([&core = core_, job](const std::atomic<bool>& stop) { run_file_job(core, job, stop); });
    return true;
}

void PeerFiles::send(FileJobRequest request) {
    // Copied first, as the request is moved away by add().
    const auto session = request.session;
    const auto id = request.id;
    add(std::move(request));
    start(session, id);
}

void PeerFiles::cancel(const std::string& session, std::int32_t id) {
    if (auto job = find(session, id)) {
        // The flag is set before the wake-up so the woken thread sees it. A job not yet started
        // keeps the flag and copies nothing once it runs.
        job->cancelled = true;
        job->cv.notify_all();
    }
}

void PeerFiles::answer(const std::string& session, std::int32_t id, std::int32_t fileNum, bool overwrite, bool remember) {
    auto job = find(session, id);
    if (!job) return;
    {
        std::lock_guard lock(job->m);
        job->answer = std::pair{fileNum, overwrite};
        // A remembered choice settles the later conflicts of the job, and unlike the plain answer
        // it is not tied to fileNum.
        if (remember) job->remember = overwrite;
    }
    job->cv.notify_all();
}

void PeerFiles::sessionReady(const std::string& session, const std::string& peer) {
    if (auto record = read_job_record(jobsDir(), peer)) {
        core_.emit_session_event(session, json{{"name", "load_last_job"}, {"value", *record}}.dump());
    }
}

void PeerFiles::sessionClosed(const std::string& session) {
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        if (it->first.first == session) {
            // Closed, not cancelled: the run stops sending its job events and leaves the partial
            // file for resuming. Erasing the entry frees the job only if no running thread still
            // holds it.
            it->second->closed = true;
            it->second->cv.notify_all();
            it = jobs_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace native_core
