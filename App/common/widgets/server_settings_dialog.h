#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QLineEdit>
#include <qcoro/qcorotask.h>

#include "common/server_config.h"

namespace app {
class OverlayDialogManager;
}

// The dialog in which the user sets the ID, relay and API servers and the
// key. It only collects and shows; checks and storing belong to
// setServerConfig. Enter and Esc do nothing at its frame.
namespace app::dialog {

// Opens the dialog on the stored main options (unreadable options give the
// empty configuration). Completes once the dialog is shown.
QCoro::Task<> showServerSettings(OverlayDialogManager& dialogManager, std::function<void()> onChanged = {});
// Opens it on the given values. onChanged (the page's rebuild) runs after a successful save.
QCoro::Task<> showServerSettingsWithValue(ServerConfig config, OverlayDialogManager& dialogManager,
                                          std::function<void()> onChanged = {});

// The text field of one row: no autocorrection, suggestions or learning;
// the error text under it while it is not empty; the validator's message is
// shown only when the form is validated.
QLineEdit* serverSettingsTextFormField(bool autofocus, const QMargins& contentPadding, const std::string& text,
                                       std::function<std::optional<std::string>(const std::string&)> validator = {});

}  // namespace app::dialog
