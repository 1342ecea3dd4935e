#include "server/input_service.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "dispatch/main_queue.h"
#include "enigo/enigo.h"
#include "enigo/macos_impl.h"
#include "log/log.h"
#include "log/rate_limiter.h"

namespace kestrova::server::input_service {

namespace dispatch = macos_standin::dispatch;
using enigo::Named;
using namespace std::chrono_literals;

const std::array<std::pair<std::uint64_t, Named>, 75> kControlKeyTable = {{
    {1, Named::Alt},         {2, Named::Backspace},  {3, Named::CapsLock},    {4, Named::Control},
    {5, Named::Delete},      {6, Named::DownArrow},  {7, Named::End},         {8, Named::Escape},
    {9, Named::F1},          {10, Named::F10},       {11, Named::F11},        {12, Named::F12},
    {13, Named::F2},         {14, Named::F3},        {15, Named::F4},         {16, Named::F5},
    {17, Named::F6},         {18, Named::F7},        {19, Named::F8},         {20, Named::F9},
    {21, Named::Home},       {22, Named::LeftArrow}, {23, Named::Meta},       {24, Named::Option},
    {25, Named::PageDown},   {26, Named::PageUp},    {27, Named::Return},     {28, Named::RightArrow},
    {29, Named::Shift},      {30, Named::Space},     {31, Named::Tab},        {32, Named::UpArrow},
    {33, Named::Numpad0},    {34, Named::Numpad1},   {35, Named::Numpad2},    {36, Named::Numpad3},
    {37, Named::Numpad4},    {38, Named::Numpad5},   {39, Named::Numpad6},    {40, Named::Numpad7},
    {41, Named::Numpad8},    {42, Named::Numpad9},   {43, Named::Cancel},     {44, Named::Clear},
    {45, Named::Alt},        {46, Named::Pause},     {47, Named::Kana},       {48, Named::Hangul},
    {49, Named::Junja},      {50, Named::Final},     {51, Named::Hanja},      {52, Named::Kanji},
    {53, Named::Convert},    {54, Named::Select},    {55, Named::Print},      {56, Named::Execute},
    {57, Named::Snapshot},   {58, Named::Insert},    {59, Named::Help},       {60, Named::Sleep},
    {61, Named::Separator},  {62, Named::Scroll},    {63, Named::NumLock},    {64, Named::RWin},
    {65, Named::Apps},       {66, Named::Multiply},  {67, Named::Add},        {68, Named::Subtract},
    {69, Named::Decimal},    {70, Named::Divide},    {71, Named::Equals},     {72, Named::NumpadEnter},
    {73, Named::RightShift}, {74, Named::RightControl}, {75, Named::RightAlt},
}};

namespace {

std::atomic<zun_common::clock::Clock*> module_clock{nullptr};
zun_common::clock::Clock& clock() {
    auto* c = module_clock.load();
    return c != nullptr ? *c : zun_common::clock::system_clock();
}

struct KeysDown {
    std::mutex mutex;
    std::map<HeldKey, std::chrono::steady_clock::time_point> keys;
};
KeysDown& keys_down_table() {
    static auto* t = new KeysDown;  // release jobs may still run while the process ends
    return *t;
}

struct Injector {
    std::mutex mutex;
    std::optional<enigo::Enigo> enigo;
};
Injector& injector() {
    static auto* i = new Injector;
    return *i;
}

std::mutex& simulate_lock() {
    static auto* m = new std::mutex;
    return *m;
}

std::atomic<bool> exiting{false};
std::atomic<std::chrono::milliseconds::rep> exit_release_wait{kExitReleaseWait.count()};

zun_common::LogRateLimiter& not_initialized_site() {
    static zun_common::LogRateLimiter limiter(5s, &clock);
    return limiter;
}

// Whole seconds × 1000 plus whole milliseconds of the rest; 0 when `since` lies ahead.
std::uint64_t held_ms(std::chrono::steady_clock::time_point since, std::chrono::steady_clock::time_point now) {
    if (since >= now) return 0;
    const auto held = now - since;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(held);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(held - seconds);
    return static_cast<std::uint64_t>(seconds.count()) * 1000 + static_cast<std::uint64_t>(nanos.count()) / 1000000;
}

// Runs the releases of the at-exit sweep to the end before the process goes.
void release_before_exit(const std::vector<HeldKey>& keys) {
    if (dispatch::NSThreadIsMainThread()) {
        // This is the thread that would run the jobs: run them now.
        for (const auto& key : keys) release_key_enigo(new HeldKey(key));
        return;
    }
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool ran = false;
    };
    auto done = std::make_shared<Done>();
    for (const auto& key : keys) dispatch::dispatch_async_f(new HeldKey(key), &release_key_enigo);
    dispatch::dispatch_async([done] {
        std::lock_guard lock(done->mutex);
        done->ran = true;
        done->changed.notify_all();
    });
    std::unique_lock lock(done->mutex);
    // A main thread that does not service its queue must not hold up the exit for ever.
    const std::chrono::milliseconds wait(exit_release_wait.load());
    if (!done->changed.wait_for(lock, wait, [&done] { return done->ran; })) {
        ZLOG_WARN(kTarget, "Held keys were not released within {} ms of exit", wait.count());
    }
}

}  // namespace

std::optional<enigo::Key> control_key(std::uint64_t code) {
    if (code < 1 || code > kControlKeyTable.size()) return std::nullopt;
    return enigo::Key::named(kControlKeyTable[code - 1].second);
}

void record_key_state(const HeldKey& key, bool down) {
    auto& t = keys_down_table();
    const auto now = clock().steady_now();
    std::lock_guard lock(t.mutex);
    if (down) {
        t.keys[key] = now;
    } else {
        t.keys.erase(key);
    }
}

void fix_key_down_timeout(bool at_exit) {
    std::map<HeldKey, std::chrono::steady_clock::time_point> copy;
    {
        auto& t = keys_down_table();
        std::lock_guard lock(t.mutex);
        if (t.keys.empty()) return;
        copy = t.keys;
    }
    const auto now = clock().steady_now();
    std::vector<HeldKey> at_exit_releases;
    for (const auto& [key, since] : copy) {
        if (!at_exit && held_ms(since, now) < static_cast<std::uint64_t>(kHoldLimit.count())) continue;
        record_key_state(key, false);
        if (at_exit) {
            at_exit_releases.push_back(key);
        } else {
            dispatch::dispatch_async_f(new HeldKey(key), &release_key_enigo);
        }
    }
    if (!at_exit_releases.empty()) release_before_exit(at_exit_releases);
}

void release_key_enigo(void* boxed_key) {
    const std::unique_ptr<HeldKey> key(static_cast<HeldKey*>(boxed_key));
    if (key->tag == HeldKey::Tag::Raw) {
        release_key_simulated(keysim::KeyRelease{
            keysim::RawKey{static_cast<keysim::RawKeyKind>(key->raw_kind), key->raw_code}});
        return;
    }
    enigo::Key release;
    const std::uint64_t n = key->enigo_code;
    if (n < kCharacterBase) {
        const auto control = control_key(n);
        if (!control) return;
        release = *control;
    } else {
        const std::uint64_t value = n - kCharacterBase;
        const bool scalar = value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
        release = enigo::Key::from_layout(scalar ? static_cast<char32_t>(value) : U'\0');
    }
    {
        auto& i = injector();
        std::lock_guard lock(i.mutex);
        if (!i.enigo) i.enigo.emplace(enigo::Enigo::create());
        enigo::macos::macos_impl::key_up(*i.enigo, release);
    }
    ZLOG_DEBUG(kTarget, "Fixed {} timeout", enigo::debug_text(release));
}

void release_key_simulated(const keysim::SimulatedEvent& event) {
    std::lock_guard lock(simulate_lock());
    if (keysim::macos::tap_location()) {
        (void)keysim::macos::simulate(event);  // failures are logged where they happen
        return;
    }
    if (!std::holds_alternative<keysim::KeyRelease>(event)) return;
    if (const auto n = not_initialized_site().check()) {
        ZLOG_ERROR(kTarget, "{}",
                   zun_common::LogRateLimiter::with_count(
                       "Failed to inject macOS key-up: virtual input is not initialized", *n));
    }
}

void fix_key_down_timeout_at_exit() {
    if (exiting.exchange(true)) return;
    fix_key_down_timeout(true);
    ZLOG_INFO(kTarget, "fix_key_down_timeout_at_exit");
}

namespace testing {

void set_clock(zun_common::clock::Clock* c) {
    module_clock.store(c);
}

void set_exit_release_wait(std::chrono::milliseconds wait) {
    exit_release_wait.store(wait.count());
}

std::vector<HeldKey> keys_down() {
    auto& t = keys_down_table();
    std::lock_guard lock(t.mutex);
    std::vector<HeldKey> keys;
    for (const auto& entry : t.keys) keys.push_back(entry.first);
    return keys;
}

void reset() {
    {
        auto& t = keys_down_table();
        std::lock_guard lock(t.mutex);
        t.keys.clear();
    }
    {
        auto& i = injector();
        std::lock_guard lock(i.mutex);
        i.enigo.reset();
    }
    exiting.store(false);
    exit_release_wait.store(kExitReleaseWait.count());
    not_initialized_site().reset();
}

}  // namespace testing

}  // namespace kestrova::server::input_service
