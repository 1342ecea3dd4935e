#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QMargins>

#include "desktop/widgets/popup_menu.h"

namespace app {

// The "Request approval" submenu of the connect menus: its entries start
// connections that the remote user approves. Clicking the row itself opens
// the submenu and closes nothing.
class RequestApprovalMenu final : public MenuEntryBase {
public:
    RequestApprovalMenu(std::string title, std::vector<std::shared_ptr<MenuEntryButton>> entries,
                        std::optional<QMargins> padding = {}, double arrowScale = 1.0);
    PopupMenuItems build(const MenuContext& context, const MenuConfig& config) override;

private:
    std::string title_;
    std::vector<std::shared_ptr<MenuEntryButton>> entries_;
    std::optional<QMargins> padding_;
    double arrowScale_;
};

}  // namespace app
