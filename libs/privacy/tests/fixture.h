#pragma once

// Privacy-mode tests run against the simulated displays and taps, a manual
// main queue on a virtual clock, and the captured system log.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core_foundation/absolute_time.h"
#include "core_graphics/display.h"
#include "core_graphics/event_tap.h"
#include "dispatch/main_queue.h"
#include "privacy/blackout_internal.h"
#include "privacy/mac_blackout.h"
#include "system_log/nslog.h"
#include "testkit/virtual_clock.h"

namespace privacy_test {

namespace cg = macos_standin::core_graphics;
namespace dispatch = macos_standin::dispatch;
namespace syslog = macos_standin::system_log;

inline std::string uuid(std::uint8_t n) {
    return cg::CFUUIDCreateString(cg::testing::uuid_with(n));
}

class PrivacyTest : public ::testing::Test {
protected:
    PrivacyTest() {
        cg::testing::reset_displays();
        cg::testing::reset_taps();
        privacy::testing::reset();
        syslog::testing::start_capture();
        macos_standin::core_foundation::testing::set_clock(&clock);
        dispatch::bind_main_queue(queue);
    }
    ~PrivacyTest() override {
        dispatch::bind_main_queue(nullptr);
        macos_standin::core_foundation::testing::set_clock(nullptr);
        syslog::testing::stop_capture();
        privacy::testing::reset();
        cg::testing::reset_taps();
        cg::testing::reset_displays();
    }

    // A display with UUID `id` (or none) and a table capacity.
    static void add(cg::CGDirectDisplayID id, bool with_uuid = true, std::uint32_t capacity = 256) {
        cg::testing::DisplaySetup setup;
        setup.id = id;
        if (with_uuid) setup.uuid = cg::testing::uuid_with(static_cast<std::uint8_t>(id));
        setup.capacity = capacity;
        cg::testing::add_display(setup);
    }
    static bool black(cg::CGDirectDisplayID id) {
        auto t = cg::testing::tables(id);
        if (!t || t->red.empty()) return false;
        for (const auto* table : {&t->red, &t->green, &t->blue}) {
            for (float v : *table) {
                if (v != 0.0f) return false;
            }
        }
        return true;
    }
    static bool own_tables(cg::CGDirectDisplayID id) {
        return cg::testing::tables(id) == cg::testing::factory_tables(id);
    }
    // The lines logged since the last call.
    std::vector<std::string> lines() {
        auto all = syslog::testing::captured();
        std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
        seen_ = all.size();
        return fresh;
    }
    // Nothing of privacy mode is left: no tap, no source, no callback, no saved tables.
    static void expect_all_undone() {
        EXPECT_FALSE(privacy::MacPrivacyModeActive());
        EXPECT_TRUE(cg::testing::taps().empty());
        EXPECT_EQ(cg::testing::live_sources(), 0u);
        EXPECT_EQ(cg::testing::reconfiguration_callbacks(), 0u);
        std::lock_guard lock(privacy::BlackoutMutex);
        EXPECT_TRUE(privacy::g_blackout.saved_gamma.empty());
        EXPECT_EQ(privacy::g_blackout.event_tap.load(), nullptr);
    }
    static bool monitor_running() {
        std::lock_guard lock(privacy::BlackoutMutex);
        return privacy::g_blackout.monitor_running;
    }

    testkit::VirtualClock clock;
    std::shared_ptr<dispatch::ManualMainQueue> queue = std::make_shared<dispatch::ManualMainQueue>(clock);

private:
    std::size_t seen_ = 0;
};

using Lines = std::vector<std::string>;

}  // namespace privacy_test
