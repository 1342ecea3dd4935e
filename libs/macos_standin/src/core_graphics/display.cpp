#include "core_graphics/display.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

namespace macos_standin::core_graphics {

namespace {

struct Display {
    testing::DisplaySetup setup;
    testing::Tables factory;
    testing::Tables current;
};

struct Failure {
    CGError error = kCGErrorFailure;
    int times = -1;
};

struct World {
    std::mutex mutex;
    std::vector<Display> online;
    std::map<std::pair<testing::Call, CGDirectDisplayID>, Failure> failures;
    std::vector<std::pair<CGDisplayReconfigurationCallBack, void*>> callbacks;
    std::function<void(const testing::Report&)> observer;
    int color_sync_restores = 0;
};

World& world() {
    static World* w = new World;  // callbacks may fire while the process ends
    return *w;
}

Display* find(World& w, CGDirectDisplayID id) {
    auto it = std::find_if(w.online.begin(), w.online.end(), [id](const Display& d) { return d.setup.id == id; });
    return it == w.online.end() ? nullptr : &*it;
}

// The injected error of this call, used up by one.
std::optional<CGError> injected(World& w, testing::Call call, CGDirectDisplayID id) {
    auto it = w.failures.find({call, id});
    if (it == w.failures.end()) return std::nullopt;
    const CGError error = it->second.error;
    if (it->second.times > 0 && --it->second.times == 0) w.failures.erase(it);
    return error;
}

testing::Tables ramp(std::uint32_t samples) {
    testing::Tables t;
    for (std::uint32_t i = 0; i < samples; ++i) {
        const float v = samples > 1 ? static_cast<float>(i) / static_cast<float>(samples - 1) : 1.0f;
        t.red.push_back(v);
        t.green.push_back(v);
        t.blue.push_back(v);
    }
    return t;
}

void notify(const std::function<void(const testing::Report&)>& observer, const testing::Report& report) {
    if (observer) observer(report);
}

}  // namespace

CGError CGGetOnlineDisplayList(std::uint32_t max, CGDirectDisplayID* ids, std::uint32_t* count) {
    auto& w = world();
    std::lock_guard lock(w.mutex);
    if (count == nullptr) return kCGErrorIllegalArgument;
    if (ids == nullptr) {
        *count = static_cast<std::uint32_t>(w.online.size());
        return kCGErrorSuccess;
    }
    const std::uint32_t n = std::min<std::uint32_t>(max, static_cast<std::uint32_t>(w.online.size()));
    for (std::uint32_t i = 0; i < n; ++i) ids[i] = w.online[i].setup.id;
    *count = n;
    return kCGErrorSuccess;
}

std::optional<CFUUIDBytes> CGDisplayCreateUUIDFromDisplayID(CGDirectDisplayID display) {
    auto& w = world();
    std::lock_guard lock(w.mutex);
    const Display* d = find(w, display);
    return d == nullptr ? std::nullopt : d->setup.uuid;
}

std::string CFUUIDCreateString(const CFUUIDBytes& uuid) {
    std::string text;
    char digits[3];
    for (std::size_t i = 0; i < uuid.bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        std::snprintf(digits, sizeof digits, "%02X", uuid.bytes[i]);
        text.append(digits);
    }
    return text;
}

std::uint32_t CGDisplayGammaTableCapacity(CGDirectDisplayID display) {
    auto& w = world();
    std::lock_guard lock(w.mutex);
    const Display* d = find(w, display);
    return d == nullptr ? 0 : d->setup.capacity;
}

CGError CGGetDisplayTransferByTable(CGDirectDisplayID display, std::uint32_t capacity, CGGammaValue* red,
                                    CGGammaValue* green, CGGammaValue* blue, std::uint32_t* sample_count) {
    auto& w = world();
    std::lock_guard lock(w.mutex);
    const Display* d = find(w, display);
    if (d == nullptr) return kCGErrorIllegalArgument;
    if (auto error = injected(w, testing::Call::get_transfer, display)) return *error;
    if (red == nullptr || green == nullptr || blue == nullptr || sample_count == nullptr) {
        return kCGErrorIllegalArgument;
    }
    const std::uint32_t n = std::min<std::uint32_t>(capacity, static_cast<std::uint32_t>(d->current.red.size()));
    std::copy_n(d->current.red.begin(), n, red);
    std::copy_n(d->current.green.begin(), n, green);
    std::copy_n(d->current.blue.begin(), n, blue);
    *sample_count = n;
    return kCGErrorSuccess;
}

CGError CGSetDisplayTransferByTable(CGDirectDisplayID display, std::uint32_t table_size, const CGGammaValue* red,
                                    const CGGammaValue* green, const CGGammaValue* blue) {
    auto& w = world();
    std::unique_lock lock(w.mutex);
    Display* d = find(w, display);
    if (d == nullptr) return kCGErrorIllegalArgument;
    if (auto error = injected(w, testing::Call::set_transfer, display)) return *error;
    if (table_size == 0 || table_size > d->setup.capacity || red == nullptr || green == nullptr || blue == nullptr) {
        return kCGErrorRangeCheck;
    }
    d->current.red.assign(red, red + table_size);
    d->current.green.assign(green, green + table_size);
    d->current.blue.assign(blue, blue + table_size);
    const testing::Report report{testing::Report::tables_loaded, display, d->current};
    auto observer = w.observer;
    lock.unlock();
    notify(observer, report);
    return kCGErrorSuccess;
}

void CGDisplayRestoreColorSyncSettings() {
    auto& w = world();
    std::unique_lock lock(w.mutex);
    ++w.color_sync_restores;
    for (auto& d : w.online) d.current = d.factory;
    auto observer = w.observer;
    lock.unlock();
    notify(observer, testing::Report{testing::Report::color_sync_restored, 0, {}});
}

CGError CGDisplayRegisterReconfigurationCallback(CGDisplayReconfigurationCallBack callback, void* user_info) {
    auto& w = world();
    std::lock_guard lock(w.mutex);
    if (callback == nullptr) return kCGErrorIllegalArgument;
    const auto entry = std::make_pair(callback, user_info);
    if (std::find(w.callbacks.begin(), w.callbacks.end(), entry) == w.callbacks.end()) w.callbacks.push_back(entry);
    return kCGErrorSuccess;
}

CGError CGDisplayRemoveReconfigurationCallback(CGDisplayReconfigurationCallBack callback, void* user_info) {
    auto& w = world();
    std::lock_guard lock(w.mutex);
    std::erase(w.callbacks, std::make_pair(callback, user_info));
    return kCGErrorSuccess;
}

namespace testing {

CFUUIDBytes uuid_with(std::uint8_t n) {
    CFUUIDBytes u;
    u.bytes.back() = n;
    return u;
}

void add_display(const DisplaySetup& setup) {
    auto& w = world();
    std::lock_guard lock(w.mutex);
    Display d{setup, ramp(setup.capacity), ramp(setup.capacity)};
    if (Display* existing = find(w, setup.id)) {
        *existing = std::move(d);
    } else {
        w.online.push_back(std::move(d));
    }
}

void remove_display(CGDirectDisplayID id) {
    auto& w = world();
    std::lock_guard lock(w.mutex);
    std::erase_if(w.online, [id](const Display& d) { return d.setup.id == id; });
}

void set_capacity(CGDirectDisplayID id, std::uint32_t capacity) {
    auto& w = world();
    std::lock_guard lock(w.mutex);
    if (Display* d = find(w, id)) d->setup.capacity = capacity;
}

void fail(Call call, CGDirectDisplayID display, CGError error, int times) {
    auto& w = world();
    std::lock_guard lock(w.mutex);
    if (times == 0) {
        w.failures.erase({call, display});
    } else {
        w.failures[{call, display}] = Failure{error, times};
    }
}

std::optional<Tables> tables(CGDirectDisplayID id) {
    auto& w = world();
    std::lock_guard lock(w.mutex);
    const Display* d = find(w, id);
    return d == nullptr ? std::nullopt : std::optional<Tables>(d->current);
}

void set_tables(CGDirectDisplayID id, Tables t) {
    auto& w = world();
    std::lock_guard lock(w.mutex);
    if (Display* d = find(w, id)) d->current = std::move(t);
}

std::optional<Tables> factory_tables(CGDirectDisplayID id) {
    auto& w = world();
    std::lock_guard lock(w.mutex);
    const Display* d = find(w, id);
    return d == nullptr ? std::nullopt : std::optional<Tables>(d->factory);
}

int color_sync_restores() {
    auto& w = world();
    std::lock_guard lock(w.mutex);
    return w.color_sync_restores;
}

std::size_t reconfiguration_callbacks() {
    auto& w = world();
    std::lock_guard lock(w.mutex);
    return w.callbacks.size();
}

void fire_reconfiguration(CGDirectDisplayID id, CGDisplayChangeSummaryFlags flags) {
    std::vector<std::pair<CGDisplayReconfigurationCallBack, void*>> callbacks;
    {
        auto& w = world();
        std::lock_guard lock(w.mutex);
        callbacks = w.callbacks;
    }
    for (const auto& [callback, user_info] : callbacks) callback(id, flags, user_info);
}

void set_observer(std::function<void(const Report&)> observer) {
    auto& w = world();
    std::lock_guard lock(w.mutex);
    w.observer = std::move(observer);
}

void reset_displays() {
    auto& w = world();
    std::lock_guard lock(w.mutex);
    w.online.clear();
    w.failures.clear();
    w.callbacks.clear();
    w.observer = nullptr;
    w.color_sync_restores = 0;
}

}  // namespace testing

}  // namespace macos_standin::core_graphics
