#include "update_hash/update_hash.h"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrova::update_hash {
namespace {

constexpr std::size_t kPiece = 8192;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string system_error(int error) { return std::strerror(error) + std::string(" (os error ") + std::to_string(error) + ")"; }

}  // namespace

updater::Result<common::UpdateArtifact> select_artifact(std::span<const common::UpdateArtifact> artifacts,
                                                        const common::ArtifactSelector& selector) {
    const common::UpdateArtifact* found = nullptr;
    for (const auto& a : artifacts) {
        if (a.platform != selector.platform || a.arch != selector.arch || a.format != selector.format) continue;
        if (found != nullptr) return updater::fail("multiple matching update artifacts found");
        found = &a;
    }
    if (found == nullptr) return updater::fail("matching update artifact not found");
    return *found;
}

std::optional<std::string> normalise_sha256(std::string_view expected) {
    while (!expected.empty() && is_space(expected.front())) expected.remove_prefix(1);
    while (!expected.empty() && is_space(expected.back())) expected.remove_suffix(1);
    if (expected.size() != 64) return std::nullopt;
    std::string out(expected);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    }
    return out;
}

HashCheckVerdict check_file_sha256(int fd, std::string_view expected) {
    auto normalised = normalise_sha256(expected);
    if (!normalised) return Malformed{};
    if (::lseek(fd, 0, SEEK_SET) < 0) return IoError{system_error(errno)};
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    unsigned char buffer[kPiece];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return IoError{system_error(errno)};
        }
        if (n == 0) break;
        crypto_hash_sha256_update(&state, buffer, static_cast<unsigned long long>(n));
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    if (::lseek(fd, 0, SEEK_SET) < 0) return IoError{system_error(errno)};
    return check_sha256_digest(digest, *normalised);
}

HashCheckVerdict check_sha256_digest(std::span<const unsigned char, 32> digest, std::string_view expected) {
    static_assert(crypto_hash_sha256_BYTES == 32);
    auto normalised = normalise_sha256(expected);
    if (!normalised) return Malformed{};
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest.data(), digest.size());
    std::string actual(hex, crypto_hash_sha256_BYTES * 2);
    if (actual == *normalised) return Match{};
    return Mismatch{std::move(*normalised), std::move(actual)};
}

}  // namespace kestrova::update_hash
