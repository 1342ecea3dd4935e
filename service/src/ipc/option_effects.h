#pragma once

// What running services must do when the options change over IPC: the
// rendezvous mediator restarts, per-host TLS choices are forgotten, the audio
// service is flagged and the voice-call input follows. A snapshot of the
// eight options that matter is taken before a write and compared after it.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::ipc {

struct WatchedOptions {
    std::string stop_service;
    std::vector<std::string> rendezvous_servers;
    std::string audio_input;
    std::string voice_call_input;
    std::string allow_websocket;
    std::string disable_udp;
    std::string allow_insecure_tls_fallback;
    std::string api_server;
    bool operator==(const WatchedOptions&) const = default;
};

WatchedOptions snapshot_watched_options();
// Starts the effects whose inputs differ between `before` and the stored values now.
void apply_option_changes(WatchedOptions before);

}  // namespace kestrova::ipc

namespace kestrova::rendezvous_mediator {

// Asks a running mediator to restart (flags and a wake-up), logs "server restart".
void request_restart();

struct RestartFlags {
    std::atomic<bool> exit_requested{false};
    std::atomic<bool> manual_restart{false};
    std::atomic<std::uint64_t> notifications{0};
};
RestartFlags& restart_flags();

}  // namespace kestrova::rendezvous_mediator

namespace kestrova::tls {

// Empties the per-host TLS choice caches.
void clear_host_caches();

}  // namespace kestrova::tls

namespace kestrova::audio_service {

// Replaces the voice-call input device; without `force` only while none is set.
void select_voice_input(std::optional<std::string> device, bool force);
std::optional<std::string> current_voice_input();
// AUDIO_RESTART_PENDING.
std::atomic<bool>& restart_pending();

namespace testing {
void reset();
}

}  // namespace kestrova::audio_service
