#include "desktop/widgets/toolbar/remote_toolbar.h"

namespace app {

std::vector<ToolbarItem> toolbarItems(const ToolbarItemFacts& facts) {
    std::vector<ToolbarItem> items{ToolbarItem::pin};
    if (facts.monitorSwitchAllowed && facts.displayCount > 1 && facts.mainToolbarMonitorSwitch)
        items.push_back(ToolbarItem::mainMonitorSwitch);
    items.push_back(ToolbarItem::mobileActions);
    if (facts.monitorSwitchAllowed && facts.displayCount >= 2) items.push_back(ToolbarItem::monitors);
    items.push_back(ToolbarItem::controlActions);
    items.push_back(ToolbarItem::displaySettings);
    if (facts.remoteDesktop) items.push_back(ToolbarItem::keyboard);
    for (ToolbarItem i : {ToolbarItem::chat, ToolbarItem::voiceCall, ToolbarItem::recording, ToolbarItem::close})
        items.push_back(i);
    return items;
}

}  // namespace app
