#include "desktop/pages/terminal_page.h"

#include <cmath>

#include <QVBoxLayout>
#include <QWidget>

#include "desktop/widgets/terminal_view.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "models/session_services.h"
#include "models/terminal_connection_manager.h"
#include "models/terminal_core.h"
#include "models/terminal_model.h"
#include "ui_engine/platform_facilities.h"
#include "ui_engine/task_result.h"

namespace app {

QMargins TerminalPage::calculatePadding(double height, std::optional<double> lineHeight) {
    const QMargins fallback(5, 2, 5, 2);
    if (!std::isfinite(height) || height <= 0) return fallback;
    if (!lineHeight || !std::isfinite(*lineHeight) || *lineHeight <= 0) return fallback;
    const double rows = std::floor(height / *lineHeight);
    if (rows <= 0) return fallback;
    const double leftover = height - rows * *lineHeight;
    if (!std::isfinite(leftover) || leftover < 0) return fallback;
    // Margins are whole pixels; the odd one goes to the bottom.
    const int top = static_cast<int>(std::floor(leftover / 2));
    const int bottom = static_cast<int>(std::floor(leftover)) - top;
    return QMargins(5, top, 5, bottom);
}

TerminalPage::TerminalPage(TerminalPageDeps deps, TerminalTabArgs args, int terminalId, std::string tabKey,
                           std::function<void(const std::string&)> onClipboardWriteBlocked,
                           std::function<void(const std::string&)> onClipboardWriteSucceeded)
    : deps_(std::move(deps)), args_(std::move(args)), terminalId_(terminalId), tabKey_(std::move(tabKey)) {
    std::weak_ptr<bool> alive = alive_;
    tabListener_ = deps_.tabs->listen([this, alive] {
        if (alive.lock()) onTabStateChanged();
    });
    TerminalConnectionManager::Login login;
    login.password = args_.password;
    login.isSharedPassword = args_.isSharedPassword.value_or(false);
    login.forceRelay = args_.forceRelay.value_or(false);
    login.connToken = args_.connToken;
    login.loginMethod = args_.loginMethod;
    ffi_ = deps_.manager.getConnection(args_.peerId, login);
    model_ = std::make_shared<TerminalModel>(ffi_, terminalId_);
    model_->onClipboardWriteBlocked = std::move(onClipboardWriteBlocked);
    model_->onClipboardWriteSucceeded = std::move(onClipboardWriteSucceeded);
    if (deps_.log) deps_.log("[TerminalPage] Terminal model created for terminal " + std::to_string(terminalId_));
    model_->onTerminalResize = [this, alive](int cols, int rows, int, int cellHeight) {
        if (!alive.lock()) return;
        lineHeight_ = cellHeight;
        if (!focusAllowed_ && cols > 0 && rows > 0) {
            focusAllowed_ = true;
            if (view_) view_->setFocusPolicy(Qt::StrongFocus);
            requestFocusIfSelected();
        }
        deps_.afterNextFrame([this, alive] {
            if (alive.lock()) applyPadding();
        });
    };
    ffi_->registerTerminalModel(terminalId_, model_);
    model_->onTerminalClosed = [this, alive] {
        if (alive.lock()) deps_.tabs->closeBy(tabKey_);
    };

    root_ = new QWidget();
    root_->setObjectName("terminalPage");
    // The theme's page background (its palette's window colour, which
    // follows a theme change), under the terminal's own at 70 %.
    root_->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(root_);
    layout->setContentsMargins(0, 0, 0, 0);
    ui_engine::Clipboard* clipboard = &deps_.clipboard;
    if (ffi_->hasServices() && ffi_->services().terminal) clipboard = &ffi_->services().terminal->clipboard;
    view_ = new TerminalView(model_, deps_.scheduler, *clipboard, root_);
    view_->onSecondaryTap = [this, alive] {
        if (alive.lock()) secondaryTap();
    };
    layout->addWidget(view_);

    deps_.afterNextFrame([this, alive] {
        if (!alive.lock()) return;
        if (deps_.tabs->onTabSelected) deps_.tabs->onTabSelected(args_.peerId);
        if (deps_.manager.hasConnection(args_.peerId) && deps_.manager.getTerminalCount(args_.peerId) > 1) {
            ui_engine::spawn(model_->openTerminal());
            return;
        }
        // The peer's information closes the connecting box; when it came
        // before this frame, a box shown now would stay up for good.
        if (ffi_->ffiModel && !ffi_->ffiModel->cachedPeerData.peerInfo.empty()) return;
        std::weak_ptr<FFI> weak = ffi_;
        auto cancel = deps_.cancelConnecting;
        ffi_->sessionDialogs().showLoading("Connecting...", [weak, cancel] {
            if (auto f = weak.lock(); f && cancel) cancel(*f);
        });
    });
}

TerminalPage::~TerminalPage() {
    *alive_ = false;
    if (tabListener_) deps_.tabs->unlisten(*tabListener_);
    ffi_->unregisterTerminalModel(terminalId_);
    model_->dispose();
    if (root_) root_->deleteLater();
    deps_.manager.releaseConnection(args_.peerId);
}

QWidget* TerminalPage::widget() { return root_; }

std::string TerminalPage::sessionId() const { return ffi_ ? ffi_->sessionId() : std::string(); }

void TerminalPage::applyPadding() {
    if (!view_) return;
    view_->setPadding(calculatePadding(view_->height(), lineHeight_));
}

bool TerminalPage::selected() const {
    const auto& state = deps_.tabs->state();
    return state.selected >= 0 && state.selected < deps_.tabs->length() &&
           state.tabs[static_cast<std::size_t>(state.selected)].key == tabKey_;
}

void TerminalPage::onTabStateChanged() {
    if (selected()) requestFocusIfSelected();
}

void TerminalPage::requestFocusIfSelected() {
    if (!focusAllowed_ || !view_) return;
    std::weak_ptr<bool> alive = alive_;
    deps_.afterNextFrame([this, alive] {
        if (!alive.lock() || !view_ || !focusAllowed_ || view_->hasFocus() || !selected()) return;
        view_->setFocus(Qt::OtherFocusReason);
    });
}

void TerminalPage::secondaryTap() {
    auto& controller = model_->terminalController();
    ui_engine::Clipboard* clipboard = &deps_.clipboard;
    if (ffi_->hasServices() && ffi_->services().terminal) clipboard = &ffi_->services().terminal->clipboard;
    if (!controller.selection()) {
        const std::string text = clipboard->text();
        if (!text.empty()) model_->terminal().paste(text);
        return;
    }
    const std::string text = controller.selectedText(model_->terminal().buffer());
    controller.clearSelection();
    if (!text.empty()) clipboard->set_text(text);
}

}  // namespace app
