#include "common/widgets/request_approval_menu.h"

namespace app {

RequestApprovalMenu::RequestApprovalMenu(std::string title, std::vector<std::shared_ptr<MenuEntryButton>> entries,
                                         std::optional<QMargins> padding, double arrowScale)
    : title_(std::move(title)), entries_(std::move(entries)), padding_(padding), arrowScale_(arrowScale) {
    dismissOnClicked = false;
}

PopupMenuItems RequestApprovalMenu::build(const MenuContext& context, const MenuConfig& config) {
    MenuEntries children(entries_.begin(), entries_.end());
    MenuEntrySubMenu sub(title_, std::move(children), padding_, arrowScale_);
    sub.dismissOnClicked = false;
    return sub.build(context, config);
}

}  // namespace app
