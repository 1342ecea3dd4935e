/*
 * Feeds one PeerInput with mouse, touch and key messages and checks the pointer position, what is
 * held down and the text typed. State carries over from step to step, so the order of the messages
 * is part of each expected value.
 */
#include <gtest/gtest.h>

#include "native_core/peer_input.h"

namespace native_core {
namespace {

TEST(PeerInput, AppliesMouseTouchAndKeysAndKeepsTheLast40Characters) {
    PeerInput in;
    struct Case {
        const char* message;
        bool understood;
        double x, y;
    };
    const Case cases[] = {
        {R"({"buttons":"","type":"","x":"500","y":"300"})", true, 500, 300},
        {R"({"x":"10","y":"20"})", true, 10, 20},  // a move without "type"
        {R"({"type":"move_relative","x":"-30","y":"5"})", true, 0, 25},  // kept on the desktop
        {R"({"relative_mouse_mode":"1","type":"move_relative","x":"0","y":"0"})", true, 0, 25},
        {R"({"type": "wheel", "x": "0", "y": "1"})", true, 0, 25},
        {R"({"type":"teleport"})", false, 0, 25},
        {"not json", false, 0, 25},
    };
    // The rows build on each other: from (10, 20) the move by (-30, 5) gives (-20, 25), kept at
    // (0, 25), and refused messages leave that position alone.
    for (const auto& c : cases) {
        EXPECT_EQ(in.applyMouse(c.message), c.understood) << c.message;
        EXPECT_DOUBLE_EQ(in.x, c.x) << c.message;
        EXPECT_DOUBLE_EQ(in.y, c.y) << c.message;
    }
    EXPECT_TRUE(in.relative);
    EXPECT_FALSE(in.applyMouse(std::string(PeerInput::kMaxMessage + 1, ' ')));
    // The pan adds to the position: 0 + 3 = 3 and 25 - 2 = 23.
    in.applyPointer(R"({"k":"touch","v":{"t":"pan_update","v":{"x":3,"y":-2}},"ctrl":"true"})");
    EXPECT_DOUBLE_EQ(in.x, 3);
    EXPECT_DOUBLE_EQ(in.y, 23);

    in.applyMouse(R"({"buttons":"left","type":"down","x":"0","y":"0"})");
    EXPECT_EQ(in.held()["buttons"].size(), 1u);
    in.applyMouse(R"({"buttons":"left","type":"up","x":"0","y":"0"})");
    in.applyUiKey("h", 0x0B, true);
    in.applyUiKey("", 0x0B, false);
    in.applyUiKey("x", 0x1B, true);
    in.applyUiKey("", 0x2A, true);  // Backspace
    in.applyUiKey("", 0x2A, false);
    in.applyUiKey("", 0x1B, false);
    in.applyUiKey("ui_key", 0x80, true);
    in.applyUiKey("ui_key", 0x80, false);
    in.applyInputKey("VK_I", true, false);
    in.applyInputKey("VK_I", false, false);
    // "h" is typed, "x" is typed and erased, "ui_key" adds nothing and VK_I adds "i".
    EXPECT_EQ(in.typed, "hi");
    EXPECT_EQ(in.held().dump(), R"({"buttons":[],"keys":[],"named_keys":[]})");
    for (int i = 0; i < 50; ++i) in.applyUiKey(std::string(1, static_cast<char>('a' + i % 26)), 4, true);
    EXPECT_EQ(in.typed.size(), PeerInput::kTypedKept);
    // The last letter is number 49, and 49 % 26 = 23 is 'x'.
    EXPECT_EQ(in.typed.back(), 'x');
}

}  // namespace
}  // namespace native_core
