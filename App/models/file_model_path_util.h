#pragma once

// Paths in the style of the side that owns them. The peer may run another
// operating system than this computer, so std::filesystem (which knows only
// this machine's style) cannot serve: both styles are written out here.
//
// POSIX: "/" separates, "/" is the only root.
// Windows: "\" and "/" both separate (a backslash is written); a root is a
// drive root ("C:\"), the root of a network share ("\\server\share") or a
// bare "\" (relative to the current drive). Anything else is relative to ".".
// Names compare without regard to case in the Windows style.

#include <string>
#include <string_view>
#include <vector>

namespace app {

class PathUtil {
public:
    static std::string join(std::string_view path, std::string_view name, bool windowsStyle);
    // The root first (when there is one), then every non-empty component.
    static std::vector<std::string> split(std::string_view path, bool windowsStyle);
    // The parent; the parent of a root is the root itself, of a lone relative
    // name ".".
    static std::string dirname(std::string_view path, bool windowsStyle);
    static bool validName(std::string_view name, bool windowsStyle);
    static std::string getOtherSidePath(std::string_view mainRootPath, std::string_view mainPath, bool isMainWindows,
                                        std::string_view otherRootPath, bool isOtherWindows);

    // The root part of `path` ("" when relative).
    static std::string root(std::string_view path, bool windowsStyle);
    // Whether `path` equals `parent` (equal = true) or lies below it, after
    // "." and ".." are resolved.
    static bool isWithin(std::string_view parent, std::string_view path, bool windowsStyle, bool orEqual = false);
    // The components leading from `from` to `path`, ".." where `path` lies
    // outside; empty when both name the same directory. Roots that differ
    // give `path`'s own components, root first.
    static std::vector<std::string> relative(std::string_view path, std::string_view from, bool windowsStyle);
};

}  // namespace app
