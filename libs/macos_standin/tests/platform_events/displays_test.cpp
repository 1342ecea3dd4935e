#include <gtest/gtest.h>

#include <thread>

#include "core_graphics/display.h"

namespace {

namespace cg = macos_standin::core_graphics;

class Displays : public ::testing::Test {
protected:
    Displays() { cg::testing::reset_displays(); }
    ~Displays() override { cg::testing::reset_displays(); }
};

TEST_F(Displays, OnlineListUuidsAndTables) {
    cg::testing::add_display({4, cg::testing::uuid_with(0xAB), 3});
    cg::testing::add_display({9, std::nullopt, 16});
    std::uint32_t count = 0;
    ASSERT_EQ(cg::CGGetOnlineDisplayList(0, nullptr, &count), cg::kCGErrorSuccess);
    EXPECT_EQ(count, 2u);
    cg::CGDirectDisplayID ids[1] = {};
    ASSERT_EQ(cg::CGGetOnlineDisplayList(1, ids, &count), cg::kCGErrorSuccess);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(ids[0], 4u);
    EXPECT_EQ(cg::CFUUIDCreateString(*cg::CGDisplayCreateUUIDFromDisplayID(4)), "00000000-0000-0000-0000-0000000000AB");
    EXPECT_FALSE(cg::CGDisplayCreateUUIDFromDisplayID(9).has_value());
    EXPECT_EQ(cg::CGDisplayGammaTableCapacity(4), 3u);
    EXPECT_EQ(cg::CGDisplayGammaTableCapacity(77), 0u);

    float r[8], g[8], b[8];
    std::uint32_t n = 0;
    ASSERT_EQ(cg::CGGetDisplayTransferByTable(4, 8, r, g, b, &n), cg::kCGErrorSuccess);
    EXPECT_EQ(n, 3u);  // an identity ramp
    EXPECT_EQ(r[0], 0.0f);
    EXPECT_EQ(g[1], 0.5f);
    EXPECT_EQ(b[2], 1.0f);
    const float zero[3] = {};
    EXPECT_EQ(cg::CGSetDisplayTransferByTable(4, 4, zero, zero, zero), cg::kCGErrorRangeCheck);  // beyond capacity
    ASSERT_EQ(cg::CGSetDisplayTransferByTable(4, 2, zero, zero, zero), cg::kCGErrorSuccess);
    EXPECT_EQ(cg::testing::tables(4)->red, (std::vector<float>{0.0f, 0.0f}));
    cg::CGDisplayRestoreColorSyncSettings();
    EXPECT_EQ(cg::testing::tables(4), cg::testing::factory_tables(4));
    EXPECT_EQ(cg::testing::color_sync_restores(), 1);
    cg::testing::remove_display(4);
    EXPECT_EQ(cg::CGGetDisplayTransferByTable(4, 8, r, g, b, &n), cg::kCGErrorIllegalArgument);
}

TEST_F(Displays, InjectedErrorsCountDownPerDisplayAndCall) {
    cg::testing::add_display({1, cg::testing::uuid_with(1), 4});
    cg::testing::add_display({2, cg::testing::uuid_with(2), 4});
    cg::testing::fail(cg::testing::Call::get_transfer, 1, 1234, 2);
    float t[4];
    std::uint32_t n = 0;
    EXPECT_EQ(cg::CGGetDisplayTransferByTable(2, 4, t, t, t, &n), cg::kCGErrorSuccess);
    const float zero[4] = {};
    EXPECT_EQ(cg::CGSetDisplayTransferByTable(1, 4, zero, zero, zero), cg::kCGErrorSuccess);
    EXPECT_EQ(cg::CGGetDisplayTransferByTable(1, 4, t, t, t, &n), 1234);
    EXPECT_EQ(cg::CGGetDisplayTransferByTable(1, 4, t, t, t, &n), 1234);
    EXPECT_EQ(cg::CGGetDisplayTransferByTable(1, 4, t, t, t, &n), cg::kCGErrorSuccess);
}

void record(cg::CGDirectDisplayID id, cg::CGDisplayChangeSummaryFlags flags, void* user) {
    auto* seen = static_cast<std::vector<std::pair<cg::CGDirectDisplayID, std::thread::id>>*>(user);
    seen->emplace_back(id + flags, std::this_thread::get_id());
}

TEST_F(Displays, ReconfigurationCallbacksRunOnTheFiringThreadUntilRemoved) {
    std::vector<std::pair<cg::CGDirectDisplayID, std::thread::id>> seen;
    ASSERT_EQ(cg::CGDisplayRegisterReconfigurationCallback(record, &seen), cg::kCGErrorSuccess);
    ASSERT_EQ(cg::CGDisplayRegisterReconfigurationCallback(record, &seen), cg::kCGErrorSuccess);  // once only
    std::thread other([] { cg::testing::fire_reconfiguration(5, cg::kCGDisplayAddFlag); });
    const auto other_id = other.get_id();
    other.join();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(5u + cg::kCGDisplayAddFlag, other_id));
    cg::CGDisplayRemoveReconfigurationCallback(record, &seen);
    cg::testing::fire_reconfiguration(5, cg::kCGDisplayAddFlag);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(cg::testing::reconfiguration_callbacks(), 0u);
}

}  // namespace
