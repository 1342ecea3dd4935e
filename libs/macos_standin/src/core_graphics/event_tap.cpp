#include "core_graphics/event_tap.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace macos_standin::core_graphics {

struct RunLoopSource;

struct MachPort {
    testing::TapRecord record;
    CGEventTapCallBack callback = nullptr;
    void* user_info = nullptr;
    std::uint64_t created = 0;
    RunLoopSource* source = nullptr;
};

struct RunLoopSource {
    MachPort* port = nullptr;
    bool on_main_loop = false;
};

struct RunLoop {};

namespace {

struct Taps {
    std::mutex mutex;
    std::vector<std::unique_ptr<MachPort>> ports;
    std::vector<std::unique_ptr<RunLoopSource>> sources;
    std::uint64_t next_created = 0;
    bool fail_creation = false;
};

Taps& taps_world() {
    static Taps* t = new Taps;  // events may still arrive while the process ends
    return *t;
}

struct Active {
    CGEventTapCallBack callback;
    void* user_info;
    CGEventTapProxy proxy;
    bool listen_only = false;
};

// The taps an event entering at `location` meets, in the order it meets them.
std::vector<Active> active_from(Taps& t, CGEventTapLocation location, CGEventMask wanted) {
    std::vector<MachPort*> order;
    for (const auto& p : t.ports) {
        const auto& r = p->record;
        if (r.location >= location && r.enabled && r.source_on_main_loop && (wanted == 0 || (r.mask & wanted) != 0)) {
            order.push_back(p.get());
        }
    }
    std::sort(order.begin(), order.end(), [](const MachPort* a, const MachPort* b) {
        if (a->record.location != b->record.location) return a->record.location < b->record.location;
        if (a->record.placement != b->record.placement) return a->record.placement == kCGHeadInsertEventTap;
        // The latest head insert comes first; tail appends keep creation order.
        return a->record.placement == kCGHeadInsertEventTap ? a->created > b->created : a->created < b->created;
    });
    std::vector<Active> active;
    for (MachPort* p : order) {
        active.push_back(Active{p->callback, p->user_info, reinterpret_cast<CGEventTapProxy>(p),
                                p->record.options == kCGEventTapOptionListenOnly});
    }
    return active;
}

}  // namespace

CFMachPortRef CGEventTapCreate(CGEventTapLocation location, CGEventTapPlacement placement, CGEventTapOptions options,
                               CGEventMask mask, CGEventTapCallBack callback, void* user_info) {
    auto& t = taps_world();
    std::lock_guard lock(t.mutex);
    if (t.fail_creation || callback == nullptr) return nullptr;
    auto port = std::make_unique<MachPort>();
    port->record = testing::TapRecord{location, placement, options, mask, true, false};
    port->callback = callback;
    port->user_info = user_info;
    port->created = t.next_created++;
    t.ports.push_back(std::move(port));
    return t.ports.back().get();
}

CFRunLoopSourceRef CFMachPortCreateRunLoopSource(void*, CFMachPortRef port, CFIndex) {
    auto& t = taps_world();
    std::lock_guard lock(t.mutex);
    if (port == nullptr) return nullptr;
    auto source = std::make_unique<RunLoopSource>();
    source->port = port;
    port->source = source.get();
    t.sources.push_back(std::move(source));
    return t.sources.back().get();
}

CFRunLoopRef CFRunLoopGetMain() {
    static RunLoop main_loop;
    return &main_loop;
}

void CFRunLoopAddSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFRunLoopMode mode) {
    auto& t = taps_world();
    std::lock_guard lock(t.mutex);
    if (loop != CFRunLoopGetMain() || source == nullptr) return;
    source->on_main_loop = true;
    if (source->port != nullptr) source->port->record.source_on_main_loop = mode == kCFRunLoopCommonModes;
}

void CFRunLoopRemoveSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFRunLoopMode) {
    auto& t = taps_world();
    std::lock_guard lock(t.mutex);
    if (loop != CFRunLoopGetMain() || source == nullptr) return;
    source->on_main_loop = false;
    if (source->port != nullptr) source->port->record.source_on_main_loop = false;
}

void CGEventTapEnable(CFMachPortRef tap, bool enable) {
    auto& t = taps_world();
    std::lock_guard lock(t.mutex);
    if (tap != nullptr) tap->record.enabled = enable;
}

bool CGEventTapIsEnabled(CFMachPortRef tap) {
    auto& t = taps_world();
    std::lock_guard lock(t.mutex);
    return tap != nullptr && tap->record.enabled;
}

void CFRelease(CFMachPortRef tap) {
    auto& t = taps_world();
    std::lock_guard lock(t.mutex);
    if (tap == nullptr) return;
    if (tap->source != nullptr) tap->source->port = nullptr;
    std::erase_if(t.ports, [tap](const auto& p) { return p.get() == tap; });
}

void CFRelease(CFRunLoopSourceRef source) {
    auto& t = taps_world();
    std::lock_guard lock(t.mutex);
    if (source == nullptr) return;
    if (source->port != nullptr) {
        source->port->source = nullptr;
        source->port->record.source_on_main_loop = false;
    }
    std::erase_if(t.sources, [source](const auto& s) { return s.get() == source; });
}

Fate pass_through_taps(CGEvent& event, CGEventTapLocation location) {
    std::vector<Active> active;
    {
        auto& t = taps_world();
        std::lock_guard lock(t.mutex);
        active = active_from(t, location, event.type < 64 ? CGEventMaskBit(event.type) : ~CGEventMask{0});
    }
    if (active.empty()) return Fate::not_tapped;
    for (const auto& tap : active) {
        CGEventRef out = tap.callback(tap.proxy, event.type, &event, tap.user_info);
        if (tap.listen_only) continue;  // a listener sees events but cannot change them
        if (out == nullptr) return Fate::dropped;
        if (out != &event) event = *out;
    }
    return Fate::passed;
}

namespace testing {

std::vector<TapRecord> taps() {
    auto& t = taps_world();
    std::lock_guard lock(t.mutex);
    std::vector<TapRecord> records;
    for (const auto& p : t.ports) records.push_back(p->record);
    return records;
}

std::size_t live_sources() {
    auto& t = taps_world();
    std::lock_guard lock(t.mutex);
    return t.sources.size();
}

void fail_tap_creation(bool fail) {
    auto& t = taps_world();
    std::lock_guard lock(t.mutex);
    t.fail_creation = fail;
}

Fate deliver(CGEventType type, std::int64_t source_user_data, std::int64_t source_state_id) {
    CGEvent event;
    event.type = type;
    CGEventSetIntegerValueField(&event, kCGEventSourceUserData, source_user_data);
    CGEventSetIntegerValueField(&event, kCGEventSourceStateID, source_state_id);
    return pass_through_taps(event, kCGHIDEventTap);
}

void disable_taps(CGEventType reason) {
    std::vector<Active> told;
    {
        auto& t = taps_world();
        std::lock_guard lock(t.mutex);
        for (const auto& p : t.ports) {
            if (!p->record.enabled) continue;
            p->record.enabled = false;
            if (p->record.source_on_main_loop) {
                told.push_back(Active{p->callback, p->user_info, reinterpret_cast<CGEventTapProxy>(p.get())});
            }
        }
    }
    for (const auto& tap : told) {
        CGEvent event;
        event.type = reason;
        (void)tap.callback(tap.proxy, reason, &event, tap.user_info);
    }
}

void reset_taps() {
    auto& t = taps_world();
    std::lock_guard lock(t.mutex);
    t.ports.clear();
    t.sources.clear();
    t.fail_creation = false;
}

}  // namespace testing

}  // namespace macos_standin::core_graphics
