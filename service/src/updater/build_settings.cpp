#include "updater/build_settings.h"

namespace kestrova::updater::build {

std::string_view release_host() { return KESTROVA_RELEASE_HOST; }
std::string_view release_owner() { return KESTROVA_RELEASE_OWNER; }
std::string_view release_project() { return KESTROVA_RELEASE_PROJECT; }
std::string_view release_info_host() { return KESTROVA_RELEASE_INFO_HOST; }
std::string_view version() { return KESTROVA_UPDATE_BUILD_VERSION; }
std::string_view update_public_key_base64() { return KESTROVA_UPDATE_PUBLIC_KEY; }

}  // namespace kestrova::updater::build
