#pragma once

#include <string_view>

#include <QIcon>

namespace app {

// The small leading icons of the account dialogs' fields, drawn from our own
// pictures kept in the module: no icon theme is asked (the system has none).
// They take the grey of the password field's lock, which reads on the light
// and the dark dialog alike.
enum class FieldIcon { person, envelope };
QIcon fieldIcon(FieldIcon icon);

// The built-in pictures "assets/auth-<key>.svg" of the sign-in providers,
// kept in the module so no file lookup can fail; empty for an unknown name.
std::string_view authIconSvg(std::string_view assetName);

}  // namespace app
