#pragma once

// The signed update metadata of a release: its detached Ed25519 signature,
// the metadata record and the one artifact it names for this machine. Only
// what passes here is trusted by the rest of the update flow.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "updater/error.h"

namespace kestrova::common {

// Which artifact fits this machine; the scheduler asks for ("macos", "aarch64", "dmg").
struct ArtifactSelector {
    std::string platform;
    std::string arch;
    std::string format;
};

// What the download may trust: copies out of verified metadata.
struct VerifiedArtifact {
    std::string version;
    std::string url;
    std::string file_name;
    std::string sha256;  // in the case the metadata wrote it
    std::uint64_t size = 0;
    bool operator==(const VerifiedArtifact&) const = default;
};

struct UpdateArtifact {
    std::string platform;
    std::string arch;
    std::string format;
    std::string url;
    std::string file_name;
    std::uint64_t size = 0;
    std::string sha256;
};

struct TrustedUpdateKey {
    std::string key_id;
    std::string algorithm;
    std::array<std::uint8_t, 32> public_key{};
};

struct MetadataExpectations {
    std::string display_version;
    std::string release_id;
    ArtifactSelector selector;
    std::string allowed_package_id;
    std::span<const TrustedUpdateKey> trusted_keys;
    std::string release_prefix;  // ends in "/"
};

// The one trusted key: "8941-xn12497-fbze", Ed25519, the build's public key.
std::span<const TrustedUpdateKey> trusted_update_keys();

// Labels version 1 of the metadata format; the signed message is this text
// followed by the metadata file's bytes.
inline constexpr std::string_view kUpdateMetadataSigningContext = "kestrova-update-metadata-v1\n";
static_assert(kUpdateMetadataSigningContext.size() == 28);

inline constexpr std::size_t kMaxMetadataSidecarBytes = 1048576;

// Standard Base64 with exact "=" fill and zero unused bits; the error says what is wrong.
std::expected<std::vector<std::uint8_t>, std::string> strict_base64_decode(std::string_view text);
std::string base64_encode(std::span<const std::uint8_t> bytes);

// One or more of ASCII letters, digits, "-", "." and "_", and not "." or "..".
bool is_artifact_file_name(std::string_view name);

// The signature over the context and `metadata`, then the metadata's claims,
// then the one artifact for the selector; the first failure ends it.
updater::Result<VerifiedArtifact> verify_update_metadata(std::string_view metadata, std::string_view signature,
                                                         const MetadataExpectations& expectations);

// Name, digest form and URL of the chosen artifact.
updater::Result<void> check_update_artifact(const UpdateArtifact& artifact, std::string_view release_prefix);

}  // namespace kestrova::common
