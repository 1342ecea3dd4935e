#include "common/update_metadata.h"

#include <sodium.h>

#include <mutex>

#include "json/json_fields.h"
#include "json/json_reader.h"
#include "update_hash/update_hash.h"
#include "updater/build_settings.h"
#include "url/url.h"

namespace kestrova::common {
namespace {

using json::ErrorKind;
using json::Field;
using json::Kind;
using json::Reader;

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
    const auto at = kAlphabet.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

std::string read_text(Reader& r) {
    json::expect_kind(r, Kind::string, "a string");
    std::string out;
    r.read_string(out);
    return out;
}

std::uint64_t read_unsigned(Reader& r, std::uint64_t max, std::string_view what) {
    json::expect_kind(r, Kind::number, what);
    const auto n = r.read_number();
    if (n.kind != json::NumberKind::unsigned_integer) {
        r.fail(ErrorKind::invalid_type, "invalid type: " + std::string(n.text) + ", expected " + std::string(what));
    }
    if (n.u > max) {
        r.fail(ErrorKind::invalid_value, "invalid value: " + std::string(n.text) + ", expected " + std::string(what));
    }
    return n.u;
}

struct UpdateSignature {
    std::uint32_t schema_version = 0;
    std::string algorithm;
    std::string key_id;
    std::string signature;
};

constexpr std::array<Field, 4> kSignatureFields{
    {{"schema_version", true}, {"algorithm", true}, {"key_id", true}, {"signature", true}}};

UpdateSignature read_signature(Reader& r) {
    UpdateSignature s;
    json::read_fields(r, kSignatureFields, true, "struct UpdateSignature", [&](std::size_t i) {
        switch (i) {
            case 0: s.schema_version = static_cast<std::uint32_t>(read_unsigned(r, UINT32_MAX, "u32")); break;
            case 1: s.algorithm = read_text(r); break;
            case 2: s.key_id = read_text(r); break;
            default: s.signature = read_text(r); break;
        }
    });
    return s;
}

constexpr std::array<Field, 7> kArtifactFields{{{"platform", true},
                                                {"arch", true},
                                                {"format", true},
                                                {"url", true},
                                                {"file_name", true},
                                                {"size", true},
                                                {"sha256", true}}};

UpdateArtifact read_artifact(Reader& r) {
    UpdateArtifact a;
    json::read_fields(r, kArtifactFields, true, "struct UpdateArtifact", [&](std::size_t i) {
        switch (i) {
            case 0: a.platform = read_text(r); break;
            case 1: a.arch = read_text(r); break;
            case 2: a.format = read_text(r); break;
            case 3: a.url = read_text(r); break;
            case 4: a.file_name = read_text(r); break;
            case 5: a.size = read_unsigned(r, UINT64_MAX, "u64"); break;
            default: a.sha256 = read_text(r); break;
        }
    });
    return a;
}

struct UpdateMetadata {
    std::uint32_t schema_version = 0;
    std::string app;
    std::string package_id;
    std::string version;
    std::string release_id;
    std::string published_at;
    std::string signature_key_id;
    std::vector<UpdateArtifact> artifacts;
};

constexpr std::array<Field, 8> kMetadataFields{{{"schema_version", true},
                                                {"app", true},
                                                {"package_id", true},
                                                {"version", true},
                                                {"release_id", true},
                                                {"published_at", true},
                                                {"signature_key_id", true},
                                                {"artifacts", true}}};

UpdateMetadata read_metadata(Reader& r) {
    UpdateMetadata m;
    json::read_fields(r, kMetadataFields, true, "struct UpdateMetadata", [&](std::size_t i) {
        switch (i) {
            case 0: m.schema_version = static_cast<std::uint32_t>(read_unsigned(r, UINT32_MAX, "u32")); break;
            case 1: m.app = read_text(r); break;
            case 2: m.package_id = read_text(r); break;
            case 3: m.version = read_text(r); break;
            case 4: m.release_id = read_text(r); break;
            case 5: m.published_at = read_text(r); break;
            case 6: m.signature_key_id = read_text(r); break;
            default:
                json::expect_kind(r, Kind::array, "a sequence");
                r.begin_array();
                m.artifacts.clear();
                while (r.next_element()) m.artifacts.push_back(read_artifact(r));
                break;
        }
    });
    return m;
}

// The outcome of the one initialisation, kept for the life of the process.
bool sodium_ready() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = sodium_init() >= 0; });
    return ready;
}

bool is_hex64(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

}  // namespace

std::span<const TrustedUpdateKey> trusted_update_keys() {
    static const std::vector<TrustedUpdateKey> keys = [] {
        TrustedUpdateKey key{"8941-xn12497-fbze", "ed25519", {}};
        // A build whose key setting is not 32 bytes of Base64 trusts an
        // all-zero key, which verifies nothing.
        if (auto bytes = strict_base64_decode(updater::build::update_public_key_base64());
            bytes && bytes->size() == key.public_key.size()) {
            std::copy(bytes->begin(), bytes->end(), key.public_key.begin());
        }
        return std::vector<TrustedUpdateKey>{key};
    }();
    return keys;
}

std::expected<std::vector<std::uint8_t>, std::string> strict_base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::unexpected("invalid length " + std::to_string(text.size()) + ": not a multiple of 4");
    }
    std::size_t fill = 0;
    if (!text.empty() && text.back() == '=') fill = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            if (last && j >= 4 - fill) {
                v[j] = 0;
                continue;
            }
            v[j] = sextet(c);
            if (v[j] < 0) return std::unexpected("invalid symbol at offset " + std::to_string(i + j));
        }
        const std::uint32_t n = (static_cast<std::uint32_t>(v[0]) << 18) | (static_cast<std::uint32_t>(v[1]) << 12) |
                                (static_cast<std::uint32_t>(v[2]) << 6) | static_cast<std::uint32_t>(v[3]);
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (last && fill == 2) {
            if ((n & 0xffffu) != 0) return std::unexpected("invalid last symbol at offset " + std::to_string(i + 1));
            break;
        }
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (last && fill == 1) {
            if ((n & 0xffu) != 0) return std::unexpected("invalid last symbol at offset " + std::to_string(i + 2));
            break;
        }
        out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        std::uint32_t n = static_cast<std::uint32_t>(bytes[i]) << 16;
        if (left > 1) n |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
        if (left > 2) n |= bytes[i + 2];
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += left > 1 ? kAlphabet[(n >> 6) & 63] : '=';
        out += left > 2 ? kAlphabet[n & 63] : '=';
    }
    return out;
}

bool is_artifact_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

updater::Result<void> check_update_artifact(const UpdateArtifact& artifact, std::string_view release_prefix) {
    if (!is_artifact_file_name(artifact.file_name)) return updater::fail("invalid update artifact file name");
    if (!is_hex64(artifact.sha256)) return updater::fail("invalid update artifact sha256");
    auto parsed = zun_common::url::Url::parse(artifact.url);
    if (!parsed) {
        return updater::fail("invalid update artifact URL", std::string(zun_common::url::error_text(parsed.error())));
    }
    if (parsed->query() || parsed->fragment()) {
        return updater::fail("update artifact URL must not contain query or fragment");
    }
    if (artifact.url != std::string(release_prefix) + artifact.file_name) {
        return updater::fail("update artifact URL is outside expected release prefix");
    }
    return {};
}

updater::Result<VerifiedArtifact> verify_update_metadata(std::string_view metadata, std::string_view signature,
                                                         const MetadataExpectations& expectations) {
    auto sig = json::read(signature, [](Reader& r) { return read_signature(r); });
    if (!sig) return updater::fail("invalid update signature JSON", sig.error().to_string());
    if (sig->schema_version != 1) return updater::fail("unsupported update signature schema version");
    if (sig->algorithm != "ed25519") return updater::fail("unsupported update signature algorithm");
    auto decoded = strict_base64_decode(sig->signature);
    if (!decoded) return updater::fail("invalid update signature base64", decoded.error());
    if (decoded->size() != crypto_sign_ed25519_BYTES || base64_encode(*decoded) != sig->signature) {
        return updater::fail("invalid update signature length or encoding");
    }
    // A canonical Ed25519 signature's scalar half ends below 2^253.
    if (decoded->back() >= 32) return updater::fail("invalid update signature bytes");
    const TrustedUpdateKey* key = nullptr;
    for (const auto& candidate : expectations.trusted_keys) {
        if (candidate.key_id == sig->key_id && candidate.algorithm == sig->algorithm) {
            key = &candidate;
            break;
        }
    }
    if (key == nullptr) return updater::fail("unsupported update signature key");
    if (!sodium_ready()) return updater::fail("the cryptography library failed to initialise");

    std::vector<std::uint8_t> message;
    message.reserve(kUpdateMetadataSigningContext.size() + metadata.size());
    message.insert(message.end(), kUpdateMetadataSigningContext.begin(), kUpdateMetadataSigningContext.end());
    message.insert(message.end(), metadata.begin(), metadata.end());
    if (crypto_sign_ed25519_verify_detached(decoded->data(), message.data(), message.size(),
                                            key->public_key.data()) != 0) {
        return updater::fail("invalid update metadata signature");
    }

    auto meta = json::read(metadata, [](Reader& r) { return read_metadata(r); });
    if (!meta) return updater::fail("invalid update metadata JSON", meta.error().to_string());
    if (meta->schema_version != 1) return updater::fail("unsupported update metadata schema version");
    if (meta->signature_key_id != sig->key_id) return updater::fail("update metadata signature key id mismatch");
    if (meta->app != "kestrova") return updater::fail("update metadata app mismatch");
    if (meta->package_id != expectations.allowed_package_id) {
        return updater::fail("update metadata package id is not allowed");
    }
    if (meta->version != expectations.display_version) return updater::fail("update metadata version mismatch");
    if (meta->release_id != expectations.release_id) return updater::fail("update metadata release id mismatch");
    for (const auto& artifact : meta->artifacts) {
        if (!is_artifact_file_name(artifact.file_name)) return updater::fail("invalid update artifact file name");
    }
    auto chosen = update_hash::select_artifact(meta->artifacts, expectations.selector);
    if (!chosen) return std::unexpected(chosen.error());
    if (auto checked = check_update_artifact(*chosen, expectations.release_prefix); !checked) {
        return std::unexpected(checked.error());
    }
    return VerifiedArtifact{meta->version, chosen->url, chosen->file_name, chosen->sha256, chosen->size};
}

}  // namespace kestrova::common
