#pragma once

// From the release URL that the release check reported to a verified
// artifact description: the release's metadata file and its signature,
// downloaded and checked in memory.

#include <chrono>
#include <string>
#include <string_view>

#include "common/update_metadata.h"
#include "updater/error.h"

namespace kestrova::updater {

inline constexpr std::string_view kMetadataFileName = "kestrova-update.json";
inline constexpr std::string_view kSignatureSuffix = ".sig";
// Each sidecar request, connect to last byte.
inline constexpr std::chrono::seconds kSidecarTimeout{30};

// One non-empty path component: no "/", "\" or ":", and not "." or "..".
bool is_safe_file_name(std::string_view name);

// The body of a small file of the release (at most 1048576 bytes) over the strict client.
Result<std::string> download_metadata_sidecar(std::string_view url);

// Checks the release URL and id, fetches the metadata and then its
// signature, and verifies both against this release and `selector`.
Result<common::VerifiedArtifact> fetch_signed_artifact(std::string_view release_url,
                                                       const common::ArtifactSelector& selector);

}  // namespace kestrova::updater
