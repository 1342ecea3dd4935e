#pragma once

// Keys held down by injected input, and their release: a key held for six
// minutes is let go by the next sweep, and every held key when the process
// ends. Releases run on the main dispatch queue, through the key injector
// for logical keys and the key-event simulation for raw platform keys.
// Log target "libkestrova::server::input_service".
//
// Locks: the held-key table, the injector and the simulation lock are never
// held together; the table is not held while anything is injected.

#include <array>
#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "clock/clock.h"
#include "enigo/key.h"
#include "keysim/simulate.h"

namespace kestrova::server::input_service {

inline constexpr const char* kTarget = "libkestrova::server::input_service";
inline constexpr std::chrono::milliseconds kHoldLimit{360000};
// How long the at-exit sweep waits for releases it had to queue.
inline constexpr std::chrono::milliseconds kExitReleaseWait{1000};
// Enigo codes from this value on stand for the character (code - kCharacterBase).
inline constexpr std::uint64_t kCharacterBase = 9999;

// One held key: a raw platform key (its kind and code) or an injector key
// (1-75 a control key, 9999 + c the character c).
struct HeldKey {
    enum class Tag : std::uint8_t { Raw = 0, Enigo = 1 };
    Tag tag = Tag::Enigo;
    std::uint16_t raw_kind = 0;
    std::uint16_t raw_code = 0;
    std::uint64_t enigo_code = 0;

    static HeldKey raw(std::uint16_t kind, std::uint16_t code) { return HeldKey{Tag::Raw, kind, code, 0}; }
    static HeldKey enigo(std::uint64_t code) { return HeldKey{Tag::Enigo, 0, 0, code}; }
    auto operator<=>(const HeldKey&) const = default;
};

// Control-key codes 1-75 and their keys (45 is Alt again; Command, Windows,
// Super and the volume keys have no code).
extern const std::array<std::pair<std::uint64_t, enigo::Named>, 75> kControlKeyTable;
std::optional<enigo::Key> control_key(std::uint64_t code);

// Down stores the key with the present instant (replacing an older one); up removes it.
void record_key_state(const HeldKey& key, bool down);

// Releases the keys held for kHoldLimit or longer, or all of them at exit.
// Each is removed from the table, then released on the main queue. The
// six-minute sweep does not wait; at exit the releases are done before it
// returns: inline on the main queue's own thread, else queued and waited
// for at most kExitReleaseWait, since the process ends right after.
void fix_key_down_timeout(bool at_exit);

// Main-queue job: releases the boxed HeldKey and frees the box.
void release_key_enigo(void* boxed_key);
// Simulates one event under the simulation lock; without a tap location a
// key release is one rate-limited error line (5 s).
void release_key_simulated(const keysim::SimulatedEvent& event);

// The at-exit sweep, once per process.
void fix_key_down_timeout_at_exit();

namespace testing {
// The clock of key-down instants and of the rate limiter (nullptr: the machine's).
void set_clock(zun_common::clock::Clock* clock);
std::vector<HeldKey> keys_down();
// How long the at-exit sweep waits for queued releases (kExitReleaseWait by default).
void set_exit_release_wait(std::chrono::milliseconds wait);
// Empties the table, forgets the injector and the exiting flag, starts the
// limiter afresh, and restores the exit wait.
void reset();
}  // namespace testing

}  // namespace kestrova::server::input_service
