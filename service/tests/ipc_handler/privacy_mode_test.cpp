#include "privacy_mode/privacy_mode.h"

#include <gtest/gtest.h>

#include "config/options.h"
#include "core_graphics/display.h"
#include "core_graphics/event_tap.h"
#include "dispatch/main_queue.h"
#include "exchange.h"
#include "privacy/blackout_internal.h"
#include "system_log/nslog.h"
#include "testkit/virtual_clock.h"

namespace handler_test {
namespace {

namespace pm = kestrova::privacy_mode;

struct FakeBlackout {
    std::vector<bool> calls;
    bool succeed = true;
    bool active = false;
    pm::BlackoutSwitch fn() {
        return [this](bool on) {
            calls.push_back(on);
            if (succeed) active = on;
            return succeed;
        };
    }
    pm::BlackoutActive active_fn() {
        return [this] { return active; };
    }
};

TEST(PrivacyOwnership, OneConnectionHoldsIt) {
    FakeBlackout blackout;
    pm::MacPrivacyModeBackend b(std::string(pm::kMacosImplKey), blackout.fn(), blackout.active_fn());
    EXPECT_EQ(b.turn_on(0), false);  // connection 0 stands for no connection: it never holds privacy mode
    EXPECT_TRUE(blackout.calls.empty());
    EXPECT_EQ(b.turn_on(5), true);
    EXPECT_EQ(b.holder_conn_id(), 5);
    EXPECT_EQ(b.turn_on(5), true);
    EXPECT_EQ(blackout.calls, std::vector<bool>{true});
    EXPECT_EQ(b.turn_on(6).error(), pm::kOccupied);
    EXPECT_EQ(b.check_on(6).error(), pm::kOccupied);
    EXPECT_EQ(b.check_on(5), true);
    EXPECT_EQ(b.turn_off(6, std::nullopt).error(), pm::kNotOwner);
    EXPECT_EQ(b.check_off(6).error(), pm::kNotOwner);
    EXPECT_EQ(blackout.calls.size(), 1u);
    EXPECT_TRUE(b.turn_off(0, std::nullopt).has_value());  // 0 passes the ownership test
    EXPECT_EQ(b.holder_conn_id(), 0);
    EXPECT_TRUE(b.turn_off(9, std::nullopt).has_value());  // nobody holds it: still switched off
    EXPECT_EQ(blackout.calls, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(b.check_on(9), false);
    EXPECT_EQ(b.check_on(0), false);
}

TEST(PrivacyOwnership, HolderSwitchesTheBlackoutOnAgainAfterItEndedByItself) {
    FakeBlackout blackout;
    pm::MacPrivacyModeBackend b(std::string(pm::kMacosImplKey), blackout.fn(), blackout.active_fn());
    ASSERT_EQ(b.turn_on(7), true);
    blackout.active = false;  // the module ended privacy mode by itself
    EXPECT_EQ(b.check_on(7), false);
    EXPECT_EQ(b.check_on(8).error(), pm::kOccupied);
    EXPECT_EQ(b.turn_on(7), true);
    EXPECT_EQ(blackout.calls, (std::vector<bool>{true, true}));
    EXPECT_EQ(b.check_on(7), true);
    EXPECT_EQ(b.turn_on(0), false);
    EXPECT_EQ(blackout.calls.size(), 2u);  // connection 0 switches nothing

    // Switching on again can fail like a first turn-on: the holder is let go.
    blackout.active = false;
    blackout.succeed = false;
    EXPECT_EQ(b.turn_on(7).error(), pm::kTurnOnFailed);
    EXPECT_EQ(b.holder_conn_id(), 0);
    EXPECT_EQ(b.check_on(7), false);
}

TEST(PrivacyOwnership, FailuresKeepTheRightHolder) {
    FakeBlackout blackout;
    pm::MacPrivacyModeBackend b(std::string(pm::kMacosImplKey), blackout.fn(), blackout.active_fn());
    blackout.succeed = false;
    EXPECT_EQ(b.turn_on(3).error(), pm::kTurnOnFailed);
    EXPECT_EQ(b.holder_conn_id(), 0);
    blackout.succeed = true;
    ASSERT_TRUE(b.turn_on(3).has_value());
    blackout.succeed = false;
    EXPECT_EQ(b.turn_off(3, std::nullopt).error(), pm::kTurnOffFailed);
    EXPECT_EQ(b.holder_conn_id(), 3);
    b.clear();
    EXPECT_EQ(b.holder_conn_id(), 0);
}

// The macOS backend over the real blackout module and the stand-in displays.
TEST(PrivacyOwnershipOnDisplays, HolderGetsTheBlackoutBackAfterTheModuleEndedIt) {
    namespace cg = macos_standin::core_graphics;
    cg::testing::reset_displays();
    cg::testing::reset_taps();
    privacy::testing::reset();
    macos_standin::system_log::testing::start_capture();
    testkit::VirtualClock clock;
    auto queue = std::make_shared<macos_standin::dispatch::ManualMainQueue>(clock);
    macos_standin::dispatch::bind_main_queue(queue);
    auto black = [] {
        auto t = cg::testing::tables(1);
        return t && std::all_of(t->red.begin(), t->red.end(), [](float v) { return v == 0.0f; });
    };

    cg::testing::add_display({1, cg::testing::uuid_with(1), 256});
    auto backend = pm::create_macos_backend(pm::kMacosImplKey);
    ASSERT_EQ(backend->turn_on(7), true);
    EXPECT_TRUE(black());
    // A display that cannot be blacked out arrives: the module ends privacy mode.
    cg::testing::add_display({2, std::nullopt, 256});
    cg::testing::fire_reconfiguration(2, cg::kCGDisplayAddFlag);
    queue->run_ready();
    EXPECT_FALSE(black());
    EXPECT_EQ(backend->holder_conn_id(), 7);
    EXPECT_EQ(backend->check_on(7), false);
    cg::testing::remove_display(2);
    EXPECT_EQ(backend->turn_on(7), true);
    EXPECT_TRUE(black());
    EXPECT_EQ(backend->check_on(7), true);
    EXPECT_TRUE(backend->turn_off(7, std::nullopt).has_value());
    EXPECT_FALSE(black());

    backend.reset();
    macos_standin::dispatch::bind_main_queue(nullptr);
    macos_standin::system_log::testing::stop_capture();
    cg::testing::reset_taps();
    cg::testing::reset_displays();
}

class PrivacyRegistry : public HandlerTest {};

TEST_F(PrivacyRegistry, CurrentImplementationIsTheMacosOneWhateverTheOption) {
    for (const std::string& key : std::vector<std::string>{"", "privacy_mode_impl_other", "privacy_mode_impl_macos"}) {
        zun_common::config::set_option("privacy-mode-impl-key", key);
        pm::testing::reset();
        const std::string current = pm::with_current_backend(
            [](pm::PrivacyModeBackend* b) { return b ? std::string(b->impl_key()) : std::string("<none>"); });
        EXPECT_EQ(current, pm::kMacosImplKey) << key;
    }
}

TEST_F(PrivacyRegistry, SelectImplReplacesOnlyForAnotherRegisteredKey) {
    int made = 0;
    FakeBlackout blackout;
    pm::testing::set_factory("other", [&](std::string_view key) {
        ++made;
        return std::make_unique<pm::MacPrivacyModeBackend>(std::string(key), blackout.fn(), blackout.active_fn());
    });
    auto current_key = [] {
        return pm::with_current_backend([](pm::PrivacyModeBackend* b) { return std::string(b->impl_key()); });
    };
    pm::select_impl("privacy_mode_impl_macos");
    pm::select_impl("unregistered");
    EXPECT_EQ(current_key(), pm::kMacosImplKey);
    pm::select_impl("other");
    EXPECT_EQ(current_key(), "other");
    pm::select_impl("other");
    EXPECT_EQ(made, 1);
    // Through the handler: an options write naming a key switches to it.
    EXPECT_EQ(answer_to(R"({"t":"Options","c":{"privacy-mode-impl-key":"privacy_mode_impl_macos"}})"),
              R"({"t":"Options","c":null})");
    EXPECT_EQ(current_key(), pm::kMacosImplKey);
    EXPECT_EQ(blackout.calls, std::vector<bool>{false});  // the replaced one switched the blackout off
}

TEST_F(PrivacyRegistry, TurnOffCurrentUsesConnectionZero) {
    FakeBlackout blackout;
    pm::testing::set_factory("fake", [&](std::string_view key) {
        return std::make_unique<pm::MacPrivacyModeBackend>(std::string(key), blackout.fn(), blackout.active_fn());
    });
    pm::select_impl("fake");
    pm::with_current_backend([](pm::PrivacyModeBackend* b) { ASSERT_TRUE(b->turn_on(4).has_value()); });
    auto [present, result] = pm::turn_off_current(0, pm::PrivacyModeState{pm::PrivacyModeState::OffByPeer{}});
    EXPECT_TRUE(present);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->has_value());
    EXPECT_EQ(pm::with_current_backend([](pm::PrivacyModeBackend* b) { return b->holder_conn_id(); }), 0);
}

}  // namespace
}  // namespace handler_test
