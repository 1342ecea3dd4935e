#include "desktop/pages/port_forward_tab_page.h"

#include "common/common.h"
#include "common/engine_context.h"
#include "common/msg_box.h"
#include "common/window_titles.h"
#include "desktop/pages/port_forward_page.h"
#include "desktop/pages/session_environment.h"
#include "desktop/pages/terminal_window.h"
#include "ui_engine/task_result.h"
#include "utils/window_machinery.h"

namespace app {

TabInfo makePortForwardTab(EngineContext& context, const nlohmann::ordered_json& argument) {
    TabInfo tab;
    auto it = argument.find("id");
    tab.key = (it != argument.end() && it->is_string()) ? it->get<std::string>() : std::string();
    tab.label = tab.key;
    tab.selectedIcon = "forward";
    tab.unselectedIcon = "forward_outlined";
    tab.closable = true;
    auto services = sessionServicesOf(context);
    if (!services) {
        context.log("no port forward can start: the native core is not bound");
        return tab;
    }
    auto rdp = argument.find("isRDP");
    const bool isRdp = rdp != argument.end() && rdp->is_boolean() && rdp->get<bool>();
    auto alive = context.aliveToken();
    PortForwardPageDeps deps{
        services,
        terminalCoreOf(context),
        [&context, alive](const std::string& peerId) -> std::string {
            if (!*alive) return {};
            return WindowMachinery::of(context).services().core.mainGetPeerSync(peerId);
        },
        [&context, alive](const std::string& text) {
            if (*alive) common::replaceToast(context, text);
        },
        [&context, alive](const std::string& key) { return *alive ? common::translate(context, key) : key; },
        [&context, alive](std::function<void()> fn) {
            if (*alive) context.scheduler().call_after(std::chrono::milliseconds(16), std::move(fn));
        },
        [&context, alive](const std::string& peerId) {
            if (!*alive) return;
            auto& m = WindowMachinery::of(context);
            std::string title = common::getWindowNameWithId(m.services().core, peerId, WindowType::PortForward,
                                                            [&context](const std::string& l) { context.log(l); });
            ui_engine::spawn(m.services().windows.setTitle(context.engineWindowId(), std::move(title)));
        },
        [&context] { return context.holdEnd(); }};
    tab.page = std::make_shared<PortForwardPage>(std::move(deps), argument, isRdp);
    return tab;
}

}  // namespace app
