#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPointF>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace app {
class EngineContext;
class OverlayDialogManager;
}  // namespace app

// The common message boxes, dialog button and toast of every window.
namespace app::common {

struct DialogButtonOptions {
    std::optional<QIcon> icon;     // shown before the label
    bool isOutline = false;        // outlined; otherwise filled, without elevation
    QString buttonStyle;           // style sheet rules merged into the filled style
    std::optional<QFont> style;    // the label's font

    static DialogButtonOptions outlined() {
        DialogButtonOptions o;
        o.isOutline = true;
        return o;
    }
};

// A dialog button with the translated label; disabled without an action.
// It is never a default button, so Enter reaches it only through the frame.
QPushButton* dialogButton(EngineContext& context, const std::string& label, std::function<void()> onPressed,
                          DialogButtonOptions options = {});

// The session model's reconnect: (dialog manager, session id, forceRelay).
using ReconnectAction = std::function<void(OverlayDialogManager&, const std::string& sessionId, bool forceRelay)>;

struct MsgBoxOptions {
    std::optional<bool> hasCancel;
    ReconnectAction reconnect;
    std::optional<int> reconnectTimeout;  // seconds
    std::function<void()> onSubmit;
    std::optional<int> submitTimeout;     // seconds; OK presses itself after them
};

// The common message box of a session message or of any caller's type text
// ("error", "info", "custom-nook-nocancel-hasclose", ...): dismisses the
// manager's dialogs, then shows the box under msgBoxTag(). The buttons, left
// to right: JumpLink, Reconnect, Close, Cancel, OK, each as the type says.
// OK and Enter dismiss all and run onSubmit, or without it close the
// session's tab unless the type holds "custom" or the window is a port
// forward. A type holding "insecure-connection" shows Continue/Disconnect.
void msgBox(const std::string& sessionId, const std::string& type, const std::string& title, const std::string& text,
            const std::string& link, OverlayDialogManager& dialogManager, MsgBoxOptions options = {});

// The session id, type, title, text and link joined with "-".
std::string msgBoxTag(const std::string& sessionId, const std::string& type, const std::string& title,
                      const std::string& text, const std::string& link);

// Which buttons a type gives (the rules of msgBox, without showing anything).
struct MsgBoxButtons {
    bool jumpLink = false;
    bool reconnect = false;
    bool close = false;
    bool cancel = false;
    bool ok = false;
};
MsgBoxButtons msgBoxButtons(const std::string& type, const std::string& title, const std::string& link,
                            const MsgBoxOptions& options);

// The message text as shown: "Failed..." texts piece by piece between ": ",
// "<word>_tip rest" as two translations, anything else whole.
std::string msgboxText(EngineContext& context, const std::string& text);

// Icon, translated title and linked text, in one block.
QWidget* msgboxContent(EngineContext& context, const std::string& type, const std::string& title,
                       const std::string& text);

enum class MsgBoxIconKind { none, cancel, hourglass, checkCircle, adminShield, info };
// The last rule that applies wins.
MsgBoxIconKind msgboxIconKind(const std::string& type);
QColor msgboxColor(const std::string& type);
// The icon block (50 pixels, 16 of margin on its right), or an empty block.
QWidget* msgboxIcon(const std::string& type);

// Selectable text at font size 15 whose http(s) addresses are links.
QLabel* createDialogContent(EngineContext& context, const std::string& text);
// The address a link match opens: trailing ".,;!?" removed, and only a
// parsed http or https URL with a host; anything else opens nothing.
std::optional<std::string> dialogLinkTarget(const std::string& match);
// Opens a link of a dialog through the URL launcher when dialogLinkTarget allows it.
bool openDialogLink(EngineContext& context, const std::string& link);

// A plain box: translated title at font size 21, the content and the buttons
// (both taken over), 500 wide at most, under a fresh counter tag; Esc closes it.
void msgBoxCommon(OverlayDialogManager& dialogManager, const std::string& title, QWidget* content,
                  std::vector<QWidget*> buttons);

// A toast of an already translated text over the window for 3 s (on the
// engine's scheduler). Alignment as (-1..1, -1..1) from the centre; the
// default is centred, 80 % of the way to the bottom edge. Without a window
// nothing is shown.
void showToast(EngineContext& context, const std::string& text, QPointF alignment = QPointF(0.0, 0.8));
inline constexpr int kToastMilliseconds = 3000;
// The same toast in place of any the window still shows, for a page whose
// notices come one after another (a failure repeated, a second refusal):
// drawn over each other they cannot be read.
void replaceToast(EngineContext& context, const std::string& text);
// Removes every toast the window still shows.
void clearToasts(EngineContext& context);

}  // namespace app::common
