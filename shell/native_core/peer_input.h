#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace native_core {

// What the simulated peer does with the input it receives: its pointer (in
// the peer's desktop coordinates), the buttons and keys it holds, and the
// last 40 characters typed into its text line.
struct PeerInput {
    static constexpr std::size_t kTypedKept = 40;
    // Messages longer than this are not the UI's and are dropped unread.
    static constexpr std::size_t kMaxMessage = 4096;

    double x = 100, y = 100;
    double width = 1920, height = 1080;  // the desktop the pointer stays in
    std::set<std::string> buttons;
    std::set<int> keys;              // USB HID usage ids held by the UI key path
    std::set<std::string> namedKeys;  // legacy names held
    std::string typed;
    bool relative = false;
    uint64_t wheelSteps = 0;

    // Each answers whether the message was understood.
    bool applyMouse(const std::string& text);
    bool applyPointer(const std::string& text);
    void applyUiKey(const std::string& character, int usage, bool down);
    void applyInputKey(const std::string& name, bool down, bool press);
    // The held keys and buttons, for tests that check nothing stays pressed.
    nlohmann::json held() const;

private:
    void type(const std::string& text);
    void clamp();
};

// Draws the pointer mark at (x, y) and the typed text in the lower left of a
// BGRA frame of the given size; origin is the display's place on the desktop.
void paint_peer_input(std::vector<uint8_t>& frame, int width, int height, int originX, int originY, const PeerInput& input);

}  // namespace native_core
