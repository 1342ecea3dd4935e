#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QApplication>
#include <QCoreApplication>
#include <QVBoxLayout>

#include "common/theme.h"
#include "desktop/pages/terminal_page.h"
#include "desktop/widgets/terminal_view.h"
#include "models/terminal_connection_manager.h"
#include "models/terminal_mouse_handler.h"
#include "terminal_fakes.h"

namespace app::testing {
namespace {

TEST(TerminalPagePaddingTest, WholeRowsSitCentred) {
    struct Case {
        double height;
        std::optional<double> line;
        QMargins padding;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {500, 16, QMargins(5, 2, 5, 2)},  // 31 rows, 4 px left over
        {505, 16, QMargins(5, 4, 5, 5)},
        {496, 16, QMargins(5, 0, 5, 0)},
        {500, std::nullopt, QMargins(5, 2, 5, 2)},
        {10, 16, QMargins(5, 2, 5, 2)},  // not one whole row
        {inf, 16, QMargins(5, 2, 5, 2)},
        {std::nan(""), 16, QMargins(5, 2, 5, 2)},
        {0, 16, QMargins(5, 2, 5, 2)},
        {500, 0.0, QMargins(5, 2, 5, 2)},
        {500, inf, QMargins(5, 2, 5, 2)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TerminalPage::calculatePadding(c.height, c.line), c.padding) << c.height << " / " << c.line.value_or(-1);
}

struct TerminalPageTest : ::testing::Test, TerminalHarness {
    TerminalConnectionManager manager{services};
    std::shared_ptr<DesktopTabController> tabs = std::make_shared<DesktopTabController>(DesktopTabType::terminal, scheduler);
    std::vector<std::string> cancelled;

    std::shared_ptr<TerminalPage> page(int id) {
        TerminalPageDeps deps{manager, scheduler, clipboard, tabs,
                              [this](std::function<void()> fn) { frameCallbacks.push_back(std::move(fn)); },
                              [this](const std::string& l) { log.push_back(l); },
                              [this](FFI& f) { cancelled.push_back(f.id); }};
        TerminalTabArgs args;
        args.peerId = "123456789";
        args.password = "pw";
        auto p = std::make_shared<TerminalPage>(std::move(deps), args, id, "123456789_" + std::to_string(id), nullptr, nullptr);
        TabInfo tab;
        tab.key = "123456789_" + std::to_string(id);
        tab.page = p;
        tabs->add(tab);
        return p;
    }
    void route(TerminalPage& p, const nlohmann::json& e) {
        p.ffi()->routeTerminalResponse(e);
        settle();
    }
    int opens() const {
        int n = 0;
        for (const auto& c : terminalCore.calls) n += c.starts_with("open ");
        return n;
    }
};

TEST_F(TerminalPageTest, TheFirstTabWaitsForThePeerTheSecondOpensAtOnce) {
    auto first = page(1);
    frame();
    settle();
    ASSERT_NE(dialogs, nullptr);
    EXPECT_EQ(dialogs->shown(), (std::vector<std::string>{"loading"}));
    EXPECT_TRUE(logged("[dialog] loading: Connecting..."));
    EXPECT_EQ(opens(), 0);
    auto second = page(2);
    frame();
    settle();
    EXPECT_EQ(opens(), 1);
    EXPECT_EQ(second->ffi(), first->ffi());
    EXPECT_EQ(manager.getTerminalCount("123456789"), 2);
    EXPECT_TRUE(logged("[TerminalPage] Terminal model created for terminal 2"));
    // Pages release the shared session; the last one closes it.
    tabs->clear();
    second.reset();
    EXPECT_TRUE(manager.hasConnection("123456789"));
    first.reset();
    EXPECT_FALSE(manager.hasConnection("123456789"));
}

TEST_F(TerminalPageTest, FocusWaitsForASizeAndTheSelectedTab) {
    auto p1 = page(1);
    auto p2 = page(2);  // selected
    frame();
    EXPECT_FALSE(p1->focusAllowed());
    p1->model()->terminal().resize(80, 24, 8, 16);
    EXPECT_TRUE(p1->focusAllowed());
    EXPECT_EQ(p1->lineHeight(), 16);
    EXPECT_EQ(p1->view()->focusPolicy(), Qt::StrongFocus);
    p1->view()->resize(400, 500);
    frame();
    EXPECT_EQ(p1->view()->padding(), QMargins(5, 2, 5, 2));
    // A hidden tab's terminal does not take the focus; its selection asks again.
    tabs->jumpTo(0);
    EXPECT_FALSE(frameCallbacks.empty());
}

TEST_F(TerminalPageTest, SecondaryClickCopiesASelectionThenPastes) {
    auto p = page(1);
    auto model = p->model();
    model->terminal().resize(80, 24, 8, 16);
    frame();
    route(*p, {{"terminal_id", 1}, {"type", "opened"}, {"success", true}});
    model->terminal().write("hello world");
    const int line = model->terminal().buffer().historySize();
    model->terminalController().setSelection(TerminalController::Range{line, 6, line, 11});
    p->secondaryTap();
    EXPECT_EQ(clipboard.value, "world");
    EXPECT_FALSE(model->terminalController().selection());
    terminalCore.calls.clear();
    p->secondaryTap();
    settle();
    ASSERT_FALSE(terminalCore.calls.empty());
    EXPECT_EQ(terminalCore.calls.back(), "input 1 world");
}

// The page paints the theme's page background and the view the terminal's
// 0xFF1E1E1E at 70 % over it, so the light theme's terminal is lighter than
// the dark one's; a theme change reaches an open page.
TEST_F(TerminalPageTest, TheViewLaysItsBackgroundAtSeventyPercentOverThePages) {
    auto p = page(1);
    QWidget window;
    window.resize(400, 300);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(p->widget());
    auto blend = [](QColor over, QColor under) {
        auto mix = [](int a, int b) { return static_cast<int>(std::lround(a * 0.7 + b * 0.3)); };
        return QColor(mix(over.red(), under.red()), mix(over.green(), under.green()), mix(over.blue(), under.blue()));
    };
    const QColor terminal(0x1E, 0x1E, 0x1E);
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark, ThemeMode::light}) {
        MyTheme::apply(&window, mode);
        window.show();
        QCoreApplication::processEvents();
        const QImage shot = window.grab().toImage();
        const QColor want = blend(terminal, MyTheme::data(mode).scaffoldBackground);
        const QColor got = shot.pixelColor(200, 150);
        EXPECT_NEAR(got.red(), want.red(), 2) << themeModeName(mode);
        EXPECT_NEAR(got.green(), want.green(), 2) << themeModeName(mode);
        EXPECT_NEAR(got.blue(), want.blue(), 2) << themeModeName(mode);
    }
    // The page keeps its view; the window only showed it.
    p->widget()->setParent(nullptr);
}

TEST_F(TerminalPageTest, APeersClosedReportClosesTheTab) {
    auto p = page(1);
    p->model()->terminal().resize(80, 24, 8, 16);
    frame();
    route(*p, {{"terminal_id", 1}, {"type", "opened"}, {"success", true}});
    EXPECT_EQ(tabs->length(), 1);
    route(*p, {{"terminal_id", 1}, {"type", "closed"}, {"exit_code", 3}});
    scheduler.advance(std::chrono::seconds(5));
    settle();
    EXPECT_EQ(tabs->length(), 0);
}

// A view of fixed geometry: 10 px cells, 20 px rows, 5 rows shown.
struct FakeView : TerminalInteractionView {
    TerminalController& c;
    TerminalScrollController& s;
    FakeView(TerminalController& controller, TerminalScrollController& scroll) : c(controller), s(scroll) {}
    TerminalCellPos cellAt(double x, double y) const override {
        return {std::clamp(static_cast<int>(x / 10), 0, 79), std::clamp(static_cast<int>(y / 20), 0, 4)};
    }
    TerminalController& controller() override { return c; }
    double viewHeight() const override { return 100; }
    std::pair<int, int> bufferPosAt(double x, double y) const override {
        return {s.firstLine() + static_cast<int>(std::floor(y / 20)), std::clamp(static_cast<int>(x / 10), 0, 79)};
    }
};

struct MouseInteractionTest : ::testing::Test, TerminalHarness {
    std::shared_ptr<TerminalModel> m = model(3);
    TerminalScrollController scroll{[this] { return &m->terminal(); }};
    FakeView view{m->terminalController(), scroll};
    std::unique_ptr<TerminalMouseInteraction> mouse;
    void SetUp() override {
        m->terminal().resize(80, 5, 10, 20);
        for (int i = 0; i < 20; ++i) m->terminal().write("line " + std::to_string(i) + "\r\n");
        scroll.jumpTo(10);
        mouse = std::make_unique<TerminalMouseInteraction>(m->terminal(), m->terminalController(), view, scroll, scheduler);
    }
    TerminalPointerEvent at(double x, double y, bool pressed = true) {
        TerminalPointerEvent e;
        e.pointer = 1;
        e.primaryPressed = pressed;
        e.x = x;
        e.y = y;
        return e;
    }
};

TEST_F(MouseInteractionTest, DraggingBelowTheViewScrollsEveryFiftyMillisecondsUntilTheBottom) {
    mouse->handlePointerDown(at(0, 10));
    const int anchorLine = scroll.firstLine();
    mouse->handlePointerMove(at(30, 150));
    EXPECT_EQ(mouse->scrollDirection(), 1);
    EXPECT_EQ(scroll.scrollBack(), 9);  // one line at once
    scheduler.advance(std::chrono::milliseconds(50));
    EXPECT_EQ(scroll.scrollBack(), 8);
    scheduler.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(scroll.scrollBack(), 6);
    mouse->handlePointerMove(at(30, 50));  // back inside: the scrolling stops
    EXPECT_EQ(mouse->scrollDirection(), 0);
    scheduler.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(scroll.scrollBack(), 6);
    mouse->handlePointerMove(at(30, 150));
    scheduler.advance(std::chrono::seconds(2));
    EXPECT_EQ(scroll.scrollBack(), 0);  // at the bottom the timer stops
    EXPECT_EQ(scheduler.pending(), 0u);
    mouse->handlePointerEnd(at(30, 150, false));
    auto sel = m->terminalController().selection();
    ASSERT_TRUE(sel);  // releasing keeps the selection
    EXPECT_EQ(sel->startLine, anchorLine);
    EXPECT_FALSE(mouse->selecting());
}

TEST_F(MouseInteractionTest, TheAlternateScreenEndsTheDragAndRefusesUserScrolls) {
    mouse->handlePointerDown(at(0, 10));
    m->terminal().write("\x1b[?1049h");
    mouse->handlePointerMove(at(0, -10));
    EXPECT_FALSE(mouse->selecting());
    EXPECT_FALSE(scroll.shouldAcceptUserOffset());
    EXPECT_FALSE(scroll.scrollBy(1));
    m->terminal().write("\x1b[?1049l");
    EXPECT_TRUE(scroll.shouldAcceptUserOffset());
}

TEST_F(MouseInteractionTest, WheelReportsUseTheCellUnderThePointer) {
    std::vector<std::string> sent;
    m->terminal().onOutput = [&](const std::string& s) { sent.push_back(s); };
    TerminalMouseEvent wheel;
    wheel.button = TerminalMouseEvent::Button::wheelUp;
    EXPECT_FALSE(m->terminal().mouseInput(wheel));  // tracking off: no report
    m->terminal().write("\x1b[?1000h\x1b[?1006h");
    mouse->updatePointerPosition(105, 65);  // column 10, row 3
    EXPECT_TRUE(m->terminal().mouseInput(wheel));
    m->terminal().write("\x1b[?1006l");
    EXPECT_TRUE(m->terminal().mouseInput(wheel));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], "\x1b[<64;11;4M");
    EXPECT_EQ(sent[1], std::string("\x1b[M") + char(96) + char(43) + char(36));
    // The model's own handler comes back with the view gone.
    mouse.reset();
    sent.clear();
    EXPECT_TRUE(m->terminal().mouseInput(wheel));
    EXPECT_EQ(sent[0], std::string("\x1b[M") + char(96) + char(33) + char(33));
}

}  // namespace
}  // namespace app::testing
