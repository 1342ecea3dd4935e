#include "common/widgets/overlay.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "common/dialog_manager.h"
#include "fake_cm.h"
#include "fake_frame_core.h"
#include "models/model.h"
#include "ui_engine/task_result.h"

namespace app::testing {
namespace {

using namespace std::chrono_literals;

void send(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A session bound to the overlay shows its dialogs in it, above the layer
// that blocks the session view; a press on that layer only unblocks it.
TEST(BlockableOverlay, SessionDialogsLieInTheOverlayAboveTheBlockingLayer) {
    TestEngine e;
    auto session = std::make_shared<FFI>(*e.context, std::string("sid"));
    ASSERT_TRUE(session->dialogManager);
    QWidget page;
    page.resize(800, 600);
    auto state = std::make_shared<BlockableOverlayState>();
    state->mount(&page);
    state->applyFfi(*session);
    makeBlockableOverlay(state, &page);
    EXPECT_EQ(session->dialogManager->overlayState().key(), &page);

    auto shown = ui_engine::spawn(session->dialogManager->show<bool>(
        [](auto, auto, QWidget* overlay) -> QWidget* { return new QLabel("question", overlay); }, std::string("t")));
    QWidget* dialog = session->dialogManager->overlayOf("t");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->parentWidget(), &page);

    state->setMiddleBlocked(true);
    auto* middle = page.findChild<QWidget*>("blockableMiddleLayer");
    ASSERT_TRUE(middle);
    EXPECT_FALSE(middle->isHidden());
    EXPECT_GT(page.children().indexOf(dialog), page.children().indexOf(middle)) << "the dialog went under the layer";
    QTest::mouseClick(middle, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(state->middleBlocked.get());
    EXPECT_TRUE(middle->isHidden());

    // Without a mounted overlay the dialogs fall back to the window's root.
    state->unmount(&page);
    EXPECT_EQ(session->dialogManager->overlayState().key(), nullptr);
    session->dialogManager->dismissAll();
    e.process->scheduler.run_ready();
    ASSERT_TRUE(shown->has_value()) << "the dismissed dialog's opener still waits";
    EXPECT_EQ(shown->value(), std::nullopt) << "a dismissed dialog answers nothing";
}

// The bar opens centred 125 x scale above the bottom, acts on its buttons,
// follows a drag inside the overlay (a drag is no click) and is stored once.
TEST(MobileActions, BarPlacesActsDragsAndStoresOnce) {
    qtApp();
    CmFixture f;
    DraggableKeyPosition position("draggablePositionMobile");
    position.load(*f.services);
    QWidget overlay;
    overlay.resize(800, 600);
    int back = 0, home = 0, recent = 0, hide = 0;
    MobileActions actions{[&] { ++back; }, [&] { ++home; }, [&] { ++recent; }, [&] { ++hide; }};
    QWidget* bar = makeDraggableMobileActions(1.0, position, actions, &overlay);
    EXPECT_EQ(bar->size(), QSize(200, 45));
    EXPECT_EQ(bar->pos(), QPoint(300, 475));
    for (const char* name : {"mobileBack", "mobileHome", "mobileRecent", "mobileHide"}) {
        auto* b = bar->findChild<QToolButton*>(name);
        ASSERT_TRUE(b) << name;
        b->click();
    }
    EXPECT_EQ(std::vector<int>({back, home, recent, hide}), std::vector<int>({1, 1, 1, 1}));

    auto* b = bar->findChild<QToolButton*>("mobileBack");
    send(b, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
    for (int i = 1; i <= 10; ++i) send(b, QEvent::MouseMove, QPoint(5 + 100 * i, 5), Qt::LeftButton);
    send(b, QEvent::MouseButtonRelease, QPoint(1005, 5), Qt::NoButton);
    EXPECT_EQ(back, 1) << "a drag clicked";
    EXPECT_EQ(bar->pos(), QPoint(600, 475));  // its right edge on the overlay's
    f.core.calls.clear();
    f.scheduler.advance(500ms);
    EXPECT_EQ(f.core.calls, (std::vector<std::string>{"set_local_ui_option draggablePositionMobile=600.0,475.0"}));
    delete bar;

    // A stored place outside a smaller overlay is brought back inside, scaled.
    overlay.resize(500, 400);
    QWidget* again = makeDraggableMobileActions(2.0, position, actions, &overlay);
    EXPECT_EQ(again->size(), QSize(400, 90));
    EXPECT_EQ(again->pos(), QPoint(100, 282));  // 28 px stay free at the bottom
}

}  // namespace
}  // namespace app::testing
