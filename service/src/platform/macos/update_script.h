#pragma once

// The install script: one fixed POSIX shell text with eleven values put in.
// It runs detached as root, so every value is checked before it is written.

#include <string>
#include <string_view>

#include "updater/error.h"

namespace kestrova::platform::macos {

struct ScriptParameters {
    std::string agent_plist;
    std::string gui_uids;  // decimal uids joined by one blank
    std::string agent_label;
    std::string app;
    std::string daemon_label;
    std::string daemon_plist;
    std::string work;
    std::string app_path;
    std::string daemon_backup;
    std::string agent_backup;
    std::string staged_source;
};

// Only letters, digits, "/", ".", "_", "-" and blank: nothing a shell reads
// as quoting, expansion or a separator of commands.
bool is_safe_script_value(std::string_view value);

// The script text with `parameters` in place and the fixed system paths
// under `root` (empty: the real system). Fails, naming the value, when one
// does not pass the check.
updater::Result<std::string> render_update_script(const ScriptParameters& parameters, std::string_view root);

}  // namespace kestrova::platform::macos
