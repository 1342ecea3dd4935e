/*
 * Turns the JSON messages and key events a simulated peer receives into pointer, button, key and
 * text state, and draws that state into a pixel frame. The apply methods change the state: mouse
 * and pointer messages go through size and JSON checks first, key events arrive as plain
 * arguments. Both key paths feed one text buffer through the same filter, and each pointer move
 * ends in a clamp to the desktop. The painter only reads the state, so it can run after any
 * sequence of events.
 */
#include "native_core/peer_input.h"

#include <algorithm>
#include <cmath>

namespace native_core {

namespace {

using json = nlohmann::json;

// A missing key and a value of another type both give an empty string, so callers need no separate
// check.
std::string text(const json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}
// Accepts a JSON number or a string holding one. std::stod reads a leading number, so "12px" gives
// 12; text it cannot convert or a value out of range throws and becomes 0.
double number(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end()) return 0;
    if (it->is_number()) return it->get<double>();
    if (it->is_string()) {
        try {
            return std::stod(it->get<std::string>());
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

// A 5 x 7 font of our own: one byte per row, the low five bits left to right.
struct Glyph {
    char c;
    uint8_t rows[7];
};
constexpr Glyph kFont[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}},
    {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}}, {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'/', {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10}}, {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}},
    {' ', {0, 0, 0, 0, 0, 0, 0}},
};
constexpr uint8_t kUnknown[7] = {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F};

// Small letters share the capitals' glyphs. The result points into static tables, so it stays
// valid for the whole run.
const uint8_t* glyphOf(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const auto& g : kFont) {
        if (g.c == c) return g.rows;
    }
    return kUnknown;
}

// The legacy name of a printable key, or 0.
char charOfName(const std::string& name) {
    // Exactly one character may follow the prefix: "VK_A" gives 'a' and "VK_5" gives '5', while
    // longer names fall through.
    if (name.size() == 4 && name.rfind("VK_", 0) == 0) {
        const char c = name[3];
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    if (name == "VK_SPACE") return ' ';
    return 0;
}

}  // namespace

void PeerInput::clamp() {
    // The last valid coordinate is one less than the size, 1919 for a width of 1920. The inner max
    // keeps the upper bound from dropping below 0, which std::clamp requires.
    x = std::clamp(x, 0.0, std::max(0.0, width - 1));
    y = std::clamp(y, 0.0, std::max(0.0, height - 1));
}

void PeerInput::type(const std::string& t) {
    for (char c : t) {
        // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed,
        // and UTF-8 text would be dropped as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) continue;
        typed.push_back(c);
    }
    // Drops the oldest bytes first: at 43 bytes the first 3 go. The limit counts bytes, not
    // characters.
    if (typed.size() > kTypedKept) typed.erase(0, typed.size() - kTypedKept);
}

bool PeerInput::applyMouse(const std::string& t) {
    if (t.size() > kMaxMessage) return false;
    // With exceptions turned off, malformed text yields a discarded value, which the next line
    // rejects.
    auto j = json::parse(t, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return false;
    if (j.contains("relative_mouse_mode")) {
        relative = text(j, "relative_mouse_mode") == "1";
        // A message carrying only the mode ends here; going on, its empty type would count as a
        // position and move the pointer to 0, 0.
        if (!j.contains("type")) return true;
    }
    const std::string type = text(j, "type");
    const std::string button = text(j, "buttons");
    if (type.empty()) {
        x = number(j, "x");
        y = number(j, "y");
        clamp();
    } else if (type == "down") {
        if (!button.empty()) buttons.insert(button);
    } else if (type == "up") {
        buttons.erase(button);
    } else if (type == "move_relative") {
        // Offsets add to the clamped position, so overshoot is forgotten: at x 1919, +50 stays at
        // 1919 and a following -10 gives 1909.
        x += number(j, "x");
        y += number(j, "y");
        clamp();
    } else if (type == "wheel" || type == "trackpad") {
        // Counts messages, whatever distance they carry.
        ++wheelSteps;
    } else {
        return false;
    }
    return true;
}

bool PeerInput::applyPointer(const std::string& t) {
    if (t.size() > kMaxMessage) return false;
    auto j = json::parse(t, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("v") || !j["v"].is_object()) return false;
    const auto& v = j["v"];
    const std::string type = text(v, "t");
    // Updates carry offsets, whereas start and end carry absolute positions. Other gestures change
    // nothing but still count as understood.
    if (type == "pan_update" && v.contains("v") && v["v"].is_object()) {
        x += number(v["v"], "x");
        y += number(v["v"], "y");
        clamp();
    } else if ((type == "pan_start" || type == "pan_end") && v.contains("v") && v["v"].is_object()) {
        x = number(v["v"], "x");
        y = number(v["v"], "y");
        clamp();
    }
    return true;
}

void PeerInput::applyUiKey(const std::string& character, int usage, bool down) {
    if (!down) {
        keys.erase(usage);
        return;
    }
    // Recorded before the text handling, so keys that type nothing still show as held until
    // released.
    keys.insert(usage);
    if (character == "ui_key") return;
    if (usage == 0x2A) {
        if (!typed.empty()) typed.pop_back();
        return;
    }
    type(character);
}

void PeerInput::applyInputKey(const std::string& name, bool down, bool press) {
    // A press types without being held, a down types and is held, and neither flag set means
    // release.
    if (press || down) {
        if (const char c = charOfName(name)) type(std::string(1, c));
    }
    if (down && !press) {
        namedKeys.insert(name);
    } else if (!down && !press) {
        namedKeys.erase(name);
    }
}

json PeerInput::held() const {
    json k = json::array();
    for (int u : keys) k.push_back(u);
    return {{"buttons", buttons}, {"keys", k}, {"named_keys", namedKeys}};
}

void paint_peer_input(std::vector<uint8_t>& frame, int width, int height, int originX, int originY, const PeerInput& input) {
    const size_t stride = static_cast<size_t>(width) * 4;
    // A frame too small for its stated size is left untouched; this is what lets the writes below
    // check only against width and height.
    if (frame.size() < stride * static_cast<size_t>(height)) return;
    // Clips each pixel, so shapes may hang over the frame's edges.
    auto put = [&](int px, int py, uint8_t b, uint8_t g, uint8_t r) {
        if (px < 0 || py < 0 || px >= width || py >= height) return;
        uint8_t* p = frame.data() + static_cast<size_t>(py) * stride + static_cast<size_t>(px) * 4;
        p[0] = b;
        p[1] = g;
        p[2] = r;
        p[3] = 255;
    };
    // The pointer: a blue ring with a black rim around the point, so that
    // the cursor the UI paints over the point leaves it visible.
    const int tx = static_cast<int>(input.x) - originX, ty = static_cast<int>(input.y) - originY;
    for (int dy = -18; dy <= 18; ++dy) {
        for (int dx = -18; dx <= 18; ++dx) {
            // Distance from the centre picks the colour: offset (12, 5) is 13 away and turns blue.
            // Pixels nearer than 11 keep the picture beneath.
            const double r = std::hypot(dx, dy);
            if (r >= 11 && r < 15) put(tx + dx, ty + dy, 230, 0, 0);
            else if (r >= 15 && r < 17) put(tx + dx, ty + dy, 0, 0, 0);
        }
    }
    // The text line: white glyphs on black, scaled three times.
    constexpr int kScale = 3, kAdvance = 6 * kScale;
    // For a height of 1080 the top is 1035: glyphs fill rows 1035 to 1055, and the box adds 8 rows
    // above and below.
    const int left = 16, top = height - 16 - 7 * kScale - 8;
    // Sized for a full line, 40 * 18 + 16 = 736 pixels, so the box does not change as text grows.
    const int boxW = static_cast<int>(PeerInput::kTypedKept) * kAdvance + 16;
    for (int yy = top - 8; yy < top + 7 * kScale + 8; ++yy) {
        for (int xx = left - 8; xx < left - 8 + boxW; ++xx) put(xx, yy, 0, 0, 0);
    }
    for (size_t i = 0; i < input.typed.size(); ++i) {
        const uint8_t* rows = glyphOf(input.typed[i]);
        for (int row = 0; row < 7; ++row) {
            for (int col = 0; col < 5; ++col) {
                // Column 0 tests bit 4 and column 4 tests bit 0; clear bits leave the black box
                // showing.
                if (!((rows[row] >> (4 - col)) & 1)) continue;
                for (int sy = 0; sy < kScale; ++sy) {
                    for (int sx = 0; sx < kScale; ++sx) {
                        // Each character takes 18 pixels, 15 of glyph and 3 of gap, so the second
                        // starts at x 34.
                        put(left + static_cast<int>(i) * kAdvance + col * kScale + sx, top + row * kScale + sy, 255, 255, 255);
                    }
                }
            }
        }
    }
}

}  // namespace native_core
