#include "common/widgets/overlay.h"

#include <gtest/gtest.h>

#include "fake_cm.h"

namespace app::testing {
namespace {

using namespace std::chrono_literals;

TEST(StoredPosition, FormatAndParse) {
    EXPECT_EQ(formatPosition({20, 80}), "20.0,80.0");
    EXPECT_EQ(formatPosition({20.5, -3}), "20.5,-3.0");
    EXPECT_EQ(formatPosition({0.1, 1e21}), "0.1,1e+21");
    struct Case {
        const char* text;
        std::optional<ChatPoint> want;
    } cases[] = {
        {"20.0,80.0", ChatPoint{20, 80}}, {"20,80", ChatPoint{20, 80}}, {"-1.5,2", ChatPoint{-1.5, 2}},
        {"", std::nullopt},     {"20", std::nullopt},  {"1,2,3", std::nullopt},
        {"a,b", std::nullopt},  {"nan,inf", std::nullopt}, {"1,", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = parsePosition(c.text);
        EXPECT_EQ(got.has_value(), c.want.has_value()) << c.text;
        if (got && c.want) {
            EXPECT_EQ(*got, *c.want) << c.text;
        }
    }
}

TEST(StoredPosition, DragStaysInsideTheWindow) {
    struct Case {
        ChatPoint from;
        double dx, dy, w, h;
        ChatPoint to;
    } cases[] = {
        {{20, 80}, 10, 10, 250, 350, {30, 90}},
        {{500, 80}, 100, 0, 250, 350, {550, 80}},     // past the right edge: right edge on the window's
        {{10, 80}, -50, 0, 250, 350, {0, 80}},        // past the left edge
        {{20, 200}, 0, 100, 250, 350, {20, 250}},     // past the bottom
        {{20, 10}, 0, -50, 250, 350, {20, 0}},        // past the top
        {{0, 0}, 5, 5, 900, 700, {-100, -100}},       // larger than the window: right and bottom edges kept
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dragTo(c.from, c.dx, c.dy, c.w, c.h, 800, 600), c.to) << c.from.x << "," << c.from.y;
    }
}

TEST(StoredPosition, ADragIsWrittenOnceAfterItStopsAndAdjustingKeepsItInside) {
    CmFixture f;
    f.core.ui["draggablePositionChat"] = "nan,inf";
    DraggableKeyPosition p("draggablePositionChat");
    p.load(*f.services);
    EXPECT_TRUE(p.isInvalid());
    for (int i = 0; i < 20; ++i) {
        p.update({10.0 + i, 50});
        f.scheduler.advance(50ms);
    }
    EXPECT_TRUE(f.core.calls.empty());
    f.scheduler.advance(500ms);
    EXPECT_EQ(f.core.calls, std::vector<std::string>{"set_local_ui_option draggablePositionChat=29.0,50.0"});

    // The window became smaller: the box moves back inside, 28 px free at the bottom.
    f.core.calls.clear();
    p.update({900, 700});
    p.tryAdjust(250, 350, 1, 800, 600);
    EXPECT_EQ(p.pos(), (ChatPoint{550, 222}));
    f.scheduler.advance(500ms);
    EXPECT_EQ(f.core.calls, std::vector<std::string>{"set_local_ui_option draggablePositionChat=550.0,222.0"});
    // A box larger than the window keeps its left and top edges on the window's.
    p.tryAdjust(1000, 1000, 1, 800, 600);
    EXPECT_EQ(p.pos(), (ChatPoint{0, 0}));
}

}  // namespace
}  // namespace app::testing
