#include "utils/android_documents.h"

namespace app {
namespace {
constexpr std::string_view kPrefix = "/@kestrova/";
constexpr std::string_view kTree = "/@kestrova/tree/";

bool oneComponent(std::string_view s) { return !s.empty() && s.find('/') == std::string_view::npos; }
}  // namespace

bool AndroidDocuments::isPath(std::string_view path) { return path.starts_with(kPrefix); }

bool AndroidDocuments::isRoot(std::string_view path) {
    if (!path.starts_with(kTree)) return false;
    std::string_view rest = path.substr(kTree.size());
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) return false;
    return oneComponent(rest.substr(0, slash)) && oneComponent(rest.substr(slash + 1));
}

}  // namespace app
