/*
 * Sends synthetic mouse and key events to small desktop controls, then checks the callbacks they
 * fire and the colours, sizes and asset names they report. The callbacks append to local vectors,
 * so one comparison covers content, count and order together. Each test begins with
 * testing::qtApp() or a TestEngine, because Qt widgets need an application object before they are
 * built. Time in the type-to-search test comes from a manual clock, so no test sleeps.
 */
#include <QFontDatabase>
#include <QLabel>
#include <QRadioButton>
#include <QRawFont>
#include <QTest>
#include <gtest/gtest.h>

#include "common/theme.h"
#include "desktop/widgets/kb_layout_type_chooser.h"
#include "desktop/widgets/shared_controls.h"
#include "desktop/widgets/tabbar/tabbar_glyphs.h"
#include "fake_frame_core.h"
#include "ui_engine/scheduler.h"

namespace app {
namespace {

using namespace std::chrono_literals;

TEST(SharedControls, TypeToSearchIgnoresControlCharactersAndRestartsAfterAPause) {
    testing::qtApp();
    ui_engine::ManualScheduler clock;
    TimeoutStringBuffer buffer(clock);
    QWidget list;
    std::vector<std::string> calls;
    ListSearchActionListener listener(
        &list, buffer, [&](const std::string& t) { calls.push_back("next " + t); },
        [&](const std::string& t) { calls.push_back("search " + t); });
    struct Step {
        std::chrono::milliseconds after;
        QString text;
    };
    // Tab, escape and U+0085 leave no entry. "A" is lowered and searches "a"; the same letter
    // again asks for the next match and leaves the buffer at "a", so "b" makes "ab", not "aab".
    // After 1501 ms "c" starts afresh, while exactly 1500 ms still extends it to "cd".
    const Step steps[] = {{0ms, "\t"}, {0ms, QString(QChar(27))}, {0ms, QString(QChar(0x85))}, {0ms, "A"},
                          {100ms, "a"}, {100ms, "b"},           {1501ms, "C"},           {1500ms, "d"}};
    for (const auto& step : steps) {
        clock.advance(step.after);
        listener.onKeyText(step.text);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"search a", "next a", "search ab", "search c", "search cd"}));
    // Key presses on the list reach the buffer and stay with the list.
    calls.clear();
    // Two seconds outlast the 1500 ms pause; without them the key would extend the "cd" left from
    // above.
    clock.advance(2s);
    QTest::keyClick(&list, Qt::Key_X, Qt::NoModifier);
    EXPECT_EQ(calls, std::vector<std::string>{"search x"});
}

TEST(SharedControls, FixedWidthButtonShrinksLongTextDownToTwelve) {
    testing::TestEngine e;
    int taps = 0;
    FixedWidthButton short_(*e.context, [&] { ++taps; }, "OK");
    FixedWidthButton longer(*e.context, {}, "A rather long caption for one line");
    // Eighty wide letters do not fit even at 12, so this caption shows that shrinking stops there.
    FixedWidthButton longest(*e.context, {}, std::string(80, 'W'));
    EXPECT_EQ(short_.width(), 150);
    EXPECT_EQ(short_.fontSize(), 20);
    EXPECT_LT(longer.fontSize(), 20);
    EXPECT_GE(longer.fontSize(), 12);
    EXPECT_EQ(longest.fontSize(), 12);
    EXPECT_EQ(short_.borderColor(), QColor(Qt::white));
    // Press and release are sent separately so that the pressed colours can be read in between.
    QTest::mousePress(&short_, Qt::LeftButton);
    EXPECT_EQ(short_.background(), QColor::fromRgba(0xFF0071FF));
    EXPECT_EQ(short_.borderColor(), QColor::fromRgba(0xFF0071FF));
    QTest::mouseRelease(&short_, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(short_.background(), QColor(Qt::transparent));
}

TEST(SharedControls, DraggableDividerReportsSignedHorizontalMoves) {
    testing::qtApp();
    std::vector<double> moves;
    QWidget parent;
    parent.resize(200, 100);
    // The parent owns the divider and deletes it, so there is no delete here.
    auto* divider = new DraggableDivider([&](double dx) { moves.push_back(dx); }, {}, &parent);
    divider->setGeometry(100, 0, 1, 100);
    parent.show();
    QTest::mousePress(divider, Qt::LeftButton, {}, QPoint(0, 50));
    // Each move reports the change since the previous one: 0 to 5 gives 5, then 5 to 2 gives -3.
    // The shift from 50 to 52 is vertical and is not reported. The callback only records, so the
    // divider stays put and its local coordinates remain comparable.
    QTest::mouseMove(divider, QPoint(5, 50));
    QTest::mouseMove(divider, QPoint(2, 52));
    QTest::mouseRelease(divider, Qt::LeftButton, {}, QPoint(2, 52));
    QTest::mouseMove(divider, QPoint(9, 52));  // not pressed: nothing
    EXPECT_EQ(moves, (std::vector<double>{5, -3}));
    EXPECT_EQ(divider->cursor().shape(), Qt::SizeHorCursor);
}

TEST(SharedControls, MenuButtonsHoverAndPressInTheirOrder) {
    testing::qtApp();
    std::vector<std::string> order;
    MenuButton tool([&] { order.push_back("tool"); }, Qt::transparent, Qt::gray, new QLabel("T"), "Refresh");
    tool.show();
    EXPECT_EQ(tool.background(), QColor(Qt::transparent));
    // No real pointer moves in the test, so the hover is made by sending an enter event by hand.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&tool, &enter);
    EXPECT_EQ(tool.background(), QColor(Qt::gray));
    QTest::mouseClick(&tool, Qt::LeftButton);

    remote_toolbar::MenuButton action([&] { order.push_back("action"); }, nullptr, new QLabel("Lock"),
                                      [&] { order.push_back("dismiss menus"); });
    // An empty action disables the button. press() then returns false and the dismiss callback
    // stays silent too, which is why "dismiss menus" is expected only once below, ahead of
    // "action".
    remote_toolbar::MenuButton none({}, nullptr, new QLabel("None"), [&] { order.push_back("dismiss menus"); });
    QTest::mouseClick(&action, Qt::LeftButton);
    EXPECT_FALSE(none.isEnabled());
    EXPECT_FALSE(none.press());
    EXPECT_EQ(order, (std::vector<std::string>{"tool", "dismiss menus", "action"}));
}

TEST(SharedControls, AnimatedRotationAddsOneTurnPerTap) {
    testing::qtApp();
    int presses = 0;
    AnimatedRotationWidget spinner([&] { ++presses; }, {}, new QLabel("R"));
    QTest::mouseClick(&spinner, Qt::LeftButton);
    QTest::mouseClick(&spinner, Qt::LeftButton);
    EXPECT_EQ(spinner.turns(), 2);
    EXPECT_EQ(presses, 2);
}

TEST(SharedControls, LogoIsLookedUpOncePerBrightnessAndTakesNoSpaceWhenMissing) {
    testing::qtApp();
    std::vector<std::string> tried;
    // The finder refuses both names, so the order in which they are tried becomes visible: the one
    // for the brightness first, then the general one.
    LogoView none(nullptr, [&](const std::string& asset) {
        tried.push_back(asset);
        return false;
    });
    EXPECT_FALSE(none.shownAsset());
    EXPECT_TRUE(none.isHidden());
    EXPECT_EQ(none.sizeHint(), QSize(0, 0));
    EXPECT_EQ(tried, (std::vector<std::string>{"assets/logo_light.png", "assets/logo.png"}));
    // The brightness has not changed, so the refresh does not search again. The count is of
    // searches, not of names: two names were tried in one lookup.
    none.refresh();
    EXPECT_EQ(none.lookups(), 1);

    // The finder accepts the name but the prefix leads to no picture. The asset still counts as
    // shown, and the size is 300 by 60 plus margins of 24 and 12.
    LogoView found(nullptr, [](const std::string& asset) { return asset == "assets/logo.png"; }, ":/nowhere/");
    EXPECT_EQ(found.shownAsset(), std::optional<std::string>("assets/logo.png"));
    // Not decodable here: an empty box of the logo's room.
    EXPECT_EQ(found.sizeHint(), QSize(324, 72));
}

TEST(SharedControls, KeyboardLayoutIsChosenByPictureRadioOrNameUnlessRefused) {
    testing::qtApp();
    auto current = std::make_shared<ui_engine::Observable<std::string>>("ISO");
    bool accept = true;
    std::vector<std::string> asked;
    KBLayoutTypeChooser chooser(current, QSize(360, 200), [&](std::string type) {
        asked.push_back(type);
        // The answer is passed as a parameter because a coroutine copies its parameters into its
        // own frame, whereas captures would die with this temporary lambda. It never suspends, so
        // the result can be checked straight after each click.
        return [](bool answer) -> QCoro::Task<bool> { co_return answer; }(accept);
    });
    chooser.show();
    EXPECT_TRUE(chooser.iso()->image()->framed());
    EXPECT_FALSE(chooser.notIso()->image()->framed());
    QTest::mouseClick(chooser.notIso()->image(), Qt::LeftButton);
    EXPECT_EQ(current->get(), "Not ISO");
    EXPECT_TRUE(chooser.notIso()->image()->framed());
    QTest::mouseClick(chooser.iso()->radio(), Qt::LeftButton);
    EXPECT_EQ(current->get(), "ISO");
    EXPECT_TRUE(static_cast<QRadioButton*>(chooser.iso()->radio())->isChecked());
    QTest::mouseClick(chooser.notIso()->name(), Qt::LeftButton);
    EXPECT_EQ(current->get(), "Not ISO");
    // A refusal is still recorded as asked, hence the fourth entry, but the shared value keeps the
    // last accepted choice.
    accept = false;
    QTest::mouseClick(chooser.iso()->name(), Qt::LeftButton);
    EXPECT_EQ(current->get(), "Not ISO");
    EXPECT_EQ(asked, (std::vector<std::string>{"Not ISO", "ISO", "Not ISO", "ISO"}));
    EXPECT_EQ(KBImage::assetOf("Other"), QString());
}

TEST(SharedControls, AssetsAndEnumerationTexts) {
    testing::qtApp();
    ASSERT_FALSE(tabbarFontFamily().isEmpty());
    // QRawFont does no font fallback, so a glyph missing from the file cannot be hidden by another
    // font that has it.
    QRawFont font(QStringLiteral(":/assets/fonts/Tabbar.ttf"), 18);
    for (char32_t code : {kTabbarAdd, kTabbarSettings, kTabbarClose}) EXPECT_TRUE(font.supportsCharacter(code)) << static_cast<unsigned>(code);
    for (const char* svg : {":/assets/kb_layout_iso.svg", ":/assets/kb_layout_not_iso.svg"}) EXPECT_TRUE(QFile::exists(svg));
    // Our logo, light and dark, fitted into 300 by 60 with its margins.
    LogoView light;
    EXPECT_EQ(light.shownAsset(), std::optional<std::string>("assets/logo.png"));
    // The height of 60 is the limit that binds here; the picture is then 224 wide, short of the
    // 300 allowed.
    EXPECT_EQ(light.sizeHint(), QSize(224 + 24, 60 + 12));
    QWidget darkWindow;
    // The theme goes on the window before the logo is made, since the logo takes its brightness
    // from the window it is built in.
    MyTheme::apply(&darkWindow, ThemeMode::dark);
    auto* dark = new LogoView(&darkWindow);
    EXPECT_EQ(dark->shownAsset(), std::optional<std::string>("assets/logo_dark.png"));
    EXPECT_EQ(enumText(SystemWindowTheme::dark), "SystemWindowTheme.dark");
    EXPECT_EQ(enumText(http_service::HttpMethod::post), "HttpMethod.post");
    EXPECT_EQ(enumText(ListSearchAction::next), "ListSearchAction.next");
}

}  // namespace
}  // namespace app
