#pragma once

// What the peer's files and their transfer jobs share inside the stand-in
// core: the job's state, its run, the kept records and the path helpers.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "native_core/peer_files.h"

namespace native_core {

struct PeerFiles::Job {
    FileJobRequest request;
    FilePeerSettings settings;
    std::filesystem::path jobsDir;
    std::shared_ptr<std::atomic<bool>> dropArmed;
    std::atomic<bool> started{false};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> closed{false};  // the session went: stop quietly, keep the job
    std::mutex m;
    std::condition_variable cv;
    std::optional<std::pair<std::int32_t, bool>> answer;  // guarded by m
    std::optional<bool> remember;                          // the answer for the rest of the job; guarded by m
};

// Runs the job to its end, its cancel or its session's close; `stop` turns
// true when the core goes.
void run_file_job(NativeCore& core, std::shared_ptr<PeerFiles::Job> job, const std::atomic<bool>& stop);
// Replaces the peer's kept record with the job's state (the file to go on
// from, whether it goes on by itself); false, with a line on standard error,
// when it could not be written whole: the record in place then stays.
bool keep_job_record(const PeerFiles::Job& job, std::int32_t fileNum, bool autoStart);
// The kept record of the peer's unfinished job, as "load_last_job" carries it.
std::optional<std::string> read_job_record(const std::filesystem::path& dir, const std::string& peer);
// The number of files of the job's source and their bytes, from a walk of it.
DiskResult<std::pair<std::int64_t, std::int64_t>> job_size(const PeerFiles::Job& job, const PeerDisk& disk);

// "C:\\a\\b" -> "/C/a/b"; "/" or "" -> nullopt (the drives); anything without a drive is refused.
DiskResult<std::optional<std::string>> windowsToDisk(std::string_view path);
std::string diskToWindows(std::string_view disk);
std::string joinDisk(const std::string& dir, const std::string& name);
// The components of a relative name from a listing; a name that is absolute,
// empty, or has "." or ".." in it is refused, as it would leave the folder.
DiskResult<std::vector<std::string>> relativeComponents(std::string_view name, bool windowsStyle);

}  // namespace native_core
