#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>

class QWidget;

namespace app {

class EngineContext;
class FFI;

// An entry of a toolbar menu: a plain value, built anew each time its list
// is built. Without an action the entry is shown disabled.
struct TTextMenu {
    QString child;
    std::function<void()> onPressed;
    std::function<QWidget*(QWidget* parent)> trailingIcon;
    bool divider = false;
    std::optional<std::string> actionId;
};

namespace toolbar {

// The Control Actions of a remote-desktop session; building the list binds
// (or unbinds) their action ids in the session's shortcut model.
std::vector<TTextMenu> toolbarControls(EngineContext& context, const std::string& peerId,
                                       const std::shared_ptr<FFI>& ffi);

// One shortcut refresher per group of toolbar actions; builds every list once.
void registerToolbarShortcuts(EngineContext& context, const std::string& peerId, const std::shared_ptr<FFI>& ffi);

}  // namespace toolbar
}  // namespace app
