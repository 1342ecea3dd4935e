#include "paths/paths.h"

#include <cstdlib>

namespace zun_common::paths {

std::filesystem::path root_prefix() {
    const char* value = std::getenv(std::string(kRootPrefixVariable).c_str());
    if (value == nullptr || *value == '\0') {
        return {};
    }
    return std::filesystem::path(value);
}

std::filesystem::path system_path(const std::filesystem::path& absolute) {
    if (!absolute.is_absolute()) {
        return absolute;
    }
    auto prefix = root_prefix();
    if (prefix.empty()) {
        return absolute;
    }
    // relative_path() drops the leading root so that "/tmp/x" lands at prefix/tmp/x.
    return prefix / absolute.relative_path();
}

}  // namespace zun_common::paths
