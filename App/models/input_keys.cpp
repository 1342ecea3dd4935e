#include "models/input_keys.h"

#include <map>
#include <unordered_map>

#include <Qt>

namespace app {

namespace {

std::unordered_map<std::uint32_t, std::string> buildUsageTable() {
    std::unordered_map<std::uint32_t, std::string> t;
    t[0x10082] = "VK_SLEEP";
    for (std::uint32_t i = 0; i < 26; ++i) t[0x70004 + i] = std::string("VK_") + static_cast<char>('A' + i);
    for (std::uint32_t i = 0; i < 9; ++i) t[0x7001E + i] = "VK_" + std::to_string(i + 1);
    t[0x70027] = "VK_0";
    const std::pair<std::uint32_t, const char*> fixed[] = {
        {0x70028, "VK_ENTER"},    {0x70029, "VK_ESCAPE"},   {0x7002A, "VK_BACK"},     {0x7002B, "VK_TAB"},
        {0x7002C, "VK_SPACE"},    {0x7002D, "VK_MINUS"},    {0x7002E, "VK_PLUS"},     {0x7002F, "VK_LBRACKET"},
        {0x70030, "VK_RBRACKET"}, {0x70033, "VK_SEMICOLON"}, {0x70034, "VK_QUOTE"},   {0x70036, "VK_COMMA"},
        {0x70038, "VK_SLASH"},    {0x70039, "VK_CAPITAL"},  {0x70049, "VK_INSERT"},   {0x7004A, "VK_HOME"},
        {0x7004B, "VK_PRIOR"},    {0x7004C, "VK_DELETE"},   {0x7004D, "VK_END"},      {0x7004E, "VK_NEXT"},
        {0x7004F, "VK_RIGHT"},    {0x70050, "VK_LEFT"},     {0x70051, "VK_DOWN"},     {0x70052, "VK_UP"},
        {0x70053, "Num Lock"},    {0x70054, "VK_DIVIDE"},   {0x70055, "VK_MULTIPLY"}, {0x70056, "VK_SUBTRACT"},
        {0x70057, "VK_ADD"},      {0x70058, "VK_ENTER"},    {0x70062, "VK_NUMPAD0"},  {0x70063, "VK_DECIMAL"},
        {0x70075, "VK_HELP"},     {0x70077, "VK_SELECT"},   {0x70088, "VK_KANA"},     {0x7008A, "VK_CONVERT"},
        {0x700E0, "VK_CONTROL"},  {0x700E1, "VK_SHIFT"},    {0x700E2, "VK_MENU"},     {0x700E3, "Meta"},
        {0x700E4, "RControl"},    {0x700E5, "RShift"},      {0x700E6, "RAlt"},        {0x700E7, "RWin"},
        {0xC00B1, "VK_PAUSE"},    {0xC00CD, "VK_PAUSE"},    {0xC019E, "LOCK_SCREEN"}, {0xC0208, "VK_PRINT"},
    };
    for (const auto& [u, n] : fixed) t[u] = n;
    for (std::uint32_t i = 0; i < 12; ++i) t[0x7003A + i] = "VK_F" + std::to_string(i + 1);
    for (std::uint32_t i = 0; i < 9; ++i) t[0x70059 + i] = "VK_NUMPAD" + std::to_string(i + 1);
    return t;
}

std::unordered_map<std::uint64_t, std::string> buildLogicalTable() {
    std::unordered_map<std::uint64_t, std::string> t;
    const std::pair<std::uint64_t, const char*> fixed[] = {
        {0x20, "VK_SPACE"},           {0x22, "VK_QUOTE"},          {0x2C, "VK_COMMA"},        {0x2D, "VK_MINUS"},
        {0x2F, "VK_SLASH"},           {0x3B, "VK_SEMICOLON"},      {0x3D, "VK_PLUS"},         {0x5B, "VK_LBRACKET"},
        {0x5C, "VK_BACKSLASH"},       {0x5D, "VK_RBRACKET"},       {0x100000008, "VK_BACK"},  {0x100000009, "VK_TAB"},
        {0x10000000D, "VK_ENTER"},    {0x10000001B, "VK_ESCAPE"},  {0x10000007F, "VK_DELETE"}, {0x100000104, "VK_CAPITAL"},
        {0x100000301, "VK_DOWN"},     {0x100000302, "VK_LEFT"},    {0x100000303, "VK_RIGHT"}, {0x100000304, "VK_UP"},
        {0x100000305, "VK_END"},      {0x100000306, "VK_HOME"},    {0x100000307, "VK_NEXT"},  {0x100000308, "VK_PRIOR"},
        {0x100000401, "VK_CLEAR"},    {0x100000407, "VK_INSERT"},  {0x100000504, "VK_CANCEL"}, {0x100000506, "VK_EXECUTE"},
        {0x100000508, "VK_HELP"},     {0x100000509, "VK_PAUSE"},   {0x10000050C, "VK_SELECT"}, {0x100000608, "VK_PRINT"},
        {0x100000705, "VK_CONVERT"},  {0x100000706, "VK_FINAL"},   {0x100000711, "VK_HANGUL"}, {0x100000712, "VK_HANJA"},
        {0x100000713, "VK_JUNJA"},    {0x100000718, "VK_KANA"},    {0x100000719, "VK_KANJI"}, {0x100000D2B, "Apps"},
        {0x200000002, "VK_SLEEP"},    {0x200000100, "VK_CONTROL"}, {0x200000101, "RControl"}, {0x200000102, "VK_SHIFT"},
        {0x200000103, "RShift"},      {0x200000104, "VK_MENU"},    {0x200000105, "RAlt"},     {0x2000001F0, "VK_CONTROL"},
        {0x2000001F2, "VK_SHIFT"},    {0x2000001F4, "VK_MENU"},    {0x2000001F6, "Meta"},     {0x20000022A, "VK_MULTIPLY"},
        {0x20000022B, "VK_ADD"},      {0x20000022D, "VK_SUBTRACT"}, {0x20000022E, "VK_DECIMAL"}, {0x20000022F, "VK_DIVIDE"},
    };
    for (const auto& [k, n] : fixed) t[k] = n;
    for (std::uint64_t i = 0; i < 10; ++i) t[0x30 + i] = "VK_" + std::to_string(i);
    for (std::uint64_t i = 0; i < 26; ++i) t[0x61 + i] = std::string("VK_") + static_cast<char>('A' + i);
    for (std::uint64_t i = 0; i < 12; ++i) t[0x100000801 + i] = "VK_F" + std::to_string(i + 1);
    for (std::uint64_t i = 0; i < 10; ++i) t[0x200000230 + i] = "VK_NUMPAD" + std::to_string(i);
    return t;
}

const std::unordered_map<std::uint32_t, std::string>& usageTable() {
    static const auto t = buildUsageTable();
    return t;
}
const std::unordered_map<std::uint64_t, std::string>& logicalTable() {
    static const auto t = buildLogicalTable();
    return t;
}

// Linux input event codes (X11 keycode - 8) to keyboard-page usage ids.
constexpr std::uint16_t kEvdevToUsage[] = {
    0x00, 0x29, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x2D, 0x2E, 0x2A, 0x2B,  // 0-15
    0x14, 0x1A, 0x08, 0x15, 0x17, 0x1C, 0x18, 0x0C, 0x12, 0x13, 0x2F, 0x30, 0x28, 0xE0, 0x04, 0x16,  // 16-31
    0x07, 0x09, 0x0A, 0x0B, 0x0D, 0x0E, 0x0F, 0x33, 0x34, 0x35, 0xE1, 0x31, 0x1D, 0x1B, 0x06, 0x19,  // 32-47
    0x05, 0x11, 0x10, 0x36, 0x37, 0x38, 0xE5, 0x55, 0xE2, 0x2C, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E,  // 48-63
    0x3F, 0x40, 0x41, 0x42, 0x43, 0x53, 0x47, 0x5F, 0x60, 0x61, 0x56, 0x5C, 0x5D, 0x5E, 0x57, 0x59,  // 64-79
    0x5A, 0x5B, 0x62, 0x63, 0x00, 0x00, 0x64, 0x44, 0x45, 0x00, 0x00, 0x00, 0x8A, 0x00, 0x00, 0x00,  // 80-95
    0x58, 0xE4, 0x54, 0x46, 0xE6, 0x00, 0x4A, 0x52, 0x4B, 0x50, 0x4F, 0x4D, 0x51, 0x4E, 0x49, 0x4C,  // 96-111
    0x00, 0x7F, 0x81, 0x80, 0x66, 0x67, 0x00, 0x48, 0x00, 0x85, 0x00, 0x00, 0x00, 0xE3, 0xE7, 0x65,  // 112-127
};

// macOS virtual key codes to keyboard-page usage ids.
constexpr std::uint16_t kMacToUsage[] = {
    0x04, 0x16, 0x07, 0x09, 0x0B, 0x0A, 0x1D, 0x1B, 0x06, 0x19, 0x64, 0x05, 0x14, 0x1A, 0x08, 0x15,  // 0x00
    0x1C, 0x17, 0x1E, 0x1F, 0x20, 0x21, 0x23, 0x22, 0x2E, 0x26, 0x24, 0x2D, 0x25, 0x27, 0x30, 0x12,  // 0x10
    0x18, 0x2F, 0x0C, 0x13, 0x28, 0x0F, 0x0D, 0x34, 0x0E, 0x33, 0x31, 0x36, 0x38, 0x11, 0x10, 0x37,  // 0x20
    0x2B, 0x2C, 0x35, 0x2A, 0x00, 0x29, 0xE7, 0xE3, 0xE1, 0x39, 0xE2, 0xE0, 0xE5, 0xE6, 0xE4, 0x00,  // 0x30
    0x6C, 0x63, 0x00, 0x55, 0x00, 0x57, 0x00, 0x53, 0x80, 0x81, 0x7F, 0x00, 0x58, 0x00, 0x56, 0x6D,  // 0x40
    0x6E, 0x67, 0x62, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x6F, 0x60, 0x61, 0x89, 0x87, 0x85,  // 0x50
    0x3E, 0x3F, 0x40, 0x3C, 0x41, 0x42, 0x91, 0x44, 0x90, 0x68, 0x6B, 0x69, 0x00, 0x43, 0x65, 0x45,  // 0x60
    0x00, 0x6A, 0x49, 0x4A, 0x4B, 0x4C, 0x3D, 0x4D, 0x3B, 0x4E, 0x3A, 0x50, 0x4F, 0x51, 0x52, 0x00,  // 0x70
};

}  // namespace

std::optional<std::string> legacyNameByUsage(std::uint32_t usage) {
    auto it = usageTable().find(usage);
    if (it == usageTable().end()) return std::nullopt;
    return it->second;
}
std::optional<std::string> legacyNameByLogicalKey(std::uint64_t logicalKey) {
    auto it = logicalTable().find(logicalKey);
    if (it == logicalTable().end()) return std::nullopt;
    return it->second;
}
std::size_t legacyUsageTableSize() { return usageTable().size(); }
std::size_t legacyLogicalTableSize() { return logicalTable().size(); }

std::uint32_t usageFromX11Keycode(std::uint32_t keycode) {
    if (keycode < 8) return 0;
    const std::uint32_t code = keycode - 8;
    if (code >= std::size(kEvdevToUsage)) return 0;
    const std::uint16_t id = kEvdevToUsage[code];
    return id ? (0x70000u | id) : 0;
}

std::uint32_t usageFromMacVirtualKey(std::uint32_t keyCode) {
    if (keyCode >= std::size(kMacToUsage)) return 0;
    const std::uint16_t id = kMacToUsage[keyCode];
    return id ? (0x70000u | id) : 0;
}

std::uint64_t logicalKeyFromQt(int qtKey, bool keypad, std::uint32_t usage) {
    switch (qtKey) {
    case Qt::Key_Control:
        return usage == hid::controlRight ? logical_key::controlRight : logical_key::controlLeft;
    case Qt::Key_Shift:
        return usage == hid::shiftRight ? logical_key::shiftRight : logical_key::shiftLeft;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
        return usage == hid::altRight || qtKey == Qt::Key_AltGr ? logical_key::altRight : logical_key::altLeft;
    case Qt::Key_Meta:
        return usage == hid::metaRight ? logical_key::metaRight : logical_key::metaLeft;
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return logical_key::super;
    default:
        break;
    }
    if (keypad) {
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return 0x200000230ULL + static_cast<std::uint64_t>(qtKey - Qt::Key_0);
        switch (qtKey) {
        case Qt::Key_Asterisk: return 0x20000022A;
        case Qt::Key_Plus: return 0x20000022B;
        case Qt::Key_Minus: return 0x20000022D;
        case Qt::Key_Period: return 0x20000022E;
        case Qt::Key_Slash: return 0x20000022F;
        case Qt::Key_Enter: return 0x20000020D;
        default: break;
        }
    }
    static const std::map<int, std::uint64_t> named = {
        {Qt::Key_Backspace, 0x100000008}, {Qt::Key_Tab, 0x100000009},    {Qt::Key_Backtab, 0x100000009},
        {Qt::Key_Return, 0x10000000D},    {Qt::Key_Enter, 0x10000000D},  {Qt::Key_Escape, 0x10000001B},
        {Qt::Key_Delete, 0x10000007F},    {Qt::Key_CapsLock, 0x100000104}, {Qt::Key_NumLock, 0x10000010A},
        {Qt::Key_ScrollLock, 0x10000010C}, {Qt::Key_Down, 0x100000301},  {Qt::Key_Left, 0x100000302},
        {Qt::Key_Right, 0x100000303},     {Qt::Key_Up, 0x100000304},     {Qt::Key_End, 0x100000305},
        {Qt::Key_Home, 0x100000306},      {Qt::Key_PageDown, 0x100000307}, {Qt::Key_PageUp, 0x100000308},
        {Qt::Key_Clear, 0x100000401},     {Qt::Key_Insert, 0x100000407}, {Qt::Key_Cancel, 0x100000504},
        {Qt::Key_Execute, 0x100000506},   {Qt::Key_Help, 0x100000508},   {Qt::Key_Pause, 0x100000509},
        {Qt::Key_Select, 0x10000050C},    {Qt::Key_Print, 0x100000608},  {Qt::Key_Hangul, 0x100000711},
        {Qt::Key_Hangul_Hanja, 0x100000712}, {Qt::Key_Kanji, 0x100000719}, {Qt::Key_Kana_Lock, 0x100000718},
        {Qt::Key_Menu, 0x100000D2B},      {Qt::Key_Sleep, 0x200000002},
    };
    if (auto it = named.find(qtKey); it != named.end()) return it->second;
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return 0x100000801ULL + static_cast<std::uint64_t>(qtKey - Qt::Key_F1);
    // Printable keys: Qt names letters by their upper-case code point.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return static_cast<std::uint64_t>(qtKey - Qt::Key_A + 'a');
    if (qtKey > 0 && qtKey < 0x01000000) return static_cast<std::uint64_t>(qtKey);
    return 0x100000000ULL | static_cast<std::uint64_t>(qtKey & 0xFFFFFF);
}

}  // namespace app
