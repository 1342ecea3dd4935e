/*
 * Checks where the remote picture lands in its view and which cursor, at what scale, lies over it.
 * The first tests pass tables of plain values to the image_paint functions and compare the
 * returned layout, offsets and scales. The two view tests start a session on fakes, build a
 * RemoteImageView over it and hand it Qt events directly, so the effect can be read as soon as the
 * call returns. The view's cursor scale depends on session state prepared beforehand: the view
 * style answer must be set before the session starts, and the changed display list before the view
 * is shown.
 */
#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <utility>
#include <vector>

#include <QImage>
#include <QMouseEvent>

#include "desktop/pages/remote_page.h"
#include "desktop/widgets/remote_image_paint.h"
#include "models/canvas_model.h"
#include "models/ffi_model.h"
#include "models/peer_info.h"
#include "session_fakes.h"

namespace app {
namespace {

using namespace image_paint;

Display display(double x, double y, int w, int h, double scale = 1.0) {
    Display d;
    d.x = x;
    d.y = y;
    d.width = w;
    d.height = h;
    d.scale = scale;
    return d;
}

// An empty side wins over the rest: 0 x 600 is empty without overflow and 800 x 0 is empty with
// it. For a real size, overflow alone does not scroll; scrollauto still fits the picture.
TEST(ImagePaint, LayoutFollowsOverflowAndScrollStyle) {
    struct Case {
        double w, h;
        bool overflow;
        ScrollStyle scroll;
        Layout layout;
    };
    const std::vector<Case> cases = {
        {800, 600, false, ScrollStyle::scrollbar, Layout::fitted},
        {800, 600, true, ScrollStyle::scrollauto, Layout::fitted},
        {800, 600, true, ScrollStyle::scrollbar, Layout::scrolled},
        {800, 600, true, ScrollStyle::scrolledge, Layout::scrolled},
        {0, 600, false, ScrollStyle::scrollbar, Layout::empty},
        {800, 0, true, ScrollStyle::scrollauto, Layout::empty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " overflow " << c.overflow);
        EXPECT_EQ(chooseLayout(c.w, c.h, c.overflow, c.scroll), c.layout);
    }
    // A narrower image is centred with an integer margin.
    EXPECT_EQ(centringMargin(801, 500), 150);
}

// With 1920 of content in a viewport of 998 the furthest scroll is 1920 - 998 = 922, and the
// origin is the negated position held within 0 to 922. When the content is smaller the margin is
// (999 - 500) / 2 = 249.5, cut to 249.
TEST(ImagePaint, ScrolledAxesScrollWhileSmallerThanTheContentElseCentre) {
    struct Case {
        const char* name;
        double viewport, content, position;
        bool scrolls;
        double maxScroll, origin;
    };
    const std::vector<Case> cases = {
        {"larger content scrolls", 998, 1920, 300, true, 922, -300},
        {"clamped past the end", 998, 1920, 5000, true, 922, -922},
        {"clamped before the start", 998, 1920, -4, true, 922, 0},
        {"narrower content is centred, integer margin", 999, 500, 300, false, 0, 249},
        {"equal sizes do not scroll", 720, 720, 10, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto axis = scrollAxis(c.viewport, c.content);
        EXPECT_EQ(axis.scrolls, c.scrolls);
        EXPECT_DOUBLE_EQ(axis.maxScroll, c.maxScroll);
        // A centred axis ignores the position it is given: the fourth row passes 300 and still
        // expects 249, so a position left from an earlier, larger picture does no harm.
        EXPECT_DOUBLE_EQ(axis.origin(c.position), c.origin);
    }
}

TEST(ImagePaint, LinuxPeersAreDividedByTheirDisplayScale) {
    const std::vector<Display> hidpi = {display(0, 0, 3840, 2160, 2.0)};
    // The canvas scale is divided by the display's own scale, 0.5 / 2 = 0.25. Both the flag and
    // the "Linux" platform are needed, as the next two lines show by dropping one at a time.
    EXPECT_DOUBLE_EQ(softwareScale(0.5, true, "Linux", hidpi), 0.25);
    EXPECT_DOUBLE_EQ(softwareScale(0.5, false, "Linux", hidpi), 0.5) << "camera variant";
    EXPECT_DOUBLE_EQ(softwareScale(0.5, true, "Windows", hidpi), 0.5);
    EXPECT_DOUBLE_EQ(softwareScale(0.5, true, "Linux", {}), 0.5);
    // Without the lower bound of 1 this would give 0.5 / 0.5 = 1 and enlarge the picture. An empty
    // display list likewise counts as scale 1.
    EXPECT_DOUBLE_EQ(softwareScale(0.5, true, "Linux", {display(0, 0, 1, 1, 0.5)}), 0.5) << "scales below 1 count as 1";
}

TEST(ImagePaint, TexturesSitAtTheirOffsetFromTheDisplaysRectangle) {
    const std::vector<Display> two = {display(-1920, 0, 1920, 1080, 2.0), display(0, 100, 1280, 720, 1.0)};
    // The rectangle's left edge, -1920, is the origin of the layout, so the first display lands at
    // offset 0 although its own x is negative.
    const Rect r{-1920, 0, 1280, 1080};
    auto all = textureLayout(-1, two, r, 0.5, 10, 20, true, "Linux");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].display, 0);
    EXPECT_DOUBLE_EQ(all[0].left, 10);
    EXPECT_DOUBLE_EQ(all[0].top, 20);
    // Only the size takes the display's scale: 1920 * 0.5 / 2 = 480 wide, while positions use the
    // plain 0.5.
    EXPECT_DOUBLE_EQ(all[0].width, 1920 * 0.25) << "half size for the display of scale 2";
    // The distance from the rectangle's edge is scaled first and the margin added after: (0 +
    // 1920) * 0.5 + 10 = 970.
    EXPECT_DOUBLE_EQ(all[1].left, 1920 * 0.5 + 10);
    EXPECT_DOUBLE_EQ(all[1].top, 100 * 0.5 + 20);
    EXPECT_DOUBLE_EQ(all[1].width, 1280 * 0.5);
    // Other peers are not corrected; one display shows alone.
    auto one = textureLayout(1, two, r, 0.5, 0, 0, true, "Windows");
    // The entry keeps the display's index in the full list, 1, not its place in the returned one;
    // the cases below return an empty layout where there is nothing to place.
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].display, 1);
    EXPECT_DOUBLE_EQ(one[0].height, 360);
    EXPECT_TRUE(textureLayout(2, two, r, 1, 0, 0, true, "Linux").empty()) << "out of range";
    EXPECT_TRUE(textureLayout(-1, two, std::nullopt, 1, 0, 0, true, "Linux").empty()) << "no rectangle yet";
    EXPECT_EQ(filterFor("original"), Filter::none);
    EXPECT_EQ(filterFor("adaptive"), Filter::bilinear);
}

// The rows set several facts at once to fix the order of the rules. The first row has more flags
// raised and still defers, since the pointer is outside. The last row reports a moved cursor, yet
// the missing control decides and the moved flag stays false.
TEST(ImagePaint, CursorChoiceInRuleOrder) {
    struct Case {
        const char* name;
        CursorFacts facts;
        CursorChoice choice;
        bool lastMoved;
    };
    const std::vector<Case> cases = {
        {"pointer outside", {false, true, true, false, true}, CursorChoice::deferring, false},
        {"embedded", {true, true, false, true, false}, CursorChoice::none, false},
        {"relative mode", {true, false, true, true, false}, CursorChoice::none, false},
        {"peer moved its cursor", {true, false, false, true, true}, CursorChoice::none, true},
        {"remote cursor", {true, false, false, true, false}, CursorChoice::remote, false},
        {"no control", {true, false, false, false, true}, CursorChoice::forbidden, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool last = false;
        EXPECT_EQ(chooseCursor(c.facts, last), c.choice);
        EXPECT_EQ(last, c.lastMoved);
    }
    // Starting from true shows that the call writes false itself; an implementation that merely
    // sets the flag would pass the table above and fail here.
    bool last = true;
    chooseCursor({true, false, false, true, false}, last);
    EXPECT_FALSE(last) << "shown again once the peer stops moving it";
}

// The unzoomed Mac rows ignore the canvas scale of 0.5 and give 1. The Linux rows divide it by 2
// to 0.25, even unzoomed when all displays are shown. The zoomed Windows and Mac rows show that
// 0.5 stays undivided in the other cases.
TEST(ImagePaint, CursorScaleFollowsPlatformZoomAndStyle) {
    const std::vector<Display> scaled = {display(0, 0, 100, 100, 2.0)};
    struct Case {
        const char* name;
        CursorScaleFacts facts;
        double scale;
    };
    const std::vector<Case> cases = {
        {"mac adaptive unzoomed", {false, "Mac OS", "adaptive", 0.5, 0, scaled, 1, 2}, 1.0},
        {"mac original unzoomed", {false, "Mac OS", "original", 0.5, 0, scaled, 1, 2}, 2.0 / 2},
        {"mac zoomed", {true, "Mac OS", "adaptive", 0.5, 0, scaled, 1, 2}, 1.0},
        {"linux all displays zoomed", {true, "Linux", "adaptive", 0.5, -1, scaled, 2, 1}, 0.25},
        {"linux all displays unzoomed", {false, "Linux", "adaptive", 0.5, -1, scaled, 2, 2}, 0.25},
        {"linux one display zoomed", {true, "Linux", "custom", 0.5, 0, scaled, 1, 1}, 0.25},
        {"windows zoomed", {true, "Windows", "adaptive", 0.5, 0, scaled, 1, 1}, 0.5},
        {"zoom with original", {true, "Windows", "original", 0.5, 0, scaled, 1, 2}, 0.5},
        {"all displays, other peer", {true, "Mac OS", "adaptive", 0.5, -1, scaled, 1, 1}, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(desktopCursorScale(c.facts), c.scale);
    }
}

// A "Linux" peer showing all its displays: the cursor takes the scale of the
// display under the pointer, and a switch to another display starts it anew.
TEST(ImageViewCursor, TheDisplayScaleStartsAtOneAgainWhenTheShownDisplayChanges) {
    // A QWidget needs a QApplication, so this comes before the view is built.
    testing::qtApp();
    testing::SessionHarness h;
    h.core.answers["session_get_view_style"] = "original";
    h.start();
    h.core.pushEvent(testing::SessionHarness::peerInfo({{1920, 1080}, {1920, 1080}}, 0, "Linux"));
    h.settle();
    auto& pi = *h.ffi->ffiModel->pi;
    // This is a copy of the list, so the new scale takes effect only through the assign below.
    auto displays = pi.displays.items();
    displays[0].scale = 2;
    pi.displays.assign(displays);
    pi.currentDisplay = -1;
    ui_engine::spawn(h.ffi->canvasModel->updateViewStyle());
    h.settle();
    RemoteImageView view{h.ffi, true, nullptr};
    ui_engine::Observable<bool> over{true};
    RemoteImageView::CursorInputs in;
    in.cursorOverImage = &over;
    view.setCursorInputs(in);
    view.resize(998, 670);
    view.show();
    view.showDisplay(-1);
    // Over the display of scale 2 the cursor is drawn at half its size.
    bool found = false;
    // The scan walks the middle row in steps of 10 pixels and stops at the first hit, so the test
    // does not depend on where the fitted displays start.
    for (int x = 0; x < view.width() && !found; x += 10) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, view.height() / 2.0), view.mapToGlobal(QPointF(x, view.height() / 2.0)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &move);
        // Scale 1 of the "original" style divided by the display's 2 gives exactly 0.5, so the
        // plain comparison holds.
        found = view.cursorScale() == 0.5;
    }
    ASSERT_TRUE(found) << "no point over the display of scale 2";
    // Going to display 1 and back to -1 ends in the same state as before, with no mouse move
    // between. A scale of 1 afterwards can therefore come only from the switch having dropped the
    // remembered display.
    for (int shown : {1, -1}) {
        pi.currentDisplay = shown;
        view.showDisplay(shown);
        h.ffi->ffiModel->notify();
    }
    EXPECT_DOUBLE_EQ(view.cursorScale(), 1.0) << "all displays again, before the pointer moved";
    view.showDisplay(-1);
    EXPECT_DOUBLE_EQ(view.cursorScale(), 1.0);
}

// A window moved to a screen of another scale keeps its size, and a DPI
// change on the same screen brings neither a resize nor a screen change: the
// screen change and every paint are layout passes, with the view's pixel ratio.
TEST(ImageViewLayout, AScreenChangeAndAPaintAreLayoutPasses) {
    testing::qtApp();
    testing::SessionHarness h;
    h.start();
    RemoteImageView view{h.ffi, true, nullptr};
    view.resize(640, 480);
    QImage into(view.size(), QImage::Format_RGB32);
    // Its first render delivers the pending resize, a layout pass of its own.
    view.render(&into);
    const std::vector<std::pair<const char*, std::function<void()>>> passes_of = {
        {"screen change", [&view] {
             // The event is sent straight to the view, so no second screen is needed to see how it
             // reacts.
             QEvent change(QEvent::ScreenChangeInternal);
             QCoreApplication::sendEvent(&view, &change);
         }},
        {"paint", [&view, &into] { view.render(&into); }},
    };
    for (const auto& [name, pass] : passes_of) {
        SCOPED_TRACE(name);
        std::vector<std::tuple<double, double, double>> passes;
        // A fresh list per action keeps the passes of one from being counted for the other. The
        // callback is installed after the first render above, whose own pass would otherwise be
        // counted too.
        view.onLayout = [&passes](double w, double hh, double dpr) { passes.emplace_back(w, hh, dpr); };
        pass();
        // Exactly one pass is expected: none would miss a changed pixel ratio, and two would mean
        // the same work done twice.
        ASSERT_EQ(passes.size(), 1u);
        EXPECT_EQ(passes[0], std::make_tuple(640.0, 480.0, view.devicePixelRatioF()));
    }
}

}  // namespace
}  // namespace app
