#include <algorithm>
#include <cmath>

#include "desktop/widgets/toolbar/toolbar_core.h"
#include "desktop/widgets/toolbar/toolbar_menus.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "models/peer_info.h"
#include "models/session_services.h"
#include "models/shared_state.h"
#include "ui_engine/task_result.h"

namespace app::toolbar {

std::string MonitorCycle::tooltip(const std::function<std::string(const std::string&)>& translate) const {
    return translate("Switch display") + " (" + label() + "/" + std::to_string(total) + ")";
}

std::optional<int> MonitorCycle::next() const {
    if (total <= 1) return std::nullopt;
    return inRange() ? (current + 1) % total : 0;
}

MonitorCycle monitorCycleOf(const PeerInfo& pi) { return MonitorCycle{static_cast<int>(pi.displays.size()), pi.currentDisplay}; }

std::optional<MonitorMap> monitorMap(const PeerInfo& pi) {
    const std::vector<Display>& displays = pi.displays.items();
    const auto rect = getDisplaysRect(displays, true);
    if (!rect || rect->height() <= 0) return std::nullopt;
    const double h = rect->height();
    const double s = 32 / h * 0.75;
    const double m = (32 - h * s) / 2;
    MonitorMap map;
    for (std::size_t i = 0; i < displays.size(); ++i) {
        const auto& d = displays[i];
        double w = d.width, dh = d.height;
        if (d.scale > 1) {
            w = std::trunc(w / d.scale);
            dh = std::trunc(dh / d.scale);
        }
        MonitorMapBox box;
        box.x = (d.x - rect->left) * s + m;
        box.y = (d.y - rect->top) * s + m;
        box.width = w * s;
        box.height = dh * s;
        box.index = static_cast<int>(i);
        box.current = box.index == pi.currentDisplay;
        box.fontSize = 0.65 * std::min(box.width, box.height);
        map.boxes.push_back(box);
    }
    map.width = rect->width() * s + 2 * m;
    map.height = h * s + 2 * m;
    return map;
}

bool displaysAsIndividualWindows(ToolbarEnv& env, const FFI& ffi) {
    return ffi.ffiModel->pi->isSupportMultiUiSession &&
           env.core.sessionGetDisplaysAsIndividualWindows(ffi.sessionId()).value_or("") == "Y";
}

void chooseMonitor(ToolbarEnv& env, const std::shared_ptr<FFI>& ffi, int index, bool menuMode) {
    const auto& pi = *ffi->ffiModel->pi;
    if (index == pi.currentDisplay) return;
    if (displaysAsIndividualWindows(env, *ffi)) {
        ffi->services().window.openMonitorInNewTabOrWindow(index, ffi->id, static_cast<int>(pi.displays.size()), std::nullopt);
        return;
    }
    common::openMonitorInTheSameTab(index, *ffi, true, menuMode);
}

void monitorCycleNext(ToolbarEnv& env, const std::shared_ptr<FFI>& ffi) {
    if (auto next = monitorCycleOf(*ffi->ffiModel->pi).next()) chooseMonitor(env, ffi, *next, false);
}

std::vector<int> monitorButtonIndexes(const PeerInfo& pi) {
    std::vector<int> out;
    const int total = static_cast<int>(pi.displays.size());
    for (int i = 0; i < total; ++i) out.push_back(i);
    if (pi.isSupportMultiUiSession && total > 1) out.push_back(-1);
    return out;
}

bool showMinimizedMonitorSwitch(ToolbarEnv& env, const FFI& ffi) {
    return env.core.mainGetLocalOption("allow-monitor-switch-main-toolbar") == "Y" &&
           env.core.mainGetLocalOption("allow-monitor-switch-min-toolbar") == "Y" && ffi.ffiModel->pi->displays.size() > 1 &&
           monitorSwitchAllowed(env, ffi);
}

std::optional<TToggleMenu> monitorIndividualWindowsEntry(ToolbarEnv& env, const std::shared_ptr<FFI>& ffi) {
    if (!ffi->ffiModel->pi->isSupportMultiUiSession) return std::nullopt;
    const std::string sessionId = ffi->sessionId();
    return TToggleMenu{QString::fromStdString(env.translate("Show displays as individual windows")),
                       env.core.sessionGetDisplaysAsIndividualWindows(sessionId).value_or("") == "Y",
                       [&env, sessionId](std::optional<bool> value) {
                           if (value) ui_engine::spawn(env.core.sessionSetDisplaysAsIndividualWindows(sessionId, *value ? "Y" : "N"));
                       },
                       std::nullopt};
}

}  // namespace app::toolbar
