#include "enigo/enigo.h"

#include "enigo/macos_impl.h"
#include "log/log.h"
#include "objc_runtime/objc_runtime.h"

namespace enigo {

namespace cg = macos_standin::core_graphics;
namespace objc = macos_standin::objc_runtime;

namespace {

// The system's interval in whole milliseconds; nothing when it has none to
// give (no NSEvent class, a raised exception, or an answer not above 0).
std::optional<std::uint32_t> system_double_click_interval() {
    const objc::Class* event_class = objc::objc_getClass("NSEvent");
    if (event_class == nullptr) return std::nullopt;
    const auto seconds = objc::msg_send_double(event_class, objc::sel_registerName("doubleClickInterval"));
    if (!seconds || !(*seconds > 0)) return std::nullopt;
    const double ms = *seconds * 1000.0;
    // Truncated as an unsigned 32-bit number: saturates instead of wrapping.
    if (!(ms < 4294967296.0)) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(ms);
}

}  // namespace

Enigo Enigo::create() {
    Enigo enigo;
    if (const auto interval = system_double_click_interval()) {
        enigo.double_click_interval_ms = *interval;
        ZLOG_INFO(macos::macos_impl::kTarget, "double click interval: {}ms", *interval);
    }
    enigo.event_source.reset(cg::CGEventSourceCreate(cg::kCGEventSourceStateCombinedSessionState));
    return enigo;
}

}  // namespace enigo
