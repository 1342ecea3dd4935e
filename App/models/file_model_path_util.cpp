#include "models/file_model_path_util.h"

#include <algorithm>
#include <cctype>

namespace app {
namespace {

bool isSep(char c, bool isWindows) { return c == '/' || (isWindows && c == '\\'); }

bool isDriveLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of the root prefix of `path`.
std::size_t rootLength(std::string_view path, bool isWindows) {
    if (path.empty()) return 0;
    if (!isWindows) return path[0] == '/' ? 1 : 0;
    if (path.size() >= 2 && isSep(path[0], true) && isSep(path[1], true)) {
        // \\server\share: the share's name belongs to the root.
        std::size_t server = path.find_first_of("\\/", 2);
        if (server == std::string_view::npos) return path.size();
        std::size_t share = path.find_first_of("\\/", server + 1);
        return share == std::string_view::npos ? path.size() : share;
    }
    if (isSep(path[0], true)) return 1;
    if (path.size() >= 3 && isDriveLetter(path[0]) && path[1] == ':' && isSep(path[2], true)) return 3;
    return 0;
}

std::string rootText(std::string_view path, bool isWindows) {
    std::string root(path.substr(0, rootLength(path, isWindows)));
    if (isWindows) std::replace(root.begin(), root.end(), '/', '\\');
    return root;
}

std::vector<std::string> components(std::string_view path, bool isWindows) {
    std::vector<std::string> out;
    std::size_t i = rootLength(path, isWindows);
    while (i < path.size()) {
        std::size_t j = i;
        while (j < path.size() && !isSep(path[j], isWindows)) ++j;
        if (j > i) out.emplace_back(path.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// Root and components with "." dropped and ".." folded where a parent exists.
struct Normal {
    std::string root;
    std::vector<std::string> parts;
};

Normal normalize(std::string_view path, bool isWindows) {
    Normal n{rootText(path, isWindows), {}};
    for (auto& part : components(path, isWindows)) {
        if (part == ".") continue;
        if (part == "..") {
            if (!n.parts.empty() && n.parts.back() != "..") {
                n.parts.pop_back();
                continue;
            }
            if (!n.root.empty()) continue;  // above a root is the root
        }
        n.parts.push_back(std::move(part));
    }
    return n;
}

bool sameName(std::string_view a, std::string_view b, bool isWindows) {
    if (!isWindows) return a == b;
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] == '/' ? '\\' : a[i];
        char y = b[i] == '/' ? '\\' : b[i];
        if (std::tolower(static_cast<unsigned char>(x)) != std::tolower(static_cast<unsigned char>(y))) return false;
    }
    return true;
}

}  // namespace

std::string PathUtil::join(std::string_view path, std::string_view name, bool isWindows) {
    if (name.empty()) return std::string(path);
    std::size_t nameRoot = rootLength(name, isWindows);
    if (nameRoot > 0) {
        // A bare "\" keeps the drive (or share) of the path it is joined to.
        if (isWindows && nameRoot == 1) {
            std::string base = rootText(path, true);
            if (base.size() > 1) return base.substr(0, base.back() == '\\' ? base.size() - 1 : base.size()) + std::string(name);
        }
        return std::string(name);
    }
    if (path.empty()) return std::string(name);
    std::string out(path);
    if (!isSep(out.back(), isWindows)) out += isWindows ? '\\' : '/';
    out += name;
    return out;
}

std::vector<std::string> PathUtil::split(std::string_view path, bool isWindows) {
    std::vector<std::string> out;
    std::string r = rootText(path, isWindows);
    if (!r.empty()) out.push_back(std::move(r));
    for (auto& part : components(path, isWindows)) out.push_back(std::move(part));
    return out;
}

std::string PathUtil::dirname(std::string_view path, bool isWindows) {
    std::string r = rootText(path, isWindows);
    auto parts = components(path, isWindows);
    if (parts.empty()) return r.empty() ? "." : r;
    parts.pop_back();
    if (parts.empty()) return r.empty() ? "." : r;
    std::string out = r;
    for (const auto& part : parts) out = join(out, part, isWindows);
    return out;
}

bool PathUtil::validName(std::string_view name, bool isWindows) {
    if (name.empty()) return false;
    if (isWindows) return name.find_first_of("<>:\"/\\|?*") == std::string_view::npos;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string PathUtil::root(std::string_view path, bool isWindows) { return rootText(path, isWindows); }

bool PathUtil::isWithin(std::string_view parent, std::string_view path, bool isWindows, bool orEqual) {
    Normal p = normalize(parent, isWindows);
    Normal c = normalize(path, isWindows);
    if (!sameName(p.root, c.root, isWindows)) return false;
    if (c.parts.size() < p.parts.size()) return false;
    if (c.parts.size() == p.parts.size() && !orEqual) return false;
    for (std::size_t i = 0; i < p.parts.size(); ++i) {
        if (p.parts[i] == ".." || !sameName(p.parts[i], c.parts[i], isWindows)) return false;
    }
    return true;
}

std::vector<std::string> PathUtil::relative(std::string_view path, std::string_view from, bool isWindows) {
    Normal p = normalize(path, isWindows);
    Normal f = normalize(from, isWindows);
    if (!sameName(p.root, f.root, isWindows)) {
        std::vector<std::string> out;
        if (!p.root.empty()) out.push_back(p.root);
        out.insert(out.end(), p.parts.begin(), p.parts.end());
        return out;
    }
    std::size_t common = 0;
    while (common < p.parts.size() && common < f.parts.size() && sameName(p.parts[common], f.parts[common], isWindows))
        ++common;
    std::vector<std::string> out(f.parts.size() - common, "..");
    out.insert(out.end(), p.parts.begin() + static_cast<std::ptrdiff_t>(common), p.parts.end());
    return out;
}

std::string PathUtil::getOtherSidePath(std::string_view mainRootPath, std::string_view mainPath, bool isMainWindows,
                                       std::string_view otherRootPath, bool isOtherWindows) {
    std::string out(otherRootPath);
    for (const auto& part : relative(mainPath, mainRootPath, isMainWindows)) out = join(out, part, isOtherWindows);
    return out;
}

}  // namespace app
