#pragma once

// Choosing the artifact of a release, and checking a file against its
// signed SHA-256 digest.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "common/update_metadata.h"
#include "updater/error.h"

namespace kestrova::update_hash {

// The one artifact whose platform, arch and format equal the selector's.
updater::Result<common::UpdateArtifact> select_artifact(std::span<const common::UpdateArtifact> artifacts,
                                                        const common::ArtifactSelector& selector);

struct Match {};
// The expected text is not 64 hexadecimal digits (the file was not read).
struct Malformed {};
struct Mismatch {
    std::string expected;  // trimmed, lower case
    std::string actual;
};
struct IoError {
    std::string message;
};
using HashCheckVerdict = std::variant<Match, Malformed, Mismatch, IoError>;

// The trimmed, lower-cased expected text, or nothing when it is not 64 hexadecimal digits.
std::optional<std::string> normalise_sha256(std::string_view expected);

// SHA-256 of the whole open file `fd` (read from its start in pieces of
// 8192 bytes), compared with `expected`; the position is back at the start after.
HashCheckVerdict check_file_sha256(int fd, std::string_view expected);

// A SHA-256 digest already made of the file's bytes, compared with `expected`
// by the same rules.
HashCheckVerdict check_sha256_digest(std::span<const unsigned char, 32> digest, std::string_view expected);

}  // namespace kestrova::update_hash
