#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/peer_model.h"

namespace app {
class AbDialogModel;
class OverlayDialogManager;
}  // namespace app

// The small dialogs of the peer views over the address books: add peers to a
// book, edit tags, edit a note, set a shared password, confirm a deletion and
// rename. They collect the input and show the result; the model does the work.
namespace app::dialog {

using AsyncAction = std::function<QCoro::Task<>()>;
using NameValidator = std::function<std::optional<std::string>(const std::string&)>;

// One personal book only: adds at once with a toast, without a dialog.
QCoro::Task<> addPeersToAbDialog(OverlayDialogManager& dialogManager, AbDialogModel& model, std::vector<Peer> peers);
void editAbTagDialog(OverlayDialogManager& dialogManager, AbDialogModel& model, std::vector<std::string> tags,
                     std::function<QCoro::Task<>(std::vector<std::string>)> onSubmit);
void editAbPeerNoteDialog(OverlayDialogManager& dialogManager, AbDialogModel& model, const std::string& peerId);
void setSharedAbPasswordDialog(OverlayDialogManager& dialogManager, AbDialogModel& model, const std::string& bookName,
                               const Peer& peer);
QCoro::Task<> deleteConfirmDialog(OverlayDialogManager& dialogManager, AsyncAction onSubmit, const std::string& title);
QCoro::Task<> renameDialog(OverlayDialogManager& dialogManager, const std::string& oldName,
                           std::function<QCoro::Task<>(std::string)> onSubmit, NameValidator validator = {},
                           std::function<void()> onCancel = {});

// A peer's JSON form as it may go to a book: without "password" and "hash".
nlohmann::ordered_json peerForAddressBook(const Peer& peer);

}  // namespace app::dialog
