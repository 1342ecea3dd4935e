#pragma once

// Where a release may come from: the release-tag URL that the release check
// reports, its release id and display version, and how versions order.

#include <cstdint>
#include <string>
#include <string_view>

#include "updater/error.h"

namespace kestrova::common {

// "https://" + release host + "/" + owner + "/" + project + "/releases/download/".
std::string release_download_base();

// The release id of an accepted release-tag URL (owner/project/releases/tag/<id>).
updater::Result<std::string> check_update_url(std::string_view url);

// The display version of a release id: three decimal parts up to 65535,
// without one leading "v", not all zero.
updater::Result<std::string> check_release_id(std::string_view release_id);

// A number that orders versions: a.b.c gives a*1000000 + b*1000 + c*10, and
// a "-n" suffix adds n. Never fails; what does not read counts 0.
std::int64_t version_to_number(std::string_view version);

}  // namespace kestrova::common
