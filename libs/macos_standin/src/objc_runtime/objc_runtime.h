#pragma once

// The object run time as the daemon uses it: classes looked up by name,
// selectors registered by name, and message sends that give an object, nil,
// or the exception the run time raised. The Linux implementation knows the
// few classes the daemon talks to: NSBundle (the main bundle is the
// application folder around the executable, its identifier read from
// Contents/Info.plist), NSString (UTF8String), NSApplication
// (sharedApplication, terminate:) and NSEvent (doubleClickInterval, a class
// message answering a double).

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace macos_standin::objc_runtime {

struct Object;
using Id = Object*;  // nil is nullptr; objects live for the whole process
struct Class;
struct Selector;

// Nothing when the run time has no class of that name.
const Class* objc_getClass(std::string_view name);
const Selector* sel_registerName(std::string_view name);

// What a message send raised; `description` is absent for a nil exception.
struct Exception {
    std::optional<std::string> description;
};

// A message to a class or an object, with at most one object argument.
std::expected<Id, Exception> msg_send(const Class* receiver, const Selector* selector, Id argument = nullptr);
std::expected<Id, Exception> msg_send(Id receiver, const Selector* selector, Id argument = nullptr);
// UTF8String of an NSString: the zero-terminated bytes, or null.
std::expected<const char*, Exception> msg_send_utf8(Id receiver, const Selector* selector);
// A class message whose answer is a double (NSEvent's doubleClickInterval).
std::expected<double, Exception> msg_send_double(const Class* receiver, const Selector* selector);

namespace testing {
// Replaces what the main bundle reports as its identifier (nullopt: nil);
// reset() goes back to reading Info.plist.
void set_main_bundle_identifier(std::optional<std::string> identifier);
// How often NSApplication received terminate:.
int terminate_count();
// What NSEvent's doubleClickInterval answers (seconds; 0.5 at start).
void set_double_click_interval(double seconds);
// While set, NSEvent is not a known class.
void hide_ns_event(bool hidden);
// While set, doubleClickInterval raises an exception with this description.
void raise_on_double_click_interval(std::optional<std::string> description);
void reset();
}  // namespace testing

}  // namespace macos_standin::objc_runtime
