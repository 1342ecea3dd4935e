#include "common/widgets/request_approval_menu.h"

#include <cmath>

namespace app {

RequestApprovalMenu::RequestApprovalMenu(std::string title, std::vector<std::shared_ptr<MenuEntryButton>> entries,
                                         std::optional<QMargins> padding, double arrowScale)
    : title_(std::move(title)), entries_(std::move(entries)), padding_(padding), arrowScale_(arrowScale) {
    dismissOnClicked = false;
}

QMargins RequestApprovalMenu::widenedPadding(QMargins padding, bool padTapTargets, double densityWidth, double iconSize) {
    double tapTarget = (padTapTargets ? 48.0 : 40.0) + densityWidth;
    padding.setRight(padding.right() + static_cast<int>(std::lround((tapTarget - iconSize) / 2)));
    return padding;
}

PopupMenuItems RequestApprovalMenu::build(const MenuContext& context, const MenuConfig& config) {
    // Desktop widgets do not pad tap targets; the standard density adds nothing.
    QMargins padding = widenedPadding(padding_.value_or(QMargins()));
    MenuEntries copies;
    for (const auto& entry : entries_) {
        auto* navigator = context.navigator;
        // Picking an entry closes the sub-menu and then the menu that holds it
        // (unless the sub-menu's own close already took that one).
        auto copy = std::make_shared<MenuEntryButton>(
            entry->labelBuilder(), entry->action(), entry->padding(), /*dismissOnClicked=*/true, [navigator] {
                if (navigator && navigator->canPop()) navigator->pop();
            });
        copy->enabled = entry->enabled;
        copies.push_back(copy);
    }
    auto sub = std::make_shared<MenuEntrySubMenu>(title_, std::move(copies), padding, arrowScale_);
    sub->dismissOnClicked = false;
    sub->enabled = enabled;
    return sub->build(context, config);
}

}  // namespace app
