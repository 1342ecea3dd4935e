#include "core_graphics/event_source.h"

#include <atomic>
#include <mutex>

namespace macos_standin::core_graphics {

struct EventSource {
    CGEventSourceStateID state = kCGEventSourceStateCombinedSessionState;
    std::atomic<int> references{1};
};

namespace {

struct World {
    std::mutex mutex;
    std::vector<testing::Posted> posted;
    std::function<void(const testing::Posted&)> observer;
    bool fail_sources = false;
    std::optional<CGEventSourceStateID> fail_state;
    bool fail_events = false;
    CGPoint pointer;
    CGEventFlags modifiers = 0;
};

World& world() {
    static World* w = new World;  // events may still be posted while the process ends
    return *w;
}

std::atomic<std::size_t> live_sources_count{0};
std::atomic<std::size_t> live_events_count{0};

CGEventRef make_event(CGEventSourceRef source, CGEventType type) {
    CGPoint pointer;
    {
        auto& w = world();
        std::lock_guard lock(w.mutex);
        if (w.fail_events) return nullptr;
        pointer = w.pointer;
    }
    auto* event = new CGEvent;
    event->type = type;
    event->location = pointer;
    event->fields[kCGEventSourceStateID] = source != nullptr ? source->state : kCGEventSourceStatePrivate;
    live_events_count.fetch_add(1);
    return event;
}

}  // namespace

CGEventSourceRef CGEventSourceCreate(CGEventSourceStateID state) {
    {
        auto& w = world();
        std::lock_guard lock(w.mutex);
        if (w.fail_sources && (!w.fail_state || *w.fail_state == state)) return nullptr;
    }
    auto* source = new EventSource;
    source->state = state;
    live_sources_count.fetch_add(1);
    return source;
}

CGEventSourceStateID CGEventSourceGetSourceStateID(CGEventSourceRef source) {
    return source != nullptr ? source->state : kCGEventSourceStatePrivate;
}

CGEventSourceRef CFRetain(CGEventSourceRef source) {
    if (source != nullptr) source->references.fetch_add(1);
    return source;
}

void CFRelease(CGEventSourceRef source) {
    if (source == nullptr) return;
    if (source->references.fetch_sub(1) == 1) {
        delete source;
        live_sources_count.fetch_sub(1);
    }
}

CGEventRef CGEventCreate(CGEventSourceRef source) {
    return make_event(source, kCGEventNull);
}

CGEventRef CGEventCreateKeyboardEvent(CGEventSourceRef source, CGKeyCode key, bool key_down) {
    CGEventRef event = make_event(source, key_down ? kCGEventKeyDown : kCGEventKeyUp);
    if (event == nullptr) return nullptr;
    event->fields[kCGKeyboardEventKeycode] = key;
    auto& w = world();
    std::lock_guard lock(w.mutex);
    event->flags = w.modifiers;
    return event;
}

CGEventRef CGEventCreateMouseEvent(CGEventSourceRef source, CGEventType type, CGPoint location,
                                   CGMouseButton button) {
    CGEventRef event = make_event(source, type);
    if (event == nullptr) return nullptr;
    event->location = location;
    event->fields[kCGMouseEventButtonNumber] = button;
    return event;
}

CGEventRef CGEventCreateScrollWheelEvent2(CGEventSourceRef source, CGScrollEventUnit units, std::uint32_t wheel_count,
                                          std::int32_t wheel1, std::int32_t wheel2, std::int32_t wheel3) {
    if (wheel_count < 1 || wheel_count > 3) return nullptr;
    CGEventRef event = make_event(source, kCGEventScrollWheel);
    if (event == nullptr) return nullptr;
    event->fields[kCGScrollWheelEventPointDeltaAxis1] = wheel1;
    event->fields[kCGScrollWheelEventPointDeltaAxis2] = wheel_count >= 2 ? wheel2 : 0;
    (void)wheel3;  // no third axis field is read anywhere
    event->fields[kCGScrollWheelEventIsContinuous] = units == kCGScrollEventUnitPixel ? 1 : 0;
    return event;
}

void CFRelease(CGEventRef event) {
    if (event == nullptr) return;
    delete event;
    live_events_count.fetch_sub(1);
}

CGEventFlags CGEventGetFlags(CGEventRef event) {
    return event != nullptr ? event->flags : 0;
}

void CGEventSetFlags(CGEventRef event, CGEventFlags flags) {
    if (event != nullptr) event->flags = flags;
}

CGPoint CGEventGetLocation(CGEventRef event) {
    return event != nullptr ? event->location : CGPoint{};
}

void CGEventPost(CGEventTapLocation location, CGEventRef event) {
    if (event == nullptr) return;
    CGEvent copy = *event;  // the taps may change what travels on, not the caller's event
    const Fate fate = pass_through_taps(copy, location);
    testing::Posted record{fate == Fate::dropped ? *event : copy, location, fate};
    std::function<void(const testing::Posted&)> observer;
    {
        auto& w = world();
        std::lock_guard lock(w.mutex);
        w.posted.push_back(record);
        observer = w.observer;
    }
    if (observer) observer(record);
}

namespace testing {

std::vector<Posted> posted() {
    auto& w = world();
    std::lock_guard lock(w.mutex);
    return w.posted;
}

void set_post_observer(std::function<void(const Posted&)> observer) {
    auto& w = world();
    std::lock_guard lock(w.mutex);
    w.observer = std::move(observer);
}

void fail_source_creation(bool fail, std::optional<CGEventSourceStateID> state) {
    auto& w = world();
    std::lock_guard lock(w.mutex);
    w.fail_sources = fail;
    w.fail_state = fail ? state : std::nullopt;
}

void fail_event_creation(bool fail) {
    auto& w = world();
    std::lock_guard lock(w.mutex);
    w.fail_events = fail;
}

void set_pointer_location(CGPoint location) {
    auto& w = world();
    std::lock_guard lock(w.mutex);
    w.pointer = location;
}

void set_modifier_flags(CGEventFlags flags) {
    auto& w = world();
    std::lock_guard lock(w.mutex);
    w.modifiers = flags;
}

std::size_t live_event_sources() {
    return live_sources_count.load();
}

std::size_t live_events() {
    return live_events_count.load();
}

void reset_events() {
    auto& w = world();
    std::lock_guard lock(w.mutex);
    w.posted.clear();
    w.observer = nullptr;
    w.fail_sources = false;
    w.fail_state.reset();
    w.fail_events = false;
    w.pointer = CGPoint{};
    w.modifiers = 0;
}

}  // namespace testing

}  // namespace macos_standin::core_graphics
