#include "enigo/macos_impl.h"

#include <atomic>
#include <optional>

#include "injected_input/marker.h"
#include "log/log.h"
#include "log/rate_limiter.h"

namespace enigo::macos::macos_impl {

namespace cg = macos_standin::core_graphics;
namespace tis = macos_standin::carbon;
using namespace std::chrono_literals;

namespace {

std::atomic<zun_common::clock::Clock*> limiter_clock{nullptr};

zun_common::clock::Clock& site_clock() {
    auto* clock = limiter_clock.load();
    return clock != nullptr ? *clock : zun_common::clock::system_clock();
}

zun_common::LogRateLimiter& unmapped_site() {
    static zun_common::LogRateLimiter limiter(5s, &site_clock);
    return limiter;
}
zun_common::LogRateLimiter& no_source_site() {
    static zun_common::LogRateLimiter limiter(5s, &site_clock);
    return limiter;
}
zun_common::LogRateLimiter& no_event_site() {
    static zun_common::LogRateLimiter limiter(5s, &site_clock);
    return limiter;
}

void log_limited(zun_common::LogRateLimiter& site, std::string_view message) {
    if (const auto n = site.check()) {
        ZLOG_ERROR(kTarget, "{}", zun_common::LogRateLimiter::with_count(message, *n));
    }
}

constexpr std::uint16_t kF11 = 103;

// Key codes in the order of enigo::Named; Layout and Raw are looked up apart.
constexpr std::array<std::uint16_t, Key::count> kCodes = [] {
    std::array<std::uint16_t, Key::count> c{};
    c.fill(kNoKeyCode);
    auto set = [&c](Named n, std::uint16_t code) { c[static_cast<std::size_t>(n)] = code; };
    set(Named::Alt, 58), set(Named::Option, 58), set(Named::RightAlt, 61);
    set(Named::Command, 55), set(Named::Meta, 55), set(Named::Super, 55), set(Named::Windows, 55);
    set(Named::RWin, 54), set(Named::Control, 59), set(Named::RightControl, 62);
    set(Named::Shift, 56), set(Named::RightShift, 60), set(Named::CapsLock, 57);
    set(Named::Backspace, 51), set(Named::Delete, 117), set(Named::Return, 36), set(Named::Tab, 48);
    set(Named::Space, 49), set(Named::Escape, 53);
    set(Named::Home, 115), set(Named::End, 119), set(Named::PageUp, 116), set(Named::PageDown, 121);
    set(Named::LeftArrow, 123), set(Named::RightArrow, 124), set(Named::DownArrow, 125), set(Named::UpArrow, 126);
    set(Named::F1, 122), set(Named::F2, 120), set(Named::F3, 99), set(Named::F4, 118), set(Named::F5, 96);
    set(Named::F6, 97), set(Named::F7, 98), set(Named::F8, 100), set(Named::F9, 101), set(Named::F10, 109);
    set(Named::F11, 103), set(Named::F12, 111);
    set(Named::Numpad0, 82), set(Named::Numpad1, 83), set(Named::Numpad2, 84), set(Named::Numpad3, 85);
    set(Named::Numpad4, 86), set(Named::Numpad5, 87), set(Named::Numpad6, 88), set(Named::Numpad7, 89);
    set(Named::Numpad8, 91), set(Named::Numpad9, 92);
    set(Named::Multiply, 67), set(Named::Add, 69), set(Named::Subtract, 78), set(Named::Decimal, 65);
    set(Named::Divide, 75), set(Named::Equals, 81), set(Named::NumpadEnter, 76);
    set(Named::Clear, 71), set(Named::NumLock, 71), set(Named::Snapshot, 105), set(Named::Help, 114);
    set(Named::VolumeUp, 72), set(Named::VolumeDown, 73), set(Named::Mute, 74);
    return c;
}();

bool always_builtin(char32_t c) {
    return (c >= U'0' && c <= U'9') || c == U'-' || c == U'.' || c == U'/' || c == U'=';
}

// Owns one input source handed out by a Copy call.
struct InputSourceRelease {
    void operator()(tis::InputSource* source) const { tis::CFRelease(source); }
};
using InputSourceHandle = std::unique_ptr<tis::InputSource, InputSourceRelease>;

const tis::CFData* layout_data(tis::TISInputSourceRef source) {
    return static_cast<const tis::CFData*>(tis::TISGetInputSourceProperty(source, tis::kTISPropertyUnicodeKeyLayoutData));
}

// The first current source that has layout data; the ones without are
// released before the next is asked for.
InputSourceHandle source_with_layout() {
    for (auto copy : {&tis::TISCopyCurrentKeyboardInputSource, &tis::TISCopyCurrentKeyboardLayoutInputSource,
                      &tis::TISCopyCurrentASCIICapableKeyboardLayoutInputSource}) {
        InputSourceHandle source(copy());
        if (source && layout_data(source.get()) != nullptr) return source;
    }
    return nullptr;
}

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        char32_t min = 0;
        char32_t cp = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2, min = 0x80, cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3, min = 0x800, cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4, min = 0x10000, cp = b & 0x07;
        } else {
            return false;
        }
        if (i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

// The first character of `units`, or nothing when they are not valid UTF-16.
std::optional<char32_t> first_character(const tis::UniChar* units, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        const char32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= length || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return std::nullopt;
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        }
    }
    const char32_t u = units[0];
    if (u >= 0xD800 && u <= 0xDBFF) return 0x10000 + ((u - 0xD800) << 10) + (units[1] - 0xDC00);
    return u;
}

}  // namespace

// ' , - . / 0-9 ; = [ \ ] ` a-z, every other character of the range 0xFFFF.
const std::array<std::uint16_t, kBuiltinLast - kBuiltinFirst + 1> kUsAnsiTable = [] {
    std::array<std::uint16_t, kBuiltinLast - kBuiltinFirst + 1> t{};
    t.fill(kNoKeyCode);
    const std::pair<char32_t, std::uint16_t> keys[] = {
        {U'\'', 39}, {U',', 43}, {U'-', 27}, {U'.', 47}, {U'/', 44}, {U'0', 29}, {U'1', 18}, {U'2', 19},
        {U'3', 20},  {U'4', 21}, {U'5', 23}, {U'6', 22}, {U'7', 26}, {U'8', 28}, {U'9', 25}, {U';', 41},
        {U'=', 24},  {U'[', 33}, {U'\\', 42}, {U']', 30}, {U'`', 50}, {U'a', 0}, {U'b', 11}, {U'c', 8},
        {U'd', 2},   {U'e', 14}, {U'f', 3},  {U'g', 5},  {U'h', 4},  {U'i', 34}, {U'j', 38}, {U'k', 40},
        {U'l', 37},  {U'm', 46}, {U'n', 45}, {U'o', 31}, {U'p', 35}, {U'q', 12}, {U'r', 15}, {U's', 1},
        {U't', 17},  {U'u', 32}, {U'v', 9},  {U'w', 13}, {U'x', 7},  {U'y', 16}, {U'z', 6},
    };
    for (const auto& [c, code] : keys) t[c - kBuiltinFirst] = code;
    return t;
}();

std::uint16_t builtin_keycode(char32_t c) {
    return c >= kBuiltinFirst && c <= kBuiltinLast ? kUsAnsiTable[c - kBuiltinFirst] : kNoKeyCode;
}

std::uint16_t key_to_keycode(Enigo& enigo, const Key& key) {
    if (key.index == Key::layout) return char_to_keycode(enigo, key.character);
    if (key.index == Key::raw) return key.code;
    return key.index < Key::count ? kCodes[key.index] : kNoKeyCode;
}

std::uint16_t char_to_keycode(Enigo& enigo, char32_t c) {
    if (always_builtin(c)) return builtin_keycode(c);
    InputSourceHandle source = source_with_layout();
    if (!source) return builtin_keycode(c);
    const std::uint8_t* bytes = tis::CFDataGetBytePtr(layout_data(source.get()));
    const auto* id_ref =
        static_cast<const tis::CFString*>(tis::TISGetInputSourceProperty(source.get(), tis::kTISPropertyInputSourceID));
    char id_buffer[255];
    if (bytes == nullptr || id_ref == nullptr ||
        !tis::CFStringGetCString(id_ref, id_buffer, sizeof id_buffer, tis::kCFStringEncodingUTF8)) {
        return builtin_keycode(c);
    }
    const std::string id(id_buffer);
    if (!valid_utf8(id)) return builtin_keycode(c);
    auto cached = enigo.layout_cache.find(id);
    if (cached == enigo.layout_cache.end()) {
        cached = enigo.layout_cache
                     .emplace(id, create_keyboard_map(reinterpret_cast<const tis::UCKeyboardLayout*>(bytes), id))
                     .first;
    }
    source.reset();
    const auto found = cached->second.find(c);
    return found != cached->second.end() ? found->second : builtin_keycode(c);
}

std::map<char32_t, std::uint16_t> create_keyboard_map(const tis::UCKeyboardLayout* layout,
                                                     std::string_view input_source_id) {
    ZLOG_INFO(kTarget, "Create keyboard map for {}", input_source_id);
    std::map<char32_t, std::uint16_t> map;
    std::uint32_t dead_key_state = 0;
    const std::uint32_t keyboard_type = tis::LMGetKbdType();
    for (std::uint16_t k = 0; k < 128; ++k) {
        tis::UniChar units[4] = {};
        tis::UniCharCount length = 0;
        const auto status = tis::UCKeyTranslate(layout, k, tis::kUCKeyActionDisplay, 0, keyboard_type, 0x80000000u,
                                                &dead_key_state, 4, &length, units);
        if (status != tis::noErr || length == 0) continue;
        if (const auto c = first_character(units, length)) map[*c] = k;
    }
    return map;
}

void post_event(cg::CGEventFlags flags, bool suppress_flags, cg::CGEventRef event, std::uint16_t key_code) {
    if (!suppress_flags && (key_code != kF11 || flags != 0)) cg::CGEventSetFlags(event, flags);
    cg::CGEventSetIntegerValueField(event, cg::kCGEventSourceUserData, injected_input::kMarker);
    cg::CGEventPost(cg::kCGHIDEventTap, event);
    cg::CFRelease(event);
}

void key_up(Enigo& enigo, const Key& key) {
    const std::uint16_t code = key_to_keycode(enigo, key);
    if (code == kNoKeyCode) log_limited(unmapped_site(), "Cannot map macOS Enigo key-up to a keycode");
    if (!enigo.event_source) {
        log_limited(no_source_site(), "Failed to inject macOS Enigo key-up: event source is not initialized");
        return;
    }
    cg::CGEventSourceRef source = cg::CFRetain(enigo.event_source.get());
    cg::CGEventRef event = cg::CGEventCreateKeyboardEvent(source, code, false);
    cg::CFRelease(source);
    if (event == nullptr) {
        log_limited(no_event_site(), "Failed to inject macOS Enigo key-up: could not create keyboard event");
        return;
    }
    post_event(enigo.flags, enigo.ignore_flags, event, code);
}

namespace testing {
void set_clock(zun_common::clock::Clock* clock) {
    limiter_clock.store(clock);
}
void reset_limiters() {
    unmapped_site().reset();
    no_source_site().reset();
    no_event_site().reset();
}
}  // namespace testing

}  // namespace enigo::macos::macos_impl
