#include "desktop/widgets/toolbar/remote_toolbar.h"

namespace app {

// Provisional: the page shows no toolbar yet.
QWidget* createRemoteToolbar(EngineContext&, RemoteToolbarArgs, QWidget*) { return nullptr; }

}  // namespace app
