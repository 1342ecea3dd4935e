// The bubbles of the chat page: a message is shown whole, a word longer than
// a bubble's line breaking inside it, and the bubbles follow the page's width.

#include "common/widgets/chat_page.h"

#include <QCoreApplication>
#include <QFrame>
#include <gtest/gtest.h>

#include "fake_cm.h"
#include "fake_frame_core.h"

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

}  // namespace
}  // namespace app::testing
