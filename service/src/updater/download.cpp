#include "updater/download.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "log/log.h"
#include "paths/paths.h"
#include "system_tools/tool_runner.h"
#include "text/utf8.h"
#include "update_hash/update_hash.h"
#include "updater/build_settings.h"
#include "updater/metadata.h"
#include "updater/sessions.h"
#include "updater/status_text.h"
#include "url/url.h"
#include "zuns_http/strict_client.h"

namespace kestrova::updater {
namespace {

namespace fs = std::filesystem;
namespace hc = zuns_http::http_client;

std::string os_error(int error) {
    return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

// SHA-256 of a stream of pieces, through OpenSSL, which uses the processor's
// SHA instructions where it has them (several times libsodium's portable
// code). Any failure of the library leaves no digest: the caller then
// checks the file by reading it.
bool& stream_digest_off() {
    static bool off = false;
    return off;
}

class StreamSha256 {
public:
    StreamSha256() : context_(EVP_MD_CTX_new()) {
        ok_ = !stream_digest_off() && context_ && EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) == 1;
    }
    void update(const char* data, std::size_t size) {
        ok_ = ok_ && EVP_DigestUpdate(context_.get(), data, size) == 1;
    }
    std::optional<std::array<unsigned char, 32>> finish() {
        std::array<unsigned char, 32> digest{};
        unsigned int length = 0;
        ok_ = ok_ && EVP_DigestFinal_ex(context_.get(), digest.data(), &length) == 1 && length == digest.size();
        if (!ok_) return std::nullopt;
        return digest;
    }

private:
    struct Free {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> context_;
    bool ok_ = false;
};

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return std::string(text.substr(first, last - first + 1));
}

// Invalid UTF-8 replaced, byte by byte.
std::string lossy(std::string_view text) {
    if (zun_common::text::is_valid_utf8(text)) return std::string(text);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        std::size_t n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
        if (n > 1 && i + n <= text.size() && zun_common::text::is_valid_utf8(text.substr(i, n))) {
            out += text.substr(i, n);
            i += n - 1;
        } else {
            out += "\xef\xbf\xbd";
        }
    }
    return out;
}

void remove_directory(const std::string& directory) {
    std::error_code ec;
    fs::remove_all(directory, ec);
    if (ec) ZLOG_WARN(kTarget, "[root-update] Failed to remove temp dir {}: {}", directory, ec.message());
}

}  // namespace

bool check_download_url(std::string_view url) {
    const std::string host(build::release_host());
    if (!url.starts_with("https://" + host + "/")) return false;
    auto parsed = zun_common::url::Url::parse(url);
    if (!parsed || parsed->scheme() != "https") return false;
    if (parsed->host_kind() != zun_common::url::HostKind::Domain || parsed->host() != host) return false;
    if (!parsed->username().empty() || parsed->password() || parsed->port()) return false;
    if (parsed->query() || parsed->fragment()) return false;
    std::string_view path = parsed->path();
    if (!path.starts_with('/')) return false;
    path.remove_prefix(1);
    std::vector<std::string_view> segments;
    for (;;) {
        const auto slash = path.find('/');
        segments.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return segments.size() == 6 && segments[0] == build::release_owner() && segments[1] == build::release_project() &&
           segments[2] == "releases" && segments[3] == "download" && !segments[4].empty() &&
           is_safe_file_name(segments[5]);
}

Result<std::string> create_private_download_dir() {
    const std::string pattern = zun_common::paths::system_path("/tmp/.kestrovadownload-XXXXXX").string();
    auto run = macos_standin::system_tools::run_tool("mktemp", {"-d", pattern});
    if (!run) return fail(run.error());
    if (!run->succeeded()) {
        return fail("[root-update] Failed to create private download directory: " + trim(lossy(run->standard_error)));
    }
    if (!zun_common::text::is_valid_utf8(run->standard_output)) {
        return fail("[root-update] mktemp output error: invalid utf-8 sequence");
    }
    std::string directory = trim(run->standard_output);
    if (directory.empty()) return fail("[root-update] mktemp returned an empty download directory");
    if (::chmod(directory.c_str(), 0700) != 0) return fail(os_error(errno));
    return directory;
}

namespace {

Result<void> verdict_result(const update_hash::HashCheckVerdict& verdict, std::string_view path) {
    if (std::holds_alternative<update_hash::Match>(verdict)) return {};
    if (std::holds_alternative<update_hash::Malformed>(verdict)) {
        return fail("Expected update file SHA256 is malformed for " + std::string(path));
    }
    if (const auto* m = std::get_if<update_hash::Mismatch>(&verdict)) {
        return fail("SHA256 mismatch for " + std::string(path) + ": expected " + m->expected + ", got " + m->actual);
    }
    return fail(std::get<update_hash::IoError>(verdict).message);
}

}  // namespace

Result<void> verify_file_sha256(int fd, std::string_view path, std::string_view expected) {
    return verdict_result(update_hash::check_file_sha256(fd, expected), path);
}

Result<void> verify_sha256_digest(std::span<const unsigned char, 32> digest, std::string_view path,
                                  std::string_view expected) {
    return verdict_result(update_hash::check_sha256_digest(digest, expected), path);
}

Result<DownloadedUpdate> download_verified_update(const common::VerifiedArtifact& artifact) {
    if (!check_download_url(artifact.url)) return fail("[root-update] URL failed allowlist check: " + artifact.url);
    auto directory = create_private_download_dir();
    if (!directory) return std::unexpected(directory.error());
    const std::string target = (fs::path(*directory) / artifact.file_name).string();
    if (auto downloaded = download::download_update_file(artifact.url, target, artifact.size, artifact.sha256);
        !downloaded) {
        remove_directory(*directory);
        return std::unexpected(downloaded.error());
    }
    ZLOG_INFO(kTarget, "[root-update] Downloaded and verified at {}", target);
    if (!no_active_sessions()) {
        remove_directory(*directory);
        return fail("[root-update] Active session started during download, deferring update.");
    }
    return DownloadedUpdate{*directory, target};
}

}  // namespace kestrova::updater

namespace kestrova::updater::download {
namespace {

namespace fs = std::filesystem;
namespace hc = zuns_http::http_client;

std::function<std::uint64_t()>& random_source() {
    static std::function<std::uint64_t()> source;
    return source;
}

std::optional<int>& write_failure() {
    static std::optional<int> failure;
    return failure;
}

std::optional<int>& sync_failure() {
    static std::optional<int> failure;
    return failure;
}

std::uint64_t next_random() {
    if (random_source()) return random_source()();
    std::uint64_t value = 0;
    randombytes_buf(&value, sizeof value);
    return value;
}

std::string os_error(int error) {
    return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

// Writes all of `piece`, repeating short and interrupted writes.
int write_all(int fd, const char* data, std::size_t size) {
    if (write_failure()) return *write_failure();
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// Hands the written stretch of the file to the disk without waiting for it,
// so the disk writes the image while the rest still arrives and the one sync
// at the end waits for the last stretch instead of the whole image. Only a
// start: a failure here shows again in that sync, which decides.
void start_writing_out(int fd, std::uint64_t from, std::uint64_t length) {
#ifdef SYNC_FILE_RANGE_WRITE
    (void)::sync_file_range(fd, static_cast<off_t>(from), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
    (void)from;
    (void)length;
#endif
}

int sync_to_disk(int fd) {
    if (sync_failure()) return *sync_failure();
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

struct TemporaryFile {
    int fd = -1;
    std::string path;
    ~TemporaryFile() {
        if (fd >= 0) ::close(fd);
    }
};

Result<void> create_temporary(const fs::path& target, TemporaryFile& file) {
    const std::string stem = "." + target.filename().string() + "." + std::to_string(::getpid()) + ".";
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        const std::string path = (target.parent_path() / (stem + std::to_string(next_random()) + ".download")).string();
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            file.fd = fd;
            file.path = path;
            return {};
        }
        if (errno != EEXIST) return fail(os_error(errno));
    }
    return fail("Failed to create temporary update file");
}

}  // namespace

namespace testing {
void set_random_source(std::function<std::uint64_t()> source) { random_source() = std::move(source); }
void set_write_failure(std::optional<int> error) { write_failure() = error; }
void set_sync_failure(std::optional<int> error) { sync_failure() = error; }
void set_stream_digest_failure(bool fails) { stream_digest_off() = fails; }
}  // namespace testing

Result<void> remove_cached_update_file(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return {};
        return fail(os_error(errno));
    }
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        return fail("Refusing to remove update cache path that is not a file: " + path);
    }
    if (::unlink(path.c_str()) != 0) return fail(os_error(errno));
    return {};
}

void remove_update_file(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        ZLOG_WARN(kTarget, "Failed to remove update file {}: {}", path, os_error(errno));
    }
}

Result<void> download_update_file(std::string_view url, const std::string& target, std::uint64_t size,
                                  std::string_view sha256) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) != size) {
            ZLOG_WARN(kTarget, "Removing cached update file with size mismatch for {}: expected {}, got {}", target,
                      size, st.st_size);
            if (auto removed = remove_cached_update_file(target); !removed) return removed;
        } else if (S_ISREG(st.st_mode)) {
            const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            Result<void> cached = fd >= 0 ? verify_file_sha256(fd, target, sha256) : fail(os_error(errno));
            if (fd >= 0) ::close(fd);
            if (cached) return {};
            ZLOG_WARN(kTarget, "Removing cached update file with invalid SHA256: {}", cached.error().message);
            if (auto removed = remove_cached_update_file(target); !removed) return removed;
        } else if (S_ISLNK(st.st_mode)) {
            ZLOG_WARN(kTarget, "Removing cached update symlink: {}", target);
            if (auto removed = remove_cached_update_file(target); !removed) return removed;
        } else {
            return fail("Refusing to use update cache path that is not a regular file: " + target);
        }
    } else if (errno != ENOENT) {
        return fail(os_error(errno));
    }

    auto client = hc::create_http_client_for_url(url);
    if (!client) return fail(client.error());

    const fs::path target_path(target);
    const std::uint64_t limit = size == std::numeric_limits<std::uint64_t>::max() ? size : size + 1;
    TemporaryFile temporary;
    std::optional<Error> failure;
    std::optional<std::uint16_t> refused_status;
    std::uint64_t copied = 0;
    std::uint64_t next_report = 1;
    std::uint64_t written_out = 0;
    // The digest of the bytes as they are written, so the finished file is
    // checked without reading it back (see the check below).
    StreamSha256 hash;
    const auto open_temporary = [&]() -> bool {
        if (temporary.fd >= 0) return true;
        if (!target_path.has_parent_path()) {
            failure = Error{"Update file has no parent directory: " + target, {}};
            return false;
        }
        if (!target_path.has_filename()) {
            failure = Error{"Update file has no file name: " + target, {}};
            return false;
        }
        if (auto created = create_temporary(target_path, temporary); !created) {
            failure = created.error();
            return false;
        }
        return true;
    };

    hc::Request request;
    request.url = std::string(url);
    request.https_only = true;
    request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(updater::kDownloadLimit);
    request.stall_limit = updater::kDownloadStallLimit;
    request.on_status = [&](std::uint16_t status) {
        if (status < 200 || status > 299) {
            refused_status = status;
            return false;
        }
        return open_temporary();
    };
    request.sink = [&](std::span<const char> piece) {
        while (!piece.empty()) {
            const std::uint64_t room = limit - copied;
            if (room == 0) return false;
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>({piece.size(), room, kPieceSize}));
            if (const int error = write_all(temporary.fd, piece.data(), take); error != 0) {
                failure = Error{os_error(error), {}};
                return false;
            }
            hash.update(piece.data(), take);
            copied += take;
            piece = piece.subspan(take);
            if (copied - written_out >= kWriteOutStretch) {
                start_writing_out(temporary.fd, written_out, copied - written_out);
                written_out = copied;
            }
            // Progress at every tenth of the signed size.
            if (size > 0 && copied <= size && copied * 10 / size >= next_report) {
                next_report = copied * 10 / size + 1;
                ZLOG_DEBUG(kTarget, "Downloaded {} of {} bytes of {}", copied, size, target);
            }
        }
        return copied < limit;
    };
    auto response = client->send(std::move(request));
    const auto drop_temporary = [&]() {
        if (temporary.fd >= 0) {
            ::close(temporary.fd);
            temporary.fd = -1;
            remove_update_file(temporary.path);
        }
    };
    if (refused_status || (response && (response->status < 200 || response->status > 299))) {
        drop_temporary();
        return fail("Failed to download the new version file: " +
                    status_text(refused_status.value_or(response ? response->status : 0)));
    }
    if (failure) {
        drop_temporary();
        return std::unexpected(*failure);
    }
    // Stopped by the limit: the body was longer than signed.
    if (!response && copied < limit) {
        drop_temporary();
        return fail(response.error().to_string());
    }
    if (!open_temporary()) return std::unexpected(*failure);
    if (copied != size) {
        drop_temporary();
        return fail("Update artifact size mismatch for " + temporary.path + ": expected " + std::to_string(size) +
                    ", got " + std::to_string(copied));
    }
    // The digest made while writing is the digest of the file: each piece
    // was hashed once all of it was written, in order, through the one
    // descriptor of a file this call created empty (O_EXCL, beside the target
    // in the private download directory) and never moved its position in; and
    // the file holds exactly the bytes counted. The file checked is the file
    // synced and renamed below.
    const auto digest = hash.finish();
    struct stat on_disk {};
    if (::fstat(temporary.fd, &on_disk) != 0) {
        const int error = errno;
        drop_temporary();
        return fail(os_error(error));
    }
    if (static_cast<std::uint64_t>(on_disk.st_size) != copied) {
        drop_temporary();
        return fail("Update artifact size mismatch for " + temporary.path + ": expected " + std::to_string(size) +
                    ", got " + std::to_string(on_disk.st_size));
    }
    auto verified = digest ? updater::verify_sha256_digest(*digest, temporary.path, sha256)
                           : updater::verify_file_sha256(temporary.fd, temporary.path, sha256);
    if (!verified) {
        drop_temporary();
        return verified;
    }
    // On disk before it takes the target's name: after a crash the name holds
    // the whole verified image or nothing, never a torn one.
    if (const int error = sync_to_disk(temporary.fd); error != 0) {
        drop_temporary();
        return fail(os_error(error));
    }
    const int written = std::exchange(temporary.fd, -1);
    if (::close(written) != 0) {
        const int error = errno;
        remove_update_file(temporary.path);
        return fail(os_error(error));
    }
    if (auto removed = remove_cached_update_file(target); !removed) {
        remove_update_file(temporary.path);
        return removed;
    }
    if (::rename(temporary.path.c_str(), target.c_str()) != 0) {
        const int error = errno;
        remove_update_file(temporary.path);
        return fail(os_error(error));
    }
    return {};
}

}  // namespace kestrova::updater::download
