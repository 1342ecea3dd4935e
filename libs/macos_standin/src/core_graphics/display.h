#pragma once

// CoreGraphics displays as the privacy-mode code uses them: the online list,
// each display's UUID, its gamma (transfer) tables and their capacity, the
// colour-sync restore, and reconfiguration callbacks.
//
// The Linux implementation simulates the displays a test (or a host program)
// adds through `testing`; a new display starts with an identity ramp of
// `capacity` samples in each table. Errors can be injected per display and
// call. Reconfiguration callbacks run on the thread that fires them, as the
// platform calls them on a thread of its choosing.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace macos_standin::core_graphics {

using CGDirectDisplayID = std::uint32_t;
using CGGammaValue = float;
using CGError = std::int32_t;
inline constexpr CGError kCGErrorSuccess = 0;
inline constexpr CGError kCGErrorFailure = 1000;
inline constexpr CGError kCGErrorIllegalArgument = 1001;
inline constexpr CGError kCGErrorRangeCheck = 1007;

using CGDisplayChangeSummaryFlags = std::uint32_t;
inline constexpr CGDisplayChangeSummaryFlags kCGDisplayBeginConfigurationFlag = 1u << 0;
inline constexpr CGDisplayChangeSummaryFlags kCGDisplayMovedFlag = 1u << 1;
inline constexpr CGDisplayChangeSummaryFlags kCGDisplaySetMainFlag = 1u << 2;
inline constexpr CGDisplayChangeSummaryFlags kCGDisplaySetModeFlag = 1u << 3;
inline constexpr CGDisplayChangeSummaryFlags kCGDisplayAddFlag = 1u << 4;
inline constexpr CGDisplayChangeSummaryFlags kCGDisplayRemoveFlag = 1u << 5;

using CGDisplayReconfigurationCallBack = void (*)(CGDirectDisplayID display, CGDisplayChangeSummaryFlags flags,
                                                  void* user_info);

struct CFUUIDBytes {
    std::array<std::uint8_t, 16> bytes{};
};

// Without `ids`, `count` gets the number of online displays; with them, at
// most `max` ids are written and `count` says how many.
CGError CGGetOnlineDisplayList(std::uint32_t max, CGDirectDisplayID* ids, std::uint32_t* count);
// Nothing for an unknown display or one without a UUID.
std::optional<CFUUIDBytes> CGDisplayCreateUUIDFromDisplayID(CGDirectDisplayID display);
// The canonical text form: 8-4-4-4-12 upper-case hexadecimal digits.
std::string CFUUIDCreateString(const CFUUIDBytes& uuid);

// 0 for an unknown display.
std::uint32_t CGDisplayGammaTableCapacity(CGDirectDisplayID display);
// Copies at most `capacity` samples of each table; `sample_count` gets how many.
CGError CGGetDisplayTransferByTable(CGDirectDisplayID display, std::uint32_t capacity, CGGammaValue* red,
                                    CGGammaValue* green, CGGammaValue* blue, std::uint32_t* sample_count);
// Loads tables of `table_size` samples (at most the capacity).
CGError CGSetDisplayTransferByTable(CGDirectDisplayID display, std::uint32_t table_size, const CGGammaValue* red,
                                    const CGGammaValue* green, const CGGammaValue* blue);
// Every online display goes back to its own (factory) tables.
void CGDisplayRestoreColorSyncSettings();

CGError CGDisplayRegisterReconfigurationCallback(CGDisplayReconfigurationCallBack callback, void* user_info);
CGError CGDisplayRemoveReconfigurationCallback(CGDisplayReconfigurationCallBack callback, void* user_info);

namespace testing {

struct Tables {
    std::vector<CGGammaValue> red, green, blue;
    bool operator==(const Tables&) const = default;
};

struct DisplaySetup {
    CGDirectDisplayID id = 0;
    std::optional<CFUUIDBytes> uuid;  // none: the display has no UUID
    std::uint32_t capacity = 256;
};

// A UUID whose last byte is `n` (the rest zero): readable in expected texts.
CFUUIDBytes uuid_with(std::uint8_t n);

// Adds (or replaces) an online display, appended to the online list.
void add_display(const DisplaySetup& setup);
void remove_display(CGDirectDisplayID id);
void set_capacity(CGDirectDisplayID id, std::uint32_t capacity);

enum class Call { get_transfer, set_transfer };
// The next `times` calls of `call` for `display` fail with `error` (times < 0: every call).
void fail(Call call, CGDirectDisplayID display, CGError error, int times = -1);

// The tables a display shows now; nothing for a display not online.
std::optional<Tables> tables(CGDirectDisplayID id);
// What the system does when it resets a display's gamma by itself.
void set_tables(CGDirectDisplayID id, Tables tables);
// The display's own tables, which the colour-sync restore brings back.
std::optional<Tables> factory_tables(CGDirectDisplayID id);

int color_sync_restores();
std::size_t reconfiguration_callbacks();
// Calls every registered reconfiguration callback, in order, on this thread.
void fire_reconfiguration(CGDirectDisplayID id, CGDisplayChangeSummaryFlags flags);

// Told of every loaded table and colour-sync restore as it happens (a host
// program prints these); called on the loading thread, never under a lock.
struct Report {
    enum Kind { tables_loaded, color_sync_restored } kind;
    CGDirectDisplayID display = 0;  // 0 for a colour-sync restore
    Tables tables;
};
void set_observer(std::function<void(const Report&)> observer);

// No displays, no callbacks, no injected errors, counters at 0.
void reset_displays();

}  // namespace testing

}  // namespace macos_standin::core_graphics
