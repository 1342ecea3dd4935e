#pragma once

// The "Request approval" sub-menu of the peer menus and of the connect menu:
// connect entries that ask the remote user to approve instead of a password.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QMargins>

#include "desktop/widgets/popup_menu.h"

namespace app {

class RequestApprovalMenu final : public MenuEntryBase {
public:
    RequestApprovalMenu(std::string title, std::vector<std::shared_ptr<MenuEntryButton>> entries,
                        std::optional<QMargins> padding = {}, double arrowScale = 1.0);
    PopupMenuItems build(const MenuContext& context, const MenuConfig& config) override;

    // The sub-menu row's padding: the right side widened by half of what a
    // check box's tap target is wider than an icon, so the arrow lines up
    // with the check boxes of switch rows.
    static QMargins widenedPadding(QMargins padding, bool padTapTargets = false, double densityWidth = 0,
                                   double iconSize = 24);

private:
    std::string title_;
    std::vector<std::shared_ptr<MenuEntryButton>> entries_;
    std::optional<QMargins> padding_;
    double arrowScale_;
};

}  // namespace app
