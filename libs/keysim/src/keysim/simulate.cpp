#include "keysim/simulate.h"

#include <array>
#include <atomic>
#include <limits>
#include <mutex>
#include <string>

#include "log/log.h"

namespace keysim {

namespace cg = macos_standin::core_graphics;

namespace {

constexpr std::uint32_t kUnsetLocation = 3;

struct Settings {
    std::atomic<cg::CGEventSourceRef> source{nullptr};
    std::atomic<std::uint32_t> location{kUnsetLocation};
};
Settings& settings() {
    static Settings* s = new Settings;  // read by release jobs while the process ends
    return *s;
}

std::atomic<zun_common::clock::Clock*> site_clock{nullptr};
zun_common::clock::Clock& clock() {
    auto* c = site_clock.load();
    return c != nullptr ? *c : zun_common::clock::system_clock();
}

// One failure site: writes at most one line per 5 whole seconds, with the
// number of failures since the last line, this one included.
class FailureSite {
public:
    void report(std::string_view error) {
        std::uint64_t n = 0;
        {
            std::lock_guard lock(mutex_);
            ++count_;
            const auto now = clock().steady_now();
            if (last_) {
                const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - *last_);
                if (elapsed < std::chrono::seconds(5)) return;
            }
            last_ = now;
            n = count_;
            count_ = 0;
        }
        ZLOG_ERROR(kTarget, "{} failures at this log site since last report; latest error: {}", n, error);
    }
    void reset() {
        std::lock_guard lock(mutex_);
        count_ = 0;
        last_.reset();
    }

private:
    std::mutex mutex_;
    std::uint64_t count_ = 0;
    std::optional<std::chrono::steady_clock::time_point> last_;
};

enum Cause : std::size_t { not_mac_keycode = 0, no_mapping = 1, create_failed = 2 };
// Indexed by [key release][cause].
std::array<std::array<FailureSite, 3>, 2>& sites() {
    static auto* s = new std::array<std::array<FailureSite, 3>, 2>;
    return *s;
}

void fail(bool release, Cause cause) {
    const std::string kind = release ? "KeyRelease" : "KeyPress";
    std::string error;
    switch (cause) {
        case not_mac_keycode: error = "Failed to convert macOS " + kind + ": raw key is not a MacVirtualKeycode"; break;
        case no_mapping: error = "Failed to convert macOS " + kind + ": no macOS keycode mapping"; break;
        case create_failed:
            error = "Failed to create macOS " + kind + ": CGEventCreateKeyboardEvent returned null";
            break;
    }
    sites()[release ? 1 : 0][cause].report(error);
}

std::string_view location_name(std::uint32_t location) {
    switch (location) {
        case cg::kCGHIDEventTap: return "HID";
        case cg::kCGSessionEventTap: return "Session";
        case cg::kCGAnnotatedSessionEventTap: return "AnnotatedSession";
        default: return "Unknown";
    }
}

struct SourceRelease {
    void operator()(cg::EventSource* source) const { cg::CFRelease(source); }
};
using SourceHandle = std::unique_ptr<cg::EventSource, SourceRelease>;

cg::CGEventRef convert_key(const SimKey& key, bool release, SourceHandle source) {
    std::uint16_t code = 0;
    if (const auto* raw = std::get_if<RawKey>(&key)) {
        if (raw->kind != RawKeyKind::MacVirtualKeycode) {
            fail(release, not_mac_keycode);
            return nullptr;
        }
        code = static_cast<std::uint16_t>(raw->code & 0xFFFF);
    } else if (const auto mapped = simulate::code_from_key(key)) {
        code = *mapped;
    } else {
        fail(release, no_mapping);
        return nullptr;
    }
    cg::CGEventRef event = cg::CGEventCreateKeyboardEvent(source.get(), code, !release);
    source.reset();
    if (event == nullptr) {
        fail(release, create_failed);
        return nullptr;
    }
    if (release) {
        simulate::fix_release_flags(event, code);
    } else {
        simulate::clear_text_key_numpad_flag(event, code);
    }
    return event;
}

cg::CGEventRef convert_button(MouseButton button, bool release, SourceHandle source) {
    cg::CGEventType type = 0;
    if (button == MouseButton::Left) {
        type = release ? cg::kCGEventLeftMouseUp : cg::kCGEventLeftMouseDown;
    } else if (button == MouseButton::Right) {
        type = release ? cg::kCGEventRightMouseUp : cg::kCGEventRightMouseDown;
    } else {
        return nullptr;
    }
    // The pointer is where the HID system state says it is.
    SourceHandle hid(cg::CGEventSourceCreate(cg::kCGEventSourceStateHIDSystemState));
    if (!hid) return nullptr;
    cg::CGEventRef probe = cg::CGEventCreate(hid.get());
    if (probe == nullptr) return nullptr;
    const cg::CGPoint at = cg::CGEventGetLocation(probe);
    cg::CFRelease(probe);
    return cg::CGEventCreateMouseEvent(source.get(), type, at,
                                       button == MouseButton::Left ? cg::kCGMouseButtonLeft : cg::kCGMouseButtonRight);
}

bool fits_i32(std::int64_t v) {
    return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

namespace simulate {

bool is_text_key(std::uint16_t key_code) {
    return (key_code <= 50 || key_code == 93 || key_code == 94) && key_code != 36 && key_code != 48;
}

std::optional<std::uint64_t> release_mask(std::uint16_t c) {
    if (c == 114) return 0x3F0100;
    if (c >= 123 && c <= 126) return 0x5F0100;
    const bool function_or_navigation = c == 64 || c == 71 || c == 79 || c == 80 || (c >= 96 && c <= 101) ||
                                        c == 103 || (c >= 105 && c <= 107) || c == 109 || c == 111 || c == 113 ||
                                        (c >= 115 && c <= 122) || (c >= 129 && c <= 131) || c == 144 || c == 145;
    if (function_or_navigation) return 0x7F0100;
    return std::nullopt;
}

void clear_text_key_numpad_flag(cg::CGEventRef event, std::uint16_t key_code) {
    const cg::CGEventFlags flags = cg::CGEventGetFlags(event);
    if (!is_text_key(key_code) || (flags & cg::kCGEventFlagMaskNumericPad) == 0) return;
    ZLOG_DEBUG(kTarget, "Clearing NumericPad flag from macOS text key event");
    cg::CGEventSetFlags(event, flags & ~cg::kCGEventFlagMaskNumericPad);
}

void fix_release_flags(cg::CGEventRef event, std::uint16_t key_code) {
    if (const auto mask = release_mask(key_code)) cg::CGEventSetFlags(event, cg::CGEventGetFlags(event) & *mask);
    clear_text_key_numpad_flag(event, key_code);
}

std::optional<std::uint16_t> code_from_key(const SimKey& key) {
    if (const auto* code = std::get_if<Code>(&key)) return static_cast<std::uint16_t>(code->code);
    const auto* named = std::get_if<NamedKey>(&key);
    if (named == nullptr) return std::nullopt;
    switch (*named) {
        case NamedKey::Alt: return 58;
        case NamedKey::AltGr: return 61;
        case NamedKey::Backspace: return 51;
        case NamedKey::CapsLock: return 57;
        case NamedKey::ControlLeft: return 59;
        case NamedKey::ControlRight: return 62;
        case NamedKey::Delete: return 117;
        case NamedKey::DownArrow: return 125;
        case NamedKey::End: return 119;
        case NamedKey::Escape: return 53;
        case NamedKey::F1: return 122;
        case NamedKey::F2: return 120;
        case NamedKey::F3: return 99;
        case NamedKey::F4: return 118;
        case NamedKey::F5: return 96;
        case NamedKey::F6: return 97;
        case NamedKey::F7: return 98;
        case NamedKey::F8: return 100;
        case NamedKey::F9: return 101;
        case NamedKey::F10: return 109;
        case NamedKey::F11: return 103;
        case NamedKey::F12: return 111;
        case NamedKey::Home: return 115;
        case NamedKey::LeftArrow: return 123;
        case NamedKey::MetaLeft: return 55;
        case NamedKey::MetaRight: return 54;
        case NamedKey::PageDown: return 121;
        case NamedKey::PageUp: return 116;
        case NamedKey::Return: return 36;
        case NamedKey::RightArrow: return 124;
        case NamedKey::ShiftLeft: return 56;
        case NamedKey::ShiftRight: return 60;
        case NamedKey::Space: return 49;
        case NamedKey::Tab: return 48;
        case NamedKey::UpArrow: return 126;
        case NamedKey::Function: return 63;
        case NamedKey::KpReturn: return 76;
        case NamedKey::KpMinus: return 78;
        case NamedKey::KpPlus: return 69;
        case NamedKey::KpMultiply: return 67;
        case NamedKey::KpDivide: return 75;
        case NamedKey::Kp0: return 82;
        case NamedKey::Kp1: return 83;
        case NamedKey::Kp2: return 84;
        case NamedKey::Kp3: return 85;
        case NamedKey::Kp4: return 86;
        case NamedKey::Kp5: return 87;
        case NamedKey::Kp6: return 88;
        case NamedKey::Kp7: return 89;
        case NamedKey::Kp8: return 91;
        case NamedKey::Kp9: return 92;
        case NamedKey::KpDelete: return 65;
        case NamedKey::NumLock: return 71;
        // A Mac keyboard has none of these keys.
        case NamedKey::PrintScreen:
        case NamedKey::ScrollLock:
        case NamedKey::Pause:
        case NamedKey::Insert: return std::nullopt;
    }
    return std::nullopt;
}

cg::CGEventRef convert_event(const SimulatedEvent& event, cg::CGEventSourceRef source) {
    SourceHandle owned(source);
    return std::visit(
        [&owned](const auto& e) -> cg::CGEventRef {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, KeyPress>) {
                return convert_key(e.key, false, std::move(owned));
            } else if constexpr (std::is_same_v<E, KeyRelease>) {
                return convert_key(e.key, true, std::move(owned));
            } else if constexpr (std::is_same_v<E, ButtonPress>) {
                return convert_button(e.button, false, std::move(owned));
            } else if constexpr (std::is_same_v<E, ButtonRelease>) {
                return convert_button(e.button, true, std::move(owned));
            } else if constexpr (std::is_same_v<E, MouseMove>) {
                return cg::CGEventCreateMouseEvent(owned.get(), cg::kCGEventMouseMoved, cg::CGPoint{e.x, e.y},
                                                   cg::kCGMouseButtonLeft);
            } else {
                if (!fits_i32(e.delta_x) || !fits_i32(e.delta_y)) return nullptr;
                return cg::CGEventCreateScrollWheelEvent2(owned.get(), cg::kCGScrollEventUnitPixel, 2,
                                                          static_cast<std::int32_t>(e.delta_y),
                                                          static_cast<std::int32_t>(e.delta_x), 0);
            }
        },
        event);
}

}  // namespace simulate

namespace macos {

std::optional<cg::CGEventTapLocation> tap_location() {
    const std::uint32_t location = settings().location.load();
    if (location >= kUnsetLocation) return std::nullopt;
    return static_cast<cg::CGEventTapLocation>(location);
}

std::optional<SimulateError> simulate(const SimulatedEvent& event) {
    const std::uint32_t location = settings().location.load();
    // Posting needs a place to post at; callers check, this keeps a slip harmless.
    if (location >= kUnsetLocation) return SimulateError{};
    cg::CGEventRef converted = simulate::convert_event(event, cg::CFRetain(settings().source.load()));
    if (converted == nullptr) return SimulateError{};
    cg::CGEventPost(static_cast<cg::CGEventTapLocation>(location), converted);
    if (event.index() <= 1 && zun_common::log::enabled(zun_common::log::Level::trace, kTarget)) {
        ZLOG_TRACE(kTarget, "macOS CGEventPost returned for {} at {}; delivery is unconfirmed",
                   event.index() == 0 ? "KeyPress" : "KeyRelease", location_name(location));
    }
    cg::CFRelease(converted);
    return std::nullopt;
}

namespace testing {

void set_event_source(cg::CGEventSourceRef source) {
    cg::CGEventSourceRef old = settings().source.exchange(cg::CFRetain(source));
    cg::CFRelease(old);
}

void set_tap_location(std::optional<cg::CGEventTapLocation> location) {
    settings().location.store(location ? static_cast<std::uint32_t>(*location) : kUnsetLocation);
}

void set_clock(zun_common::clock::Clock* clock) {
    site_clock.store(clock);
}

void reset() {
    set_event_source(nullptr);
    set_tap_location(std::nullopt);
    for (auto& per_kind : sites()) {
        for (auto& site : per_kind) site.reset();
    }
}

}  // namespace testing

}  // namespace macos

}  // namespace keysim
