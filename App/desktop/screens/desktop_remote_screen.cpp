#include "desktop/screens/desktop_remote_screen.h"

#include <QVBoxLayout>

#include "common/bridge_frame_core.h"
#include "common/engine_context.h"
#include "common/state_global.h"
#include "desktop/pages/connection_tab_page.h"
#include "generated_bridge/kestrova_impl.h"

namespace app {
namespace {

// The core picks the input source of this process, and the window reads it again.
void initInputSource(EngineContext& context) {
    if (auto* impl = bridgeOf(context.core())) {
        auto done = impl->mainInitInputSource();
        if (!done) context.log("main_init_input_source failed: " + done.error().to_string());
    }
    (void)context.stateGlobal().getInputSource(/*force=*/true);
}

void fill(QWidget* screen, QWidget* frame) {
    auto* layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(frame);
}

}  // namespace

DesktopRemoteScreen::DesktopRemoteScreen(EngineContext& context, ConnectionTabPage& tabPage, nlohmann::ordered_json params,
                                         QWidget* parent)
    : QWidget(parent), params_(std::move(params)) {
    setObjectName("desktopRemoteScreen");
    initInputSource(context);
    fill(this, tabPage.build(this));
}

DesktopViewCameraScreen::DesktopViewCameraScreen(EngineContext& context, ViewCameraTabPage& tabPage,
                                                 nlohmann::ordered_json params, QWidget* parent)
    : QWidget(parent), params_(std::move(params)) {
    setObjectName("desktopViewCameraScreen");
    initInputSource(context);
    fill(this, tabPage.build(this));
}

}  // namespace app
