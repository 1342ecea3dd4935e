#pragma once

// The provider list of the login dialog's external sign-in section.

#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

class QWidget;

namespace app {

class EngineContext;
class OidcAuthController;

// One entry per provider object of `providers` (other values are skipped),
// lines between them, in a column 200 wide. `onAuthBody` gets the body of a
// sign-in that succeeded.
QWidget* providerList(EngineContext& context, std::shared_ptr<OidcAuthController> controller, const nlohmann::json& providers,
                      std::function<void(nlohmann::json body)> onAuthBody);

}  // namespace app
