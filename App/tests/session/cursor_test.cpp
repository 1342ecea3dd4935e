#include <gtest/gtest.h>

#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "models/ffi_model.h"
#include "models/shared_state.h"
#include "session_fakes.h"

namespace app::testing {
namespace {

std::shared_ptr<CursorData> dataOf(int w, int h, double hx, double hy, const std::string& id = "7") {
    qtApp();
    auto d = std::make_shared<CursorData>();
    d->peerId = "123456789";
    d->id = id;
    QImage img(w, h, QImage::Format_RGBA8888);
    img.fill(QColor(10, 20, 30, 255));
    d->raster = img;
    d->data = encodePng(img);
    d->width = d->scaledWidth = w;
    d->height = d->scaledHeight = h;
    d->hotxOrigin = d->hotx = hx;
    d->hotyOrigin = d->hoty = hy;
    return d;
}

TEST(CursorScale, LimitsTheRasterBetweenTwelveAndFiveHundredTwelvePixels) {
    struct Case {
        int w, h;
        double hx, hy, ask, scale;
        int sw, sh;
        double hotx, hoty;
        std::size_t logLines;
    };
    const Case cases[] = {
        {32, 32, 0, 0, 0.25, 0.375, 12, 12, 0, 0, 0},
        {32, 32, 0, 0, 40, 16, 512, 512, 0, 0, 1},
        {64, 32, 10, 10, 0.5, 0.5, 32, 16, 5, 5, 0},
        {32, 32, 4, 4, std::numeric_limits<double>::quiet_NaN(), 1, 32, 32, 4, 4, 1},
        {32, 32, 4, 4, -2, 1, 32, 32, 4, 4, 1},
    };
    for (const auto& c : cases) {
        auto d = dataOf(c.w, c.h, c.hx, c.hy);
        std::vector<std::string> log;
        double s = d->checkUpdateScale(c.ask, [&log](const std::string& l) { log.push_back(l); });
        EXPECT_DOUBLE_EQ(s, c.scale) << c.ask;
        EXPECT_EQ(d->scaledWidth, c.sw) << c.ask;
        EXPECT_EQ(d->scaledHeight, c.sh) << c.ask;
        EXPECT_DOUBLE_EQ(d->hotx, c.hotx) << c.ask;
        EXPECT_DOUBLE_EQ(d->hoty, c.hoty) << c.ask;
        // Limited or replaced requests are logged once per run of them.
        EXPECT_EQ(log.size(), c.logLines) << c.ask;
        d->checkUpdateScale(c.ask, [&log](const std::string& l) { log.push_back(l); });
        EXPECT_EQ(log.size(), c.logLines) << c.ask;
    }
}

TEST(CursorKey, NamesTheScaledSizeExactly) {
    auto d = dataOf(32, 32, 0, 0);
    EXPECT_EQ(d->updateGetKey(1), "123456789_7_320000000_320000000_32_32");
}

TEST(CursorResize, WeighsColoursByTheirAlpha) {
    qtApp();
    QImage src(2, 1, QImage::Format_RGBA8888);
    src.setPixelColor(0, 0, QColor(255, 0, 0, 255));
    src.setPixelColor(1, 0, QColor(0, 0, 0, 0));
    QImage out = CursorData::resizeWithAlpha(src, 1, 1);
    const uchar* p = out.constBits();
    EXPECT_EQ(p[0], 255);  // the transparent neighbour does not darken the red
    EXPECT_EQ(p[3], 128);
}

class CursorTest : public ::testing::Test {
protected:
    void SetUp() override {
        h.core.answers["session_get_view_style"] = "original";
        h.start();
    }
    std::vector<std::uint8_t> pixels(int w, int hgt) { return std::vector<std::uint8_t>(static_cast<std::size_t>(w * hgt * 4), 200); }
    CursorModel& cursor() { return *h.ffi->cursorModel; }
    SessionHarness h;
};

TEST_F(CursorTest, PeerMovesInTheFirstTwoSecondsLeaveTheLocalUserTheMouse) {
    cursor().updateCursorPosition({{"x", "10"}, {"y", "20"}}, "123456789");
    h.scheduler.advance(std::chrono::milliseconds(1500));
    cursor().updateCursorPosition({{"x", "11"}, {"y", "21"}}, "123456789");
    EXPECT_TRUE(cursor().gotMouseControl);
    EXPECT_DOUBLE_EQ(cursor().x, 11);
    EXPECT_TRUE(shared_state::remoteCursorMoved(h.registry, "123456789")->get());
    h.scheduler.advance(std::chrono::milliseconds(600));
    cursor().updateCursorPosition({{"x", "12"}, {"y", "22"}}, "123456789");
    EXPECT_FALSE(cursor().gotMouseControl);
    EXPECT_TRUE(cursor().isPeerControlProtected());
    h.scheduler.advance(std::chrono::milliseconds(1000));
    EXPECT_FALSE(cursor().isPeerControlProtected());
}

TEST_F(CursorTest, DisplayOriginPutsTheCursorOnePixelInside) {
    cursor().updateDisplayOrigin(1920, 0);
    EXPECT_DOUBLE_EQ(cursor().x, 1921);
    EXPECT_DOUBLE_EQ(cursor().y, 1);
    EXPECT_FALSE(cursor().shouldBlock(5, 5));
}

TEST_F(CursorTest, ShortPixelsOrAZeroSideMarkTheIdUnavailable) {
    cursor().setId("5");
    ui_engine::spawn(cursor().updateCursorData("5", 0, 0, 16, 16, pixels(16, 8)));
    h.settle();
    EXPECT_EQ(cursor().unavailableId(), std::optional<std::string>("5"));
    EXPECT_EQ(cursor().image(), nullptr);
    cursor().setId("6");
    ui_engine::spawn(cursor().updateCursorData("6", 0, 0, 0, 16, pixels(16, 16)));
    h.settle();
    EXPECT_EQ(cursor().unavailableId(), std::optional<std::string>("6"));
    cursor().setId("7");
    ui_engine::spawn(cursor().updateCursorData("7", 1, 2, 16, 16, pixels(16, 16)));
    h.settle();
    ASSERT_NE(cursor().image(), nullptr);
    EXPECT_DOUBLE_EQ(cursor().hotx, 1);
    EXPECT_FALSE(cursor().unavailableId());
}

TEST_F(CursorTest, ReleasedPixelsAreFetchedOnceAndNotStoredAfterAClear) {
    CursorShape shape{0, 0, 16, 16, bridge::Bytes(pixels(16, 16))};
    h.core.cursorShapes["9"] = shape;
    cursor().setId("9");
    cursor().updateCursorId();
    (void)cursor().image();
    (void)cursor().image();
    h.settle();
    EXPECT_EQ(h.core.count("session_get_cursor_shape 9"), 1);
    ASSERT_NE(cursor().image(), nullptr);
    cursor().setId("404");
    cursor().updateCursorId();
    h.settle();
    EXPECT_TRUE(h.logged("Cursor 404 is not kept by the core"));
    EXPECT_EQ(cursor().unavailableId(), std::optional<std::string>("404"));
    const int before = cursor().generation();
    cursor().clear();
    EXPECT_EQ(cursor().generation(), before + 1);
    EXPECT_EQ(cursor().cached("9"), nullptr);
}

TEST_F(CursorTest, NativeCursorsAreRegisteredOncePerKeyAndDeletedOnClear) {
    cursor().setId("7");
    ui_engine::spawn(cursor().updateCursorData("7", 4, 4, 32, 32, pixels(32, 32)));
    h.settle();
    auto data = cursor().cache();
    ASSERT_TRUE(data);
    custom_cursor::buildCursorOfCache(cursor(), data, 1.0);
    custom_cursor::buildCursorOfCache(cursor(), data, 1.0);
    EXPECT_EQ(h.cursors.registrations, 1);
    EXPECT_EQ(h.cursors.last.key, std::to_string(cursor().instanceNumber()) + "_123456789_7_320000000_320000000_32_32");
    custom_cursor::buildCursorOfCache(cursor(), data, 0.5);
    EXPECT_EQ(h.cursors.registrations, 2);
    EXPECT_EQ(h.cursors.last.width, 16);
    // The forbidden sign never becomes the remembered remote cursor.
    const auto shownBefore = cursor().shownKey();
    custom_cursor::buildCursorOfCache(cursor(), preForbiddenCursor().cache, 1.0);
    EXPECT_EQ(cursor().shownKey(), shownBefore);
    cursor().clear();
    EXPECT_EQ(h.cursors.deletions, 3);
    EXPECT_TRUE(h.cursors.keys.empty());
}

TEST(CursorCoordsJson, ReadsOnlyReals) {
    EXPECT_EQ((CursorCoords{1, 2}.toJson().dump()), R"({"offset_x":1.0,"offset_y":2.0})");
    EXPECT_FALSE(CursorCoords::fromJson(nlohmann::json::parse(R"({"offset_x":1,"offset_y":2.0})")));
    EXPECT_TRUE(CursorCoords::fromJson(nlohmann::json::parse(R"({"offset_x":1.5,"offset_y":2.0})")));
}

}  // namespace
}  // namespace app::testing
