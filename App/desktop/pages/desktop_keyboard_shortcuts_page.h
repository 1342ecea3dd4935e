#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QWidget>

namespace app {

class EngineContext;
class InputCore;
class OverlayDialogManager;
class KeyboardShortcutsPageBody;

// The keyboard-shortcut page of the settings window: a title bar with
// "Reset to defaults" over the compact list of every shortcut action.
class DesktopKeyboardShortcutsPage final : public QWidget {
public:
    // Over the engine's bridge and the window's dialog host.
    explicit DesktopKeyboardShortcutsPage(EngineContext& context, QWidget* parent = nullptr);
    // `read` answers the stored text of "keyboard-shortcuts".
    DesktopKeyboardShortcutsPage(EngineContext& context, std::function<std::string()> read, std::shared_ptr<InputCore> input,
                                 OverlayDialogManager* dialogs, QWidget* parent = nullptr);

    KeyboardShortcutsPageBody* body() const { return body_; }

private:
    KeyboardShortcutsPageBody* body_ = nullptr;
};

}  // namespace app
