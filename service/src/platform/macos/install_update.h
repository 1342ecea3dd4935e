#pragma once

// The silent install of a verified disk image.

#include <string>
#include <string_view>

#include "updater/error.h"

namespace kestrova::platform::macos {

// Installs the image at `dmg_path` as release `version`.
updater::Result<void> install_update(std::string_view dmg_path, std::string_view version);

}  // namespace kestrova::platform::macos
