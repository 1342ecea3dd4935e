#include <functional>
#include <ostream>

#include "fixture.h"

namespace privacy_test {
namespace {

using privacy::MacSetPrivacyMode;

TEST_F(PrivacyTest, SwitchingOnBlacksOutEveryDisplayAndOffRestoresThem) {
    add(1);
    add(2, true, 1024);
    ASSERT_TRUE(MacSetPrivacyMode(true));
    EXPECT_TRUE(privacy::MacPrivacyModeActive());
    EXPECT_TRUE(black(1));
    EXPECT_TRUE(black(2));
    EXPECT_EQ(cg::testing::tables(2)->red.size(), 1024u);
    EXPECT_EQ(cg::testing::reconfiguration_callbacks(), 1u);
    {
        std::lock_guard lock(privacy::BlackoutMutex);
        ASSERT_EQ(privacy::g_blackout.saved_gamma.size(), 2u);
        const auto& saved = privacy::g_blackout.saved_gamma.at(uuid(1));
        const auto own = *cg::testing::factory_tables(1);
        ASSERT_EQ(saved.size(), 3 * own.red.size());  // red, then green, then blue
        EXPECT_EQ(saved[255], own.red[255]);
        EXPECT_EQ(saved[256], own.green[0]);
    }

    // Twice: nothing is touched the second time.
    cg::testing::set_tables(1, *cg::testing::factory_tables(1));
    EXPECT_TRUE(MacSetPrivacyMode(true));
    EXPECT_TRUE(own_tables(1));
    EXPECT_EQ(cg::testing::taps().size(), 1u);

    EXPECT_TRUE(MacSetPrivacyMode(false));
    EXPECT_TRUE(own_tables(1));
    EXPECT_TRUE(own_tables(2));
    EXPECT_EQ(cg::testing::color_sync_restores(), 1);  // always after the restore
    expect_all_undone();
    EXPECT_TRUE(MacSetPrivacyMode(false));  // off while off
    EXPECT_EQ(cg::testing::color_sync_restores(), 1);
    EXPECT_EQ(lines(), Lines{});
}

TEST_F(PrivacyTest, WithNoDisplayTheSwitchSucceedsWithTheTapInstalled) {
    ASSERT_TRUE(MacSetPrivacyMode(true));
    ASSERT_EQ(cg::testing::taps().size(), 1u);
    const auto tap = cg::testing::taps()[0];
    EXPECT_EQ(tap.location, cg::kCGHIDEventTap);
    EXPECT_EQ(tap.placement, cg::kCGHeadInsertEventTap);
    EXPECT_EQ(tap.options, cg::kCGEventTapOptionDefault);
    EXPECT_EQ(tap.mask, 239078654u);
    EXPECT_TRUE(tap.enabled);
    EXPECT_TRUE(tap.source_on_main_loop);
    const std::vector<cg::CGEventType> tapped = {1, 2, 3, 4, 5, 6, 7, 10, 11, 22, 25, 26, 27};
    for (cg::CGEventType type = 0; type < 32; ++type) {
        const bool in_list = std::find(tapped.begin(), tapped.end(), type) != tapped.end();
        EXPECT_EQ((tap.mask & cg::CGEventMaskBit(type)) != 0, in_list) << type;
    }
    EXPECT_TRUE(MacSetPrivacyMode(false));
    expect_all_undone();
}

TEST_F(PrivacyTest, TapThatCannotBeCreatedChangesNothingElse) {
    add(1);
    cg::testing::fail_tap_creation(true);
    EXPECT_FALSE(MacSetPrivacyMode(true));
    EXPECT_EQ(lines(), Lines{"MacSetPrivacyMode: Failed to create CGEventTap; input blocking not enabled."});
    EXPECT_TRUE(own_tables(1));
    EXPECT_EQ(cg::testing::color_sync_restores(), 0);
    expect_all_undone();
}

// Every failed switch-on rolls back whole: the displays show their own
// tables, and nothing of privacy mode is left.
struct FailedSwitchOn {
    const char* name;
    std::function<void()> setup;  // displays 1 and 2 are online
    Lines lines;
    int color_sync_restores;
};
void PrintTo(const FailedSwitchOn& c, std::ostream* os) {
    *os << c.name;
}

class FailedSwitchOnTest : public PrivacyTest, public ::testing::WithParamInterface<FailedSwitchOn> {};

TEST_P(FailedSwitchOnTest, RollsBackCompletely) {
    add(1);
    add(2);
    GetParam().setup();
    EXPECT_FALSE(MacSetPrivacyMode(true));
    EXPECT_EQ(lines(), GetParam().lines);
    EXPECT_EQ(cg::testing::color_sync_restores(), GetParam().color_sync_restores);
    EXPECT_TRUE(own_tables(1));
    EXPECT_TRUE(own_tables(2));
    expect_all_undone();
}

const std::string u2 = "00000000-0000-0000-0000-000000000002";

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedSwitchOnTest,
    ::testing::Values(
        FailedSwitchOn{"DisplayWithoutUuid", [] { cg::testing::add_display({2, std::nullopt, 256}); },
                       {"MacSetPrivacyMode: Failed to get UUID for display 2, privacy mode requires all displays"},
                       0},
        FailedSwitchOn{"OneRefusesTheZeroTable",
                       [] { cg::testing::fail(cg::testing::Call::set_transfer, 2, cg::kCGErrorFailure, 1); },
                       {"MacSetPrivacyMode: Failed to blackout display (ID: 2, UUID: " + u2 + ", error: 1000)",
                        "MacSetPrivacyMode: Failed to blackout all displays (1/2 succeeded)"},
                       0},
        FailedSwitchOn{"RestoreFailsDuringRollback",
                       [] { cg::testing::fail(cg::testing::Call::set_transfer, 2, cg::kCGErrorRangeCheck); },
                       {"MacSetPrivacyMode: Failed to blackout display (ID: 2, UUID: " + u2 + ", error: 1007)",
                        "MacSetPrivacyMode: Failed to blackout all displays (1/2 succeeded)",
                        "Failed to restore gamma for display (ID: 2, UUID: " + u2 + ", error: 1007)",
                        "Some displays failed to restore gamma during cleanup, using "
                        "CGDisplayRestoreColorSyncSettings as fallback"},
                       1},
        // A display that would stay visible fails the switch.
        FailedSwitchOn{"GammaThatCannotBeRead",
                       [] { cg::testing::fail(cg::testing::Call::get_transfer, 2, cg::kCGErrorFailure); },
                       {"MacSetPrivacyMode: Failed to get gamma table for display 2 (UUID: " + u2 + ")",
                        "MacSetPrivacyMode: Failed to blackout all displays (1/2 succeeded)"},
                       0},
        FailedSwitchOn{"ZeroCapacity", [] { cg::testing::set_capacity(2, 0); },
                       {"MacSetPrivacyMode: Display 2 (UUID: " + u2 + ") has zero gamma table capacity, not supported",
                        "MacSetPrivacyMode: Failed to blackout all displays (1/2 succeeded)"},
                       0}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(PrivacyTest, SwitchingOffSkipsADisplayThatWentAndReportsAFailedRestore) {
    add(1);
    add(2);
    add(3);
    ASSERT_TRUE(MacSetPrivacyMode(true));
    cg::testing::remove_display(2);
    cg::testing::fail(cg::testing::Call::set_transfer, 3, cg::kCGErrorFailure, 1);
    EXPECT_FALSE(MacSetPrivacyMode(false));  // display 3's restore failed
    EXPECT_EQ(lines(), (Lines{"Display with UUID " + u2 + " no longer online, skipping gamma restore",
                              "Failed to restore gamma for display (ID: 3, UUID: 00000000-0000-0000-0000-000000000003, "
                              "error: 1000)"}));
    EXPECT_EQ(cg::testing::color_sync_restores(), 1);  // brings display 3 back all the same
    EXPECT_TRUE(own_tables(1));
    EXPECT_TRUE(own_tables(3));
    expect_all_undone();

    // A gone display alone is no failure.
    ASSERT_TRUE(MacSetPrivacyMode(true));
    cg::testing::remove_display(3);
    EXPECT_TRUE(MacSetPrivacyMode(false));
}

TEST_F(PrivacyTest, UuidStringIsTheCanonicalTextOrEmpty) {
    add(7);
    add(8, false);
    EXPECT_EQ(privacy::GetDisplayUUIDString(7), "00000000-0000-0000-0000-000000000007");
    EXPECT_EQ(privacy::GetDisplayUUIDString(8), "");
    EXPECT_EQ(privacy::GetDisplayUUIDString(99), "");
}

}  // namespace
}  // namespace privacy_test
