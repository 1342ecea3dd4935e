// The standard dialog frame and the dialog button: the theme's paddings and
// button looks, and Enter acting on the focused button once Tab has moved
// the focus.

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

#include "common/msg_box.h"
#include "common/theme.h"
#include "common/widgets/custom_alert_dialog.h"
#include "fake_dialog_core.h"
#include "../qt_app.h"

namespace app {
namespace {

using testing::DialogEngine;

struct Frame {
    DialogEngine d;
    int submitted = 0, cancelled = 0;
    QPushButton* cancel = nullptr;
    QPushButton* ok = nullptr;
    CustomAlertDialog* dialog = nullptr;

    explicit Frame(bool withActions = true) {
        CustomAlertDialog::Options o;
        o.title = "Title";
        auto* content = new QLabel("The content of the dialog");
        content->setObjectName("frameContent");
        o.content = content;
        if (withActions) {
            cancel = common::dialogButton(d.context(), "Cancel", [this] { ++cancelled; }, common::DialogButtonOptions::outlined());
            ok = common::dialogButton(d.context(), "OK", [this] { ++submitted; });
            o.actions = {cancel, ok};
        }
        o.onSubmit = [this] { ++submitted; };
        o.onCancel = [this] { ++cancelled; };
        dialog = new CustomAlertDialog(std::move(o), d.window.get());
        dialog->adjustSize();
        dialog->show();
        d.run();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    QRect in(QWidget* w) const { return QRect(w->mapTo(dialog, QPoint(0, 0)), w->size()); }
};

TEST(DialogFrame, TitleContentAndActionsSitInTheThemesPaddings) {
    Frame f;
    const QRect title = f.in(f.dialog->findChild<QLabel*>("dialogTitle"));
    const QRect content = f.in(f.dialog->findChild<QScrollArea*>("dialogContent"));
    const QRect cancel = f.in(f.cancel), ok = f.in(f.ok);
    EXPECT_EQ(title.topLeft(), QPoint(24, 24));
    EXPECT_EQ(content.left(), 24);
    EXPECT_EQ(content.top(), title.bottom() + 1 + 24) << "title bottom 0, content top 24";
    EXPECT_EQ(f.dialog->width() - 1 - content.right(), 24);
    EXPECT_EQ(cancel.top(), content.bottom() + 1 + 20) << "content bottom 20 with actions, actions top 0";
    EXPECT_EQ(f.dialog->height() - 1 - ok.bottom(), 20);
    EXPECT_EQ(f.dialog->width() - 1 - ok.right(), 24);
    EXPECT_EQ(ok.left() - cancel.right() - 1, 24) << "24 between the buttons";

    Frame bare(/*withActions=*/false);
    const QRect alone = bare.in(bare.dialog->findChild<QScrollArea*>("dialogContent"));
    EXPECT_EQ(bare.dialog->height() - 1 - alone.bottom(), 24) << "content bottom 24 without actions";
}

TEST(DialogFrame, EnterSubmitsUntilTabThenPressesTheFocusedButton) {
    Frame f;
    QTest::keyClick(f.dialog, Qt::Key_Return);
    EXPECT_EQ(f.submitted, 1);
    // Tab round to Cancel: Enter presses it, and the dialog's submit no longer runs.
    for (int i = 0; i < 4 && !f.cancel->hasFocus(); ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(f.cancel->hasFocus());
    QTest::keyClick(f.cancel, Qt::Key_Return);
    EXPECT_EQ(f.cancelled, 1);
    EXPECT_EQ(f.submitted, 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(f.ok->hasFocus());
    QTest::keyClick(f.ok, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(f.submitted, 2) << "the focused OK, pressed by the keypad's Enter";
    EXPECT_FALSE(f.ok->isDefault());
}

TEST(DialogButton, OutlinedAndFilledTakeTheThemesColoursAndFollowAChange) {
    Frame f;
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        SCOPED_TRACE(themeModeName(mode));
        MyTheme::apply(f.d.window.get(), mode);
        f.d.run();
        const auto& theme = MyTheme::data(mode);
        EXPECT_EQ(testing::buttonFill(f.cancel), theme.outlinedBackground);
        EXPECT_EQ(testing::buttonFill(f.ok), theme.raisedBackground);
    }
    // A filled button of the caller's colour keeps the theme's radius and text.
    common::DialogButtonOptions red;
    red.buttonStyle = "background-color:#E53935;";
    auto* remove = common::dialogButton(f.d.context(), "Remove", [] {}, red);
    remove->setParent(f.d.window.get());
    remove->resize(120, 32);
    remove->show();
    f.d.run();
    EXPECT_EQ(testing::buttonFill(remove), QColor(0xE5, 0x39, 0x35));
    MyTheme::apply(f.d.window.get(), ThemeMode::light);
}

}  // namespace
}  // namespace app
