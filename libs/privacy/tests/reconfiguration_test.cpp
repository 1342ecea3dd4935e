#include <functional>
#include <ostream>

#include "fixture.h"

namespace privacy_test {
namespace {

using namespace std::chrono_literals;
using privacy::MacSetPrivacyMode;

const std::string u3 = "00000000-0000-0000-0000-000000000003";
const std::string u4 = "00000000-0000-0000-0000-000000000004";

class Reconfiguration : public PrivacyTest {
protected:
    void SetUp() override {
        add(1);
        ASSERT_TRUE(MacSetPrivacyMode(true));
        (void)lines();
    }
};

TEST_F(Reconfiguration, AddedDisplayIsBlackedOutAndWatched) {
    cg::testing::fire_reconfiguration(3, cg::kCGDisplayBeginConfigurationFlag | cg::kCGDisplayAddFlag);
    add(3);
    cg::testing::fire_reconfiguration(3, cg::kCGDisplayAddFlag);
    EXPECT_TRUE(black(3));
    EXPECT_EQ(lines(), (Lines{"Display 3 added during privacy mode, applying blackout",
                              "Starting blackout monitor: after new display added"}));
    EXPECT_TRUE(monitor_running());
    EXPECT_EQ(queue->pending(), 1u);
    ASSERT_TRUE(MacSetPrivacyMode(false));
    EXPECT_TRUE(own_tables(3));  // its own tables were saved before the blackout
    cg::testing::fire_reconfiguration(3, cg::kCGDisplayAddFlag);  // not active: ignored
    EXPECT_FALSE(black(3));
}

// An added display that cannot be blacked out ends privacy mode, through one
// deferred shutdown whatever else fails before it runs.
struct AddFailure {
    const char* name;
    std::function<void(cg::CGDirectDisplayID)> setup;  // the display is online with a UUID
    std::function<Lines(cg::CGDirectDisplayID, const std::string&)> lines;
    std::string reason;
};
void PrintTo(const AddFailure& c, std::ostream* os) {
    *os << c.name;
}

class AddedDisplayFailure : public Reconfiguration, public ::testing::WithParamInterface<AddFailure> {};

TEST_P(AddedDisplayFailure, EndsPrivacyModeThroughOneDeferredShutdown) {
    const auto& c = GetParam();
    for (cg::CGDirectDisplayID id : {3u, 4u}) {
        add(id);
        c.setup(id);
    }
    cg::testing::fire_reconfiguration(3, cg::kCGDisplayAddFlag);
    Lines expected = {"Display 3 added during privacy mode, applying blackout"};
    for (auto& l : c.lines(3, u3)) expected.push_back(l);
    expected.push_back("Privacy mode shutdown requested: " + c.reason);
    EXPECT_EQ(lines(), expected);

    cg::testing::fire_reconfiguration(4, cg::kCGDisplayAddFlag);
    expected = {"Display 4 added during privacy mode, applying blackout"};
    for (auto& l : c.lines(4, u4)) expected.push_back(l);
    EXPECT_EQ(lines(), expected);  // its own lines, no second request
    EXPECT_EQ(queue->pending(), 1u);
    EXPECT_TRUE(privacy::MacPrivacyModeActive());

    EXPECT_EQ(queue->run_ready(), 1u);
    EXPECT_EQ(lines(), Lines{"Executing deferred privacy mode shutdown"});
    EXPECT_TRUE(own_tables(1));
    EXPECT_EQ(cg::testing::color_sync_restores(), 1);
    expect_all_undone();
    std::lock_guard lock(privacy::BlackoutMutex);
    EXPECT_FALSE(privacy::g_blackout.shutdown_requested);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddedDisplayFailure,
    ::testing::Values(
        AddFailure{"NoUuid", [](cg::CGDirectDisplayID id) { cg::testing::add_display({id, std::nullopt, 256}); },
                   [](cg::CGDirectDisplayID id, const std::string&) {
                       return Lines{"Failed to get UUID for newly added display " + std::to_string(id) +
                                    ", exiting privacy mode"};
                   },
                   "Failed to get UUID for newly added display"},
        AddFailure{"ZeroCapacity", [](cg::CGDirectDisplayID id) { cg::testing::set_capacity(id, 0); },
                   [](cg::CGDirectDisplayID id, const std::string& u) {
                       return Lines{"DisplayReconfigurationCallback: Display " + std::to_string(id) + " (UUID: " + u +
                                    ") has zero gamma table capacity, exiting privacy mode"};
                   },
                   "Newly added display has zero gamma table capacity"},
        AddFailure{"UnreadableTables",
                   [](cg::CGDirectDisplayID id) {
                       cg::testing::fail(cg::testing::Call::get_transfer, id, cg::kCGErrorFailure);
                   },
                   [](cg::CGDirectDisplayID id, const std::string& u) {
                       return Lines{"DisplayReconfigurationCallback: Failed to get gamma table for display " +
                                    std::to_string(id) + " (UUID: " + u + "), exiting privacy mode"};
                   },
                   "Failed to get gamma table for newly added display"},
        AddFailure{"RefusesTheZeroTable",
                   [](cg::CGDirectDisplayID id) {
                       cg::testing::fail(cg::testing::Call::set_transfer, id, cg::kCGErrorFailure, 1);
                   },
                   [](cg::CGDirectDisplayID id, const std::string& u) {
                       return Lines{"ApplyBlackoutToDisplay: Failed to set gamma for display " + std::to_string(id) +
                                        " (error 1000)",
                                    "DisplayReconfigurationCallback: Failed to blackout display " + std::to_string(id) +
                                        " (UUID: " + u + "), exiting privacy mode"};
                   },
                   "Failed to blackout newly added display"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(Reconfiguration, RemovalAndModeChangeStartTheMonitor) {
    const struct {
        cg::CGDisplayChangeSummaryFlags flags;
        Lines lines;
    } cases[] = {
        {cg::kCGDisplayRemoveFlag,
         {"Display 5 removed during privacy mode", "Starting blackout monitor: after display removal"}},
        {cg::kCGDisplaySetModeFlag,
         {"Display 5 mode changed during privacy mode, reapplying blackout",
          "Starting blackout monitor: after display mode change"}},
    };
    for (const auto& c : cases) {
        cg::testing::fire_reconfiguration(5, c.flags);
        EXPECT_EQ(lines(), c.lines);
        EXPECT_TRUE(monitor_running());
        EXPECT_EQ(queue->pending(), 1u);  // a second start only moves the start time
    }
    cg::testing::fire_reconfiguration(5, cg::kCGDisplayMovedFlag);  // other changes: nothing
    EXPECT_EQ(lines(), Lines{});
}

TEST_F(Reconfiguration, MonitorReappliesTheBlackoutOnTheNextTick) {
    add(2);
    cg::testing::fire_reconfiguration(2, cg::kCGDisplayAddFlag);
    (void)lines();
    // At most 0.01 still counts as black.
    cg::testing::set_tables(1, {std::vector<float>(256, 0.01f), std::vector<float>(256, 0.0f),
                                std::vector<float>(256, 0.01f)});
    queue->advance(200ms);
    EXPECT_EQ(lines(), Lines{});
    // The system resets display 2; the next tick blacks out every display again.
    cg::testing::set_tables(2, *cg::testing::factory_tables(2));
    queue->advance(199ms);
    EXPECT_FALSE(black(2));
    queue->advance(1ms);
    EXPECT_EQ(lines(), Lines{"Gamma was restored by system, reapplying blackout"});
    EXPECT_TRUE(black(1));
    EXPECT_TRUE(black(2));
    EXPECT_TRUE(monitor_running());
}

TEST_F(Reconfiguration, MonitorRunsUntil5000msAfterTheLatestStart) {
    cg::testing::fire_reconfiguration(1, cg::kCGDisplaySetModeFlag);
    queue->advance(3000ms);
    cg::testing::fire_reconfiguration(1, cg::kCGDisplayRemoveFlag);  // moves the start to 3000 ms
    (void)lines();
    // Milliseconds come from a floating-point wall clock, truncated: allow
    // the boundary tick either side.
    queue->advance(4800ms);
    EXPECT_TRUE(monitor_running());
    EXPECT_EQ(queue->pending(), 1u);
    EXPECT_EQ(lines(), Lines{});
    queue->advance(400ms);
    EXPECT_EQ(lines(), Lines{"Blackout monitoring period ended"});
    EXPECT_FALSE(monitor_running());
    EXPECT_EQ(queue->pending(), 0u);
}

TEST_F(Reconfiguration, MonitorStopsWhenPrivacyModeGoesOff) {
    cg::testing::fire_reconfiguration(1, cg::kCGDisplaySetModeFlag);
    ASSERT_TRUE(MacSetPrivacyMode(false));
    cg::testing::set_tables(1, {std::vector<float>(8, 1.0f), std::vector<float>(8, 1.0f), std::vector<float>(8, 1.0f)});
    queue->advance(1000ms);
    EXPECT_EQ(queue->pending(), 0u);
    EXPECT_FALSE(monitor_running());
    EXPECT_FALSE(black(1));
}

TEST_F(Reconfiguration, ShutdownRequestedBeforeASwitchOffDoesNothingLater) {
    add(3, false);
    cg::testing::fire_reconfiguration(3, cg::kCGDisplayAddFlag);
    ASSERT_TRUE(MacSetPrivacyMode(false));
    cg::testing::remove_display(3);
    ASSERT_TRUE(MacSetPrivacyMode(true));
    (void)lines();
    queue->run_ready();
    EXPECT_EQ(lines(), Lines{});
    EXPECT_TRUE(privacy::MacPrivacyModeActive());
}

}  // namespace
}  // namespace privacy_test
