#pragma once

#include <string_view>

namespace app {

// The built-in pictures "assets/auth-<key>.svg" of the sign-in providers,
// kept in the module so no file lookup can fail; empty for an unknown name.
std::string_view authIconSvg(std::string_view assetName);

}  // namespace app
