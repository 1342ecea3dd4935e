#pragma once

#include <filesystem>
#include <string_view>

namespace zun_common::paths {

// Name of the environment variable that moves every fixed system path of the
// program under a private root, for tests and sandboxed developer runs.
inline constexpr std::string_view kRootPrefixVariable = "KESTROVA_ROOT";

// The root prefix in force: the value of KESTROVA_ROOT, or empty for the real system.
std::filesystem::path root_prefix();

// Maps one of the program's fixed absolute paths ("/tmp/Kestrova-service",
// "/var/root/...", "/Library/...") to where it lives now: unchanged without a
// prefix, otherwise re-rooted under it. A relative path is returned unchanged.
std::filesystem::path system_path(const std::filesystem::path& absolute);

}  // namespace zun_common::paths
