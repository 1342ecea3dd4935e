/*
 * Forwards mouse and trackpad events over the session image to the input model. The raw region
 * passes on each kind of event, running the page's pointer-down hook ahead of a press, while the
 * camera region reports just the hover position.
 */
#include "desktop/pages/remote_page_pointer_regions.h"

#include <algorithm>

#include "models/input_model.h"
#include "ui_engine/task_result.h"

namespace app {

void RawPointerMouseRegion::down(const PointerEvent& e) {
    pointerDown();
    input_.onPointDownImage(e);
}

void PointerMouseRegion::exit(const Point& at) {
    if (onExit_) onExit_(at);
}

void RawPointerMouseRegion::up(const PointerEvent& e) { input_.onPointUpImage(e); }
void RawPointerMouseRegion::move(const PointerEvent& e) { input_.onPointMoveImage(e); }
void RawPointerMouseRegion::hover(const PointerEvent& e) { input_.onPointHoverImage(e); }
void RawPointerMouseRegion::panZoomStart(const PanZoomEvent& e) { input_.onPointerPanZoomStart(e); }
void RawPointerMouseRegion::panZoomUpdate(const PanZoomEvent& e) { input_.onPointerPanZoomUpdate(e); }
void RawPointerMouseRegion::signal(double dx, double dy) { input_.onPointerSignalImage(dx, dy); }
void RawPointerMouseRegion::panZoomEnd(const PanZoomEvent& e) { ui_engine::spawn(input_.onPointerPanZoomEnd(e)); }

void CameraRawPointerMouseRegion::hover(const PointerEvent& e) {
    // A y above the image's top edge is clamped, so -3.5 is reported as 0; x goes through
    // unchanged.
    input_.handlePointerDevicePos("mouse", true, "", e.position.x, std::max(0.0, e.position.y));
}

}  // namespace app
