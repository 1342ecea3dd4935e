/*
 * Provides the input parts of dialogs: a text field with title, helper and error line, code and
 * password fields built on it, a strength meter and chips that show which rules a text meets. The
 * code fields are layered: the outer one supplies a callback that judges the text and sets or
 * clears a shared error, and the middle one calls it on a change and then shows the error through
 * the text field. The meter and the chips instead follow a line edit directly and recompute from
 * its whole text. Fields that use a delayed focus schedule it on the engine's scheduler and cancel
 * it when destroyed, so the context must outlive them.
 */
#include "common/widgets/dialog_fields.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>
#include <zxcvbn.h>

#include "common/common.h"
#include "common/engine_context.h"
#include "common/plain_text.h"
#include "common/theme.h"

namespace app {
namespace {

// Counted from the construction of the field, not from its showing.
constexpr std::chrono::milliseconds kFocusDelay{50};

QString translated(EngineContext& context, const std::string& key) { return QString::fromStdString(common::translate(context, key)); }

enum class Glyph { lock, eyeOpen, eyeCrossed };

// Small line icons drawn in one colour.
QIcon glyphIcon(Glyph glyph, QColor color) {
    // The coordinates below are pixels of this 40 by 40 canvas; the eye button shows it at 20 by
    // 20.
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    switch (glyph) {
        case Glyph::lock:
            p.drawRoundedRect(QRectF(9, 18, 22, 16), 3, 3);
            // Qt counts arc angles in sixteenths of a degree, so this is the upper half of the
            // ellipse. It ends at (13, 16) and (27, 16), where the two short lines carry it down
            // to the body at y 18.
            p.drawArc(QRectF(13, 7, 14, 18), 0, 180 * 16);
            p.drawLine(QPointF(13, 16), QPointF(13, 18));
            p.drawLine(QPointF(27, 16), QPointF(27, 18));
            break;
        case Glyph::eyeOpen:
        case Glyph::eyeCrossed: {
            QPainterPath eye;
            eye.moveTo(5, 20);
            // A curve passes halfway to its control point: the lids peak at y 12 and y 28, not at
            // 4 and 36.
            eye.quadTo(20, 4, 35, 20);
            eye.quadTo(20, 36, 5, 20);
            p.drawPath(eye);
            p.drawEllipse(QPointF(20, 20), 5, 5);
            if (glyph == Glyph::eyeCrossed) p.drawLine(QPointF(8, 33), QPointF(32, 7));
            break;
        }
    }
    return QIcon(pixmap);
}

// Hints only steer the input method, such as an on-screen keyboard. What the field accepts is
// decided by its validator and its maximum length. The call replaces all hints a passed-in edit
// had before.
void applyKeyboard(QLineEdit* edit, KeyboardType type) {
    Qt::InputMethodHints hints = Qt::ImhNone;
    switch (type) {
        case KeyboardType::text: break;
        case KeyboardType::number: hints = Qt::ImhDigitsOnly; break;
        case KeyboardType::visiblePassword:
            // No autocorrection, suggestions or learning of what is typed.
            hints = Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData | Qt::ImhPreferLatin;
            break;
        case KeyboardType::email: hints = Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase; break;
    }
    edit->setInputMethodHints(hints);
}

std::string trimmed(const QString& text) { return text.trimmed().toStdString(); }

}  // namespace

// ---- multi-line fields ----

void limitPlainTextLength(QPlainTextEdit* field, int maxLength) {
    // Cuts the text after the change, as QPlainTextEdit has no length limit of its own. The length
    // counts UTF-16 units and must not be negative: left() would then return the whole text and
    // the handler would call itself without end.
    QObject::connect(field, &QPlainTextEdit::textChanged, field, [field, maxLength] {
        const QString text = field->toPlainText();
        if (text.size() <= maxLength) return;
        // Emits textChanged again; that nested run finds the text within the limit and returns.
        // With a limit of 5, "abcdefg" becomes "abcde".
        field->setPlainText(text.left(maxLength));
        // Setting the text puts the cursor at the start, where further typing would go in front.
        field->moveCursor(QTextCursor::End);
    });
}

// With a line spacing of 16, 3 to 6 lines give a height of 62 to 110 pixels. The font is measured
// once, so set it before calling this.
void setPlainTextLines(QPlainTextEdit* field, int leastLines, int mostLines) {
    const int line = field->fontMetrics().lineSpacing();
    field->setMinimumHeight(line * leastLines + 14);
    field->setMaximumHeight(line * mostLines + 14);
}

// ---- DialogTextField ----

QLabel* makeFieldErrorLabel(QWidget* parent) {
    auto* label = common::plainLabel(parent);
    label->setObjectName("fieldError");
    label->setWordWrap(true);
    // Lets the user select and copy the message.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setContentsMargins(12, 0, 0, 0);
    QFont font = label->font();
    font.setPixelSize(12);
    label->setFont(font);
    MyTheme::useErrorText(label);
    return label;
}

// Takes over the passed controller or creates an edit of its own. Either way the edit becomes a
// child and is deleted with this widget, so a caller must not use its pointer after that.
DialogTextField::DialogTextField(Options options, QLineEdit* controller, QWidget* parent) : QWidget(parent) {
    setObjectName("dialogTextField");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    if (!options.title.isEmpty()) {
        auto* label = common::plainLabel(options.title, this);
        label->setObjectName("fieldLabel");
        column->addWidget(label);
    }
    edit_ = controller ? controller : new QLineEdit;
    edit_->setParent(this);
    // A name the caller has set is kept; only an unnamed edit gets the default one.
    edit_->setObjectName(edit_->objectName().isEmpty() ? QString("fieldEdit") : edit_->objectName());
    edit_->setPlaceholderText(options.hintText);
    edit_->setMinimumHeight(34);
    if (options.obscureText) edit_->setEchoMode(QLineEdit::Password);
    // Also cuts text that a passed-in edit already holds.
    if (options.maxLength) edit_->setMaxLength(*options.maxLength);
    if (options.inputFilter) edit_->setValidator(new QRegularExpressionValidator(*options.inputFilter, edit_));
    applyKeyboard(edit_, options.keyboardType);
    if (!options.prefixIcon.isNull()) edit_->addAction(options.prefixIcon, QLineEdit::LeadingPosition);
    if (options.suffixIcon) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        row->addWidget(edit_, 1);
        // The suffix is a widget beside the edit, not an action inside it, and is owned by this
        // field from here on.
        options.suffixIcon->setParent(this);
        row->addWidget(options.suffixIcon);
        column->addLayout(row);
    } else {
        column->addWidget(edit_);
    }
    if (!options.helperText.isEmpty()) {
        auto* helper = common::plainLabel(options.helperText, this);
        helper->setObjectName("fieldHelper");
        helper->setWordWrap(true);
        helper->setMaximumHeight(helper->fontMetrics().lineSpacing() * 8 + 4);  // up to 8 lines
        QPalette pal = helper->palette();
        pal.setColor(QPalette::WindowText, QColor(0x80, 0x80, 0x80));
        helper->setPalette(pal);
        column->addWidget(helper);
    }
    error_ = makeFieldErrorLabel(this);
    error_->setContentsMargins(12, 4, 0, 0);  // with the column's spacing: 8 below the field
    column->addWidget(error_);
    // Also hides the error line when there is no error, so error_ has to exist by now.
    setErrorText(options.errorText);
}

// Takes the focus at the first showing only, so a field that is hidden and shown again does not
// pull it away. With two fields in a dialog, the first to be shown takes the focus and the next
// one leaves it there.
void DialogTextField::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown_) return;
    shown_ = true;
    // A field of the same dialog that has the focus keeps it; one of the page
    // under the dialog (the ID or search field) does not.
    QWidget* focused = window()->focusWidget();
    QWidget* dialog = nullptr;
    // Finds the nearest enclosing dialog by its meta-object name, so this string must follow any
    // renaming of the class or its namespace. Outside such a dialog, a focused line edit anywhere
    // in the window counts as one to leave alone.
    for (QWidget* w = parentWidget(); w && !dialog; w = w->parentWidget())
        if (w->inherits("app::CustomAlertDialog")) dialog = w;
    const bool fieldHere = qobject_cast<QLineEdit*>(focused) && (!dialog || dialog->isAncestorOf(focused));
    if (!fieldHere) edit_->setFocus();
}

// No value hides the line and frees its room; an empty string still counts as an error and keeps
// the line shown.
void DialogTextField::setErrorText(std::optional<QString> error) {
    error_->setText(error.value_or(QString()));
    error_->setVisible(error.has_value());
}

std::optional<QString> DialogTextField::errorText() const {
    // isHidden() tells whether the label itself was hidden. isVisible() would also be false while
    // the dialog is not yet on screen, and an error set before that would be missed.
    if (error_->isHidden()) return std::nullopt;
    return error_->text();
}

void DialogTextField::setObscureText(bool obscure) { edit_->setEchoMode(obscure ? QLineEdit::Password : QLineEdit::Normal); }

// ---- DialogVerificationCodeField ----

DialogVerificationCodeField::DialogVerificationCodeField(EngineContext& context, Options options, QLineEdit* controller,
                                                         QWidget* parent)
    : QWidget(parent), context_(context), options_(std::move(options)) {
    // The options are copied into the inner field's rather than moved, because changed() and
    // refreshError() still read options_ later.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    DialogTextField::Options o;
    o.title = options_.label;
    o.helperText = options_.helperText;
    o.keyboardType = options_.keyboardType;
    o.inputFilter = options_.inputFilter;
    o.errorText = options_.errorText;
    field_ = new DialogTextField(std::move(o), controller, this);
    column->addWidget(field_);
    // Connected after the field is built, so text that a passed-in edit already holds does not
    // count as a change and does not run onChanged.
    QObject::connect(field_->controller(), &QLineEdit::textChanged, this, [this] { changed(); });
    QPointer<QLineEdit> edit = field_->controller();
    // Sets the focus whoever has it by then, unlike DialogTextField::showEvent(), which yields to
    // another field of the dialog. The guarded pointer covers an edit that was deleted before the
    // delay is over.
    focus_timer_ = context_.scheduler().call_after(kFocusDelay, [edit] {
        if (edit) edit->setFocus();
    });
}

DialogVerificationCodeField::~DialogVerificationCodeField() { context_.scheduler().cancel(focus_timer_); }

// Compares the trimmed text, so adding a space at the end is no change. The callback gets error_
// by reference and may set or clear it, which is why the error line is refreshed only after it.
void DialogVerificationCodeField::changed() {
    std::string now = trimmed(field_->controller()->text());
    if (now == last_) return;
    if (options_.onChanged) options_.onChanged(error_);
    last_ = now;
    refreshError();
}

// An error given by the owner in the options comes first; while it is set, the callback's own
// message is not shown.
void DialogVerificationCodeField::refreshError() {
    if (options_.errorText) {
        field_->setErrorText(options_.errorText);
    } else if (error_) {
        field_->setErrorText(QString::fromStdString(*error_));
    } else {
        field_->setErrorText(std::nullopt);
    }
}

// ---- Dialog2FaField ----

bool Dialog2FaField::allDigits(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The size counts bytes, which equals the characters here because an ASCII digit takes one byte.
bool Dialog2FaField::ready(const std::string& text) { return text.size() == 6 && allDigits(text); }

Dialog2FaField::Dialog2FaField(EngineContext& context, Options options, QLineEdit* controller, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    std::string message = common::translate(context, "2FA code must be 6 digits.");
    DialogVerificationCodeField::Options o;
    o.label = options.title.value_or(translated(context, "2FA code"));
    o.errorText = options.errorText;
    o.keyboardType = KeyboardType::number;
    // Sets no limit on the count, so a seventh digit can be typed and reaches the callback, which
    // reports it.
    o.inputFilter = QRegularExpression("[0-9]*");
    // Judges the code on each change, after telling the owner: "1234567" sets the message,
    // "123456" runs readyCallback, and "12345" clears a message left from before. It reads the
    // text through code_, which is assigned only below; nothing changes the text before that.
    o.onChanged = [this, message, onChanged = options.onChanged, readyCallback = options.readyCallback](ErrorHolder& error) {
        if (onChanged) onChanged();
        std::string t = text();
        if (t.size() > 6) {
            error = message;
            return;
        }
        if (allDigits(t)) {
            if (ready(t)) {
                if (readyCallback) readyCallback();
            } else if (error) {
                error.reset();
            }
        } else {
            error = message;
        }
    };
    code_ = new DialogVerificationCodeField(context, std::move(o), controller, this);
    column->addWidget(code_);
}

std::string Dialog2FaField::text() const { return code_->controller()->text().toStdString(); }

// ---- DialogEmailCodeField ----

DialogEmailCodeField::DialogEmailCodeField(EngineContext& context, Options options, QLineEdit* controller,
                                           QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    std::string message = common::translate(context, "Email verification code must be 6 characters.");
    DialogVerificationCodeField::Options o;
    o.label = translated(context, "Verification code");
    o.helperText = translated(context, "verification_tip");
    o.errorText = options.errorText;
    // Codes may contain letters, so this type is chosen to keep the input method from correcting
    // or capitalising them.
    o.keyboardType = KeyboardType::visiblePassword;
    o.onChanged = [this, message, onChanged = options.onChanged, readyCallback = options.readyCallback](ErrorHolder& error) {
        if (onChanged) onChanged();
        // Counts UTF-16 units, not the bytes of the UTF-8 string, so "é" is one character and not
        // two. Any characters are accepted; only the length is judged.
        int length = utf16Length(text());
        if (length > 6) {
            error = message;
        } else if (length == 6) {
            if (readyCallback) readyCallback();
        } else if (error) {
            error.reset();
        }
    };
    code_ = new DialogVerificationCodeField(context, std::move(o), controller, this);
    column->addWidget(code_);
}

std::string DialogEmailCodeField::text() const { return code_->controller()->text().toStdString(); }

// ---- PasswordWidget ----

QIcon passwordEyeIcon(bool visible) { return glyphIcon(visible ? Glyph::eyeOpen : Glyph::eyeCrossed, MyTheme::lightPrimary()); }

// Starts with an open eye when the text is visible and a crossed one when it is hidden.
QToolButton* passwordEyeButton(bool visible, QWidget* parent) {
    auto* eye = new QToolButton(parent);
    eye->setAutoRaise(true);
    eye->setCursor(Qt::PointingHandCursor);
    // A click on the eye leaves the focus, and with it the typing, in the password field.
    eye->setFocusPolicy(Qt::NoFocus);
    eye->setIconSize(QSize(20, 20));
    eye->setIcon(passwordEyeIcon(visible));
    return eye;
}

PasswordWidget::PasswordWidget(EngineContext& context, Options options, QLineEdit* controller, QWidget* parent)
    : QWidget(parent), context_(context) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The crossed eye must agree with obscureText below: the field starts hidden. It has no parent
    // yet; the text field takes it over as its suffix.
    eye_ = passwordEyeButton(false);
    eye_->setObjectName("passwordEye");
    DialogTextField::Options o;
    // Title and hint are translation keys here, unlike the title of Dialog2FaField, which is shown
    // as given.
    o.title = translated(context, options.title.value_or("Password"));
    o.hintText = translated(context, options.hintText.value_or("Enter your password"));
    o.errorText = options.errorText;
    o.obscureText = true;
    o.prefixIcon = glyphIcon(Glyph::lock, QColor(0x80, 0x80, 0x80));
    o.suffixIcon = eye_;
    field_ = new DialogTextField(std::move(o), controller, this);
    column->addWidget(field_);
    QObject::connect(eye_, &QToolButton::clicked, this, [this] { toggleVisible(); });
    // Adds a delayed focus that wins over other fields. Without it the inner field still takes the
    // focus when first shown, unless another field of the dialog has it.
    if (options.autoFocus) {
        QPointer<QLineEdit> edit = field_->controller();
        focus_timer_ = context_.scheduler().call_after(kFocusDelay, [edit] {
            if (edit) edit->setFocus();
        });
    }
}

// Runs whether or not a focus was scheduled, so focus_timer_ may still hold its initial value.
PasswordWidget::~PasswordWidget() { context_.scheduler().cancel(focus_timer_); }

// Echo mode and icon both follow visible_, so they have to be changed together.
void PasswordWidget::toggleVisible() {
    visible_ = !visible_;
    field_->setObscureText(!visible_);
    eye_->setIcon(passwordEyeIcon(visible_));
}

// ---- strength ----

double estimatePasswordStrength(const std::string& password) {
    if (password.empty()) return 0.0;
    // The library estimates the entropy in bits. Half of kStrengthEntropyBitsForFull gives 0.5,
    // and anything above the full amount is held at 1.
    double bits = ZxcvbnMatch(password.c_str(), nullptr, nullptr);
    return std::clamp(bits / kStrengthEntropyBitsForFull, 0.0, 1.0);
}

PasswordStrengthIndicator::PasswordStrengthIndicator(EngineContext& context, StrengthEstimator estimator,
                                                     QWidget* parent)
    : QWidget(parent), context_(context), estimator_(std::move(estimator)) {
    setObjectName("passwordStrength");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(4);
    for (int i = 0; i < 3; ++i) {
        auto* bar = new QWidget(this);
        bar->setObjectName(QString("strengthBar%1").arg(i));
        bar->setFixedHeight(8);
        bar->setAutoFillBackground(true);
        bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row->addWidget(bar, 1);
        bars_.push_back(bar);
    }
    text_ = common::plainLabel(this);
    text_->setObjectName("strengthText");
    text_->setContentsMargins(8, 0, 0, 0);
    row->addWidget(text_);
    // Brings bars and text into the empty state; it needs all three bars and the label, so it
    // comes last.
    setPassword("");
}

void PasswordStrengthIndicator::follow(QLineEdit* field) {
    QObject::connect(field, &QLineEdit::textChanged, this, [this](const QString& t) { setPassword(t.toStdString()); });
    // textChanged reports only later changes, so the text already in the field is measured here.
    setPassword(field->text().toStdString());
}

// The lower bound belongs to the higher level: exactly 0.33 is medium and exactly 0.67 is strong.
PasswordStrengthIndicator::Level PasswordStrengthIndicator::levelOf(double strength) {
    if (strength < 0.33) return Level::weak;
    if (strength < 0.67) return Level::medium;
    return Level::strong;
}

QColor PasswordStrengthIndicator::colorOf(Level level) {
    switch (level) {
        case Level::weak: return QColor(0xf2, 0xb7, 0x05);    // yellow
        case Level::medium: return QColor(0x21, 0x96, 0xf3);  // blue
        case Level::strong: return QColor(0x4c, 0xaf, 0x50);  // green
    }
    return {};
}

// Sets colour, number of lit bars and label together. A strength of 0.5 is medium: two blue bars,
// one grey one and the word in blue. A password that is not empty lights at least one bar, even at
// strength 0 or without an estimator.
void PasswordStrengthIndicator::setPassword(const std::string& password) {
    const QColor grey(0xc8, 0xc8, 0xc8);
    if (password.empty()) {
        lit_ = 0;
        color_ = grey;
        text_->clear();
        text_->hide();
    } else {
        double strength = estimator_ ? estimator_(password) : 0.0;
        Level level = levelOf(strength);
        color_ = colorOf(level);
        // Repeats the bounds of levelOf(); change both together, or the bars and the word
        // disagree.
        lit_ = 1 + (strength >= 0.33 ? 1 : 0) + (strength >= 0.67 ? 1 : 0);
        static const char* names[] = {"Weak", "Medium", "Strong"};
        // The names are indexed by the level's number, so they must stand in the order in which
        // Level declares its values.
        text_->setText(translated(context_, names[static_cast<int>(level)]));
        QPalette pal = text_->palette();
        pal.setColor(QPalette::WindowText, color_);
        text_->setPalette(pal);
        text_->show();
    }
    for (int i = 0; i < 3; ++i) {
        QPalette pal = bars_[static_cast<std::size_t>(i)]->palette();
        pal.setColor(QPalette::Window, i < lit_ ? color_ : grey);
        bars_[static_cast<std::size_t>(i)]->setPalette(pal);
    }
}

// Goes by whether the label was hidden for an empty password, so it also answers before the
// indicator is on screen.
QString PasswordStrengthIndicator::levelText() const { return text_->isHidden() ? QString() : text_->text(); }

// ---- rules ----

int utf16Length(const std::string& text) { return static_cast<int>(QString::fromStdString(text).size()); }

RegexValidationRule::RegexValidationRule(EngineContext& context, const std::string& nameKey, const std::string& pattern)
    : name_(common::translate(context, nameKey)), pattern_(QString::fromStdString(pattern)) {}

// Looks for a match anywhere in the text, so a pattern that must cover all of it needs its own
// anchors. An empty text fails even where the pattern would allow it, as "^[\w-]*$" does.
bool RegexValidationRule::validate(const std::string& text) const {
    return !text.empty() && pattern_.match(QString::fromStdString(text)).hasMatch();
}

// The translation is looked up with its placeholders and filled in afterwards: with 6 and 16,
// "length %min% to %max%" becomes "length 6 to 16". A translation without a placeholder is left as
// it is.
LengthRangeValidationRule::LengthRangeValidationRule(EngineContext& context, int min, int max) : min_(min), max_(max) {
    std::string n = common::translate(context, "length %min% to %max%");
    auto replace = [&n](const std::string& what, int value) {
        if (auto at = n.find(what); at != std::string::npos) n.replace(at, what.size(), std::to_string(value));
    };
    replace("%min%", min);
    replace("%max%", max);
    name_ = n;
}

// Both ends are allowed: for 6 to 16, lengths 6 and 16 pass.
bool LengthRangeValidationRule::validate(const std::string& text) const {
    int length = utf16Length(text);
    return min_ <= length && length <= max_;
}

DigitValidationRule::DigitValidationRule(EngineContext& context) : name_(common::translate(context, "digit")) {}

bool DigitValidationRule::validate(const std::string& text) const {
    // Testing bytes is enough: in UTF-8 the bytes of other characters never fall in the range of
    // ASCII digits.
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

UppercaseValidationRule::UppercaseValidationRule(EngineContext& context) : name_(common::translate(context, "uppercase")) {}

// Goes by whole code points, so letters beyond ASCII such as "É" count. The second test leaves out
// characters without case: "7" equals its own upper case, but its lower case as well.
bool UppercaseValidationRule::validate(const std::string& text) const {
    for (char32_t c : QString::fromStdString(text).toUcs4())
        if (QChar::toUpper(c) == c && QChar::toLower(c) != c) return true;
    return false;
}

LowercaseValidationRule::LowercaseValidationRule(EngineContext& context) : name_(common::translate(context, "lowercase")) {}

// The mirror image of the uppercase rule, with the same test to leave out digits and signs.
bool LowercaseValidationRule::validate(const std::string& text) const {
    for (char32_t c : QString::fromStdString(text).toUcs4())
        if (QChar::toLower(c) == c && QChar::toUpper(c) != c) return true;
    return false;
}

MinCharactersValidationRule::MinCharactersValidationRule(EngineContext& context, int n)
    : name_(common::translate(context, "length>=") + std::to_string(n)), n_(n) {}

bool MinCharactersValidationRule::validate(const std::string& text) const { return utf16Length(text) >= n_; }

// The order here is the order of the chips. "ab-12_x" meets all three, while "1abcdef" fails only
// the first and "ab cd1" only the last, for its space.
ValidationRules newIdRules(EngineContext& context) {
    return {std::make_shared<RegexValidationRule>(context, "starts with a letter", "^[a-zA-Z]"),
            std::make_shared<LengthRangeValidationRule>(context, 6, 16),
            std::make_shared<RegexValidationRule>(context, "allowed characters", R"(^[\w-]*$)")};
}

// "Passw0rd" just meets all four: it has a digit, both cases and exactly 8 characters.
ValidationRules newPasswordRules(EngineContext& context) {
    return {std::make_shared<DigitValidationRule>(context), std::make_shared<UppercaseValidationRule>(context),
            std::make_shared<LowercaseValidationRule>(context), std::make_shared<MinCharactersValidationRule>(context, 8)};
}

ValidationRuleChips::ValidationRuleChips(ValidationRules rules, QWidget* parent) : QWidget(parent), rules_(std::move(rules)) {
    setObjectName("validationRuleChips");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    for (const auto& rule : rules_) {
        auto* chip = common::plainLabel(QString::fromStdString(rule->name()), this);
        chip->setObjectName("ruleChip");
        // Chips are added in the order of the rules, and evaluate() relies on both lists sharing
        // their index.
        chips_.push_back(chip);
        row->addWidget(chip);
    }
    row->addStretch();
    evaluate("");
}

void ValidationRuleChips::follow(QLineEdit* field) {
    QObject::connect(field, &QLineEdit::textChanged, this, [this](const QString& t) { evaluate(t.toStdString()); });
    // Judges the text the field already holds, which textChanged will not report.
    evaluate(field->text().toStdString());
}

void ValidationRuleChips::evaluate(const std::string& text) {
    // Rebuilt on each call, so passed_[i] is the result of rules_[i] for the latest text.
    passed_.clear();
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        bool ok = rules_[i]->validate(text);
        passed_.push_back(ok);
        // Green when met, pink while not.
        QColor c = ok ? QColor(0x4c, 0xaf, 0x50) : QColor(0xe9, 0x1e, 0x63);
        // The single arg() fills both places marked %1, so border and text get the same colour.
        // The selector depends on the object name given in the constructor.
        chips_[i]->setStyleSheet(QString("QLabel#ruleChip { border: 1px solid %1; color: %1; border-radius: 10px;"
                                         " padding: 2px 8px; }")
                                     .arg(c.name()));
    }
}

}  // namespace app
