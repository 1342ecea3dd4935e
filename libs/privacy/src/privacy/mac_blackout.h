#pragma once

// Privacy mode on the machine itself: every online display is blacked out by
// all-zero gamma tables (each display's own tables saved by UUID first), and
// an event tap at the HID level drops local keyboard and mouse input while
// injected input passes. While it is on, display changes are watched: a new
// display is blacked out too, or privacy mode ends when that is impossible.
// Reasons for failures go to the system log; callers get a success flag.
//
// Threads: the tap, the blackout monitor and the deferred shutdown work on
// the main run loop and the main queue. A switch from a thread other than the
// main one holds BlackoutMutex while it waits for the main queue (to create
// or remove the tap); main-queue jobs and main-thread reconfiguration
// callbacks never wait for the mutex (they try it and queue themselves
// again), so that wait ends. The main thread must not switch while another
// thread's switch is under way; the service switches only on its main thread.
// Lock order: the privacy backend's lock, then BlackoutMutex.

namespace privacy {

// Switches privacy mode on or off; true on success. Switching off restores
// every saved table and the colour-sync settings.
bool MacSetPrivacyMode(bool on);  // NOLINT: the module's entry keeps its platform name

// Whether privacy mode is on now; false after the module ended it by itself.
bool MacPrivacyModeActive();  // NOLINT

}  // namespace privacy
