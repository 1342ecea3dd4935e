#pragma once

// The file side of the simulated peer: its disk (a folder of this machine,
// PeerDisk), the paths it speaks (POSIX, or a Windows peer with drives "C:"
// and "D:"), and the transfer jobs of every session, which move real bytes
// between that folder and this machine's files on threads of their own.
//
// A job copies in blocks into a temporary name beside its target and renames
// it when whole; each write goes below the job's target folder one name at a
// time without following links, so neither a hostile listing nor a planted
// link puts a byte outside it. An unfinished job is kept per peer in a file,
// and the next session with that peer is told of it ("load_last_job").

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "native_core/peer_disk.h"

namespace native_core {

class NativeCore;

// How the simulated peer's files behave; tests and scenario files set it.
struct FilePeerSettings {
    std::filesystem::path folder;    // the peer's disk; empty: "peer-files" beside KESTROVA_ROOT
    std::filesystem::path jobs_dir;  // unfinished jobs, one file per peer; empty: "peer-jobs" beside the folder
    bool windows = false;            // drives "C:" and "D:" at "/", Windows paths
    std::uint64_t rate = 0;          // bytes per second of every job; 0: as fast as the disk goes
    std::string one_way;             // "upload" or "download": the direction the peer refuses
    int fail_at_file = -1;           // every job fails when it reaches this file number
    std::int64_t drop_after_bytes = -1;  // the connection drops once a job has moved this many bytes
    bool hostile = false;            // the peer's listings carry names that climb out of their folder
};

// One transfer as the calls describe it: from `path` on the source side (the
// peer when is_remote) to `to` on the other, starting at file `file_num`.
struct FileJobRequest {
    std::string session, peer;
    std::int32_t id = 0;
    std::string path, to;
    std::int32_t file_num = 0;
    bool include_hidden = false;
    bool is_remote = false;
};

class PeerFiles {
public:
    explicit PeerFiles(NativeCore& core) : core_(core) {}
    ~PeerFiles();  // every job stops at its next block
    PeerFiles(const PeerFiles&) = delete;
    PeerFiles& operator=(const PeerFiles&) = delete;

    void configure(FilePeerSettings settings);
    const FilePeerSettings& settings() const { return settings_; }

    // The peer's disk, opened at first use.
    DiskResult<const PeerDisk*> disk();
    // A peer path as the disk's POSIX path ("C:\\a" -> "/C/a" on a Windows
    // peer); nullopt for a Windows peer's "/" (its list of drives).
    DiskResult<std::optional<std::string>> toDisk(std::string_view peerPath) const;
    std::string fromDisk(std::string_view diskPath) const;
    std::string home() const { return settings_.windows ? "C:\\Users\\peer" : "/home/peer"; }

    // Listings in the peer's own path style ("path" and, for recursive ones,
    // the relative names).
    DiskResult<nlohmann::json> list(std::string_view peerPath, bool showHidden, std::int64_t id);
    DiskResult<nlohmann::json> listRecursive(std::string_view peerPath, bool showHidden, std::int64_t id);
    DiskResult<nlohmann::json> emptyDirs(std::string_view peerPath, bool showHidden);

    // Jobs: registered (add) and started (start), or both (send).
    void add(FileJobRequest request);
    // Tells the session how many files the job has and how many bytes
    // ("update_folder_files"), as a walk of its source finds them: a job
    // added from a kept record knows neither until then.
    void reportSize(const std::string& session, std::int32_t id);
    bool start(const std::string& session, std::int32_t id);
    void send(FileJobRequest request);
    void cancel(const std::string& session, std::int32_t id);
    void answer(const std::string& session, std::int32_t id, std::int32_t fileNum, bool overwrite, bool remember);
    // A file-transfer session with the peer is up: its unfinished job is announced.
    void sessionReady(const std::string& session, const std::string& peer);
    // The session is gone: its jobs stop, an unfinished one stays kept for the next.
    void sessionClosed(const std::string& session);

    struct Job;

private:
    std::filesystem::path jobsDir() const;
    std::shared_ptr<Job> find(const std::string& session, std::int32_t id);

    NativeCore& core_;
    FilePeerSettings settings_;
    std::optional<PeerDisk> disk_;
    std::shared_ptr<std::atomic<bool>> dropArmed_ = std::make_shared<std::atomic<bool>>(false);  // drops once
    std::map<std::pair<std::string, std::int32_t>, std::shared_ptr<Job>> jobs_;
};

// The folder used when the settings name none.
std::filesystem::path default_peer_folder();

}  // namespace native_core
