#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QWidget>

#include "ui_engine/scheduler.h"

class QLabel;
class QPlainTextEdit;
class QToolButton;

namespace app {

class EngineContext;

// The kind of keyboard a field asks for; on the desktop it only decides the
// input-method hints (a visible-password keyboard turns every correction off).
enum class KeyboardType { text, number, visiblePassword, email };

// The error line under a dialog field: selectable, 12 pixels, the error colour.
QLabel* makeFieldErrorLabel(QWidget* parent = nullptr);

// A multi-line field that keeps at most `maxLength` characters, typed or pasted.
void limitPlainTextLength(QPlainTextEdit* field, int maxLength);
// A multi-line field from `leastLines` to `mostLines` high; then it scrolls.
void setPlainTextLines(QPlainTextEdit* field, int leastLines, int mostLines);

// The standard one-line text field of dialogs: its label above, the field
// with optional icons, then the helper text and the error text.
class DialogTextField final : public QWidget {
public:
    struct Options {
        QString title;  // callers translate it
        QString hintText;
        QString helperText;  // wraps over up to 8 lines
        std::optional<QString> errorText;
        QIcon prefixIcon;
        QWidget* suffixIcon = nullptr;  // taken over
        bool obscureText = false;       // hidden behind "•"
        KeyboardType keyboardType = KeyboardType::text;
        // Lets only matching texts through (the input filter), e.g. "[0-9]*".
        std::optional<QRegularExpression> inputFilter;
        std::optional<int> maxLength;
    };

    // The controller is the line edit that holds the text; a null one makes a new one.
    DialogTextField(Options options, QLineEdit* controller = nullptr, QWidget* parent = nullptr);

    QLineEdit* controller() const { return edit_; }
    void setErrorText(std::optional<QString> error);
    std::optional<QString> errorText() const;
    void setObscureText(bool obscure);

protected:
    // Takes the focus when first shown unless another text field of its
    // dialog has it.
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* edit_ = nullptr;
    QLabel* error_ = nullptr;
    bool shown_ = false;
};

// What a code field's onChanged may set or clear: the field's own error.
using ErrorHolder = std::optional<std::string>;

// A code field with its own error state. Its onChanged runs when the trimmed
// text changes (blanks added around the code do not count) and may set or
// clear the error; the owner's errorText, when given, is shown instead.
class DialogVerificationCodeField final : public QWidget {
public:
    struct Options {
        QString label;
        QString helperText;
        std::optional<QString> errorText;
        KeyboardType keyboardType = KeyboardType::text;
        std::optional<QRegularExpression> inputFilter;
        std::function<void(ErrorHolder& error)> onChanged;
    };
    DialogVerificationCodeField(EngineContext& context, Options options, QLineEdit* controller = nullptr,
                                QWidget* parent = nullptr);
    ~DialogVerificationCodeField() override;

    QLineEdit* controller() const { return field_->controller(); }
    const ErrorHolder& error() const { return error_; }
    DialogTextField* field() const { return field_; }

private:
    void changed();
    void refreshError();

    EngineContext& context_;
    Options options_;
    DialogTextField* field_ = nullptr;
    std::string last_;
    ErrorHolder error_;
    ui_engine::TimerId focus_timer_ = 0;
};

// The six-digit code of two-factor sign-in: digits only, an error above six
// digits or for anything but digits, readyCallback at exactly six digits.
class Dialog2FaField final : public QWidget {
public:
    struct Options {
        std::function<void()> onChanged;
        std::optional<QString> title;  // default the translated "2FA code"
        std::optional<QString> errorText;
        std::function<void()> readyCallback;
    };
    Dialog2FaField(EngineContext& context, Options options, QLineEdit* controller = nullptr, QWidget* parent = nullptr);

    std::string text() const;
    bool isAllDigits() const { return allDigits(text()); }
    bool isReady() const { return ready(text()); }
    static bool allDigits(const std::string& text);
    static bool ready(const std::string& text);
    DialogVerificationCodeField* codeField() const { return code_; }

private:
    DialogVerificationCodeField* code_ = nullptr;
};

// The six-character code sent by e-mail.
class DialogEmailCodeField final : public QWidget {
public:
    struct Options {
        std::optional<QString> errorText;
        std::function<void()> onChanged;
        std::function<void()> readyCallback;
    };
    DialogEmailCodeField(EngineContext& context, Options options, QLineEdit* controller = nullptr,
                         QWidget* parent = nullptr);

    std::string text() const;
    DialogVerificationCodeField* codeField() const { return code_; }

private:
    DialogVerificationCodeField* code_ = nullptr;
};

// The eye of password fields, in the light theme's primary colour: open
// while the text is shown, crossed while it is hidden.
QIcon passwordEyeIcon(bool visible);
// The eye button of password fields: that icon, never taking the focus.
QToolButton* passwordEyeButton(bool visible, QWidget* parent = nullptr);

// The password field of dialogs: a lock icon, the text hidden until the eye
// button shows it.
class PasswordWidget final : public QWidget {
public:
    struct Options {
        bool autoFocus = true;
        std::optional<std::string> hintText;  // default "Enter your password" (translated)
        std::optional<QString> errorText;
        std::optional<std::string> title;     // default "Password" (translated)
    };
    PasswordWidget(EngineContext& context, Options options, QLineEdit* controller = nullptr, QWidget* parent = nullptr);
    ~PasswordWidget() override;

    QLineEdit* controller() const { return field_->controller(); }
    bool passwordVisible() const { return visible_; }
    void toggleVisible();
    DialogTextField* field() const { return field_; }

private:
    EngineContext& context_;
    DialogTextField* field_ = nullptr;
    QToolButton* eye_ = nullptr;
    bool visible_ = false;
    ui_engine::TimerId focus_timer_ = 0;
};

// Password strength from 0 to 1.
using StrengthEstimator = std::function<double(const std::string& password)>;
// The estimator of this system: the password's entropy in bits as the
// strength library reckons it, divided by 50 and capped at 1.
double estimatePasswordStrength(const std::string& password);
inline constexpr double kStrengthEntropyBitsForFull = 50.0;

// Three bars and the level text under a password being typed:
// below 0.33 weak (yellow), below 0.67 medium (blue), else strong (green).
class PasswordStrengthIndicator final : public QWidget {
public:
    enum class Level { weak, medium, strong };
    PasswordStrengthIndicator(EngineContext& context, StrengthEstimator estimator = estimatePasswordStrength,
                              QWidget* parent = nullptr);

    // Follows a field: every change of its text re-estimates.
    void follow(QLineEdit* field);
    void setPassword(const std::string& password);

    static Level levelOf(double strength);
    static QColor colorOf(Level level);
    // What is shown: how many bars are lit, their colour and the level text ("" for none).
    int litBars() const { return lit_; }
    QColor litColor() const { return color_; }
    QString levelText() const;

private:
    EngineContext& context_;
    StrengthEstimator estimator_;
    std::vector<QWidget*> bars_;
    QLabel* text_ = nullptr;
    int lit_ = 0;
    QColor color_;
};

// A rule over an entered text, shown as a chip: green while it passes.
class ValidationRule {
public:
    virtual ~ValidationRule() = default;
    virtual const std::string& name() const = 0;
    virtual bool validate(const std::string& text) const = 0;
};

// Rules of new IDs.
class RegexValidationRule final : public ValidationRule {
public:
    RegexValidationRule(EngineContext& context, const std::string& nameKey, const std::string& pattern);
    const std::string& name() const override { return name_; }
    bool validate(const std::string& text) const override;

private:
    std::string name_;
    QRegularExpression pattern_;
};

class LengthRangeValidationRule final : public ValidationRule {
public:
    LengthRangeValidationRule(EngineContext& context, int min, int max);
    const std::string& name() const override { return name_; }
    bool validate(const std::string& text) const override;

private:
    std::string name_;
    int min_;
    int max_;
};

// Rules of new passwords.
class DigitValidationRule final : public ValidationRule {
public:
    explicit DigitValidationRule(EngineContext& context);
    const std::string& name() const override { return name_; }
    bool validate(const std::string& text) const override;

private:
    std::string name_;
};

class UppercaseValidationRule final : public ValidationRule {
public:
    explicit UppercaseValidationRule(EngineContext& context);
    const std::string& name() const override { return name_; }
    bool validate(const std::string& text) const override;

private:
    std::string name_;
};

class LowercaseValidationRule final : public ValidationRule {
public:
    explicit LowercaseValidationRule(EngineContext& context);
    const std::string& name() const override { return name_; }
    bool validate(const std::string& text) const override;

private:
    std::string name_;
};

class MinCharactersValidationRule final : public ValidationRule {
public:
    MinCharactersValidationRule(EngineContext& context, int n);
    const std::string& name() const override { return name_; }
    bool validate(const std::string& text) const override;

private:
    std::string name_;
    int n_;
};

using ValidationRules = std::vector<std::shared_ptr<ValidationRule>>;
// The change-ID dialog's rules, in their order.
ValidationRules newIdRules(EngineContext& context);
// The permanent-password dialog's rules, in their order.
ValidationRules newPasswordRules(EngineContext& context);
// The length of a text as the rules count it: UTF-16 code units.
int utf16Length(const std::string& text);

// One chip per rule, green while it passes and red while it fails,
// re-evaluated as the followed field changes.
class ValidationRuleChips final : public QWidget {
public:
    explicit ValidationRuleChips(ValidationRules rules, QWidget* parent = nullptr);
    void follow(QLineEdit* field);
    void evaluate(const std::string& text);
    // Whether each rule passed at the last evaluation, in the rules' order.
    const std::vector<bool>& passed() const { return passed_; }

private:
    ValidationRules rules_;
    std::vector<QLabel*> chips_;
    std::vector<bool> passed_;
};

}  // namespace app
