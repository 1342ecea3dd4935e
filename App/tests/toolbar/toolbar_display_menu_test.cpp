#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "desktop/widgets/material_mod_popup_menu.h"
#include "desktop/widgets/toolbar/remote_toolbar.h"
#include "desktop/widgets/toolbar/toolbar_menus.h"
#include "desktop/widgets/toolbar/toolbar_state.h"
#include "fake_frame_core.h"
#include "fake_toolbar_core.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/peer_info.h"
#include "session_fakes.h"

namespace app::testing {
namespace {

// The real toolbar over a page, with its display menu opened by a click.
struct DisplayMenuFixture : public ::testing::Test {
    TestEngine engine;
    SessionHarness h;
    FakeToolbarCore core{h.scheduler};
    std::shared_ptr<ToolbarEnv> env = std::make_shared<ToolbarEnv>(core, h.scheduler, engine.context->registry());
    QWidget page;
    QWidget* toolbar = nullptr;
    DisplayMenuFixture() {
        env->translate = [](const std::string& k) { return k; };
        env->log = [](const std::string&) {};
        engine.context->registry().put<ToolbarEnv>(env, {}, /*permanent=*/true);
        h.start();
        h.core.pushEvent(SessionHarness::peerInfo({{1920, 1080}}, 0, "Windows"));
        h.settle();
        page.resize(1000, 700);
        page.show();
        RemoteToolbarArgs args;
        args.id = "123456789";
        args.ffi = h.ffi;
        args.state = std::make_shared<ToolbarState>(h.core);
        toolbar = createRemoteToolbar(*engine.context, args, &page);
        settle();
    }
    ~DisplayMenuFixture() override {
        delete toolbar;
        toolbar = nullptr;
        settle();
    }
    void settle() {
        for (int i = 0; i < 40; ++i) {
            h.settle();
            engine.run();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    PopupMenuNavigator& navigator() { return PopupMenuNavigator::of(*engine.context); }
    QWidget* openMenu() { return reinterpret_cast<QWidget*>(navigator().top()); }
    // Releasing the pointer over a widget is a click on it.
    void click(QWidget* w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    QWidget* tileWithTooltip(const QString& tooltip) {
        for (auto* w : page.findChildren<QWidget*>()) {
            if (w->toolTip() == tooltip && w->isVisible()) return w;
        }
        return nullptr;
    }
    // The clickable row holding a label that ends with `text`.
    QWidget* entry(QWidget* menu, const QString& text) {
        if (!menu) return nullptr;
        for (auto* label : menu->findChildren<QLabel*>()) {
            if (label->text().endsWith(text) && label->isVisible()) return label->parentWidget();
        }
        return nullptr;
    }
};

TEST_F(DisplayMenuFixture, ScaleCustomShowsTheCustomRowInTheOpenMenu) {
    core.answers["session_get_view_style"] = "adaptive";
    ASSERT_NE(toolbar, nullptr);
    click(tileWithTooltip("Display Settings"));
    QWidget* first = openMenu();

    ASSERT_NE(first, nullptr) << "the display menu opens";
    EXPECT_EQ(first->findChild<QWidget*>("customScaleRow"), nullptr);
    click(entry(first, "Scale custom"));
    EXPECT_TRUE(core.called("session_set_view_style custom")) << ::testing::PrintToString(core.calls);
    // The menu is still open, built again with the row under the styles.
    QWidget* rebuilt = openMenu();
    ASSERT_NE(rebuilt, nullptr) << "the menu stays open";
    EXPECT_EQ(navigator().depth(), 1u);
    EXPECT_NE(rebuilt->findChild<QWidget*>("customScaleRow"), nullptr);
    // Picking it again while it is the style builds nothing more.
    click(entry(rebuilt, "Scale custom"));
    EXPECT_EQ(navigator().depth(), 0u) << "an unchanged choice closes the menu";
}

TEST_F(DisplayMenuFixture, RelativeMouseModeHidesTheToolbarUntilItEnds) {
    ASSERT_NE(toolbar, nullptr);
    ASSERT_TRUE(toolbar->isVisible());
    ASSERT_NE(h.ffi->inputModel, nullptr);
    h.ffi->inputModel->relativeMouseMode->set(true);
    settle();
    EXPECT_FALSE(toolbar->isVisible()) << "the toolbar is shown in relative mouse mode";
    EXPECT_EQ(tileWithTooltip("Display Settings"), nullptr);
    h.ffi->inputModel->relativeMouseMode->set(false);
    settle();
    EXPECT_TRUE(toolbar->isVisible());
    EXPECT_NE(tileWithTooltip("Display Settings"), nullptr);
}

}  // namespace
}  // namespace app::testing
