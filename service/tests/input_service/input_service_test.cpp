#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "carbon/text_input_source.h"
#include "core_graphics/event_source.h"
#include "dispatch/main_queue.h"
#include "enigo/macos_impl.h"
#include "injected_input/marker.h"
#include "keysim/simulate.h"
#include "log/log.h"
#include "server/input_service.h"
#include "testkit/virtual_clock.h"

namespace {

namespace cg = macos_standin::core_graphics;
namespace dispatch = macos_standin::dispatch;
namespace input = kestrova::server::input_service;
using input::HeldKey;
using Level = zun_common::log::Level;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

class InputServiceTest : public ::testing::Test {
protected:
    InputServiceTest() {
        reset_world();
        input::testing::set_clock(&clock);
        enigo::macos::macos_impl::testing::set_clock(&clock);
        dispatch::bind_main_queue(queue);
    }
    ~InputServiceTest() override {
        dispatch::bind_main_queue(nullptr);
        enigo::macos::macos_impl::testing::set_clock(nullptr);
        input::testing::set_clock(nullptr);
        reset_world();
    }
    static void reset_world() {
        input::testing::reset();
        cg::testing::reset_events();
        cg::testing::reset_taps();
        macos_standin::carbon::testing::reset_input_sources();
        keysim::macos::testing::reset();
        enigo::macos::macos_impl::testing::reset_limiters();
    }
    Strings lines(Level level) const { return log.messages(level, input::kTarget); }
    static std::vector<std::int64_t> posted_codes() {
        std::vector<std::int64_t> codes;
        for (const auto& p : cg::testing::posted()) {
            codes.push_back(cg::CGEventGetIntegerValueField(&p.event, cg::kCGKeyboardEventKeycode));
        }
        return codes;
    }

    testkit::VirtualClock clock;
    std::shared_ptr<dispatch::ManualMainQueue> queue = std::make_shared<dispatch::ManualMainQueue>(clock);
    zun_common::log::Capture log;
};

TEST(ControlKeyTableTest, SeventyFiveCodesInOrder) {
    const std::string_view names[] = {
        "Alt", "Backspace", "CapsLock", "Control", "Delete", "DownArrow", "End", "Escape", "F1", "F10",
        "F11", "F12", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "Home", "LeftArrow", "Meta", "Option",
        "PageDown", "PageUp", "Return", "RightArrow", "Shift", "Space", "Tab", "UpArrow", "Numpad0", "Numpad1",
        "Numpad2", "Numpad3", "Numpad4", "Numpad5", "Numpad6", "Numpad7", "Numpad8", "Numpad9", "Cancel",
        "Clear", "Alt", "Pause", "Kana", "Hangul", "Junja", "Final", "Hanja", "Kanji", "Convert", "Select",
        "Print", "Execute", "Snapshot", "Insert", "Help", "Sleep", "Separator", "Scroll", "NumLock", "RWin",
        "Apps", "Multiply", "Add", "Subtract", "Decimal", "Divide", "Equals", "NumpadEnter", "RightShift",
        "RightControl", "RightAlt",
    };
    ASSERT_EQ(std::size(names), 75u);
    ASSERT_EQ(input::kControlKeyTable.size(), 75u);
    std::set<std::string_view> present;
    for (std::uint64_t code = 1; code <= 75; ++code) {
        const auto key = input::control_key(code);
        ASSERT_TRUE(key) << code;
        EXPECT_EQ(enigo::kKeyNames[key->index], names[code - 1]) << code;
        EXPECT_EQ(input::kControlKeyTable[code - 1].first, code);
        present.insert(enigo::kKeyNames[key->index]);
    }
    for (std::string_view absent : {"Command", "Windows", "Super", "VolumeUp", "VolumeDown", "Mute"}) {
        EXPECT_FALSE(present.contains(absent)) << absent;
    }
    EXPECT_FALSE(input::control_key(0));
    EXPECT_FALSE(input::control_key(76));
}

TEST_F(InputServiceTest, EmptyTableAtExitLogsOnceAndQueuesNothing) {
    input::fix_key_down_timeout_at_exit();
    input::fix_key_down_timeout_at_exit();
    EXPECT_EQ(lines(Level::info), Strings{"fix_key_down_timeout_at_exit"});
    EXPECT_EQ(queue->pending(), 0u);
}

TEST_F(InputServiceTest, SixMinutesToTheMillisecond) {
    input::record_key_state(HeldKey::enigo(29), true);  // Shift
    clock.advance(359999ms + 999us);
    input::fix_key_down_timeout(false);
    EXPECT_EQ(input::testing::keys_down().size(), 1u);
    EXPECT_EQ(queue->pending(), 0u);
    clock.advance(1us);
    input::fix_key_down_timeout(false);
    // Removed from the table at once; released when the main queue runs the job.
    EXPECT_TRUE(input::testing::keys_down().empty());
    EXPECT_TRUE(cg::testing::posted().empty());
    EXPECT_EQ(queue->run_ready(), 1u);
    EXPECT_EQ(posted_codes(), std::vector<std::int64_t>{56});
    EXPECT_EQ(cg::CGEventGetIntegerValueField(&cg::testing::posted()[0].event, cg::kCGEventSourceUserData),
              injected_input::kMarker);
    EXPECT_EQ(lines(Level::debug), Strings{"Fixed Shift timeout"});
}

TEST_F(InputServiceTest, KeyDownAgainRestartsItsTime) {
    input::record_key_state(HeldKey::enigo(1), true);
    clock.advance(300s);
    input::record_key_state(HeldKey::enigo(1), true);
    input::record_key_state(HeldKey::enigo(4), true);
    clock.advance(300s);
    input::fix_key_down_timeout(false);
    EXPECT_EQ(input::testing::keys_down().size(), 2u);
    input::record_key_state(HeldKey::enigo(4), false);
    EXPECT_EQ(input::testing::keys_down(), std::vector<HeldKey>{HeldKey::enigo(1)});
}

TEST_F(InputServiceTest, AtExitReleasesEveryKeyBeforeItReturns) {
    for (std::uint64_t code : {29u, 4u, 76u, 9999u + 0x61, 9999u + 0xD800}) {
        input::record_key_state(HeldKey::enigo(code), true);
    }
    clock.advance(1ms);
    input::fix_key_down_timeout_at_exit();
    EXPECT_TRUE(input::testing::keys_down().empty());
    EXPECT_EQ(queue->pending(), 0u);
    // Control (4), Shift (29), then Layout('a') and Layout of U+0000, which
    // has no code; code 76 has no key and is released nowhere.
    EXPECT_EQ(posted_codes(), (std::vector<std::int64_t>{59, 56, 0, 0xFFFF}));
    EXPECT_EQ(lines(Level::debug),
              (Strings{"Fixed Control timeout", "Fixed Shift timeout", "Fixed Layout('a') timeout",
                       "Fixed Layout('\\0') timeout"}));
    EXPECT_EQ(lines(Level::info), Strings{"fix_key_down_timeout_at_exit"});
    EXPECT_EQ(log.messages(Level::error, enigo::macos::macos_impl::kTarget),
              Strings{"Cannot map macOS Enigo key-up to a keycode"});
}

TEST_F(InputServiceTest, AtExitOffTheMainThreadWaitsForTheQueue) {
    input::record_key_state(HeldKey::enigo(29), true);
    input::record_key_state(HeldKey::enigo(9999 + 'z'), true);
    std::atomic<bool> returned{false};
    std::vector<std::int64_t> posted_when_returned;
    std::thread closer([&] {
        input::fix_key_down_timeout_at_exit();
        posted_when_returned = posted_codes();
        returned = true;
    });
    EXPECT_TRUE(queue->run_until([&] { return returned.load(); }, 5s));
    closer.join();
    EXPECT_EQ(posted_when_returned, (std::vector<std::int64_t>{56, 6}));
}

TEST_F(InputServiceTest, AtExitGivesUpOnAMainThreadThatNeverServes) {
    input::testing::set_exit_release_wait(50ms);
    input::record_key_state(HeldKey::enigo(29), true);
    std::thread closer([] { input::fix_key_down_timeout_at_exit(); });
    closer.join();
    EXPECT_TRUE(cg::testing::posted().empty());
    EXPECT_EQ(log.messages(Level::warn, input::kTarget), Strings{"Held keys were not released within 50 ms of exit"});
    // The release still happens should the queue run later.
    queue->run_ready();
    EXPECT_EQ(posted_codes(), std::vector<std::int64_t>{56});
}

TEST_F(InputServiceTest, RawKeyWithoutVirtualInput) {
    const std::string line = "Failed to inject macOS key-up: virtual input is not initialized";
    input::record_key_state(HeldKey::raw(4, 56), true);
    input::fix_key_down_timeout_at_exit();
    EXPECT_EQ(lines(Level::error), Strings{line});
    EXPECT_TRUE(input::testing::keys_down().empty());
    const keysim::SimulatedEvent release = keysim::KeyRelease{keysim::RawKey{keysim::RawKeyKind::MacVirtualKeycode, 56}};
    input::release_key_simulated(release);
    input::release_key_simulated(keysim::KeyPress{keysim::RawKey{}});  // not a release: dropped silently
    clock.advance(4999ms);
    input::release_key_simulated(release);
    clock.advance(1ms);
    input::release_key_simulated(release);
    EXPECT_EQ(lines(Level::error), (Strings{line, line + " (x3)"}));
    EXPECT_TRUE(cg::testing::posted().empty());
    EXPECT_TRUE(lines(Level::debug).empty());
}

TEST_F(InputServiceTest, RawKeyThroughTheSimulation) {
    keysim::macos::testing::set_tap_location(cg::kCGSessionEventTap);
    input::record_key_state(HeldKey::raw(4, 123), true);
    input::record_key_state(HeldKey::raw(1, 0x41), true);  // not a macOS code: the simulation logs it
    input::fix_key_down_timeout_at_exit();
    const auto posted = cg::testing::posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].location, cg::kCGSessionEventTap);
    EXPECT_EQ(posted[0].event.type, cg::kCGEventKeyUp);
    EXPECT_EQ(posted_codes(), std::vector<std::int64_t>{123});
    EXPECT_TRUE(lines(Level::error).empty());
    EXPECT_EQ(log.messages(Level::error, keysim::kTarget).size(), 1u);
}

}  // namespace
