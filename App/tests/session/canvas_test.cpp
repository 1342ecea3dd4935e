#include <gtest/gtest.h>

#include "models/canvas_model.h"
#include "models/ffi_model.h"
#include "session_fakes.h"

namespace app::testing {
namespace {

TEST(CanvasSize, IsTheWindowLessItsBorderAndTabBarUnlessFullScreen) {
    auto windowed = CanvasModel::canvasSizeOf(1000, 700, false);
    EXPECT_DOUBLE_EQ(windowed.w, 998);
    EXPECT_DOUBLE_EQ(windowed.h, 670);
    auto full = CanvasModel::canvasSizeOf(1000, 700, true);
    EXPECT_DOUBLE_EQ(full.w, 1000);
    EXPECT_DOUBLE_EQ(full.h, 700);
}

TEST(ScrollAndViewStyle, TextsAreExactAndAdaptiveNeedsAllSizes) {
    EXPECT_EQ(scrollStyleFromString("scrolledge").value(), ScrollStyle::scrolledge);
    auto bad = scrollStyleFromString("ScrollBar");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "Unknown ScrollStyle string value: 'ScrollBar'");
    EXPECT_EQ(scrollStyleToString(ScrollStyle::scrollbar), "ScrollStyle.scrollbar");
    EXPECT_DOUBLE_EQ((ViewStyle{"adaptive", 998, 670, 0, 1080}.scale()), 1.0);
    EXPECT_DOUBLE_EQ((ViewStyle{"original", 998, 670, 1920, 1080}.scale()), 1.0);
    EXPECT_EQ((ViewStyle{"x", 10.004, 5, 1, 1}), (ViewStyle{"x", 10.0, 5, 1, 1}));
}

class CanvasTest : public ::testing::Test {
protected:
    void SetUp() override {
        h.core.answers["session_get_view_style"] = "adaptive";
        h.start();
        h.core.pushEvent(SessionHarness::peerInfo({{1920, 1080}}, 0));
        h.settle();
    }
    CanvasModel& canvas() { return *h.ffi->canvasModel; }
    void viewStyle(const std::string& style, double ratio = 1) {
        h.core.answers["session_get_view_style"] = style;
        h.window.ratio = ratio;
        ui_engine::spawn(canvas().updateViewStyle());
        h.settle();
    }
    SessionHarness h;
};

TEST_F(CanvasTest, ScaleAndOffsetFollowTheViewStyle) {
    viewStyle("adaptive");
    EXPECT_NEAR(canvas().scale(), 0.5197916666, 1e-9);
    EXPECT_NEAR(canvas().x(), 0, 1e-9);
    EXPECT_DOUBLE_EQ(canvas().y(), 54.3125);
    EXPECT_FALSE(canvas().imageOverflow.get());

    struct Case {
        const char* style;
        double ratio;
        std::optional<std::string> percent;
        double scale;
    };
    const Case cases[] = {
        {"original", 2, std::nullopt, 0.5},
        {"custom", 2, "150", 0.75},
        {"custom", 2, "2000", 5.0},
        {"custom", 2, "not a number", 0.5},
        {"custom", 1, std::nullopt, 1.0},
    };
    for (const auto& c : cases) {
        if (c.percent) {
            h.core.answers["custom_scale_percent"] = *c.percent;
        } else {
            h.core.answers.erase("custom_scale_percent");
        }
        viewStyle(c.style, c.ratio);
        EXPECT_DOUBLE_EQ(canvas().scale(), c.scale) << c.style << " " << c.percent.value_or("-");
    }
    EXPECT_TRUE(canvas().imageOverflow.get());  // 1920 wide at 1.0 in 998
}

TEST_F(CanvasTest, AnUnchangedStyleChangesNothingButCustomIsRecomputed) {
    viewStyle("adaptive");
    int notified = 0;
    canvas().listeners.add([&notified] { ++notified; });
    viewStyle("adaptive");
    EXPECT_EQ(notified, 0);
    viewStyle("custom");
    viewStyle("custom");
    // Each recomputed scale notifies, and so does the canvas following the
    // pointer position the input model sends again after the change.
    EXPECT_EQ(notified, 4);
    h.core.errors["custom_scale_percent"] = "bridge gone";
    viewStyle("custom", 2);
    EXPECT_DOUBLE_EQ(canvas().scale(), 0.5);
    EXPECT_TRUE(h.logged("Error in getSessionCustomScale: bridge gone"));
    h.core.answers.erase("session_get_view_style");
    viewStyle("adaptive");
    h.core.answers.erase("session_get_view_style");
    ui_engine::spawn(canvas().updateViewStyle());
    h.settle();
    EXPECT_EQ(canvas().viewStyle.style, "adaptive");
}

TEST_F(CanvasTest, ChangingTheStyleResetsTheScrollFractions) {
    viewStyle("adaptive");
    canvas().setScrollPercent(0.3, std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(canvas().scrollY(), 0);
    viewStyle("original");
    EXPECT_DOUBLE_EQ(canvas().scrollX(), 0);
}

TEST(EdgeScroll, VectorAndBumpOfTheBands) {
    struct Case {
        double x;
        double dx;
        int bump;
    };
    for (const Case& c : {Case{950, 52, -53}, Case{30, -70, 71}, Case{500, 0, 0}}) {
        auto [dx, dy] = CanvasModel::edgeVector(c.x, 300, 998, 670, 100);
        EXPECT_DOUBLE_EQ(dx, c.dx) << c.x;
        EXPECT_DOUBLE_EQ(dy, 0) << c.x;
        EXPECT_EQ(CanvasModel::bumpOf(dx), c.bump) << c.x;
    }
}

TEST_F(CanvasTest, EdgeScrollingArmsInsideThenBumpsAndFallsBackToTheTicker) {
    viewStyle("original");
    auto& c = canvas();
    c.horizontal = ScrollController{true, 400, 0, 922, 998, {}};
    c.vertical = ScrollController{true, 0, 0, 0, 670, {}};
    c.rearmEdgeScroll();
    ui_engine::spawn(c.edgeScrollMouse(950, 300));  // straight into the band: nothing yet
    h.settle();
    EXPECT_TRUE(h.window.sent.empty());
    ui_engine::spawn(c.edgeScrollMouse(500, 300));
    h.window.reply = [](int, const std::string&, const nlohmann::ordered_json&) { return ui_engine::MethodResult{true, true, ""}; };
    ui_engine::spawn(c.edgeScrollMouse(950, 300));
    h.settle();
    ASSERT_EQ(h.window.sent.size(), 1u);
    EXPECT_EQ(h.window.sent[0], R"(0 bump_mouse {"dx":-53,"dy":0})");
    EXPECT_DOUBLE_EQ(c.horizontal.position, 452);
    h.window.reply = [](int, const std::string&, const nlohmann::ordered_json&) { return ui_engine::MethodResult{true, false, ""}; };
    ui_engine::spawn(c.edgeScrollMouse(950, 300));
    h.settle();
    EXPECT_FALSE(c.bumpMouseIsWorking());
    ASSERT_TRUE(c.fallback() && c.fallback()->running());
    h.scheduler.advance(std::chrono::milliseconds(16 * 3));
    EXPECT_GT(c.horizontal.position, 452);
    ui_engine::spawn(c.edgeScrollMouse(950, 300));  // no second bump once refused
    h.settle();
    EXPECT_EQ(h.window.sent.size(), 2u);
    c.horizontal.position = 922;  // at the right end: the vector clamps to zero
    ui_engine::spawn(c.edgeScrollMouse(950, 300));
    h.settle();
    EXPECT_FALSE(c.fallback()->running());
}

TEST_F(CanvasTest, MouseFollowingPutsTheMatchingImageColumnUnderThePointer) {
    canvas().updateSize();
    canvas().update(0, 0, 1);
    canvas().moveDesktopMouse(499, 300);
    EXPECT_DOUBLE_EQ(canvas().x(), -461);
}

TEST(CanvasCoordsJson, WritesRealsAndReadsOnlyReals) {
    CanvasCoords c{1, 2, 1, 0, 0.5, ScrollStyle::scrolledge, 998, 670};
    EXPECT_EQ(c.toJson().dump(),
              R"({"x":1.0,"y":2.0,"scale":1.0,"scrollX":0.0,"scrollY":0.5,"scrollStyle":"scrolledge","size":{"w":998.0,"h":670.0}})");
    auto other = CanvasCoords::fromJson(nlohmann::json::parse(
        R"({"x":1.0,"y":2.0,"scale":1.0,"scrollX":0.0,"scrollY":0.5,"scrollStyle":"other","size":{"w":998.0,"h":670.0}})"));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->scrollStyle, ScrollStyle::scrollauto);
    EXPECT_FALSE(CanvasCoords::fromJson(nlohmann::json::parse(
        R"({"x":1,"y":2.0,"scale":1.0,"scrollX":0.0,"scrollY":0.5,"scrollStyle":"scrollbar","size":{"w":998.0,"h":670.0}})")));
    EXPECT_EQ(model::canvasConfigText(-1, 1.5, 2, 0, 0, 1), R"({"xCursor":1.5,"yCursor":2.0,"xCanvas":0.0,"yCanvas":0.0,"scale":1.0,"currentDisplay":-1})");
}

}  // namespace
}  // namespace app::testing
