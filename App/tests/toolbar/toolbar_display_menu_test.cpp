#include <gtest/gtest.h>

#include <QLabel>
#include <QSvgRenderer>
#include <QTest>
#include <QDir>
#include <QToolButton>

#include <algorithm>

#include "common/theme.h"
#include "desktop/widgets/material_mod_popup_menu.h"
#include "desktop/widgets/toolbar/remote_toolbar.h"
#include "desktop/widgets/toolbar/remote_toolbar_widget.h"
#include "desktop/widgets/toolbar/toolbar_menus.h"
#include "desktop/widgets/toolbar/toolbar_state.h"
#include "fake_frame_core.h"
#include "fake_toolbar_core.h"
#include "models/ffi_model.h"
#include "models/canvas_model.h"
#include "models/input_model.h"
#include "models/shared_state.h"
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
        // A menu left open would outlive the engine whose menu stack it is on.
        while (navigator().canPop()) navigator().pop();
        settle();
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
    // The peer's privacy-mode holder in the window's registry, which the toolbar reads.
    std::shared_ptr<shared_state::TextState> privacyHolder() {
        initSharedStates(engine.context->registry(), "123456789");
        return shared_state::privacyMode(engine.context->registry(), "123456789");
    }
    // The menu's rows from top to bottom.
    static std::vector<PopupMenuEntry*> rows(QWidget* menu) {
        std::vector<PopupMenuEntry*> list;
        for (auto* e : menu->findChildren<PopupMenuEntry*>()) list.push_back(e);
        std::erase_if(list, [](PopupMenuEntry* e) { return !e->isVisible() || qobject_cast<PopupMenuEntry*>(e->parentWidget()); });
        std::stable_sort(list.begin(), list.end(), [menu](QWidget* a, QWidget* b) {
            return a->mapTo(menu, QPoint(0, 0)).y() < b->mapTo(menu, QPoint(0, 0)).y();
        });
        return list;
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

TEST_F(DisplayMenuFixture, TheKeyboardTileFollowsTheKeyboardPermissionDuringTheSession) {
    const auto permit = [&](const char* value) {
        h.core.pushEvent({{"name", "permission"}, {"keyboard", value}});
        settle();
    };
    permit("false");
    EXPECT_EQ(tileWithTooltip("Keyboard Settings"), nullptr) << "taken";
    permit("true");
    EXPECT_NE(tileWithTooltip("Keyboard Settings"), nullptr) << "granted after the bar was built";
    permit("false");
    EXPECT_EQ(tileWithTooltip("Keyboard Settings"), nullptr) << "taken again";
}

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

TEST_F(DisplayMenuFixture, TheCustomScaleRowFollowsTheStylesWithItsOwnDividerBelow) {
    // Under "Scale custom" the styles run straight into the row; a divider follows it.
    core.answers["session_get_view_style"] = "custom";
    click(tileWithTooltip("Display Settings"));
    QWidget* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    auto list = rows(menu);
    auto row = std::find_if(list.begin(), list.end(), [](QWidget* w) { return w->objectName() == "customScaleRow"; });
    ASSERT_NE(row, list.end());
    ASSERT_NE(row, list.begin());
    ASSERT_NE(row + 1, list.end());
    EXPECT_EQ(qobject_cast<PopupMenuDivider*>(*(row - 1)), nullptr) << "a divider stands between the styles and the row";
    EXPECT_NE(qobject_cast<PopupMenuDivider*>(*(row + 1)), nullptr);
}

TEST_F(DisplayMenuFixture, AFailedViewStyleReadLeavesTheStylesOut) {
    core.failing["session_get_view_style"] = "no session";
    click(tileWithTooltip("Display Settings"));
    QWidget* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(entry(menu, "Scale original"), nullptr);
    const auto list = rows(menu);
    for (std::size_t i = 1; i < list.size(); ++i) {
        EXPECT_FALSE(qobject_cast<PopupMenuDivider*>(list[i - 1]) && qobject_cast<PopupMenuDivider*>(list[i]))
            << "two dividers in a row at " << i;
    }
}

TEST_F(DisplayMenuFixture, TheOtherDriversVirtualDisplaysAreOneRowOfMinusCountAndPlus) {
    auto& additions = h.ffi->ffiModel->pi->platformAdditions;
    additions["is_installed"] = true;
    additions["idd_impl"] = "amyuni_idd";
    for (auto [count, minus, plus] : {std::tuple{2, true, true}, std::tuple{4, true, false}, std::tuple{0, false, true}}) {
        SCOPED_TRACE(count);
        additions["amyuni_virtual_displays"] = count;
        click(tileWithTooltip("Display Settings"));
        click(entry(openMenu(), "Virtual display"));
        QWidget* sub = openMenu();
        ASSERT_NE(sub, nullptr);
        auto* row = sub->findChild<QWidget*>("virtualDisplayCountRow");
        ASSERT_NE(row, nullptr) << "minus, the count and plus share one row";
        auto* minusButton = row->findChild<QToolButton*>("virtualDisplayMinus");
        auto* plusButton = row->findChild<QToolButton*>("virtualDisplayPlus");
        auto* shown = row->findChild<QLabel*>("virtualDisplayCount");
        ASSERT_TRUE(minusButton && plusButton && shown);
        EXPECT_EQ(shown->text(), QString::number(count));
        EXPECT_EQ(minusButton->isEnabled(), minus);
        EXPECT_EQ(plusButton->isEnabled(), plus);
        if (plus) {
            plusButton->click();
            settle();
            EXPECT_TRUE(core.called("session_toggle_virtual_display 0 on"));
        }
        while (navigator().canPop()) navigator().pop();
        settle();
    }
    // Privacy mode turned off while the submenu is open enables the row at once.
    additions["amyuni_virtual_displays"] = 2;
    auto holder = privacyHolder();
    ASSERT_NE(holder, nullptr);
    holder->set("privacy_mode_impl_mag");
    click(tileWithTooltip("Display Settings"));
    click(entry(openMenu(), "Virtual display"));
    ASSERT_NE(openMenu(), nullptr);
    auto* plusButton = openMenu()->findChild<QToolButton*>("virtualDisplayPlus");
    ASSERT_NE(plusButton, nullptr);
    EXPECT_FALSE(plusButton->isEnabled());
    EXPECT_FALSE(openMenu()->findChild<QToolButton*>("virtualDisplayMinus")->isEnabled());
    holder->set("");
    settle();
    EXPECT_TRUE(plusButton->isEnabled());
    EXPECT_TRUE(openMenu()->findChild<QToolButton*>("virtualDisplayMinus")->isEnabled());
    while (navigator().canPop()) navigator().pop();
    settle();
    // The row in both themes, for a look.
    QDir().mkpath(KESTROVA_SCREENSHOT_DIR);
    additions["amyuni_virtual_displays"] = 2;
    for (auto mode : {ThemeMode::light, ThemeMode::dark}) {
        MyTheme::apply(&page, mode);
        click(tileWithTooltip("Display Settings"));
        click(entry(openMenu(), "Virtual display"));
        ASSERT_NE(openMenu(), nullptr);
        const char* name = mode == ThemeMode::dark ? "dark" : "light";
        EXPECT_TRUE(openMenu()->grab().save(QString(KESTROVA_SCREENSHOT_DIR "/virtual-display-count-%1.png").arg(name)));
        while (navigator().canPop()) navigator().pop();
        settle();
    }
}

TEST_F(DisplayMenuFixture, TheOwnDriversVirtualDisplaysFollowPrivacyModeWhileOpen) {
    auto& additions = h.ffi->ffiModel->pi->platformAdditions;
    additions["is_installed"] = true;
    additions["idd_impl"] = "kestrova_idd";
    additions["kestrova_virtual_displays"] = nlohmann::json::array({2});
    auto holder = privacyHolder();
    ASSERT_NE(holder, nullptr);
    holder->set("privacy_mode_impl_mag");
    click(tileWithTooltip("Display Settings"));
    click(entry(openMenu(), "Virtual display"));
    ASSERT_NE(openMenu(), nullptr);
    // (A press on a disabled entry would close the menu, so the open menu is only changed under it.)
    holder->set("");
    settle();
    ASSERT_NE(openMenu(), nullptr);
    click(entry(openMenu(), "Plug out all"));
    EXPECT_TRUE(core.called("session_toggle_virtual_display -1 off")) << "enabled once privacy mode is off";
}

TEST_F(DisplayMenuFixture, ScrollStylesFollowTheImageOverflowWhileOpen) {
    core.answers["session_get_view_style"] = "original";
    core.answers["edge_thickness"] = "100";
    h.ffi->canvasModel->imageOverflow.set(false);
    click(tileWithTooltip("Display Settings"));
    ASSERT_NE(openMenu(), nullptr);
    ASSERT_NE(entry(openMenu(), "Scrollbar"), nullptr);
    // The window shrinks under the open menu: the image now overflows and the styles can be chosen.
    h.ffi->canvasModel->imageOverflow.set(true);
    settle();
    click(entry(openMenu(), "Scrollbar"));
    EXPECT_TRUE(core.called("session_set_scroll_style scrollbar"));
}

// A change of the multi-edge option during the session reaches the toolbar
// at its next rebuild: turned on, it keeps the toolbar where it is and
// stores that place; turned off again, the toolbar goes back to the single
// edge's stored place.
TEST_F(DisplayMenuFixture, EveryRebuildDocksTheToolbarAgainByTheStoredOptions) {
    ASSERT_NE(toolbar, nullptr);
    ASSERT_TRUE(toolbar->isVisible());
    auto rebuild = [this] {
        h.ffi->inputModel->relativeMouseMode->set(true);
        settle();
        h.ffi->inputModel->relativeMouseMode->set(false);
        settle();
    };
    const int writes = core.count("session_peer_option remote-menubar-edge");
    core.answers["main_get_local_option allow-multi-edge-toolbar-dock"] = "Y";
    core.answers["session_get_option remote-menubar-edge"] = "left";
    rebuild();
    EXPECT_GT(core.count("session_peer_option remote-menubar-edge top"), writes) << ::testing::PrintToString(core.calls);
    EXPECT_LT(toolbar->y(), 10) << "still on the top edge";
    const int middle = toolbar->x();

    core.answers["main_get_local_option allow-multi-edge-toolbar-dock"] = "N";
    core.answers["session_get_option remote-menubar-drag-x"] = "0.0";
    rebuild();
    EXPECT_LT(toolbar->x(), middle) << "the single edge's stored place, at its start";
    EXPECT_EQ(toolbar->x(), 0);
}

// Hovering an entry of a toolbar menu stores the pointer there as the
// session's last pointer position; choosing an entry later puts the peer's
// pointer back at it.
TEST_F(DisplayMenuFixture, HoveringAMenuEntryStoresThePointerPosition) {
    ASSERT_NE(toolbar, nullptr);
    click(tileWithTooltip("Display Settings"));
    QWidget* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    QWidget* row = entry(menu, "Scale adaptive");
    ASSERT_NE(row, nullptr);
    const QPoint local(row->width() / 2, row->height() / 2);
    const QPointF global = row->mapToGlobal(QPointF(local));
    QMouseEvent hover(QEvent::MouseMove, QPointF(local), global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(row, &hover);
    const QPointF want = page.window()->mapFromGlobal(global);
    EXPECT_DOUBLE_EQ(h.ffi->inputModel->lastMousePos.x, want.x());
    EXPECT_DOUBLE_EQ(h.ffi->inputModel->lastMousePos.y, want.y());
    // Over the page itself, outside any menu, nothing is stored.
    const Point before = h.ffi->inputModel->lastMousePos;
    QMouseEvent away(QEvent::MouseMove, QPointF(5, 600), page.mapToGlobal(QPointF(5, 600)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&page, &away);
    EXPECT_DOUBLE_EQ(h.ffi->inputModel->lastMousePos.x, before.x);
}

// A theme change of the window builds the bar again in the new colours.
TEST_F(DisplayMenuFixture, AThemeChangeReachesTheOpenToolbar) {
    ASSERT_NE(toolbar, nullptr);
    for (ThemeMode mode : {ThemeMode::dark, ThemeMode::light}) {
        MyTheme::apply(&page, mode);
        settle();
        auto* bar = toolbar->findChild<QWidget*>("remoteToolbarBar");
        ASSERT_NE(bar, nullptr);
        const QString background = MyTheme::data(mode).menuBarBackground.name(QColor::HexArgb);
        EXPECT_TRUE(bar->styleSheet().contains(background)) << bar->styleSheet().toStdString();
    }
}

// The pin tile shows the pinned picture and "Unpin Toolbar" while pinned,
// the unpinned one and "Pin Toolbar" otherwise; both pictures are there.
TEST_F(DisplayMenuFixture, ThePinTileShowsItsStateByItsPicture) {
    for (const char* svg : {":/assets/pinned.svg", ":/assets/unpinned.svg", ":/assets/display_switcher.svg", ":/assets/keyboard_mouse.svg"}) {
        QSvgRenderer picture{QString(svg)};
        EXPECT_TRUE(picture.isValid()) << svg;
    }
    auto* pin = qobject_cast<QWidget*>(tileWithTooltip("Pin Toolbar"));
    ASSERT_NE(pin, nullptr);
    auto* tile = static_cast<toolbar_widget::IconTile*>(pin);
    EXPECT_EQ(tile->svg(), ":/assets/unpinned.svg");
    click(pin);
    auto* pinned = static_cast<toolbar_widget::IconTile*>(tileWithTooltip("Unpin Toolbar"));
    ASSERT_NE(pinned, nullptr);
    EXPECT_EQ(pinned->svg(), ":/assets/pinned.svg");
}

// A display's button in the monitor menu is named by one translation key that
// carries its number, so each language places the number itself.
TEST_F(DisplayMenuFixture, TheMonitorMenuNamesEachDisplayByANumberedKey) {
    env->translate = [](const std::string& k) { return "<" + k + ">"; };
    h.core.pushEvent(SessionHarness::peerInfo({{1920, 1080}, {1280, 1024}}, 0, "Windows"));
    settle();
    click(page.findChild<QWidget*>("selectMonitor"));
    QWidget* menu = openMenu();
    ASSERT_NE(menu, nullptr) << "the monitor menu opens";
    for (const auto& [name, tooltip] : {std::pair{"monitor1", "<#{1} monitor>"}, std::pair{"monitor2", "<#{2} monitor>"}}) {
        auto* button = menu->findChild<QWidget*>(name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->toolTip().toStdString(), tooltip) << name;
    }
}

}  // namespace
}  // namespace app::testing
