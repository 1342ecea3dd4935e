#include "common/dialog_button.h"

#include <QKeyEvent>

#include "common/theme.h"

namespace app {
namespace {

bool isEnter(const QKeyEvent* event) {
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
           (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

}  // namespace

DialogButton::DialogButton(Look look, QWidget* parent) : QPushButton(parent) {
    // A default button would take Enter from the dialog's own submit.
    setAutoDefault(false);
    setDefault(false);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(32);
    // The application's style paints the two looks from the theme in effect.
    if (look == Look::filled) setProperty("raised", true);
}

void DialogButton::setFilledStyle(const QString& rules) {
    const bool first = filled_rules_.isEmpty();
    filled_rules_ = rules;
    restyle();
    if (first && !rules.isEmpty()) MyTheme::followTheme(this, [this] { restyle(); });
}

void DialogButton::restyle() {
    if (filled_rules_.isEmpty()) {
        setStyleSheet(QString());
        return;
    }
    // A style sheet replaces the style's painting of the button: the theme's
    // filled look is written out under the caller's rules.
    const auto& d = MyTheme::data(MyTheme::modeOf(this));
    const QColor disabledBg = d.raisedDisabledBackground.isValid() ? d.raisedDisabledBackground : d.hover;
    const QColor disabledText = d.raisedDisabledText.isValid() ? d.raisedDisabledText : d.hint;
    setStyleSheet(QString("QPushButton{border:none;border-radius:%1px;padding:6px 16px;background:%2;color:%3;%4}"
                          "QPushButton:disabled{background:%5;color:%6;}")
                      .arg(d.buttonRadius)
                      .arg(MyTheme::css(d.raisedBackground), MyTheme::css(d.raisedText), filled_rules_, MyTheme::css(disabledBg),
                           MyTheme::css(disabledText)));
}

void DialogButton::keyPressEvent(QKeyEvent* event) {
    if (!isEnter(event)) return QPushButton::keyPressEvent(event);
    event->accept();
    if (event->isAutoRepeat()) return;
    // As Space does: down on the press, pressed on the release.
    enter_down_ = true;
    setDown(true);
}

void DialogButton::keyReleaseEvent(QKeyEvent* event) {
    if (!isEnter(event)) return QPushButton::keyReleaseEvent(event);
    event->accept();
    if (event->isAutoRepeat() || !enter_down_) return;
    enter_down_ = false;
    setDown(false);
    if (isEnabled()) click();
}

}  // namespace app
