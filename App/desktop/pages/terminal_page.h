#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QMargins>
#include <QPointer>

#include "desktop/pages/terminal_tab_page.h"
#include "desktop/widgets/terminal_view.h"
#include "common/desktop_tab_controller.h"

class QWidget;

namespace ui_engine {
class Clipboard;
class Scheduler;
}  // namespace ui_engine

namespace app {

class FFI;
class TerminalConnectionManager;
class TerminalModel;

// What a terminal page needs of its window.
struct TerminalPageDeps {
    TerminalConnectionManager& manager;
    ui_engine::Scheduler& scheduler;
    ui_engine::Clipboard& clipboard;
    std::shared_ptr<DesktopTabController> tabs;
    std::function<void(std::function<void()>)> afterNextFrame;
    std::function<void(const std::string&)> log;
    // Closes every dialog of the session, then the window's connection (the whole terminal window).
    std::function<void(FFI&)> cancelConnecting;
};

// The content of one terminal tab: the peer's shared session, the tab's
// terminal model and its view; the focus follows the tab's selection once
// the terminal has a size; the right button copies a selection or pastes.
class TerminalPage final : public TabPage {
public:
    TerminalPage(TerminalPageDeps deps, TerminalTabArgs args, int terminalId, std::string tabKey,
                 std::function<void(const std::string&)> onClipboardWriteBlocked,
                 std::function<void(const std::string&)> onClipboardWriteSucceeded);
    ~TerminalPage() override;

    QWidget* widget() override;
    std::string sessionId() const override;
    std::shared_ptr<FFI> ffi() const override { return ffi_; }
    std::shared_ptr<TerminalModel> model() const { return model_; }
    const TerminalTabArgs& args() const { return args_; }
    const std::string& tabKey() const { return tabKey_; }
    TerminalView* view() const { return view_; }
    std::optional<double> lineHeight() const { return lineHeight_; }
    bool focusAllowed() const { return focusAllowed_; }

    // Whole rows centred in the height; 5 by 2 while nothing is known.
    static QMargins calculatePadding(double height, std::optional<double> lineHeight);
    void secondaryTap();

private:
    void onTabStateChanged();
    void requestFocusIfSelected();
    bool selected() const;
    void applyPadding();

    TerminalPageDeps deps_;
    TerminalTabArgs args_;
    int terminalId_;
    std::string tabKey_;
    std::shared_ptr<FFI> ffi_;
    std::shared_ptr<TerminalModel> model_;
    QWidget* root_ = nullptr;
    QPointer<TerminalView> view_;
    std::optional<double> lineHeight_;
    bool focusAllowed_ = false;
    std::optional<ui_engine::ListenerId> tabListener_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app
