// The file actions' questions as the page shows them: the title row's red
// warning sign, the buttons' icons, the answers, and the rename field's error.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "common/dialog_manager.h"
#include "common/engine_context.h"
#include "common/widgets/custom_alert_dialog.h"
#include "desktop/pages/file_manager_page.h"
#include "desktop/widgets/file_list.h"
#include "fake_frame_core.h"
#include "ui_engine/task_result.h"

namespace app {
namespace {

// The text is taken by value, so the coroutine frame owns its copy and the caller's string may go
// before the result is read.
QCoro::Task<std::string> answer(std::string error) { co_return error; }

// Each test gets a shown window, a dialog manager over it and the file dialogs under test. A test
// starts a dialog, calls run() to have it built, finds its widgets by object name below the window
// and clicks them.
struct FileDialogsTest : ::testing::Test {
    FileDialogsTest() {
        // Comes before the window because Qt cannot construct a QWidget without an application
        // object.
        testing::qtApp();
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        window->show();
        engine.context->rootWidget = window.get();
        manager = std::make_unique<OverlayDialogManager>(*engine.context);
        // The lambda asks for the manager at the time of each call, so it yields null once the
        // destructor has reset it.
        dialogs = makeFileActionDialogs(*engine.context, [this] { return manager.get(); });
    }
    ~FileDialogsTest() override {
        // The manager goes while its window and context are still there. The root pointer is then
        // cleared before the window is deleted, so the last engine.run() finds no dangling widget.
        manager.reset();
        engine.context->rootWidget = nullptr;
        window.reset();
        engine.run();
    }
    // Runs what is due, and deletes the widgets a close or rebuild let go.
    void run() {
        engine.run();
        QCoreApplication::processEvents();
        // processEvents() leaves deferred deletions waiting when no event loop is running, so they
        // are sent by hand. Otherwise findChild() would still find closed dialogs.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        engine.run();
    }
    // Null when no such dialog is below the window, which is also how a test sees that one has
    // closed.
    CustomAlertDialog* dialog(const char* name) const { return window->findChild<CustomAlertDialog*>(name); }
    static QPushButton* button(QWidget* d, const char* label) {
        return d->findChild<QPushButton*>(QString("dialogButton:") + label);
    }
    // The sign is red where it is painted and open where the mark is cut out.
    static void expectRedSign(QWidget* d) {
        auto* sign = d->findChild<QLabel*>("warningSign");
        ASSERT_TRUE(sign);
        const QImage image = sign->pixmap().toImage();
        ASSERT_FALSE(image.isNull());
        // Samples the lower left of the triangle, then the centre where the mark is. A 24 by 24
        // image is read at (6, 20) and (12, 12).
        const QColor body = image.pixelColor(image.width() / 4, image.height() * 5 / 6);
        EXPECT_EQ(body.rgb(), kWarningRed.rgb());
        // rgb() drops the transparency, so the alpha needs its own check.
        EXPECT_EQ(body.alpha(), 255);
        EXPECT_LT(image.pixelColor(image.width() / 2, image.height() / 2).alpha(), 64);
    }

    testing::TestEngine engine;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<OverlayDialogManager> manager;
    std::unique_ptr<FileActionDialogs> dialogs;
};

TEST_F(FileDialogsTest, QuestionsShowTheRedSignAndAnswerByTheirIconedButtons) {
    struct Case {
        bool overwrite;
        const char* press;
        // True stands for OK, false for Cancel and an empty value for Skip.
        std::optional<bool> answer;
    };
    const Case cases[] = {
        {true, "OK", true}, {true, "Cancel", false}, {true, "Skip", std::nullopt},
        {false, "OK", true}, {false, "Cancel", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.overwrite ? "overwrite " : "remove ") + c.press);
        bool remember = false;
        // A path from the peer is plain text, '&' and markup included.
        const std::string path = "/d/<b>a&b</b>";
        // The task starts here and stays unfinished until a button is pressed further down.
        auto answer = c.overwrite ? ui_engine::spawn(dialogs->showOverwriteDialog("Overwrite", path, true, true, remember))
                                  : ui_engine::spawn(dialogs->showRemoveDialog("Delete <i>x</i>", path, false, remember));
        run();
        auto* d = dialog(c.overwrite ? "fileOverwriteDialog" : "fileRemoveDialog");
        ASSERT_TRUE(d);
        expectRedSign(d);
        auto* title = d->findChild<QLabel*>("fileDialogTitleText");
        ASSERT_TRUE(title);
        EXPECT_EQ(title->text(), c.overwrite ? "Overwrite" : "Delete <i>x</i>");
        // text() returns the raw string whatever the format, so only this check shows that the
        // markup is not rendered.
        EXPECT_EQ(title->textFormat(), Qt::PlainText);
        auto* content = d->findChild<QLabel*>("fileDialogContent");
        ASSERT_TRUE(content);
        EXPECT_EQ(content->text().toStdString(), path);
        EXPECT_EQ(content->textFormat(), Qt::PlainText);
        EXPECT_GE(content->parentWidget()->minimumWidth(), 400);
        auto* note = d->findChild<QLabel*>("fileDialogNote");
        ASSERT_TRUE(note);
        if (c.overwrite) {
            EXPECT_EQ(note->font().weight(), QFont::Medium);
            auto* heading = d->findChild<QLabel*>("fileDialogHeading");
            ASSERT_TRUE(heading);
            EXPECT_TRUE(heading->font().bold());
        } else {
            EXPECT_TRUE(note->font().bold());
            // Red as the title's warning sign, in either theme.
            EXPECT_EQ(note->palette().color(QPalette::WindowText), QColor::fromRgba(0xFFF44336));
        }
        for (const char* label : {"Cancel", "OK"}) {
            auto* b = button(d, label);
            ASSERT_TRUE(b) << label;
            EXPECT_FALSE(b->icon().isNull()) << label;
        }
        auto* skip = button(d, "Skip");
        // Ties Skip to the overwrite question: the remove question must not have it.
        EXPECT_EQ(skip != nullptr, c.overwrite);
        if (skip) EXPECT_FALSE(skip->icon().isNull());
        auto* pressed = button(d, c.press);
        ASSERT_TRUE(pressed);
        pressed->click();
        run();
        ASSERT_TRUE(answer->has_value());
        // The outer value says that the task has finished and the inner optional is the answer, so
        // a finished Skip differs from a dialog still open.
        EXPECT_EQ(**answer, c.answer);
    }
}

TEST_F(FileDialogsTest, RenameHasIconedButtonsAndTypingClearsTheError) {
    int submits = 0;
    dialogs->showRenameDialog("Rename a", "a", [&submits](std::string) {
        // A returned text is a refusal: the dialog shows it and stays open.
        ++submits;
        return answer("Already exists");
    });
    run();
    auto* d = dialog("fileRenameDialog");
    ASSERT_TRUE(d);
    for (const char* label : {"Cancel", "OK"}) {
        auto* b = button(d, label);
        ASSERT_TRUE(b) << label;
        EXPECT_FALSE(b->icon().isNull()) << label;
    }
    button(d, "OK")->click();
    run();
    EXPECT_EQ(submits, 1);
    // Looked up again because run() deletes widgets that a rebuild let go, which could leave the
    // earlier pointer dangling.
    d = dialog("fileRenameDialog");
    ASSERT_TRUE(d);
    auto* error = d->findChild<QLabel*>("renameError");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(), "Already exists");
    EXPECT_FALSE(error->isHidden());
    auto* field = d->findChild<QLineEdit*>("renameField");
    ASSERT_TRUE(field);
    // insert() writes at the cursor and replaces a selection, so the later "ab" also shows that
    // the cursor stood after "a" with nothing selected.
    field->insert("b");
    EXPECT_TRUE(error->isHidden());
    EXPECT_TRUE(error->text().isEmpty());
    // The dialog stays open with what was typed.
    EXPECT_EQ(field->text(), "ab");
    button(d, "Cancel")->click();
    run();
    EXPECT_FALSE(dialog("fileRenameDialog"));
}

}  // namespace
}  // namespace app
