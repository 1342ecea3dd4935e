/*
 * Checks where popup menus are placed, how menu entries behave when clicked, and how tabs and the
 * title row use them. The placement tests call pure functions with plain rectangles. The entry
 * tests open real menus over an 800 by 600 window and log callbacks into one list, so that the
 * order of closing, dismissing and acting can be compared. An open menu or sub-menu is a level on
 * the context's navigator, whose depth tells what is open. Switches read and write through
 * coroutines on a hand-driven clock, so their effects appear after advancing it.
 */
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "common/theme.h"
#include "desktop/widgets/popup_menu.h"
#include "desktop/widgets/tabbar/desktop_tab.h"
#include "desktop/widgets/tabbar/desktop_tab_window_actions.h"
#include "fake_frame_core.h"
#include "ui_engine/scheduler.h"
#include "ui_engine/task_result.h"
#include "ui_engine/window_manager.h"

namespace app {
namespace {

using namespace std::chrono_literals;

// ---- placement ----

struct PlacementCase {
    const char* what;
    QSizeF menu;
    // Given as x, y, width, height in overlay coordinates; a sub-menu's has zero width and lies on
    // the right edge of its row.
    QRectF anchor;
    Qt::LayoutDirection direction;
    // The parent row's rectangle, set for sub-menus only. It lets a menu that does not fit flip to
    // the row's other side instead of being pushed over it.
    std::optional<QRectF> submenuAnchor;
    QPointF expected;
};

TEST(PopupMenuPlacement, MovesOnlyAsFarAsTheInsetsAsk) {
    const QSizeF overlay(800, 600);
    // Worked through: 700 + 150 passes 800, so x becomes 800 - 150 = 650. The sub-menu flips to
    // 560 - 150 = 410, and from a row at 60 it would land at -90, which is raised to 0. Right to
    // left, the anchor's right edge 230 less 100 gives 130. At the bottom, 600 - 60 = 540.
    const PlacementCase cases[] = {
        {"fits: top-left at the anchor's top-left", {100, 60}, {200, 100, 30, 20}, Qt::LeftToRight, {}, {200, 100}},
        {"fits right to left: top-right at the anchor's top-right", {100, 60}, {200, 100, 30, 20}, Qt::RightToLeft, {}, {130, 100}},
        {"pushed left until its right edge is at the screen's", {150, 60}, {700, 100, 30, 20}, Qt::LeftToRight, {}, {650, 100}},
        {"sub-menu opens left of its row", {150, 60}, {700, 100, 0, 20}, Qt::LeftToRight, QRectF(560, 100, 140, 20), {410, 100}},
        {"sub-menu left of its row, then fitted at the left edge", {150, 60}, {700, 100, 0, 20}, Qt::LeftToRight, QRectF(60, 100, 640, 20), {0, 100}},
        {"sub-menu that fits stays right of its row", {150, 60}, {300, 100, 0, 20}, Qt::LeftToRight, QRectF(160, 100, 140, 20), {300, 100}},
        {"above the top: moved down to it", {100, 60}, {200, -30, 30, 20}, Qt::LeftToRight, {}, {200, 0}},
        {"across the bottom: its bottom touches it", {100, 60}, {200, 580, 30, 20}, Qt::LeftToRight, {}, {200, 540}},
    };
    for (const auto& c : cases) {
        auto position = RelativeRect::fromRect(c.anchor, overlay);
        EXPECT_EQ(popupMenuPlacement(c.menu, overlay, position, c.direction, {}, c.submenuAnchor), c.expected) << c.what;
    }
    // The insets are kept clear.
    auto position = RelativeRect::fromRect({700, 590, 30, 20}, overlay);
    // QMarginsF takes left, top, right, bottom, so the limits are 800 - 10 - 150 = 640 and 600 - 6
    // - 60 = 534.
    EXPECT_EQ(popupMenuPlacement({150, 60}, overlay, position, Qt::LeftToRight, QMarginsF(4, 4, 10, 6), {}),
              QPointF(640, 534));
}

TEST(PopupMenuPlacement, ButtonCornersAndEnumerationTexts) {
    const QSizeF button(40, 20);
    EXPECT_EQ(popupMenuAnchorOffset(PopupMenuPosition::over, button), QPointF(0, 0));
    EXPECT_EQ(popupMenuAnchorOffset(PopupMenuPosition::under, button), QPointF(0, 20));
    EXPECT_EQ(popupMenuAnchorOffset(PopupMenuPosition::overSide, button), QPointF(40, 0));
    // The extra offset is added to the corner: (40, 20) plus (3, 4).
    EXPECT_EQ(popupMenuAnchorOffset(PopupMenuPosition::underSide, button, {3, 4}), QPointF(43, 24));
    EXPECT_EQ(enumText(PopupMenuPosition::overSide), "PopupMenuPosition.overSide");
}

// ---- menus and entries ----

struct Menus {
    // Declared first and therefore destroyed last, after the window and the context made from it.
    testing::TestEngine e;
    QWidget window;
    MenuContext context;
    // One log shared by the buttons and the close callback, so a single comparison checks both
    // which callbacks ran and in what order.
    std::vector<std::string> events;
    Menus() {
        testing::qtApp();
        // The size is relied on: show() turns it into the overlay, and the pointer test computes
        // its insets from it.
        window.resize(800, 600);
        window.show();
        context = MenuContext::of(*e.context, &window);
    }
    // Runs before any member is destroyed, so menus left open are popped while the navigator, the
    // window and the log their callbacks write to still exist.
    ~Menus() {
        while (context.navigator->canPop()) context.navigator->pop();
        // No event loop runs in these tests, so objects released with deleteLater would stay. This
        // delivers their pending deletions at once.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Both callbacks capture this, so an entry must not be used after the fixture is gone.
    std::shared_ptr<MenuEntryButton> button(std::string name, bool dismiss = true) {
        return std::make_shared<MenuEntryButton>(
            MenuEntryButton::textLabel(name), [this, name] { events.push_back("action " + name); }, std::nullopt, dismiss,
            [this, name] { events.push_back("dismiss " + name); });
    }
    // Opens the entries as a menu at a point, using a zero-sized anchor there. Closing logs
    // "closed", followed by the value if there is one. Returns null when there is nothing to show.
    PopupMenuRoute* show(const MenuEntries& entries, QPointF at = {100, 100}, MenuConfig config = {}) {
        return showMenu(context, buildMenuItems(entries, context, config),
                        RelativeRect::fromRect(QRectF(at, QSizeF(0, 0)), QSizeF(window.size())), {},
                        [this](std::optional<std::string> v) { events.push_back(v ? "closed " + *v : "closed"); });
    }
    // The entry's own button inside the item at `index` of a menu.
    static FlatTextButton* entryButton(PopupMenuRoute* menu, std::size_t index) {
        // An item can hold more than one FlatTextButton, and the entry's own comes last. With
        // fewer than two there is no inner button, and the result is null.
        auto buttons = menu->items().at(index)->findChildren<FlatTextButton*>();
        return buttons.size() > 1 ? buttons.back() : nullptr;
    }
};

TEST(MenuEntries, AClickClosesTheMenuThenDismissesThenActs) {
    Menus m;
    auto* menu = m.show({m.button("a"), std::make_shared<MenuEntryDivider>(), m.button("b", false)});
    ASSERT_TRUE(menu);
    EXPECT_TRUE(m.context.navigator->canPop());
    // click() returns whether the button took the click, so a disabled one yields false.
    ASSERT_TRUE(Menus::entryButton(menu, 0)->click());
    EXPECT_EQ(m.events, (std::vector<std::string>{"closed", "dismiss a", "action a"}));
    EXPECT_FALSE(m.context.navigator->canPop());

    // Without dismissOnClicked the menu stays open.
    m.events.clear();
    menu = m.show({m.button("b", false)});
    Menus::entryButton(menu, 0)->click();
    EXPECT_EQ(m.events, (std::vector<std::string>{"action b"}));
    EXPECT_TRUE(m.context.navigator->canPop());
}

TEST(MenuEntries, NothingToPopStillActsButDoesNotDismiss) {
    Menus m;
    // An inline menu pushes nothing: the entry acts, nothing is popped or dismissed.
    PopupMenu inlineMenu(buildMenuItems({m.button("a")}, m.context, {}));
    // The dismiss callback depends on a menu really having been popped, not on the dismiss flag
    // alone, which is true for this button.
    auto buttons = inlineMenu.items().at(0)->findChildren<FlatTextButton*>();
    ASSERT_TRUE(buttons.back()->click());
    EXPECT_EQ(m.events, (std::vector<std::string>{"action a"}));
}

TEST(MenuEntries, ADisabledButtonIsGreyAndItsClickOnlyClosesTheMenu) {
    Menus m;
    auto entry = m.button("a");
    // Set before the menu is built, so the label is grey from the start.
    entry->enabled = observableBool(false);
    auto* menu = m.show({entry});
    auto* label = menu->items()[0]->findChild<QLabel*>();
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor::fromRgba(0xFF9E9E9E));
    // The entry's button takes no click; it reaches the item, which closes the menu without a value.
    auto buttons = menu->items()[0]->findChildren<FlatTextButton*>();
    EXPECT_FALSE(buttons.back()->enabledButton());
    QTest::mouseClick(buttons.back(), Qt::LeftButton);
    EXPECT_EQ(m.events, (std::vector<std::string>{"closed"}));

    // Enabling it later redraws the label in the normal colour; absent means enabled.
    auto later = m.button("b");
    EXPECT_FALSE(later->enabled);
    menu = m.show({later});
    // Showing the entry filled in the observable that was null before. This is why the code below
    // can switch it off through later->enabled while the menu is open.
    ASSERT_TRUE(later->enabled);
    EXPECT_TRUE(later->enabled->get());
    later->enabled->set(false);
    // After a redraw an item may hold a replaced label as well as the current one. Taking the
    // first that is not hidden within the item avoids reading the colour of the old one.
    auto shownLabel = [](QWidget* item) -> QLabel* {
        for (auto* l : item->findChildren<QLabel*>()) {
            if (l->isVisibleTo(item)) return l;
        }
        return nullptr;
    };
    ASSERT_TRUE(shownLabel(menu->items()[0]));
    EXPECT_EQ(shownLabel(menu->items()[0])->palette().color(QPalette::WindowText), QColor::fromRgba(0xFF9E9E9E));

    // An action that disables its own entry redraws it without pulling the
    // button from under its own click.
    std::shared_ptr<MenuEntryButton> self;
    // self is captured by reference because it is still null when the lambda is created; a copy
    // would stay null. It has to outlive the click, and self->enabled is valid by then because
    // showing the menu sets it.
    self = std::make_shared<MenuEntryButton>(MenuEntryButton::textLabel("once"), [&self] { self->enabled->set(false); });
    menu = m.show({self});
    auto* press = menu->items()[0]->findChildren<FlatTextButton*>().back();
    QTest::mouseClick(press, Qt::LeftButton);
    // Carries out deletions put off during the click, so the check below finds the label that
    // remains afterwards and not one about to go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(shownLabel(menu->items()[0]));
    EXPECT_EQ(shownLabel(menu->items()[0])->palette().color(QPalette::WindowText), QColor::fromRgba(0xFF9E9E9E));
}

TEST(MenuEntries, ItemsAreTwentyHighDividersTheirOwnHeightAndEntriesTheConfiguredWidth) {
    Menus m;
    MenuConfig config;
    // The divider takes its height from here, 12, while the other items stay at 20 whatever the
    // config says.
    config.dividerHeight = 12;
    config.entryWidth = 180;
    auto sw = std::make_shared<MenuEntrySwitchSync>([](bool) -> QCoro::Task<> { co_return; }, observableBool(true), "s");
    auto* menu = m.show({m.button("a"), std::make_shared<MenuEntryDivider>(), sw,
                         std::make_shared<MenuEntrySubMenu>("sub", MenuEntries{m.button("x")})},
                        {100, 100}, config);
    ASSERT_EQ(menu->items().size(), 4u);
    EXPECT_EQ(menu->items()[0]->height(), 20);
    EXPECT_EQ(menu->items()[1]->height(), 12);
    EXPECT_EQ(menu->items()[2]->height(), 20);
    EXPECT_EQ(menu->items()[3]->height(), 20);
    EXPECT_EQ(menu->items()[0]->width(), 180);
    EXPECT_EQ(menu->items()[2]->width(), 180);
    // As wide as its widest item, with 8 above and below.
    EXPECT_EQ(menu->width(), 180);
    EXPECT_EQ(menu->height(), 8 + 20 + 12 + 20 + 20 + 8);
    // The divider has no width of its own to show, yet its recorded size spans the menu's full
    // 180.
    EXPECT_EQ(menu->itemSizes()[1], QSizeF(180, 12));
}

TEST(MenuEntries, EscapeOrAClickOutsideClosesWithoutAValue) {
    Menus m;
    // Escape and close() take different routes in, but each must produce one "closed" without a
    // value and leave the navigator empty.
    QTest::keyClick(m.show({m.button("a")}), Qt::Key_Escape);
    m.show({m.button("b")})->close();  // what the pop-up does on a click outside it
    EXPECT_EQ(m.events, (std::vector<std::string>{"closed", "closed"}));
    EXPECT_FALSE(m.context.navigator->canPop());
    // A pointer position becomes an anchor in the window the menu opens over.
    auto at = RelativeRect::fromGlobalPoint(&m.window, m.window.mapToGlobal(QPoint(30, 40)));
    // The four numbers are distances from the left, top, right and bottom edges: 800 - 30 = 770
    // and 600 - 40 = 560.
    EXPECT_EQ(at, (RelativeRect{30, 40, 770, 560}));
}

// A pop-up is a window of its own: the engine of the window it opened over
// may end first, and the menu still goes cleanly afterwards.
TEST(MenuEntries, AMenuStillOpenWhenItsEngineEndsGoesCleanly) {
    testing::qtApp();
    QWidget window;
    window.resize(800, 600);
    // A QPointer turns null when its object is deleted by anyone, so it can be read after the
    // engine has ended.
    QPointer<PopupMenuRoute> menu;
    {
        // The inner scope ends the engine while the window and perhaps the menu live on.
        testing::TestEngine e;
        auto context = MenuContext::of(*e.context, &window);
        auto entry = std::make_shared<MenuEntryButton>(MenuEntryButton::textLabel("a"), [] {}, std::nullopt, true, [] {});
        menu = showMenu(context, buildMenuItems({entry}, context, {}),
                        RelativeRect::fromRect(QRectF(QPointF(100, 100), QSizeF(0, 0)), QSizeF(window.size())), {}, {});
        ASSERT_TRUE(menu);
    }
    // If the menu went together with the engine, data() is null and the delete does nothing;
    // otherwise the menu is destroyed here with its engine already gone.
    delete menu.data();
    EXPECT_FALSE(menu);
}

TEST(MenuEntries, AnEmptyMenuIsNotShown) {
    Menus m;
    // No items means a null result, no level on the navigator and no close callback, so callers
    // must check the pointer.
    EXPECT_EQ(m.show({}), nullptr);
    EXPECT_FALSE(m.context.navigator->canPop());
    EXPECT_TRUE(m.events.empty());
}

TEST(MenuEntries, SubMenuOpensOnClickBesideItsRowAndAPickClosesBoth) {
    Menus m;
    auto sub = std::make_shared<MenuEntrySubMenu>("more", MenuEntries{m.button("x")});
    auto* menu = m.show({m.button("a"), sub});
    auto* row = menu->items()[1];
    // Sub-menu rows are a distinct item class, and the clickable part is reached through row().
    // The cast gives null for an ordinary item.
    auto* item = qobject_cast<PopupMenuChildrenItem*>(row);
    ASSERT_TRUE(item);
    // Hovering opens nothing.
    QTest::mouseMove(item->row());
    EXPECT_EQ(m.context.navigator->depth(), 1u);
    QTest::mouseClick(item->row(), Qt::LeftButton);
    // The sub-menu is a second level above its parent, which stays open beneath it.
    ASSERT_EQ(m.context.navigator->depth(), 2u);
    auto* submenu = m.context.navigator->top();
    // Beside the row, its top at the row's top.
    QRect rowRect(row->mapToGlobal(QPoint(0, 0)), row->size());
    // QRect::right() is x + width - 1, so adding 1 gives the first column beyond the row.
    EXPECT_EQ(submenu->pos(), QPoint(rowRect.right() + 1, rowRect.top()));

    ASSERT_TRUE(Menus::entryButton(submenu, 0)->click());
    // One pick takes the depth from 2 to 0. "closed" is logged once only, because the callback
    // passed in show() belongs to the outer menu.
    EXPECT_EQ(m.context.navigator->depth(), 0u);
    EXPECT_EQ(m.events, (std::vector<std::string>{"closed", "dismiss x", "action x"}));
}

TEST(MenuEntries, AMenuWhoseButtonWentReportsNothing) {
    Menus m;
    int picks = 0, cancels = 0;
    PopupMenuButton::Options options;
    options.itemBuilder = [&m](const MenuContext& c) { return buildMenuItems({m.button("x")}, c, {}); };
    options.onSelected = [&](std::optional<std::string>) { ++picks; };
    options.onCanceled = [&] { ++cancels; };
    // Allocated with new and given a parent, so that it can be deleted by hand while its menu is
    // open.
    auto* button = new PopupMenuButton(m.context, new QLabel("open"), options, &m.window);
    ASSERT_TRUE(button->showButtonMenu());
    // The menu outlives the button here. Popping it afterwards must not reach the button's
    // callbacks.
    delete button;
    m.context.navigator->pop();
    // Neither counter can go down, so a sum of zero means that neither callback ran.
    EXPECT_EQ(picks + cancels, 0);
    // A button whose builder gives nothing opens nothing.
    PopupMenuButton::Options nothing;
    nothing.itemBuilder = [](const MenuContext&) { return PopupMenuItems{}; };
    PopupMenuButton empty(m.context, nullptr, nothing, &m.window);
    EXPECT_EQ(empty.showButtonMenu(), nullptr);
    EXPECT_FALSE(m.context.navigator->canPop());
}

TEST(MenuEntries, ADisabledSubMenuGreysAndDoesNothing) {
    Menus m;
    auto sub = std::make_shared<MenuEntrySubMenu>("more", MenuEntries{m.button("x")});
    sub->enabled = observableBool(false);
    auto* menu = m.show({sub});
    auto* item = qobject_cast<PopupMenuChildrenItem*>(menu->items()[0]);
    EXPECT_EQ(item->findChild<QLabel*>()->palette().color(QPalette::WindowText), QColor::fromRgba(0xFF9E9E9E));
    // The row refuses the click and, unlike with a disabled button, the menu also stays open: the
    // depth is still 1.
    EXPECT_FALSE(item->row()->click());
    EXPECT_EQ(m.context.navigator->depth(), 1u);
}

// A store behind a switch, answering after 10 ms of virtual time.
struct Store {
    // A reference to the engine's scheduler, so a Store must not be used after its engine has
    // ended.
    ui_engine::ManualScheduler& clock;
    bool value = true;
    // A refused write is still counted in writes but leaves value as it was, so the two can be
    // checked apart.
    bool refuse = false;
    // Looked at after the delay, so the setting in force when the read completes is the one that
    // counts.
    bool failRead = false;
    int writes = 0;
    // The inner lambda is a coroutine and takes the store as a parameter rather than a capture.
    // Its closure is a temporary that is gone once the call returns, while parameters are kept in
    // the coroutine's frame across the co_await. The Store itself must outlive the pending read.
    MenuEntrySwitch::Read reader() {
        return [this]() {
            return [](Store& store) -> QCoro::Task<bool> {
                co_await ui_engine::sleep_for(store.clock, 10ms);
                if (store.failRead) throw std::runtime_error("store gone");
                co_return store.value;
            }(*this);
        };
    }
    // Built like reader(), with v passed by value so that the suspended coroutine holds its own
    // copy.
    MenuEntrySwitch::Write writer() {
        return [this](bool v) {
            return [](Store& store, bool v) -> QCoro::Task<> {
                co_await ui_engine::sleep_for(store.clock, 10ms);
                ++store.writes;
                if (!store.refuse) store.value = v;
            }(*this, v);
        };
    }
};

TEST(MenuEntries, SwitchShowsTheStoredValueAfterItsFirstReadAndAfterEachWrite) {
    Menus m;
    Store store{m.e.process->scheduler};
    auto sw = std::make_shared<MenuEntrySwitch>(store.reader(), store.writer(), "Keep", /*dismissOnClicked=*/false);
    auto* menu = m.show({sw});
    auto* box = menu->items()[0]->findChild<QCheckBox*>();
    // The store already holds true, but the box starts unchecked until the 10 ms read has
    // delivered it.
    EXPECT_FALSE(box->isChecked());  // before the first read
    m.e.process->scheduler.advance(10ms);
    EXPECT_TRUE(box->isChecked());

    // A click on the row passes the negation of the value shown; the menu stays open.
    Menus::entryButton(menu, 0)->click();
    // 10 ms for the write and 10 ms for reading the value back; after 10 alone the box would still
    // show the old value.
    m.e.process->scheduler.advance(20ms);
    EXPECT_FALSE(store.value);
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(m.context.navigator->canPop());

    // A store that refuses the write: the box shows what was read back.
    store.refuse = true;
    box->click();
    // The click does not tick the box by itself; the box follows the value read from the store.
    EXPECT_FALSE(box->isChecked());
    m.e.process->scheduler.advance(20ms);
    EXPECT_EQ(store.writes, 2);
    EXPECT_FALSE(box->isChecked());

    // No value, no change.
    ui_engine::spawn(sw->setOption(std::nullopt));
    m.e.process->scheduler.advance(20ms);
    EXPECT_EQ(store.writes, 2);
}

TEST(MenuEntries, AFailingStoreIsLoggedAndTheValueShownStays) {
    Menus m;
    Store store{m.e.process->scheduler};
    store.failRead = true;
    auto sw = std::make_shared<MenuEntrySwitch>(store.reader(), store.writer(), "Keep", true);
    // The first read has thrown by now, and the switch keeps its initial false.
    m.e.process->scheduler.advance(10ms);
    EXPECT_FALSE(sw->currentValue()->get());
    auto* menu = m.show({sw});
    Menus::entryButton(menu, 0)->click();
    m.e.process->scheduler.advance(20ms);
    // The click writes the negation of false, and that write succeeds. Reading it back throws, so
    // the switch still shows false although the store now holds true.
    EXPECT_EQ(store.writes, 1);
    EXPECT_FALSE(sw->currentValue()->get());
}

TEST(MenuEntries, DisabledSwitchKeepsItsValueAndLabelColour) {
    Menus m;
    auto value = observableBool(true);
    int writes = 0;
    auto sw = std::make_shared<MenuEntrySwitchSync>(
        [&](bool v) {
            // The capture by reference works because writes and value live as long as the test
            // body.
            ++writes;
            value->set(!v);  // the caller keeps the value; here it goes the other way
            return []() -> QCoro::Task<> { co_return; }();
        },
        value, "Show", false, observableBool(false));
    auto* menu = m.show({sw});
    auto* label = menu->items()[0]->findChild<QLabel*>();
    // A disabled switch differs from a disabled button here: its label is not greyed.
    EXPECT_NE(label->palette().color(QPalette::WindowText), QColor::fromRgba(0xFF9E9E9E));
    EXPECT_FALSE(Menus::entryButton(menu, 0)->click());
    EXPECT_EQ(writes, 0);
    EXPECT_TRUE(value->get());

    // Enabled: the sync switch stores the clicked value unless the caller changed it meanwhile.
    auto open = std::make_shared<MenuEntrySwitchSync>([](bool) -> QCoro::Task<> { co_return; }, value, "Show");
    menu = m.show({open});
    Menus::entryButton(menu, 0)->click();
    EXPECT_FALSE(value->get());
}

TEST(MenuEntries, SessionEntriesCloseTheMenuAndCallTheDismissFunction) {
    Menus m;
    for (bool lock : {false, true}) {
        // Fresh for each entry, and captured by reference in dismiss, so an entry must not be
        // clicked after its round of the loop.
        std::vector<std::string> order;
        auto dismiss = [&] { order.push_back("dismissFunc"); };
        auto entry = lock ? RemoteMenuEntry::insertLock(*m.e.context, "0f1a8f7c-7a43-4b0e-9f27-1b0d4c6a9e11", dismiss)
                          : RemoteMenuEntry::insertCtrlAltDel(*m.e.context, "0f1a8f7c-7a43-4b0e-9f27-1b0d4c6a9e11", dismiss);
        EXPECT_TRUE(entry->dismissOnClicked);
        auto* menu = m.show({entry});
        auto* label = menu->items()[0]->findChild<QLabel*>();
        EXPECT_EQ(label->text(), lock ? "Insert Lock" : "Insert Ctrl + Alt + Del");
        Menus::entryButton(menu, 0)->click();
        EXPECT_FALSE(m.context.navigator->canPop());
        EXPECT_EQ(order, std::vector<std::string>{"dismissFunc"});
        // With nothing to pop the dismiss function is still called.
        PopupMenu inlineMenu(entry->build(m.context, {}));
        inlineMenu.items()[0]->findChildren<FlatTextButton*>().back()->click();
        EXPECT_EQ(order.size(), 2u);
    }
}

TEST(MenuEntries, MenuAndSubMenuInBothThemesToScreenshots) {
    QDir().mkpath(KESTROVA_SCREENSHOT_DIR);
    for (auto [mode, name] : {std::pair{ThemeMode::light, "light"}, std::pair{ThemeMode::dark, "dark"}}) {
        Menus m;
        // Applied before the menu opens, since a pop-up takes its theme from the window it opens
        // over.
        MyTheme::apply(&m.window, mode);
        auto disabled = m.button("Disabled entry");
        disabled->enabled = observableBool(false);
        auto sub = std::make_shared<MenuEntrySubMenu>("More", MenuEntries{m.button("Insert Lock"), m.button("Refresh")});
        auto sw = std::make_shared<MenuEntrySwitchSync>([](bool) -> QCoro::Task<> { co_return; }, observableBool(true),
                                                        "Show toolbar");
        auto* menu = m.show({m.button("Copy Fingerprint"), disabled, std::make_shared<MenuEntryDivider>(), sw, sub});
        // Index 4 is the sub-menu's row; the divider at index 2 counts as an item too.
        QTest::mouseClick(qobject_cast<PopupMenuChildrenItem*>(menu->items()[4])->row(), Qt::LeftButton);
        auto* submenu = m.context.navigator->top();
        // If the sub-menu had not opened, the top of the navigator would still be the outer menu,
        // and both pictures would show the same thing.
        ASSERT_NE(submenu, menu);
        EXPECT_TRUE(menu->grab().save(QString(KESTROVA_SCREENSHOT_DIR "/menu-%1.png").arg(name)));
        EXPECT_TRUE(submenu->grab().save(QString(KESTROVA_SCREENSHOT_DIR "/submenu-%1.png").arg(name)));
    }
}

// ---- tab menus and the title-row close button ----

TEST(TabMenus, RightClickShowsTheTabsMenuOneAtATimeAndItsEntriesCloseIt) {
    testing::TestEngine e;
    testing::qtApp();
    DesktopTabController controller(DesktopTabType::remoteScreen, e.process->scheduler);
    std::vector<std::string> picked;
    DesktopTab::Options options;
    options.listenToWindow = false;
    // Called for the tab that was right-clicked. cancel closes the pop-up that hosts the returned
    // widget.
    options.tabMenuBuilder = [&](const std::string& key, std::function<void()> cancel, QWidget* parent) -> QWidget* {
        auto context = MenuContext::of(*e.context, parent);
        auto entry = std::make_shared<MenuEntryButton>(
            MenuEntryButton::textLabel("Close " + key), [&picked, key, cancel] {
                // The menu is placed inline and is no level on a navigator, so the entry's dismiss
                // flag has nothing to pop and the action must call cancel itself. key and cancel
                // are copied because they are the builder's parameters and gone when the click
                // comes.
                picked.push_back(key);
                cancel();
            },
            std::nullopt, true);
        auto* menu = new PopupMenu(buildMenuItems({entry, std::make_shared<MenuEntryDivider>()}, context, {}), parent);
        menu->setObjectName("tabMenu:" + QString::fromStdString(key));
        return menu;
    };
    // The engine's window, in the dark theme (the engine deletes it).
    e.context->rootWidget = new QWidget;
    MyTheme::apply(e.context->rootWidget, ThemeMode::dark);
    DesktopTab frame(*e.context, controller, std::move(options));
    frame.resize(600, 300);
    frame.show();
    for (const char* key : {"a", "b"}) {
        TabInfo t;
        t.key = key;
        t.label = key;
        controller.add(t);
    }
    e.process->scheduler.advance(100ms);
    auto* tabA = frame.findChild<QWidget*>("tab:a");
    auto* tabB = frame.findChild<QWidget*>("tab:b");
    ASSERT_TRUE(tabA && tabB);
    // Neither the middle nor the left button may open a menu; the check below expects none.
    QTest::mouseClick(tabA, Qt::MiddleButton);
    QTest::mouseClick(tabA, Qt::LeftButton);
    auto menus = [] {
        // Looks for the pop-ups among the application's top-level windows by object name. Hidden
        // ones are skipped, so a closed pop-up that has not been deleted yet does not count.
        std::vector<QWidget*> out;
        for (auto* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == "rightMenu" && w->isVisible()) out.push_back(w);
        }
        return out;
    };
    EXPECT_TRUE(menus().empty());
    QTest::mouseClick(tabA, Qt::RightButton);
    // Opening the menu of b has to close that of a, which leaves exactly one visible.
    QTest::mouseClick(tabB, Qt::RightButton);
    ASSERT_EQ(menus().size(), 1u);
    auto* shown = menus()[0];
    auto* menu = shown->findChild<PopupMenu*>();
    ASSERT_TRUE(menu);
    // The pop-up wears its window's theme.
    EXPECT_EQ(MyTheme::modeOf(menu), ThemeMode::dark);
    EXPECT_EQ(menu->objectName(), "tabMenu:b");
    menu->items()[0]->findChildren<FlatTextButton*>().back()->click();
    EXPECT_EQ(picked, std::vector<std::string>{"b"});
    EXPECT_TRUE(menus().empty());
}

TEST(TabMenus, ConnectionManagerCloseButtonAsksTheWindowManagerToClose) {
    testing::TestEngine e;
    testing::qtApp();
    // The button is made without a parent, so the test owns it and deletes it through the
    // unique_ptr.
    std::unique_ptr<QWidget> button(makeConnectionManagerCloseButton(*e.context));
    auto& wm = static_cast<ui_engine::FakeWindowManager&>(e.context->windowManager());
    // Drops whatever was recorded earlier, so that a "close" found below can only come from the
    // click.
    wm.calls.clear();
    QTest::mouseClick(button.get(), Qt::LeftButton);
    // Runs the work that is ready without moving the clock; the request to close goes through the
    // scheduler and not straight from the click.
    e.process->scheduler.run_ready();
    EXPECT_NE(std::find(wm.calls.begin(), wm.calls.end(), "close"), wm.calls.end());
}

}  // namespace
}  // namespace app
