#include <gtest/gtest.h>

#include "desktop/widgets/toolbar/toolbar_docking.h"
#include "fake_toolbar_core.h"
#include "ui_engine/task_result.h"

namespace app::testing {
namespace {

using namespace remote_toolbar;
using std::chrono::milliseconds;

TEST(ToolbarGeometry, EdgesTextsAndFractions) {
    for (auto [text, edge] : {std::pair{"top", ToolbarEdge::top}, {"right", ToolbarEdge::right}, {"bottom", ToolbarEdge::bottom},
                              {"left", ToolbarEdge::left}, {"", ToolbarEdge::top}, {"Right", ToolbarEdge::top}}) {
        EXPECT_EQ(parseEdge(text), edge) << text;
    }
    for (auto [value, text] : {std::pair{0.5, "0.5"}, {1.0, "1.0"}, {0.0, "0.0"}, {0.1, "0.1"}, {1.0 / 3, "0.3333333333333333"}}) {
        EXPECT_EQ(fractionText(value), text);
        EXPECT_EQ(parseFraction(fractionText(value)), value);
    }
    EXPECT_EQ(parseFraction("abc"), std::nullopt);
    EXPECT_EQ(parseFraction("0.5x"), std::nullopt);
}

TEST(ToolbarGeometry, PlacementOnEachEdge) {
    const QSizeF viewport(1000, 600), bar(400, 60);
    EXPECT_EQ(alignmentForEdge(ToolbarEdge::top, 0.25), QPointF(-0.5, -1));
    EXPECT_EQ(alignmentForEdge(ToolbarEdge::left, 1), QPointF(-1, 1));
    EXPECT_EQ(toolbarOffsetForEdge(ToolbarEdge::top, viewport, bar, 0.5), QPointF(300, 0));
    EXPECT_EQ(toolbarOffsetForEdge(ToolbarEdge::bottom, viewport, bar, 0), QPointF(0, 540));
    const QSizeF column = toolbarSizeForEdge(ToolbarEdge::right, bar);
    EXPECT_EQ(column, QSizeF(60, 400));
    EXPECT_EQ(toolbarOffsetForEdge(ToolbarEdge::right, viewport, column, 1), QPointF(940, 200));
    EXPECT_EQ(toolbarSizeForEdge(ToolbarEdge::left, std::nullopt), QSizeF(40, 360));
    EXPECT_EQ(fractionBoundsForEdge(ToolbarEdge::bottom, 0.25, 0.75), std::make_pair(0.25, 0.75));
    EXPECT_EQ(fractionBoundsForEdge(ToolbarEdge::left, 0.25, 0.75), std::make_pair(0.0, 1.0));
}

TEST(ToolbarGeometry, RawFractionChoice) {
    struct Case {
        ToolbarEdge edge;
        const char* dragX;
        bool multi;
        const char* frac;
        const char* raw;
    } cases[] = {
        {ToolbarEdge::top, "0.2", true, "", "0.2"},   {ToolbarEdge::left, "0.2", true, "", "0.5"},
        {ToolbarEdge::left, "0.2", true, "0.7", "0.7"}, {ToolbarEdge::top, "0.2", false, "0.7", "0.2"},
        {ToolbarEdge::top, "", false, "0.7", "0.5"},
    };
    for (const auto& c : cases) EXPECT_EQ(toolbarRawFraction(c.edge, c.dragX, c.multi, c.frac), c.raw);
}

TEST(ToolbarGeometry, DragFractionIsClampedAndNarrowWindowsCentre) {
    // pointer, grab, lower, viewport, upper, toolbar
    EXPECT_DOUBLE_EQ(fractionForAlignedDrag(500, 100, 0, 1000, 1, 200), 0.5);
    EXPECT_DOUBLE_EQ(fractionForAlignedDrag(10, 100, 0.25, 1000, 0.75, 200), 0.25);
    EXPECT_DOUBLE_EQ(fractionForAlignedDrag(990, 0, 0.25, 1000, 0.75, 200), 0.75);
    EXPECT_DOUBLE_EQ(fractionForAlignedDrag(100, 0, 0, 300, 1, 400), 0.5);
    EXPECT_DOUBLE_EQ(fractionForAlignedDrag(100, 0, 0.6, 300, 1, 400), 0.6);
    // Crossed bounds yield the upper one.
    EXPECT_DOUBLE_EQ(fractionForAlignedDrag(500, 0, 0.8, 1000, 0.3, 200), 0.3);
}

TEST(ToolbarGeometry, NearestEdgeKeepsThePreviewFor50Pixels) {
    const QSizeF viewport(1000, 600);
    // Through the top-right corner: right is 40 nearer, not enough.
    EXPECT_EQ(nearestToolbarEdge({950, 90}, viewport, true, ToolbarEdge::top, ToolbarEdge::top), ToolbarEdge::top);
    EXPECT_EQ(nearestToolbarEdge({960, 120}, viewport, true, ToolbarEdge::top, ToolbarEdge::top), ToolbarEdge::right);
    // Preview on the right: top and left at equal distance, top comes first.
    EXPECT_EQ(nearestToolbarEdge({300, 300}, viewport, true, ToolbarEdge::top, ToolbarEdge::right), ToolbarEdge::top);
    EXPECT_EQ(nearestToolbarEdge({100, 100}, viewport, true, ToolbarEdge::top, ToolbarEdge::bottom), ToolbarEdge::top);
    // Single-edge docking never leaves the current edge.
    EXPECT_EQ(nearestToolbarEdge({10, 590}, viewport, false, ToolbarEdge::top, ToolbarEdge::top), ToolbarEdge::top);
}

struct DockingFixture : public ::testing::Test {
    ui_engine::ManualScheduler scheduler;
    FakeToolbarCore core{scheduler};
    ToolbarDockingCache cache;
    bool peerInfo = true;
    std::vector<std::string> log;
    std::shared_ptr<ToolbarDocking> make() {
        return std::make_shared<ToolbarDocking>(core, scheduler, cache, "s1", [this] { return peerInfo; },
                                                [this](const std::string& l) { log.push_back(l); });
    }
    void run(QCoro::Task<> task) {
        ui_engine::spawn(std::move(task));
        scheduler.advance(milliseconds(1000));
    }
};

TEST_F(DockingFixture, SingleEdgeKeepsTheTopEdgeAndMirrorsDragX) {
    core.answers["session_get_option remote-menubar-drag-x"] = "0.2";
    core.answers["session_get_option remote-menubar-edge"] = "left";
    auto d = make();
    EXPECT_TRUE(d->restoreCached());
    run(d->sync(true));
    EXPECT_TRUE(d->dockingReady.get());
    EXPECT_EQ(d->edge.get(), ToolbarEdge::top);
    EXPECT_DOUBLE_EQ(d->fraction.get(), 0.2);
    EXPECT_TRUE(core.called("session_peer_option remote-menubar-edge top"));
    EXPECT_TRUE(core.called("session_peer_option remote-menubar-frac 0.2"));
}

TEST_F(DockingFixture, MultiEdgeReadsTheStoredEdge) {
    core.answers["main_get_local_option allow-multi-edge-toolbar-dock"] = "Y";
    struct Case {
        const char* edge;
        const char* frac;
        const char* dragX;
        ToolbarEdge wantEdge;
        double want;
    } cases[] = {{"", "", "", ToolbarEdge::top, 0.5},
                 {"", "", "0.2", ToolbarEdge::top, 0.2},
                 {"left", "", "0.2", ToolbarEdge::left, 0.5},
                 {"right", "0.9", "", ToolbarEdge::right, 0.9},
                 {"bottom", "abc", "", ToolbarEdge::bottom, 0.5}};
    for (const auto& c : cases) {
        cache.bySession.clear();
        core.answers["session_get_option remote-menubar-edge"] = c.edge;
        core.answers["session_get_option remote-menubar-frac"] = c.frac;
        core.answers["session_get_option remote-menubar-drag-x"] = c.dragX;
        core.calls.clear();
        auto d = make();
        run(d->sync(d->restoreCached()));
        EXPECT_EQ(d->edge.get(), c.wantEdge) << c.edge;
        EXPECT_DOUBLE_EQ(d->fraction.get(), c.want) << c.edge;
        // Read edges are not written back.
        EXPECT_EQ(core.count("session_peer_option"), 0) << c.edge;
    }
}

TEST_F(DockingFixture, StoredBoundsClampAndCrossedBoundsFreeTheEdge) {
    core.answers["session_get_option remote-menubar-drag-x"] = "0.1";
    core.answers["main_get_local_option remote-menubar-drag-left"] = "0.25";
    core.answers["main_get_local_option remote-menubar-drag-right"] = "0.75";
    auto d = make();
    run(d->sync(true));
    EXPECT_DOUBLE_EQ(d->fraction.get(), 0.25);

    core.answers["main_get_local_option remote-menubar-drag-left"] = "0.9";
    auto crossed = make();
    run(crossed->sync(true));
    EXPECT_DOUBLE_EQ(crossed->fraction.get(), 0.1);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(DockingFixture, MissingDragBoundsAreWrittenAtStart) {
    core.answers["main_get_local_option remote-menubar-drag-right"] = "x";
    auto d = make();
    d->loadDragBounds();
    EXPECT_TRUE(core.called("main_set_local_option remote-menubar-drag-left 0.0"));
    EXPECT_TRUE(core.called("main_set_local_option remote-menubar-drag-right 1.0"));
}

TEST_F(DockingFixture, CacheShowsARecreatedToolbarAtOnceUnlessStale) {
    core.answers["main_get_local_option allow-multi-edge-toolbar-dock"] = "Y";
    cache.bySession["s1"] = ToolbarDockingOptions{ToolbarEdge::left, 0.3, true};
    auto d = make();
    EXPECT_FALSE(d->restoreCached());
    EXPECT_TRUE(d->dockingReady.get());
    EXPECT_EQ(d->edge.get(), ToolbarEdge::left);
    // The same setting: nothing is read.
    run(d->sync(false));
    EXPECT_EQ(core.count("session_get_option"), 0);

    // Multi-edge turned off: the entry is stale and the toolbar goes back to the top.
    core.answers["main_get_local_option allow-multi-edge-toolbar-dock"] = "N";
    core.answers["session_get_option remote-menubar-drag-x"] = "0.6";
    auto e = make();
    EXPECT_TRUE(e->restoreCached());
    EXPECT_FALSE(e->dockingReady.get());
    run(e->sync(true));
    EXPECT_EQ(e->edge.get(), ToolbarEdge::top);
    EXPECT_DOUBLE_EQ(e->fraction.get(), 0.6);
}

TEST_F(DockingFixture, NoPeerInfoAndNoEntryWaits) {
    peerInfo = false;
    auto d = make();
    run(d->sync(true));
    EXPECT_FALSE(d->dockingReady.get());
    EXPECT_EQ(core.count("session_get_option"), 0);
}

TEST_F(DockingFixture, DropDuringOutstandingReadsWins) {
    core.answers["main_get_local_option allow-multi-edge-toolbar-dock"] = "Y";
    core.answers["session_get_option remote-menubar-edge"] = "bottom";
    core.delay = milliseconds(100);
    auto d = make();
    d->restoreCached();
    ui_engine::spawn(d->sync(true));
    scheduler.advance(milliseconds(50));
    d->allowMultiEdge.set(true);
    d->toolbarSize.set(QSizeF(400, 60));
    d->pointerDown({500, 30});
    d->dragStart({1000, 600});
    d->dragUpdate({980, 300}, {1000, 600});
    d->dragEnd();
    scheduler.advance(milliseconds(1000));
    EXPECT_EQ(d->edge.get(), ToolbarEdge::right);
    EXPECT_EQ(cache.bySession["s1"].edge, ToolbarEdge::right);
    EXPECT_TRUE(core.called("session_peer_option remote-menubar-edge right"));
    EXPECT_FALSE(d->pendingSync());
}

TEST_F(DockingFixture, DisposalDropsLateAnswers) {
    core.delay = milliseconds(100);
    core.answers["session_get_option remote-menubar-drag-x"] = "0.8";
    auto d = make();
    ui_engine::spawn(d->sync(true));
    d->dispose();
    d.reset();
    scheduler.advance(milliseconds(1000));
    EXPECT_TRUE(cache.bySession.empty());
    EXPECT_EQ(core.count("session_peer_option"), 0);
}

TEST_F(DockingFixture, SilentCoreCountsAsMissingOptions) {
    core.answers["session_get_option remote-menubar-drag-x"] = "0.8";
    core.silent.insert("session_get_option remote-menubar-frac");
    auto d = make();
    ui_engine::spawn(d->sync(true));
    scheduler.advance(milliseconds(4999));
    EXPECT_FALSE(d->dockingReady.get());
    scheduler.advance(milliseconds(2));
    EXPECT_TRUE(d->dockingReady.get());
    EXPECT_DOUBLE_EQ(d->fraction.get(), 0.8);
    // Its answer comes at last, and is dropped.
    core.answers["session_get_option remote-menubar-frac"] = "0.3";
    scheduler.advance(std::chrono::hours(24));
    EXPECT_DOUBLE_EQ(d->fraction.get(), 0.8);
}

TEST_F(DockingFixture, SingleEdgeDropStoresAllThreeOptions) {
    core.answers["main_get_local_option remote-menubar-drag-left"] = "0.25";
    core.answers["main_get_local_option remote-menubar-drag-right"] = "0.75";
    auto d = make();
    d->loadDragBounds();
    run(d->sync(true));
    d->toolbarSize.set(QSizeF(400, 60));
    d->pointerDown({500, 30});  // the middle of a centred bar: grab 200
    d->dragStart({1000, 600});
    d->dragUpdate({1000, 500}, {1000, 600});
    EXPECT_EQ(d->previewEdge.get(), ToolbarEdge::top);
    EXPECT_DOUBLE_EQ(*d->previewFraction.get(), 0.75);
    d->dragEnd();
    EXPECT_DOUBLE_EQ(d->fraction.get(), 0.75);
    EXPECT_TRUE(core.called("session_peer_option remote-menubar-frac 0.75"));
    EXPECT_TRUE(core.called("session_peer_option remote-menubar-drag-x 0.75"));
    EXPECT_TRUE(core.called("session_peer_option remote-menubar-edge top"));
    EXPECT_FALSE(d->dragging.get());
    EXPECT_FALSE(d->previewEdge.get());
}

}  // namespace
}  // namespace app::testing
