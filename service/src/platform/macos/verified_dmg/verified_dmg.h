#pragma once

// Clean-up of a disk image the updater attached privately: detach it and
// remove its empty mount folder. Both wait for the system, so they run only
// on threads that may block. Failures are logged as warnings (target
// "libkestrova::platform::macos::verified_dmg") and never reported: the
// caller carries on either way.

#include <filesystem>
#include <string>
#include <string_view>

#include "updater/error.h"

namespace kestrova::platform::macos::verified_dmg {

// Attaches `image` read-only, hidden from the file browser, at a fresh
// private "/tmp/.kestrovamount-XXXXXX" made by mktemp; gives that folder. On
// a failed attach the folder is removed again.
updater::Result<std::string> attach_dmg(std::string_view image);

// Runs "hdiutil detach <mount> -force" (its output goes to this process's own
// output streams; at most 60 s), warns when it cannot be run or does not
// succeed, then removes the mount folder.
void detach_and_remove(const std::filesystem::path& mount);

// Removes `directory` itself when it is empty; a missing one is silent, a
// folder with contents or any other failure is a warning.
void remove_mount_dir(const std::filesystem::path& directory);

}  // namespace kestrova::platform::macos::verified_dmg
