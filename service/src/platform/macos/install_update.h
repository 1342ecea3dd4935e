#pragma once

// The silent install of a verified disk image: the new bundle is staged and
// checked in a private folder, and a detached script swaps it in (and rolls
// back on failure). Nothing here touches the installed bundle, the property
// lists or the jobs; only the script does.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "clock/clock.h"
#include "updater/error.h"

namespace kestrova::platform::macos {

// Letters, digits, "_" and "-", not starting with "-", not empty.
updater::Result<void> check_app_name(std::string_view name);

// What the install asks of the machine; `real()` is the system's.
struct InstallSeams {
    zun_common::clock::Clock* clock = nullptr;
    std::function<bool()> no_active_sessions;
    std::function<std::vector<std::uint32_t>()> gui_session_uids;
    std::function<updater::Result<int>(const std::string&)> launch_script;

    static InstallSeams real();
};

// Starts "/bin/bash <script>" in a process group of its own with the null
// device on its standard streams, and does not wait for it; gives its pid.
updater::Result<int> launch_update_script(const std::string& script);

// Installs the image at `dmg_path` as release `version`: success once the
// install script has been started.
updater::Result<void> install_update(std::string_view dmg_path, std::string_view version);
updater::Result<void> install_update(std::string_view dmg_path, std::string_view version, const InstallSeams& seams);

}  // namespace kestrova::platform::macos
