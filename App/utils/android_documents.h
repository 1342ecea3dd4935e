#pragma once

// The virtual document tree an Android peer exposes below "/@kestrova/".

#include <string_view>

namespace app {

class AndroidDocuments {
public:
    static bool isPath(std::string_view path);
    // The root of one granted tree: "/@kestrova/tree/<a>/<b>".
    static bool isRoot(std::string_view path);
};

}  // namespace app
