#include "desktop/widgets/toolbar/toolbar_controls.h"

namespace app::toolbar {

// Provisional: the toolbar's action lists are not built yet.
std::vector<TTextMenu> toolbarControls(EngineContext&, const std::string&, const std::shared_ptr<FFI>&) { return {}; }

void registerToolbarShortcuts(EngineContext&, const std::string&, const std::shared_ptr<FFI>&) {}

}  // namespace app::toolbar
