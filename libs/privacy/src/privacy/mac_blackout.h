#pragma once

// Privacy mode on the machine itself: every online display is blacked out by
// all-zero gamma tables (each display's own tables saved by UUID first), and
// an event tap at the HID level drops local keyboard and mouse input while
// injected input passes. While it is on, display changes are watched: a new
// display is blacked out too, or privacy mode ends when that is impossible.
// Reasons for failures go to the system log; callers get a success flag.
//
// Threads: any thread may switch, the main thread included. The tap, the
// blackout monitor and the deferred shutdown work on the main run loop and
// the main queue. Main-thread code of this module never waits for
// BlackoutMutex (it tries it and queues itself again), so a switch from
// another thread may hold the mutex while it waits for the main queue.
// Lock order: the privacy backend's lock, then BlackoutMutex.

namespace privacy {

// Switches privacy mode on or off; true on success. Switching off restores
// every saved table and the colour-sync settings.
bool MacSetPrivacyMode(bool on);  // NOLINT: the module's entry keeps its platform name

// Whether privacy mode is on now; false after the module ended it by itself.
bool MacPrivacyModeActive();  // NOLINT

}  // namespace privacy
