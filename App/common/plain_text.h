#pragma once

#include <regex>
#include <string>

#include <QString>

class QLabel;
class QWidget;

// Texts from outside (a peer, a server, a file name, what the user typed)
// are shown as they are. Qt reads markup into them unasked: a label guesses
// rich text (and then draws `<font>` and loads `<img src>` files), a tooltip
// does the same, a button or menu text takes '&' for a mnemonic and a window
// title takes "[*]" for the modified mark. Every such text of the UI goes
// through one of these.
namespace app::common {

// A label whose text is never read as markup.
QLabel* plainLabel(const QString& text = {}, QWidget* parent = nullptr);
QLabel* plainLabel(QWidget* parent);
// The same for a label made elsewhere (a subclass's own constructor).
void makePlain(QLabel* label);

// A tooltip that shows `text` itself.
QString plainToolTip(const QString& text);

// A button or menu entry text that shows every '&' of `text`.
QString plainButtonText(const QString& text);

// A window title that shows every "[*]" of `text`.
QString plainWindowTitle(const QString& text);

// Rich text made from the plain `text`: each match of `links` becomes a link
// to the matched text, drawn with the CSS `linkStyle`; everything else is
// escaped, so nothing of `text` acts as markup. Line breaks and runs of
// blanks are kept.
QString linkedRichText(const std::string& text, const std::regex& links, const QString& linkStyle);

}  // namespace app::common
