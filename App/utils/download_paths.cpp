#include "utils/download_paths.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "models/file_model_path_util.h"

namespace app {

bool DownloadPaths::validName(std::string_view name, bool isWindows) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name.find('\0') != std::string_view::npos || name.find('/') != std::string_view::npos) return false;
    if (!isWindows) return true;
    if (name.find_first_of("<>:\"\\|?*") != std::string_view::npos) return false;
    char last = name.back();
    return last != '.' && last != ' ';
}

std::expected<std::string, std::string> DownloadPaths::mapDirectory(std::string_view sourceRoot, std::string_view sourceDir,
                                                                    std::string_view targetRoot, bool targetIsWindows,
                                                                    bool sourceIsWindows) {
    auto invalid = [&] { return std::unexpected("Invalid download directory: " + std::string(sourceDir)); };
    if (sourceDir.find('\0') != std::string_view::npos) return invalid();
    for (const auto& part : PathUtil::split(sourceDir, sourceIsWindows))
        if (part == "..") return invalid();
    if (!PathUtil::isWithin(sourceRoot, sourceDir, sourceIsWindows, true)) return invalid();
    auto parts = PathUtil::relative(sourceDir, sourceRoot, sourceIsWindows);
    std::string out(targetRoot);
    for (const auto& part : parts) {
        if (!validName(part, targetIsWindows)) return invalid();
        out = PathUtil::join(out, part, targetIsWindows);
    }
    return out;
}

std::expected<void, std::string> DownloadPaths::ensureNoLinks(std::string_view root, std::string_view dir) {
    if (!PathUtil::isWithin(root, dir, false)) return std::unexpected("Invalid download directory: " + std::string(dir));
    std::string reached(root);
    for (const auto& part : PathUtil::relative(dir, root, false)) {
        reached = PathUtil::join(reached, part, false);
        struct stat st {};
        if (::lstat(reached.c_str(), &st) != 0) {
            // A folder the download has not created yet cannot be a link.
            if (errno == ENOENT) continue;
            return std::unexpected("Download directory cannot be checked: " + reached + " (" + std::strerror(errno) + ")");
        }
        if (S_ISLNK(st.st_mode)) return std::unexpected("Download directory contains a link: " + reached);
    }
    return {};
}

}  // namespace app
