#pragma once

// Injection tests run against the stand-in event system and input sources,
// with the rate limiters on a virtual clock and the log captured.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "carbon/text_input_source.h"
#include "core_graphics/event_source.h"
#include "core_graphics/event_tap.h"
#include "enigo/enigo.h"
#include "enigo/macos_impl.h"
#include "log/log.h"
#include "objc_runtime/objc_runtime.h"
#include "testkit/virtual_clock.h"

namespace enigo_test {

namespace cg = macos_standin::core_graphics;
namespace tis = macos_standin::carbon;
namespace impl = enigo::macos::macos_impl;
using Level = zun_common::log::Level;

class InjectionTest : public ::testing::Test {
protected:
    InjectionTest() {
        reset_world();
        impl::testing::set_clock(&clock);
    }
    ~InjectionTest() override {
        impl::testing::set_clock(nullptr);
        reset_world();
    }
    static void reset_world() {
        cg::testing::reset_events();
        cg::testing::reset_taps();
        tis::testing::reset_input_sources();
        macos_standin::objc_runtime::testing::reset();
        impl::testing::reset_limiters();
    }
    std::vector<std::string> errors() const { return log.messages(Level::error, impl::kTarget); }
    std::vector<std::string> infos() const { return log.messages(Level::info, impl::kTarget); }
    std::size_t map_builds() const {
        const auto lines = infos();
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.starts_with("Create keyboard map for ");
        }));
    }
    static std::int64_t posted_code(std::size_t i) {
        return cg::CGEventGetIntegerValueField(&cg::testing::posted().at(i).event, cg::kCGKeyboardEventKeycode);
    }

    testkit::VirtualClock clock;
    zun_common::log::Capture log;
};

}  // namespace enigo_test
