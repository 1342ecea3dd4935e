#pragma once

// The verified download: the signed artifact fetched into a private
// directory only root can enter, its size and SHA-256 digest checked before
// it takes its final name, and one more look for active sessions.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/update_metadata.h"
#include "updater/error.h"

namespace kestrova::updater {

// The connection and answer head must come within this, and no stretch
// without a byte may last longer.
inline constexpr std::chrono::seconds kDownloadStallLimit{30};
// The whole image, however slowly it arrives.
inline constexpr std::chrono::hours kDownloadLimit{1};

struct DownloadedUpdate {
    std::string directory;
    std::string path;
};

// "https://<release host>/<owner>/<project>/releases/download/<tag>/<file>" and nothing else.
bool check_download_url(std::string_view url);

// A fresh "/tmp/.kestrovadownload-XXXXXX" made by mktemp, mode 0700.
Result<std::string> create_private_download_dir();

// Downloads the artifact into a private directory and checks it. On error
// the directory is gone again (unless only setting its mode failed).
Result<DownloadedUpdate> download_verified_update(const common::VerifiedArtifact& artifact);

// The open file's digest against `expected`; `path` names it in messages.
Result<void> verify_file_sha256(int fd, std::string_view path, std::string_view expected);
// The same check of a digest already made of the file's bytes.
Result<void> verify_sha256_digest(std::span<const unsigned char, 32> digest, std::string_view path,
                                  std::string_view expected);

}  // namespace kestrova::updater

namespace kestrova::updater::download {

inline constexpr const char* kTarget = "libkestrova::updater::download";
inline constexpr int kTemporaryNameAttempts = 16;
inline constexpr std::size_t kPieceSize = 8192;
// Each stretch of this many bytes is handed to the disk as soon as it is written.
inline constexpr std::uint64_t kWriteOutStretch = 4u << 20;

// A verified file at `target` once it returns success: a cached one, or a
// fresh download through a temporary file beside it.
Result<void> download_update_file(std::string_view url, const std::string& target, std::uint64_t size,
                                  std::string_view sha256);
// Removes a file or link at `path` (never a link's target); nothing there is success.
Result<void> remove_cached_update_file(const std::string& path);
// Removes a file; a failure other than "already gone" is only logged.
void remove_update_file(const std::string& path);

namespace testing {
// The random numbers of temporary names (empty: the system's).
void set_random_source(std::function<std::uint64_t()> source);
// While set, writing a piece of the body fails with this errno.
void set_write_failure(std::optional<int> error);
// While set, syncing the finished temporary file to disk fails with this errno.
void set_sync_failure(std::optional<int> error);
// While set, the digest made while writing fails, and the finished file is
// checked by reading it.
void set_stream_digest_failure(bool fails);
}  // namespace testing

}  // namespace kestrova::updater::download
