/*
 * Runs one file transfer between a peer's disk and this computer, from listing the source to the
 * closing session event. run() lists the source, opens the target, then passes the files one by
 * one to copy(), which fills a partial file and renames it into place. The job object is shared
 * with the code that answers, cancels or closes it: its flags are atomic and its answers are
 * guarded by its mutex. A JSON record per peer keeps the file number to go on from, and is dropped
 * once the job has finished.
 */
#include "native_core/peer_file_jobs.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "config/config_file.h"
#include "native_core/native_core.h"

namespace native_core {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kBlock = 256 * 1024;
constexpr auto kProgressEvery = 100ms;
constexpr auto kRecordEvery = 1s;
constexpr std::size_t kMaxRecordBytes = 64 * 1024;
// The file a.txt is filled as .a.txt.kestrova-part in its own target folder.
constexpr const char* kPartSuffix = ".kestrova-part";

// Reads errno when called, so nothing that may change errno should come between the failed call
// and this one.
std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }
std::string text(std::int64_t n) { return std::to_string(n); }
std::string flagText(bool b) { return b ? "true" : "false"; }

}  // namespace

namespace {

using Job = PeerFiles::Job;

// One file as the listing saw it. Size and mtime are not read again, so the totals, the identical
// check, the resume check and the final timestamp all use the listed values.
struct SourceFile {
    std::string name;    // relative to the job's folder, in the source's path style
    std::string source;  // where the bytes are read: a disk path of the peer, or a local path
    std::int64_t size = 0;
    std::int64_t mtime = 0;
};

// Turns the peer's name into a single path component: "a/b.c" gives a_b_c.json, and an empty name
// gives peer.json.
std::filesystem::path recordPath(const std::filesystem::path& dir, const std::string& peer) {
    std::string safe;
    for (char c : peer) safe += std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' ? c : '_';
    return dir / ((safe.empty() ? std::string("peer") : safe) + ".json");
}

}  // namespace

// fileNum is the first file not yet finished: run() passes fileNum + 1 after a completed file, and
// fileNum itself when it stops inside one.
bool keep_job_record(const Job& job, std::int32_t fileNum, bool autoStart) {
    const auto& s = job.request;
    // The paths are stored by side, not by direction: "remote" is the peer's path and "to" the one
    // on this computer. An upload from /home/u/a to /b is therefore kept as remote /b and to
    // /home/u/a.
    json record = {{"id", s.id},
                   {"is_remote", s.is_remote},
                   {"remote", s.is_remote ? s.path : s.to},
                   {"to", s.is_remote ? s.to : s.path},
                   {"show_hidden", s.include_hidden},
                   {"file_num", fileNum},
                   {"auto_start", autoStart}};
    // Jobs of one peer write from their own threads: each write goes through a
    // temporary name of its own, synced before the rename, so the record in
    // place is always one whole job's.
    const auto path = recordPath(job.jobsDir, s.peer);
    if (auto stored = zun_common::config::store_text(path, record.dump()); !stored) {
        std::fprintf(stderr, "[stand-in core] the resume record %s is not stored: %s (%s)\n", path.c_str(),
                     stored.error().text().c_str(), stored.error().system_error().message().c_str());
        return false;
    }
    return true;
}

std::optional<std::string> read_job_record(const std::filesystem::path& dir, const std::string& peer) {
    std::ifstream in(recordPath(dir, peer));
    if (!in) return std::nullopt;
    // One byte more than the limit is requested, so that a file that is too long shows up as 65537
    // bytes read instead of passing as a cut-off record.
    std::string bytes(kMaxRecordBytes + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > kMaxRecordBytes || !json::accept(bytes)) return std::nullopt;
    return bytes;
}

namespace {

// Only the job's own record goes: a later job of the peer may have replaced it.
void dropRecord(const Job& job) {
    auto record = read_job_record(job.jobsDir, job.request.peer);
    if (!record) return;
    // With exceptions turned off, text that does not parse gives a discarded value, which
    // is_object() then rejects.
    auto parsed = json::parse(*record, nullptr, false);
    if (parsed.is_object() && parsed.value("id", -1) == job.request.id) {
        std::error_code ec;
        std::filesystem::remove(recordPath(job.jobsDir, job.request.peer), ec);
    }
}

// The last component is opened relative to its folder's descriptor and with O_NOFOLLOW, so a
// symbolic link in its place fails instead of being followed.
DiskResult<Fd> openPeerFile(const PeerDisk& disk, const std::string& diskPath, int flags) {
    auto parts = PeerDisk::split(diskPath);
    if (!parts) return std::unexpected(parts.error());
    if (parts->empty()) return std::unexpected("Invalid path: " + diskPath);
    const std::string leaf = parts->back();
    parts->pop_back();
    auto dir = disk.openDir(*parts);
    if (!dir) return std::unexpected(dir.error());
    Fd fd(::openat(dir->get(), leaf.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return std::unexpected(errnoText("Failed to open " + diskPath));
    return fd;
}

bool hiddenBelow(const std::filesystem::path& rel) {
    return std::any_of(rel.begin(), rel.end(), [](const auto& c) { return c.string().starts_with('.'); });
}

// The files of the job's source, and whether it is a folder.
DiskResult<std::pair<std::vector<SourceFile>, bool>> listSource(const Job& job, const PeerDisk& disk) {
    const auto& s = job.request;
    const bool windows = job.settings.windows;
    std::vector<SourceFile> files;
    if (s.is_remote) {
        auto where = windows ? windowsToDisk(s.path) : DiskResult<std::optional<std::string>>(std::optional<std::string>(s.path));
        if (!where) return std::unexpected(where.error());
        if (!*where) return std::unexpected("Failed to read " + s.path);
        const std::string diskPath = **where;
        // A read-only open works for folders too, so this one descriptor tells a single file from
        // a folder.
        auto fd = openPeerFile(disk, diskPath, O_RDONLY);
        if (!fd) return std::unexpected(fd.error());
        struct stat st {};
        if (::fstat(fd->get(), &st) != 0) return std::unexpected(errnoText("Failed to read " + s.path));
        if (S_ISREG(st.st_mode)) {
            auto parts = PeerDisk::split(diskPath);
            files.push_back({parts->back(), diskPath, static_cast<std::int64_t>(st.st_size), st.st_mtim.tv_sec});
            return std::pair{std::move(files), false};
        }
        auto listing = disk.listRecursive(diskPath, s.include_hidden, s.id);
        if (!listing) return std::unexpected(listing.error());
        for (const auto& e : (*listing)["entries"]) {
            std::string name = e["name"].get<std::string>();
            // Joined before the separators change: source stays a disk path with slashes, while
            // name takes the peer's style, such as sub\a.txt, which relativeComponents() splits
            // again in run().
            const std::string source = joinDisk(diskPath, name);
            if (windows) std::replace(name.begin(), name.end(), '/', '\\');
            files.push_back({name, source, e["size"].get<std::int64_t>(), e["modified_time"].get<std::int64_t>()});
        }
        // A lying peer: names that climb out of the target, with real bytes behind them.
        if (job.settings.hostile && !files.empty()) {
            const std::string sep = windows ? "\\" : "/";
            // A copy, not a reference: push_back may reallocate the vector and leave a reference
            // to its first element dangling.
            const SourceFile bait = files.front();
            files.push_back({".." + sep + "escape.txt", bait.source, bait.size, bait.mtime});
            files.push_back({"sub" + sep + ".." + sep + ".." + sep + "escape2.txt", bait.source, bait.size, bait.mtime});
        }
        return std::pair{std::move(files), true};
    }
    std::error_code ec;
    const std::filesystem::path root(s.path);
    auto status = std::filesystem::status(root, ec);
    if (ec) return std::unexpected("Failed to read " + s.path + ": " + ec.message());
    auto seconds = [](const std::filesystem::path& p) -> std::int64_t {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_mtim.tv_sec : 0;
    };
    if (std::filesystem::is_regular_file(status)) {
        files.push_back({root.filename().string(), s.path, static_cast<std::int64_t>(std::filesystem::file_size(root, ec)), seconds(root)});
        return std::pair{std::move(files), false};
    }
    if (!std::filesystem::is_directory(status)) return std::unexpected("Failed to read " + s.path);
    std::filesystem::recursive_directory_iterator it(root, std::filesystem::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const auto rel = it->path().lexically_relative(root);
        if (!s.include_hidden && hiddenBelow(rel)) {
            // Not descending only saves work, since hiddenBelow() looks at every component and
            // would turn away a/.git/x as well.
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        // A separate error code, so that an entry that cannot be examined is passed over, while an
        // error in ec ends the walk and fails the listing.
        std::error_code sec;
        // is_regular_file() follows links, so a link to a file needs the second test to be left
        // out.
        if (!it->is_regular_file(sec) || it->is_symlink(sec)) continue;
        files.push_back({rel.generic_string(), it->path().string(), static_cast<std::int64_t>(it->file_size(sec)), seconds(it->path())});
    }
    if (ec) return std::unexpected("Failed to read " + s.path + ": " + ec.message());
    // File numbers are indices into this list and a kept record resumes by number, so the order
    // has to be the same on each walk. Directory iteration promises no order.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return std::pair{std::move(files), true};
}

}  // namespace

DiskResult<std::pair<std::int64_t, std::int64_t>> job_size(const Job& job, const PeerDisk& disk) {
    auto listed = listSource(job, disk);
    if (!listed) return std::unexpected(listed.error());
    std::int64_t total = 0;
    for (const auto& f : listed->first) total += f.size;
    return std::pair{static_cast<std::int64_t>(listed->first.size()), total};
}

namespace {

// Where the job writes: the folder its files go below, and for a single
// file the name it takes there.
struct Target {
    Fd base;
    std::string leaf;      // single file only
    std::string shownRoot;  // `to`, as the other side names it
};

DiskResult<Target> openTarget(const Job& job, const PeerDisk& disk, bool isDir) {
    const auto& s = job.request;
    Target t;
    t.shownRoot = s.to;
    std::vector<std::string> parts;
    Fd parent;
    if (!s.is_remote) {
        auto where = job.settings.windows ? windowsToDisk(s.to) : DiskResult<std::optional<std::string>>(std::optional<std::string>(s.to));
        if (!where) return std::unexpected(where.error());
        if (!*where) return std::unexpected("Invalid path: " + s.to);
        auto split = PeerDisk::split(**where);
        if (!split) return std::unexpected(split.error());
        if (split->empty()) return std::unexpected("Invalid path: " + s.to);
        parts = std::move(*split);
        const std::string leaf = parts.back();
        parts.pop_back();
        // Missing parent folders are created on the peer's side. On this computer the parent must
        // already exist, as the open() in the other branch does not create it.
        auto dir = disk.openDir(parts, /*create=*/true);
        if (!dir) return std::unexpected(dir.error());
        parent = std::move(*dir);
        parts = {leaf};
    } else {
        // This computer: the folder the user chose is taken as it is, below it nothing is followed.
        const std::filesystem::path to(s.to);
        const auto leaf = to.filename().string();
        if (!PeerDisk::validComponent(leaf)) return std::unexpected("Invalid path: " + s.to);
        parent = Fd(::open(to.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!parent) return std::unexpected(errnoText("Failed to open " + to.parent_path().string()));
        parts = {leaf};
    }
    if (!isDir) {
        t.base = std::move(parent);
        t.leaf = parts.front();
        return t;
    }
    // For a folder job the last component of `to` becomes a folder itself: with `to` /x/dst, the
    // file a/b lands at /x/dst/a/b. For a single file that component is the file's name.
    auto base = PeerDisk::openBeneath(parent.get(), parts, /*create=*/true);
    if (!base) return std::unexpected(base.error());
    t.base = std::move(*base);
    return t;
}

// Compares the first length bytes block by block; 300000 bytes take one round of 262144 and one of
// 37856. A read error or a short read counts as a mismatch, and a length of zero matches. pread
// leaves both file offsets alone.
bool prefixMatches(int a, int b, std::int64_t length) {
    std::vector<char> x(kBlock), y(kBlock);
    std::int64_t at = 0;
    while (at < length) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(length - at, kBlock));
        const auto ra = ::pread(a, x.data(), want, at), rb = ::pread(b, y.data(), want, at);
        if (ra != static_cast<ssize_t>(want) || rb != ra || std::memcmp(x.data(), y.data(), want) != 0) return false;
        at += ra;
    }
    return true;
}

// Returns the raw digest bytes, not hex text, or nullopt when reading or hashing fails. Reading
// starts at offset 0 whatever the descriptor's position is.
std::optional<std::string> sha256Of(int fd) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx == nullptr) return std::nullopt;
    std::vector<char> buf(kBlock);
    bool good = EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
    for (off_t at = 0; good;) {
        const auto n = ::pread(fd, buf.data(), buf.size(), at);
        if (n < 0) good = false;
        if (n <= 0) break;
        good = EVP_DigestUpdate(ctx, buf.data(), static_cast<std::size_t>(n)) == 1;
        at += n;
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    good = good && EVP_DigestFinal_ex(ctx, out, &len) == 1;
    EVP_MD_CTX_free(ctx);
    if (!good) return std::nullopt;
    return std::string(reinterpret_cast<char*>(out), len);
}

// One run of one job. The counters belong to the running thread and need no lock; what other
// threads touch lives in the Job, which the shared pointer keeps alive after the job table has let
// go of it. The stop flag is held by reference and must outlive the run.
class JobRun {
public:
    JobRun(NativeCore& core, std::shared_ptr<Job> job, const std::atomic<bool>& stop) : core_(core), job_(std::move(job)), stop_(stop) {}

    void run();

private:
    // next means the file is in place, skipped that the existing one was kept, and stopped that
    // the whole job ends; run() then reads the flags to decide what becomes of the record.
    enum class Step { next, skipped, stopped };

    void emit(const json& e) {
        if (!job_->closed) core_.emit_session_event(job_->request.session, e.dump());
    }
    // Also carries outcomes that are not failures: "skipped" and "cancel" go out as the same
    // event.
    void error(const std::string& err, std::int32_t fileNum) {
        emit({{"name", "job_error"}, {"id", text(job_->request.id)}, {"err", err}, {"file_num", text(fileNum)}});
    }
    bool halted() const { return stop_ || job_->cancelled || job_->closed; }
    // The average since the run began. It counts moved_ and not finished_, so bytes from earlier
    // runs do not inflate it.
    double speed() const {
        const double secs = std::chrono::duration<double>(Clock::now() - begun_).count();
        return secs > 0 ? static_cast<double>(moved_) / secs : 0.0;
    }
    void progress(std::int32_t fileNum, bool force = false) {
        const auto now = Clock::now();
        if (!force && now - lastProgress_ < kProgressEvery) return;
        lastProgress_ = now;
        emit({{"name", "job_progress"}, {"id", text(job_->request.id)}, {"file_num", text(fileNum)},
              {"speed", std::to_string(speed())}, {"finished_size", text(finished_)}});
    }
    // Waits out the rate limit; false when the job stops meanwhile.
    bool pace() {
        const auto rate = job_->settings.rate;
        if (rate == 0) return !halted();
        // The moment by which moved_ bytes are allowed at this rate: with a rate of 1000000 and
        // 500000 bytes moved, the next block waits until half a second after begun_. The sleeps
        // last at most 20 ms each, so a cancel is noticed soon.
        const auto due = begun_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(static_cast<double>(moved_) / static_cast<double>(rate)));
        while (Clock::now() < due) {
            if (halted()) return false;
            std::this_thread::sleep_for(std::min<Clock::duration>(due - Clock::now(), 20ms));
        }
        return !halted();
    }
    std::optional<bool> ask(std::int32_t fileNum, const std::string& shown, bool identical);
    Step copy(std::int32_t fileNum, const SourceFile& file, int dirFd, const std::string& leaf, const std::string& shown);
    DiskResult<Fd> openSource(const SourceFile& file) const {
        if (job_->request.is_remote) return openPeerFile(*disk_, file.source, O_RDONLY);
        Fd fd(::open(file.source.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd) return std::unexpected(errnoText("Failed to open " + file.source));
        return fd;
    }

    NativeCore& core_;
    std::shared_ptr<Job> job_;
    const std::atomic<bool>& stop_;
    std::optional<PeerDisk> disk_;
    Clock::time_point begun_ = Clock::now();
    Clock::time_point lastProgress_{};
    Clock::time_point lastRecord_{};
    std::int64_t moved_ = 0;     // bytes moved by this run
    std::int64_t finished_ = 0;  // bytes of the job done, earlier runs included
    // Set by copy() for a simulated connection loss, so run() can tell it from an error or a
    // cancel.
    bool dropped_ = false;
};

// Returns true to overwrite, false to keep the existing file, and nullopt when the job halts
// first. A remembered answer is returned without sending an event.
std::optional<bool> JobRun::ask(std::int32_t fileNum, const std::string& shown, bool identical) {
    {
        std::lock_guard lock(job_->m);
        if (job_->remember) return job_->remember;
        // Cleared before the event goes out, so an answer that comes back at once is not wiped.
        // The lock is released before emit() because answer() takes the same mutex.
        job_->answer.reset();
    }
    emit({{"name", "override_file_confirm"}, {"id", text(job_->request.id)}, {"file_num", text(fileNum)},
          {"read_path", shown}, {"is_upload", flagText(!job_->request.is_remote)}, {"is_identical", flagText(identical)}});
    std::unique_lock lock(job_->m);
    while (!halted()) {
        // The number is compared so that a late answer to an earlier file does not decide this
        // one.
        if (job_->answer && job_->answer->first == fileNum) return job_->answer->second;
        // cancelled and closed are set without holding m, so a notification can fall between the
        // halted() check and the wait; the timeout limits that delay to about 50 ms.
        job_->cv.wait_for(lock, 50ms);
    }
    return std::nullopt;
}

JobRun::Step JobRun::copy(std::int32_t fileNum, const SourceFile& file, int dirFd, const std::string& leaf, const std::string& shown) {
    auto src = openSource(file);
    if (!src) {
        error(src.error(), fileNum);
        return Step::stopped;
    }
    struct stat existing {};
    // A symbolic link counts as an existing entry of its own and is never reported as identical.
    // If the answer is to overwrite, the rename replaces the link and not the file it points to.
    if (::fstatat(dirFd, leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        bool identical = false;
        // Hashing reads both files in full, so it is done only when the sizes already agree.
        if (S_ISREG(existing.st_mode) && existing.st_size == file.size) {
            Fd there(::openat(dirFd, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (there) {
                auto a = sha256Of(src->get()), b = sha256Of(there.get());
                identical = a && b && *a == *b;
            }
        }
        auto overwrite = ask(fileNum, shown, identical);
        if (!overwrite) return Step::stopped;
        if (!*overwrite) {
            // A skipped file counts as done, otherwise the finished size would never reach the
            // job's total.
            finished_ += file.size;
            error("skipped", fileNum);
            return Step::skipped;
        }
    }
    const std::string part = "." + leaf + kPartSuffix;
    // Opened without O_TRUNC so that earlier bytes survive, and for reading as well because
    // prefixMatches() compares them with the source.
    Fd out(::openat(dirFd, part.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    struct stat st {};
    if (!out || ::fstat(out.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error(errnoText("Failed to write " + shown), fileNum);
        return Step::stopped;
    }
    // A partial file of an earlier run goes on where it stopped when its bytes are the source's start.
    std::int64_t at = st.st_size;
    // A matching partial file of 400000 bytes for a source of 1000000 continues at offset 400000.
    // One longer than the listed size, or with different bytes, starts again at 0, and the
    // ftruncate below empties it.
    if (at > file.size || (at > 0 && !prefixMatches(src->get(), out.get(), at))) at = 0;
    if (::ftruncate(out.get(), at) != 0) {
        error(errnoText("Failed to write " + shown), fileNum);
        return Step::stopped;
    }
    // Resumed bytes go into finished_ only, so speed and rate limit see just what this run moves.
    finished_ += at;
    // With a rate limit a block holds about a tenth of a second of data, kept between 4096 and
    // kBlock bytes: a rate of 1000000 gives 100000, and a rate of 10000 gives 1000, raised to
    // 4096.
    const std::size_t block = job_->settings.rate == 0 ? kBlock : std::clamp<std::size_t>(job_->settings.rate / 10, 4096, kBlock);
    std::vector<char> buf(block);
    while (true) {
        // The loop is left by break both here and at the end of the source; the halted() check
        // after it separates the two.
        if (!pace()) break;
        const auto n = ::pread(src->get(), buf.data(), buf.size(), at);
        if (n < 0) {
            error(errnoText("Failed to read " + file.name), fileNum);
            return Step::stopped;
        }
        if (n == 0) break;
        // pwrite may take fewer bytes than offered, so the rest is offered again.
        for (ssize_t done = 0; done < n;) {
            const auto w = ::pwrite(out.get(), buf.data() + done, static_cast<std::size_t>(n - done), at + done);
            if (w <= 0) {
                error(errnoText("Failed to write " + shown), fileNum);
                return Step::stopped;
            }
            done += w;
        }
        at += n;
        moved_ += n;
        finished_ += n;
        progress(fileNum);
        const auto dropAfter = job_->settings.drop_after_bytes;
        // Checked after whole blocks, so a limit of 100000 can fire at 262144. exchange(false)
        // lets just one of the jobs sharing the flag drop, and the resumed job then runs through.
        if (dropAfter >= 0 && moved_ >= dropAfter && job_->dropArmed && job_->dropArmed->exchange(false)) {
            dropped_ = true;
            return Step::stopped;
        }
    }
    if (halted()) {
        // Only a cancel deletes the partial file here; after a close or a core stop it stays for
        // the next run to continue.
        if (job_->cancelled) ::unlinkat(dirFd, part.c_str(), 0);
        return Step::stopped;
    }
    // Set before the rename, so the file appears under its final name with the source's time, in
    // whole seconds. A failure is ignored.
    const struct timespec times[2] = {{file.mtime, 0}, {file.mtime, 0}};
    (void)::futimens(out.get(), times);
    // Within one folder the rename replaces the old file in one step, so a reader of the final
    // name does not meet a half-written file.
    if (::renameat(dirFd, part.c_str(), dirFd, leaf.c_str()) != 0) {
        error(errnoText("Failed to write " + shown), fileNum);
        ::unlinkat(dirFd, part.c_str(), 0);
        return Step::stopped;
    }
    return Step::next;
}

void JobRun::run() {
    const auto& s = job_->request;
    const auto& settings = job_->settings;
    if ((settings.one_way == "download" && s.is_remote) || (settings.one_way == "upload" && !s.is_remote)) {
        error("one-way-file-transfer-tip", 0);
        dropRecord(*job_);
        return;
    }
    auto opened = PeerDisk::open(settings.folder.empty() ? default_peer_folder() : settings.folder);
    if (!opened) {
        error(opened.error(), 0);
        return;
    }
    disk_.emplace(std::move(*opened));
    auto listed = listSource(*job_, *disk_);
    if (!listed) {
        error(listed.error(), 0);
        dropRecord(*job_);
        return;
    }
    auto& [files, isDir] = *listed;
    std::int64_t total = 0;
    for (const auto& f : files) total += f.size;
    if (isDir) {
        json info = {{"id", s.id}, {"num_entries", files.size()}, {"total_size", static_cast<double>(total)}};
        emit({{"name", "update_folder_files"}, {"info", info.dump()}});
        json entries = json::array();
        for (const auto& f : files) entries.push_back({{"entry_type", 4}, {"name", f.name}, {"size", f.size}, {"modified_time", f.mtime}});
        json listing = {{"id", s.id}, {"path", s.path}, {"entries", entries}};
        emit({{"name", "file_dir"}, {"value", listing.dump()}, {"is_local", flagText(!s.is_remote)}});
    }
    // Comes after the listing because isDir decides whether the last component of `to` is a folder
    // to create or a file name.
    auto target = openTarget(*job_, *disk_, isDir);
    if (!target) {
        error(target.error(), 0);
        dropRecord(*job_);
        return;
    }
    const std::int32_t first = std::max<std::int32_t>(0, s.file_num);
    // Files before the starting number count as done: starting at 2 with sizes 10, 20 and 30 sets
    // finished_ to 30.
    for (std::size_t i = 0; i < files.size() && static_cast<std::int32_t>(i) < first; ++i) finished_ += files[i].size;
    keep_job_record(*job_, first, false);
    lastRecord_ = Clock::now();
    const bool peerStyle = s.is_remote;  // names of a download come from the peer
    // Used only for the path shown in messages, which names the target side: a backslash for an
    // upload to a Windows peer, a slash otherwise.
    const std::string sep = !s.is_remote && settings.windows ? "\\" : "/";
    for (auto i = static_cast<std::size_t>(first); i < files.size(); ++i) {
        const auto fileNum = static_cast<std::int32_t>(i);
        const auto& file = files[i];
        if (halted()) break;
        if (settings.fail_at_file == fileNum) {
            error("Failed to transfer " + file.name + ": the peer stopped the job", fileNum);
            dropRecord(*job_);
            return;
        }
        Fd dirFd;
        std::string leaf = target->leaf;
        std::string shown = target->shownRoot;
        if (isDir) {
            // Local names were built with slashes, so only a download uses the peer's style. A
            // refused name ends the whole job, not just this file.
            auto parts = relativeComponents(file.name, peerStyle ? settings.windows : false);
            if (!parts) {
                error(parts.error(), fileNum);
                dropRecord(*job_);
                return;
            }
            leaf = parts->back();
            // The shown path needs all components, so it is built before the leaf is removed: `to`
            // /dst and a/b.txt show /dst/a/b.txt, while only the folder a is opened below the
            // base.
            for (const auto& p : *parts) shown += sep + p;
            parts->pop_back();
            auto dir = PeerDisk::openBeneath(target->base.get(), *parts, /*create=*/true);
            if (!dir) {
                error(dir.error(), fileNum);
                dropRecord(*job_);
                return;
            }
            dirFd = std::move(*dir);
        }
        const Step step = copy(fileNum, file, isDir ? dirFd.get() : target->base.get(), leaf, shown);
        if (step == Step::stopped) {
            // A drop keeps the record with auto start on, a close or core stop keeps it with auto
            // start off, both at the unfinished file. A cancel or a file error removes it.
            if (dropped_) {
                keep_job_record(*job_, fileNum, true);
                core_.emit_session_event(s.session, json{{"name", "msgbox"}, {"type", "error"}, {"title", "Connection Error"},
                                                          {"text", "Connection reset by peer"}, {"link", ""}}.dump());
            } else if (job_->closed || stop_) {
                keep_job_record(*job_, fileNum, false);
            } else {
                if (job_->cancelled) error("cancel", fileNum);
                dropRecord(*job_);
            }
            return;
        }
        if (!job_->cancelled) {
            if (step == Step::next) progress(fileNum);
            // Replacing the record costs a flush of its own: once a second is enough, as a
            // drop or a close writes the exact file number anyway.
            if (Clock::now() - lastRecord_ >= kRecordEvery) {
                keep_job_record(*job_, fileNum + 1, false);
                lastRecord_ = Clock::now();
            }
        }
    }
    // Reached when the cancel fell between two files or after the last one, where copy() had no
    // chance to report it.
    if (job_->cancelled) {
        error("cancel", 0);
        dropRecord(*job_);
        return;
    }
    if (job_->closed || stop_) return;
    dropRecord(*job_);
    const auto last = files.empty() ? 0 : static_cast<std::int64_t>(files.size()) - 1;
    // Forced past the 100 ms limit, so the final size is sent even right after another progress
    // event. An empty folder finishes too, with file number 0.
    progress(static_cast<std::int32_t>(last), true);
    emit({{"name", "job_done"}, {"id", text(s.id)}, {"file_num", text(last)}, {"speed", std::to_string(speed())}});
}

}  // namespace

void run_file_job(NativeCore& core, std::shared_ptr<PeerFiles::Job> job, const std::atomic<bool>& stop) {
    JobRun(core, std::move(job), stop).run();
}

}  // namespace native_core
