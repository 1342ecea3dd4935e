#pragma once

// Values fixed when the program is built: where releases are published and
// announced, the version of this build and the release signer's public key.
// A distributed build sets them to the real ones; the test build keeps the
// defaults, reached through the connect-to map.

#include <string>
#include <string_view>

namespace kestrova::updater::build {

// The host of the release repository ("github.com" in the stock build).
std::string_view release_host();
// The repository path, owner then project.
std::string_view release_owner();
std::string_view release_project();
// The release-information endpoint's host.
std::string_view release_info_host();
// This build's version text ("1.5.1").
std::string_view version();
// The update signing key's public half, standard Base64 of 32 bytes.
std::string_view update_public_key_base64();

}  // namespace kestrova::updater::build
