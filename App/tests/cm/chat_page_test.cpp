// The bubbles of the chat page: a message is shown whole, a word longer than
// a bubble's line breaking inside it, and the bubbles follow the page's width.

#include "common/widgets/chat_page.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "fake_cm.h"
#include "fake_frame_core.h"
#include "common/theme.h"
#include "models/overlay_state.h"

namespace app::testing {
namespace {

class ChatPageTest : public ::testing::Test, public CmFixture {
protected:
    TestEngine engine;
    ChatModel chat{services, "session-1"};

    MessageText* textOf(ChatPage& page, const std::string& text) {
        for (auto* t : page.findChildren<MessageText*>("messageText"))
            if (t->toPlainText().toStdString() == text) return t;
        return nullptr;
    }
};

TEST_F(ChatPageTest, ALongWordWrapsInsideItsBubbleAndNothingIsCutOff) {
    chat.currentKey = {"999", ChatModel::clientModeID};
    const std::string word(160, 'w');
    ChatPage page(*engine.context, chat, std::nullopt);
    page.resize(300, 400);
    page.show();
    chat.send(ChatMessage{word, chat.me, {}, "none"});
    chat.send(ChatMessage{"hi", chat.me, {}, "none"});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    struct Case {
        int pageWidth;
    };
    for (Case c : {Case{300}, Case{600}, Case{250}}) {
        SCOPED_TRACE(c.pageWidth);
        page.resize(c.pageWidth, 400);
        // The resize, then the layouts it asks for.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        ASSERT_EQ(page.width(), c.pageWidth);
        const int bubble = static_cast<int>(c.pageWidth * 0.7);
        auto* longText = textOf(page, word);
        ASSERT_NE(longText, nullptr) << "the message is not shown whole";
        EXPECT_LE(longText->width(), bubble - 20);
        EXPECT_GT(longText->width(), bubble - 20 - 12) << "a long word fills the line";
        const QSizeF laidOut = longText->document()->size();
        EXPECT_LE(laidOut.width(), longText->width() + 0.5) << "a line runs past the bubble";
        EXPECT_LE(laidOut.height(), longText->height() + 0.5) << "lines are cut off below";
        EXPECT_GT(laidOut.height(), 2.5 * longText->fontMetrics().lineSpacing()) << "the word is on one line";
        auto* box = qobject_cast<QFrame*>(longText->parentWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_LE(box->maximumWidth(), bubble);
        // The page is taller than the two messages: the bubbles keep to their text and time.
        EXPECT_LT(box->height(), longText->height() + 40) << "the bubble is stretched";
        // A short text keeps a small bubble.
        auto* shortText = textOf(page, "hi");
        ASSERT_NE(shortText, nullptr);
        EXPECT_LT(shortText->width(), 40);
    }
}

// Under its text, 3 pixels apart, a bubble shows the time it was written as
// the hour without padding and the minute in two digits, white at size 8.
TEST_F(ChatPageTest, TheTimeUnderABubblesTextIsWhiteAtSizeEight) {
    chat.currentKey = {"999", ChatModel::clientModeID};
    ChatPage page(*engine.context, chat, std::nullopt);
    page.resize(300, 400);
    page.show();
    const QDateTime written(QDate(2024, 3, 1), QTime(9, 5));
    chat.send(ChatMessage{"hi", chat.me, std::chrono::system_clock::time_point(std::chrono::milliseconds(written.toMSecsSinceEpoch())), "none"});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    auto* text = textOf(page, "hi");
    ASSERT_NE(text, nullptr);
    QLabel* time = labelWithText(text->parentWidget(), "9:05");
    ASSERT_NE(time, nullptr) << "no time 9:05 in the bubble";
    time->ensurePolished();
    EXPECT_EQ(time->font().pixelSize(), 8);
    EXPECT_EQ(time->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(time->geometry().top() - text->geometry().bottom() - 1, 3);
}

// A press anywhere inside the floating window, on a child too (the input,
// the title bar, a message), makes it the active layer again: its title at
// full opacity and the session view blocked under it.
// The floating window's title icon is in the theme's primary colour and the
// bar's bottom line in its hint colour at 40 %; a theme change while the
// window is open repaints both.
TEST_F(ChatPageTest, TheFloatingWindowsTitleTakesThePrimaryAndHintColoursOfTheTheme) {
    QWidget session;
    session.resize(800, 600);
    MyTheme::apply(&session, ThemeMode::light);
    session.show();
    auto entry = makeDraggableChatWindow(*engine.context, chat, &session, ChatPoint{20, 80});
    QCoreApplication::processEvents();
    auto* icon = session.findChild<QLabel*>("chatTitleIcon");
    auto* bar = session.findChild<QWidget*>("chatTitleBar");
    ASSERT_NE(icon, nullptr);
    ASSERT_NE(bar, nullptr);
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark, ThemeMode::light}) {
        SCOPED_TRACE(static_cast<int>(mode));
        MyTheme::apply(&session, mode);
        QCoreApplication::processEvents();
        const auto& theme = MyTheme::data(mode);
        const QImage picture = icon->pixmap().toImage();
        QColor painted;
        for (int y = 0; y < picture.height() && !painted.isValid(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (picture.pixelColor(x, y).alpha() == 255) {
                    painted = picture.pixelColor(x, y);
                    break;
                }
        ASSERT_TRUE(painted.isValid());
        EXPECT_EQ(painted.rgb(), theme.primary.rgb());
        const QString line = QString("rgba(%1,%2,%3,0.4)").arg(theme.hint.red()).arg(theme.hint.green()).arg(theme.hint.blue());
        EXPECT_TRUE(bar->styleSheet().contains(line)) << bar->styleSheet().toStdString();
    }
}

TEST_F(ChatPageTest, APressAnywhereInsideTheFloatingWindowMakesItTheActiveLayer) {
    chat.currentKey = {"999", ChatModel::clientModeID};
    chat.send(ChatMessage{"hello", chat.me, {}, "none"});
    QWidget session;
    session.resize(800, 600);
    session.show();
    auto overlay = std::make_shared<BlockableOverlayState>();
    chat.setOverlayState(overlay);
    auto entry = makeDraggableChatWindow(*engine.context, chat, &session, ChatPoint{20, 80});
    auto* frame = session.findChild<QFrame*>("draggableChatWindow");
    ASSERT_NE(frame, nullptr);
    QCoreApplication::processEvents();
    struct Case {
        const char* what;
        QWidget* target;
    };
    const Case cases[] = {
        {"input", frame->findChild<QPlainTextEdit*>()},
        {"title bar", frame->findChild<QWidget*>("chatTitleBar")},
        {"title", frame->findChild<QWidget*>("chatTitleIcon")},
        {"message", frame->findChild<QWidget*>("messageText")},
        {"frame", frame},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.target, nullptr) << c.what;
        overlay->setMiddleBlocked(true);
        overlay->setMiddleBlocked(false);  // a press on the session view
        ASSERT_FALSE(chat.isWindowFocus.get());
        QTest::mousePress(c.target, Qt::LeftButton, {}, QPoint(2, 2));
        QTest::mouseRelease(c.target, Qt::LeftButton, {}, QPoint(2, 2));
        EXPECT_TRUE(chat.isWindowFocus.get()) << c.what;
        EXPECT_TRUE(overlay->middleBlocked.get()) << c.what;
    }
}

}  // namespace
}  // namespace app::testing
