#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

class QPlainTextEdit;
class QWidget;

namespace app {
class EngineContext;
class FFI;
class HttpService;
class DesktopTabController;
class OverlayDialogManager;
}  // namespace app

// The audit note of a connection: asked at the end of a connection (which
// doubles as the close confirmation and, for an error, as the error box), or
// given at any time from the toolbar. The note text never reaches a log.
namespace app::dialog {

// Whether the end-of-connection note is to be asked for this session.
bool allowAskForNoteAtEndOfConnection(FFI* session, bool closing);

// The end-of-connection dialog; true when the close was cancelled. Without
// a type it is the close confirmation.
QCoro::Task<bool> showConnEndAuditDialogCloseCanceled(std::shared_ptr<FFI> session, std::optional<std::string> type = {},
                                                      std::optional<std::string> title = {},
                                                      std::optional<std::string> text = {});

// PUT {"guid","note"} to the API server's "/api/audit" with the signed-in
// user's headers. Every outcome goes to the debug log only (the GUID and the
// note's length, never the note). True when the server answered 200.
QCoro::Task<bool> updateAuditNoteByGuid(EngineContext& context, HttpService& http, std::string guid, std::string note);
inline constexpr std::chrono::seconds kAuditNoteRequestLimit{30};
inline constexpr std::chrono::seconds kAuditNoteWait{6};

// The save step of the end-of-connection dialog: the note when it is not
// empty (waited for at most 6 s; the request goes on behind), then the
// option "allow-ask-for-note" unless it is fixed.
QCoro::Task<> saveConnEndNote(EngineContext& context, HttpService& http, std::string guid, std::string note, bool optionFixed,
                              bool allowAskForNote);

// The multi-line note field, its hint translated: Enter inserts a line break, Esc runs onEscape;
// both keys are taken so the dialog's own Enter and Esc do not run.
QPlainTextEdit* buildNoteTextField(EngineContext& context, std::function<void()> onEscape, QWidget* parent = nullptr);
inline constexpr int kMaxNoteLength = 256;

// The toolbar's note dialog: the last note, sent through the core on OK.
void showAuditDialog(std::shared_ptr<FFI> session);

// Before a tab closes: the end-of-connection note of the tab's session; true
// when the close was cancelled (and on any failure, false).
QCoro::Task<bool> desktopTryShowTabAuditDialogCloseCancelled(EngineContext& context, std::string tabKey,
                                                             std::shared_ptr<DesktopTabController> tabs);

}  // namespace app::dialog
