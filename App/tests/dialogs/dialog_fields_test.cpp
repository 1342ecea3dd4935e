#include "common/widgets/dialog_fields.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "common/theme.h"
#include "fake_dialog_core.h"

namespace app {
namespace {

using testing::DialogEngine;

std::optional<QString> shownError(DialogVerificationCodeField* f) { return f->field()->errorText(); }

TEST(DialogFields, TwoFactorCodeSequence) {
    DialogEngine d;
    int ready = 0, changes = 0;
    Dialog2FaField::Options o;
    o.readyCallback = [&] { ++ready; };
    o.onChanged = [&] { ++changes; };
    auto* f = new Dialog2FaField(d.context(), o, nullptr, d.window.get());
    f->show();
    QLineEdit* edit = f->codeField()->controller();
    QTest::keyClicks(edit, "12a 345");  // letters and blanks cannot be typed
    EXPECT_EQ(edit->text(), "12345");
    EXPECT_EQ(shownError(f->codeField()), std::nullopt);
    QTest::keyClicks(edit, "6");
    EXPECT_EQ(ready, 1);
    EXPECT_TRUE(f->isReady());
    QTest::keyClicks(edit, "7");  // no length limit of its own
    EXPECT_EQ(shownError(f->codeField()), QString("<2FA code must be 6 digits.>"));
    edit->setText("1234567 ");  // only blanks added: no change
    EXPECT_EQ(changes, 7);
    edit->setText("123456");  // ready again: the earlier error stays
    EXPECT_EQ(ready, 2);
    EXPECT_TRUE(shownError(f->codeField()).has_value());
    edit->setText("12345");  // the next shorter text clears it
    EXPECT_EQ(shownError(f->codeField()), std::nullopt);
    edit->setText("12x45");  // not digits (set by code, not typed)
    EXPECT_TRUE(shownError(f->codeField()).has_value());
    EXPECT_TRUE(Dialog2FaField::allDigits(""));
    EXPECT_FALSE(Dialog2FaField::ready(""));
}

TEST(DialogFields, EmailCodeSequenceAndTheOwnersErrorWins) {
    DialogEngine d;
    int ready = 0;
    DialogEmailCodeField::Options o;
    o.readyCallback = [&] { ++ready; };
    auto* f = new DialogEmailCodeField(d.context(), o, nullptr, d.window.get());
    QLineEdit* edit = f->codeField()->controller();
    edit->setText("ab12cd");
    EXPECT_EQ(ready, 1);
    edit->setText("ab12cde");
    EXPECT_EQ(shownError(f->codeField()), QString("<Email verification code must be 6 characters.>"));
    edit->setText("ab12c");
    EXPECT_EQ(shownError(f->codeField()), std::nullopt);

    DialogEmailCodeField::Options owned;
    owned.errorText = "from the owner";
    auto* g = new DialogEmailCodeField(d.context(), owned, nullptr, d.window.get());
    g->codeField()->controller()->setText("1234567");
    EXPECT_EQ(shownError(g->codeField()), QString("from the owner"));
}

TEST(DialogFields, CodeFieldTakesTheFocusAfterFiftyMilliseconds) {
    DialogEngine d;
    auto* other = new QLineEdit(d.window.get());
    other->show();
    other->setFocus();
    auto* f = new Dialog2FaField(d.context(), {}, nullptr, d.window.get());
    f->show();
    d.window->activateWindow();
    d.advance(std::chrono::milliseconds(49));
    EXPECT_FALSE(f->codeField()->controller()->hasFocus());
    d.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(f->codeField()->controller()->hasFocus());
}

TEST(DialogFields, PasswordWidgetHidesTheTextUntilTheEyeIsPressed) {
    DialogEngine d;
    auto* p = new PasswordWidget(d.context(), {}, nullptr, d.window.get());
    EXPECT_EQ(p->controller()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(p->controller()->placeholderText(), "<Enter your password>");
    p->findChild<QToolButton*>("passwordEye")->click();
    EXPECT_TRUE(p->passwordVisible());
    EXPECT_EQ(p->controller()->echoMode(), QLineEdit::Normal);
    p->toggleVisible();
    EXPECT_EQ(p->controller()->echoMode(), QLineEdit::Password);
}

// The error line of every dialog field is in the theme's error colour, and
// an open field follows a theme change.
TEST(DialogFields, TheErrorTextIsInTheThemesErrorColour) {
    DialogEngine d;
    DialogTextField::Options o;
    o.errorText = QString("Username missed");
    auto* field = new DialogTextField(o, nullptr, d.window.get());
    field->show();
    auto* error = field->findChild<QLabel*>("fieldError");
    ASSERT_NE(error, nullptr);
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark, ThemeMode::light}) {
        MyTheme::apply(d.window.get(), mode);
        EXPECT_EQ(error->palette().color(QPalette::WindowText), MyTheme::data(mode).error) << themeModeName(mode);
    }
    EXPECT_EQ(MyTheme::data(ThemeMode::light).error, QColor::fromRgba(0xFFB00020));
    EXPECT_EQ(MyTheme::data(ThemeMode::dark).error, QColor::fromRgba(0xFFCF6679));
}

TEST(DialogFields, IdRules) {
    DialogEngine d;
    auto rules = newIdRules(d.context());
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0]->name(), "<starts with a letter>");
    EXPECT_EQ(rules[1]->name(), "<length 6 to 16>");
    struct Case {
        std::string id;
        bool startsWithLetter, length, allowed;
    };
    const std::vector<Case> cases = {
        {"a12345", true, true, true},   {"1abcde", false, true, true},         {"abc", true, false, true},
        {"ab-c_d12", true, true, true}, {"abc.def", true, true, false},        {"", false, false, false},
        {"abcdefghijklmnopq", true, false, true}, {"abcdéf", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(rules[0]->validate(c.id), c.startsWithLetter);
        EXPECT_EQ(rules[1]->validate(c.id), c.length);
        EXPECT_EQ(rules[2]->validate(c.id), c.allowed);
    }
}

TEST(DialogFields, LengthRuleNameAndUtf16Lengths) {
    DialogEngine d;
    d.e.core().answers["translate length %min% to %max%"] = "length %min% to %max%";
    LengthRangeValidationRule rule(d.context(), 6, 16);
    EXPECT_EQ(rule.name(), "length 6 to 16");
    EXPECT_EQ(utf16Length("\xF0\x9F\x98\x80"), 2);  // one emoji is two code units
    MinCharactersValidationRule min(d.context(), 8);
    EXPECT_EQ(min.name(), "<length>=>8");
    EXPECT_TRUE(min.validate("Aa1\xF0\x9F\x98\x80\xF0\x9F\x98\x80x"));  // 3 + 2 + 2 + 1 units
}

TEST(DialogFields, PasswordRules) {
    DialogEngine d;
    auto rules = newPasswordRules(d.context());
    ASSERT_EQ(rules.size(), 4u);
    struct Case {
        std::string password;
        std::vector<bool> passed;  // digit, uppercase, lowercase, length>=8
    };
    const std::vector<Case> cases = {
        {"Abcdefg1", {true, true, true, true}},
        {"abcdefg1", {true, false, true, true}},
        {"ABCDEFG1", {true, true, false, true}},
        {"Abcdefgh", {false, true, true, true}},
        {"Ab1c", {true, true, true, false}},
        {"12345678!", {true, false, false, true}},
        {"\xD0\x96\xD0\xB6\x31\x32\x33\x34\x35\x36", {true, true, true, true}},  // Cyrillic letters have case
        {"\xE6\x97\xA5\xE6\x9C\xAC\x31\x32\x33\x34\x35\x36", {true, false, false, true}},  // these letters have none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        std::vector<bool> got;
        for (const auto& r : rules) got.push_back(r->validate(c.password));
        EXPECT_EQ(got, c.passed);
    }
    ValidationRuleChips chips(rules);
    QLineEdit field;
    chips.follow(&field);
    field.setText("abcdefg1");
    EXPECT_EQ(chips.passed(), (std::vector<bool>{true, false, true, true}));
    // A met rule's chip is green, a failing one pink.
    auto shown = chips.findChildren<QLabel*>("ruleChip");
    ASSERT_EQ(shown.size(), 4);
    EXPECT_NE(shown[0]->styleSheet().indexOf("#4caf50"), -1) << shown[0]->styleSheet().toStdString();
    EXPECT_NE(shown[1]->styleSheet().indexOf("#e91e63"), -1) << shown[1]->styleSheet().toStdString();
}

TEST(DialogFields, StrengthBarAtTheThresholds) {
    DialogEngine d;
    double next = 0;
    PasswordStrengthIndicator bar(d.context(), [&](const std::string&) { return next; });
    struct Case {
        std::string password;
        double strength;
        int lit;
        QColor colour;
        QString text;
    };
    const QColor yellow(0xf2, 0xb7, 0x05), blue(0x21, 0x96, 0xf3), green(0x4c, 0xaf, 0x50);
    const std::vector<Case> cases = {
        {"", 0.9, 0, QColor(0xc8, 0xc8, 0xc8), ""},
        {"a", 0.0, 1, yellow, "<Weak>"},
        {"ab", 0.3299, 1, yellow, "<Weak>"},
        {"abc", 0.33, 2, blue, "<Medium>"},
        {"abcd", 0.6699, 2, blue, "<Medium>"},
        {"abcde", 0.67, 3, green, "<Strong>"},
        {"abcdef", 1.0, 3, green, "<Strong>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        next = c.strength;
        bar.setPassword(c.password);
        EXPECT_EQ(bar.litBars(), c.lit);
        EXPECT_EQ(bar.litColor(), c.colour);
        EXPECT_EQ(bar.levelText(), c.text);
    }
}

TEST(DialogFields, TheEstimatorGrowsWithThePasswordAndStaysWithinOne) {
    EXPECT_EQ(estimatePasswordStrength(""), 0.0);
    double weak = estimatePasswordStrength("password");
    double medium = estimatePasswordStrength("Tr0ub4dor");
    double strong = estimatePasswordStrength("correct horse battery staple 93!");
    EXPECT_LT(weak, 0.33);
    EXPECT_LT(weak, medium);
    EXPECT_LT(medium, strong);
    EXPECT_GE(strong, 0.67);
    EXPECT_LE(strong, 1.0);
}

}  // namespace
}  // namespace app
