/*
 * Resolves a release URL into a verified artifact description, handing each failure back as an
 * Error. The URL and the release id in it are checked before the first request goes out, and both
 * sidecar addresses are built from the checked id, not from the caller's string. The two files are
 * then fetched in turn through one size-capped download, and their bytes go unparsed into the
 * verification.
 */
#include "updater/metadata.h"

#include <algorithm>

#include "common/update_url.h"
#include "updater/status_text.h"
#include "zuns_http/strict_client.h"

namespace kestrova::updater {

namespace hc = zuns_http::http_client;

bool is_safe_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string_view::npos;
}

Result<std::string> download_metadata_sidecar(std::string_view url) {
    auto client = hc::create_http_client_for_url(url);
    if (!client) return fail(client.error());
    std::string body;
    std::optional<std::uint16_t> refused_status;
    constexpr std::size_t kReadLimit = common::kMaxMetadataSidecarBytes + 1;
    hc::Request request;
    request.url = std::string(url);
    request.timeout = kSidecarTimeout;
    request.https_only = true;
    // Runs on the answer's status: 200 to 299 lets the body through, while any other status is
    // kept in refused_status so the error below can name it.
    request.on_status = [&](std::uint16_t status) {
        if (status >= 200 && status <= 299) return true;
        refused_status = status;
        return false;
    };
    // One byte past the cap is enough to know the file is too large.
    request.sink = [&](std::span<const char> piece) {
        // The min keeps body from growing past kReadLimit: with 1048570 bytes held, a piece of
        // 8192 adds only 7, which makes 1048577 and returns false.
        body.append(piece.data(), std::min(piece.size(), kReadLimit - body.size()));
        return body.size() < kReadLimit;
    };
    auto response = client->send(std::move(request));
    const std::string too_large = "Update metadata sidecar exceeds maximum allowed size of " +
                                  std::to_string(common::kMaxMetadataSidecarBytes) + " bytes";
    if (refused_status) return fail("Failed to download update metadata sidecar: " + status_text(*refused_status));
    if (!response) {
        // Stopping the sink early can surface as a failed send, so the size is looked at first;
        // otherwise an oversized file would be reported as a transport error.
        if (body.size() > common::kMaxMetadataSidecarBytes) return fail(too_large);
        return fail(response.error().to_string());
    }
    if (response->status < 200 || response->status > 299) {
        return fail("Failed to download update metadata sidecar: " + status_text(response->status));
    }
    if (body.size() > common::kMaxMetadataSidecarBytes) return fail(too_large);
    return body;
}

Result<common::VerifiedArtifact> fetch_signed_artifact(std::string_view release_url,
                                                       const common::ArtifactSelector& selector) {
    auto release_id = common::check_update_url(release_url);
    if (!release_id) return std::unexpected(release_id.error());
    auto version = common::check_release_id(*release_id);
    if (!version) return std::unexpected(version.error());
    // The same prefix serves the requests and the expectations, so verification is tied to the
    // release the files came from.
    const std::string prefix = common::release_download_base() + *release_id + "/";
    const std::string metadata_url = prefix + std::string(kMetadataFileName);
    auto metadata = download_metadata_sidecar(metadata_url);
    if (!metadata) return std::unexpected(metadata.error());
    auto signature = download_metadata_sidecar(metadata_url + std::string(kSignatureSuffix));
    if (!signature) return std::unexpected(signature.error());
    common::MetadataExpectations expectations{*version, *release_id, selector, "kestrova",
                                              common::trusted_update_keys(), prefix};
    return common::verify_update_metadata(*metadata, *signature, expectations);
}

}  // namespace kestrova::updater
