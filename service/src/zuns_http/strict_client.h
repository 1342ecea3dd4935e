#pragma once

// The updater's blocking client: HTTPS only, certificates always checked.

#include <expected>
#include <string>
#include <string_view>

#include "zuns_http/http_client.h"

namespace kestrova::zuns_http::http_client {

// A client for `url`. A back end remembered for the host is used only when
// the host is also known not to need switched-off checks; otherwise the
// server is probed (portable, then platform-native) and what answered is
// remembered. Fails with the URL parser's error or, for any scheme but
// "https", "Strict HTTP client requires HTTPS: " + url, before any network access.
std::expected<Client, std::string> create_http_client_for_url(std::string_view url);

}  // namespace kestrova::zuns_http::http_client
