#pragma once

// The address-book dialogs as the peer tabs open them: the dialogs' model
// over the window's address books and peer tabs, and the "Exist in" box.

#include <string>

namespace app {

class AbDialogModel;
class EngineContext;

// The window's address books and current peer tab, as the dialogs see them.
AbDialogModel& abDialogModel(EngineContext& context);
// "Exist in" with the names of the books that hold a peer, and one OK.
void showExistInDialog(EngineContext& context, const std::string& text);

}  // namespace app
