#pragma once

// Checks that keep the folders a download creates inside the folder the user
// chose: names the peer sends are one path component each, never "..", and
// no symbolic link on this computer redirects the walk. The core itself also
// creates without following links, so a link planted after this check still
// cannot redirect the bytes.

#include <expected>
#include <string>
#include <string_view>

namespace app {

class DownloadPaths {
public:
    // Whether `name` may be created as one path component on a side of the
    // given style.
    static bool validName(std::string_view name, bool windowsStyle);
    // Where `sourceDir` (below `sourceRoot`, source style) goes below
    // `targetRoot` (target style); "Invalid download directory: <sourceDir>"
    // when it does not lie inside the root or holds a name the target refuses.
    static std::expected<std::string, std::string> mapDirectory(std::string_view sourceRoot, std::string_view sourceDir,
                                                                std::string_view targetRoot, bool targetIsWindows,
                                                                bool sourceIsWindows);
    // This computer's file system: no component between `root` (excluded)
    // and `dir` is a symbolic link. `dir` must lie strictly inside `root`.
    static std::expected<void, std::string> ensureNoLinks(std::string_view root, std::string_view dir);
};

}  // namespace app
