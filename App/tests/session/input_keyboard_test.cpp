/*
 * Drives a session's input model with synthetic key events and compares the texts that reach the
 * fake input sender. The fixture starts a harness, feeds it peer information so that the peer's
 * platform is known, and clears the recorded calls, so a test sees just its own output. Events
 * enter through handleKeyEvent, which yields "key " texts, or through handleRawKeyEvent, which
 * yields "input_key " or "raw " texts depending on the keyboard mode. Shortcut bindings are
 * scripted as a JSON answer of the fake core. Spawned or pushed work needs h.settle() before its
 * result is read.
 */
#include <gtest/gtest.h>

#include "models/ffi_model.h"
#include "models/input_keys.h"
#include "models/input_model.h"
#include "models/shortcut_model.h"
#include "session_fakes.h"

namespace app::testing {
namespace {

namespace lk = logical_key;

// The time is fixed at zero, so the tests that build events here cannot depend on key timing.
KeyEvent key(KeyEvent::Kind kind, std::uint32_t usage, std::uint64_t logical, std::optional<std::string> ch = std::nullopt) {
    return KeyEvent{kind, usage, logical, std::move(ch), std::chrono::milliseconds(0), ""};
}
KeyEvent down(std::uint32_t u, std::uint64_t l, std::optional<std::string> ch = std::nullopt) { return key(KeyEvent::Kind::down, u, l, ch); }
KeyEvent up(std::uint32_t u, std::uint64_t l) { return key(KeyEvent::Kind::up, u, l); }
KeyEvent repeat(std::uint32_t u, std::uint64_t l, std::optional<std::string> ch = std::nullopt) {
    return key(KeyEvent::Kind::repeat, u, l, ch);
}

class KeyboardTest : public ::testing::Test {
protected:
    // The input source flag is on because handleKeyEvent sends no keys without it. The calls are
    // cleared last, after the peer information has settled, so start-up traffic does not mix with
    // what a test expects.
    void SetUp() override {
        h.window.inputSourceUi = true;
        h.start();
        h.core.pushEvent(SessionHarness::peerInfo({{1920, 1080}}, 0, platform()));
        h.settle();
        h.input.calls.clear();
    }
    // Called from SetUp rather than from a constructor, so an override in a derived fixture takes
    // effect.
    virtual std::string platform() const { return "Mac OS"; }
    InputModel& in() { return *h.ffi->inputModel; }
    // The argument is pasted unquoted into the answer and must therefore be a complete JSON array,
    // such as [{"action":...}].
    void bindings(const std::string& json) {
        h.core.answers["main_get_local_option keyboard-shortcuts"] = R"({"enabled":true,"bindings":)" + json + "}";
    }
    SessionHarness h;
};

// The sizes are pinned, so adding or dropping a table entry has to be matched here. The rows then
// sample names found by usage or by logical key.
TEST(LegacyKeyTables, HoldExactlyTheirEntries) {
    EXPECT_EQ(legacyUsageTableSize(), 106u);
    EXPECT_EQ(legacyLogicalTableSize(), 114u);
    struct Case {
        std::uint32_t usage;
        std::uint64_t logical;
        const char* label;
        const char* name;
    };
    // Rows with usage 0 exercise the logical key alone: 0x7005D and 0x200000235 both lead to
    // VK_NUMPAD5. 0x7003A + 11 is 0x70045, F12 counted up from F1. The backquote row gets its
    // label back, and the row with no codes and no label gives an empty name.
    const Case cases[] = {
        {0x70004, 0, "", "VK_A"},         {0x70027, 0, "", "VK_0"},           {0x7005D, 0, "", "VK_NUMPAD5"},
        {0x70062, 0, "", "VK_NUMPAD0"},   {0x70058, 0, "", "VK_ENTER"},       {0x700E3, 0, "", "Meta"},
        {0x700E7, 0, "", "RWin"},         {0xC00B1, 0, "", "VK_PAUSE"},       {0xC019E, 0, "", "LOCK_SCREEN"},
        {0x7003A + 11, 0, "", "VK_F12"},  {0, 0x5C, "", "VK_BACKSLASH"},      {0, 0x100000D2B, "", "Apps"},
        {0, 0x200000235, "", "VK_NUMPAD5"}, {0, 0x2000001F6, "", "Meta"},     {0, 0x10000080C, "", "VK_F12"},
        {0x70035, 0x60, "`", "`"},        {0, 0, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InputModel::legacyKeyName(c.usage, c.logical, c.label), c.name) << std::hex << c.usage << " " << c.logical;
    }
}

// X11 keycodes are the Linux key codes plus 8, so A, code 30, arrives as 38.
TEST(NativeKeyCodes, MapToTheirUsages) {
    EXPECT_EQ(usageFromX11Keycode(38), 0x70004u);   // a
    EXPECT_EQ(usageFromX11Keycode(37), 0x700E0u);   // left Control
    EXPECT_EQ(usageFromX11Keycode(105), 0x700E4u);  // right Control
    EXPECT_EQ(usageFromX11Keycode(133), 0x700E3u);  // left Super
    EXPECT_EQ(usageFromX11Keycode(84), 0x7005Du);   // keypad 5
    // Zero is a real key as input here (A on a Mac), while as a result it means that no usage was
    // found.
    EXPECT_EQ(usageFromMacVirtualKey(0x00), 0x70004u);
    EXPECT_EQ(usageFromMacVirtualKey(0x37), 0x700E3u);
    EXPECT_EQ(usageFromMacVirtualKey(0x24), 0x70028u);
    EXPECT_EQ(usageFromX11Keycode(3), 0u);
}

TEST_F(KeyboardTest, NormalPathSendsUsageLowBitsLockModesAndRepeatsAsDowns) {
    h.locks->caps = true;
    h.locks->scroll = true;
    in().handleKeyEvent(down(0x70004, 0x61, "a"));
    in().handleKeyEvent(repeat(0x70004, 0x61, "a"));
    in().handleKeyEvent(up(0x70004, 0x61));
    in().handleKeyEvent(down(0xC00B1, 0x100000509));
    // The fields are the text, the low 16 bits of the usage, the lock modes and the down flag.
    // 0x70004 becomes 4 and 0xC00B1 becomes 0xB1, that is 177. Caps and scroll lock together give
    // 10. A repeat looks like a second down, and the up carries no text.
    EXPECT_EQ(h.input.with("key "), (std::vector<std::string>{"a 4 10 1", "a 4 10 1", " 4 10 0", " 177 10 1"}));
    EXPECT_FALSE(in().shift || in().ctrl || in().alt || in().command);
}

TEST_F(KeyboardTest, ModifierFlagsAndReleaseSlotsFollowTheKeys) {
    in().handleKeyEvent(down(hid::altRight, lk::altRight));
    EXPECT_TRUE(in().alt);
    in().handleKeyEvent(up(hid::altRight, lk::altRight));
    EXPECT_FALSE(in().alt);
    // The key's own up empties its slot, so leaving the window later has nothing left to release.
    EXPECT_EQ(in().heldReleaseSlots(), 0);
    in().handleKeyEvent(down(hid::shiftLeft, lk::shiftLeft));
    in().handleKeyEvent(down(hid::shiftRight, lk::shiftRight));
    in().handleKeyEvent(up(hid::shiftLeft, lk::shiftLeft));
    EXPECT_FALSE(in().shift);  // one of a pair released clears the flag
    in().handleKeyEvent(up(hid::shiftRight, lk::shiftRight));
    h.input.calls.clear();
    // Leaving releases what is still held. Both Shift keys have gone up, so a slot left over from
    // either of them would show here as an extra up.
    in().enterOrLeave(false);
    EXPECT_TRUE(h.input.with("key ").empty());
}

TEST_F(KeyboardTest, ControlHeldWhileLeavingIsReleasedOnce) {
    in().handleKeyEvent(down(hid::controlLeft, lk::controlLeft));
    ASSERT_TRUE(in().ctrl);
    h.input.calls.clear();
    in().enterOrLeave(false);
    // 224 is 0xE0, the low bits of left Control's usage, and the final 0 marks an up. Without this
    // text the peer would keep Control pressed after the pointer has gone.
    EXPECT_EQ(h.input.with("key "), (std::vector<std::string>{" 224 0 0"}));
    EXPECT_FALSE(in().ctrl);
    in().enterOrLeave(true);
    // Still one text after coming back: entering neither repeats the release nor presses Control
    // again.
    EXPECT_EQ(h.input.with("key ").size(), 1u);
    EXPECT_EQ(h.input.with("set_cur_session_id").size(), 1u);
}

TEST_F(KeyboardTest, OtherInputSourceOrViewCameraSendsNoKeys) {
    h.window.inputSourceUi = false;
    in().handleKeyEvent(down(0x70004, 0x61, "a"));
    in().enterOrLeave(true);
    EXPECT_TRUE(h.input.with("key ").empty());
    // The enter notice does not depend on the input source, although the key texts do.
    EXPECT_EQ(h.input.with("enter_or_leave "), (std::vector<std::string>{"1"}));
}

TEST_F(KeyboardTest, ViewOnlyShortcutFiresLocallyAndHeldModifiersFollowTheNextKey) {
    bindings(R"([{"action":"toggle_view_only","key":"a","mods":["primary","shift"]}])");
    int fired = 0;
    h.ffi->shortcutModel->registerAction("toggle_view_only", [&]() {
        ++fired;
        // The inner lambda is a coroutine called as a temporary. It captures nothing, so the
        // returned task does not refer to a destroyed closure; captures would not outlive this
        // statement.
        return []() -> QCoro::Task<> { co_return; }();
    });
    h.ffi->ffiModel->viewOnly = true;
    in().handleKeyEvent(down(hid::metaLeft, lk::metaLeft));
    in().handleKeyEvent(down(hid::shiftLeft, lk::shiftLeft));
    in().handleKeyEvent(down(0x70004, 0x61, "A"));
    h.settle();
    EXPECT_EQ(fired, 1);
    // View-only withholds the two modifiers as well, yet the model remembers that they are down.
    // The shortcut match and the later catch-up rely on that.
    EXPECT_TRUE(h.input.calls.empty());
    in().handleKeyEvent(repeat(0x70004, 0x61, "A"));
    in().handleKeyEvent(up(0x70004, 0x61));  // the fired key's up is swallowed
    EXPECT_TRUE(h.input.calls.empty());
    h.ffi->ffiModel->viewOnly = false;
    in().handleKeyEvent(down(0x70005, 0x62, "B"));
    // The first key after view-only ends brings the held modifiers with it: 225 is left Shift and
    // 227 left Meta. They must precede the B, or the peer would see it without them. Shift comes
    // first although Meta was pressed first.
    EXPECT_EQ(h.input.with("key "), (std::vector<std::string>{" 225 0 1", " 227 0 1", "B 5 0 1"}));
    EXPECT_TRUE(in().shift);
    EXPECT_TRUE(in().command);
}

TEST_F(KeyboardTest, RawLegacyModeNamesKeysAndTracksRepeats) {
    ui_engine::spawn(in().updateKeyboardMode());
    h.settle();
    // The expected texts below hold for legacy mode alone, so the test stops here if another mode
    // was read.
    ASSERT_EQ(in().keyboardMode, "legacy");
    RawKeyEvent a;
    a.physicalKey = 0x70004;
    a.logicalKey = 0x61;
    in().handleRawKeyEvent(a);
    a.repeat = true;
    in().handleRawKeyEvent(a);
    a.down = false;
    a.repeat = false;
    in().handleRawKeyEvent(a);
    RawKeyEvent five;
    five.physicalKey = 0x7005D;
    five.logicalKey = 0x200000235;
    in().handleRawKeyEvent(five);
    // The first digit pair is down and repeat: 10 is a press, 01 a repeat and 00 a release. The
    // repeat clears the first digit even though the event still says down.
    EXPECT_EQ(h.input.with("input_key "),
              (std::vector<std::string>{"VK_A 10 0000", "VK_A 01 0000", "VK_A 00 0000", "VK_NUMPAD5 10 0000"}));
}

TEST_F(KeyboardTest, RawTranslateModeTakesTheLegacyBranchAndMapModeSendsPlatformCodes) {
    h.core.answers["session_get_keyboard_mode"] = "translate";
    ui_engine::spawn(in().updateKeyboardMode());
    h.settle();
    RawKeyEvent a;
    a.physicalKey = 0x70004;
    a.logicalKey = 0x61;
    in().handleRawKeyEvent(a);
    EXPECT_EQ(h.input.with("input_key ").size(), 1u);
    h.core.answers["session_get_keyboard_mode"] = "map";
    // The model works from its stored mode, so a changed answer has no effect until it is read
    // again.
    ui_engine::spawn(in().updateKeyboardMode());
    h.settle();
    RawKeyEvent win = a;
    win.platform = RawPlatform::windows;
    win.virtualKeyCode = 0x41;
    win.scanCode = 0x1E;
    in().handleRawKeyEvent(win);
    RawKeyEvent android = a;
    android.platform = RawPlatform::android;
    android.keyCode = 29;
    android.scanCode = 30;
    in().handleRawKeyEvent(android);
    // Windows sends the virtual key 0x41 as 65 and the scan code 0x1E as 30. Android sends its key
    // code 29, and its scan code 30 goes out as 38, shifted by 8.
    EXPECT_EQ(h.input.with("raw "), (std::vector<std::string>{" 65 30 0 1", " 29 38 0 1"}));
}

class WindowsPeerKeyboardTest : public KeyboardTest {
protected:
    std::string platform() const override { return "Windows"; }
};

TEST_F(WindowsPeerKeyboardTest, RawShortcutWithSwappedKeysGuardsTheLoneRelease) {
    h.core.answers["session_get_toggle_option_sync allow_swap_key"] = "true";
    bindings(R"([{"action":"toggle_fullscreen","key":"f","mods":["ctrl"]}])");
    int fired = 0;
    h.ffi->shortcutModel->registerAction("toggle_fullscreen", [&]() {
        ++fired;
        return []() -> QCoro::Task<> { co_return; }();
    });
    ui_engine::spawn(in().updateKeyboardMode());
    h.settle();
    RawKeyEvent f;
    f.platform = RawPlatform::windows;
    f.physicalKey = 0x70009;
    f.logicalKey = 0x66;
    f.ctrl = true;
    // No Control press precedes this event, so the held sets are what tells the model which
    // modifier key is down.
    f.heldPhysical = {hid::controlLeft, 0x70009};
    f.heldLogical = {lk::controlLeft, 0x66};
    in().handleRawKeyEvent(f);
    h.settle();
    // The F itself is not sent. The VK_CONTROL up falls between the Meta down and the Meta up, so
    // the peer does not see Meta pressed and released on its own.
    EXPECT_EQ(h.input.with("input_key "), (std::vector<std::string>{"Meta 10 0100", "VK_CONTROL 00 0000", "Meta 00 0000"}));
    EXPECT_EQ(fired, 1);
}

TEST_F(KeyboardTest, BindingsWithoutModifiersOrForResetCanvasNeverFire) {
    bindings(R"([{"action":"refresh","key":"r","mods":[]},{"action":"reset_canvas","key":"r","mods":["alt"]}])");
    // View-only keeps ordinary keys back but does not stop shortcuts, so with no calls expected
    // the log would reveal one that fired.
    h.ffi->ffiModel->viewOnly = true;
    in().handleKeyEvent(down(0x70015, 0x72, "r"));
    in().handleKeyEvent(up(0x70015, 0x72));
    in().handleKeyEvent(down(hid::altLeft, lk::altLeft));
    in().handleKeyEvent(down(0x70015, 0x72, "r"));
    h.settle();
    EXPECT_TRUE(h.logged("shortcut_triggered") == false);
    EXPECT_TRUE(h.input.calls.empty());
}

TEST_F(KeyboardTest, NoDebugLineCarriesTheTypedText) {
    in().handleKeyEvent(down(0x70013, 0x70, "p"));
    in().handleKeyEvent(up(0x70013, 0x70));
    // The letter is searched for with its quotes, so a plain p inside a word of the log does not
    // count.
    for (const auto& l : h.log) EXPECT_EQ(l.find("\"p\""), std::string::npos) << l;
}

TEST_F(KeyboardTest, ExitFromRelativeModeReleasesTheEightModifiers) {
    in().relativeMouseMode->set(true);
    in().exitRelativeMouseModeWithKeyRelease();
    h.settle();
    // None of these keys was pressed in the test: the releases go out regardless of what the model
    // believes is held.
    EXPECT_EQ(h.input.with("input_key "),
              (std::vector<std::string>{"Control_L 00 0000", "Control_R 00 0000", "Alt_L 00 0000", "Alt_R 00 0000",
                                        "Shift_L 00 0000", "Shift_R 00 0000", "Meta_L 00 0000", "Meta_R 00 0000"}));
    EXPECT_FALSE(in().relativeMouseMode->get());
}

}  // namespace
}  // namespace app::testing
