#include "ipc/option_effects.h"

#include <condition_variable>
#include <mutex>

#include "config/options.h"
#include "config/server_settings.h"
#include "log/log.h"
#include "tls/tls_cache.h"

namespace kestrova::ipc {

namespace zc = zun_common::config;

WatchedOptions snapshot_watched_options() {
    WatchedOptions w;
    w.stop_service = zc::get_option("stop-service");
    w.rendezvous_servers = zc::get_rendezvous_servers();
    w.audio_input = zc::get_option("audio-input");
    w.voice_call_input = zc::get_option("voice-call-input");
    w.allow_websocket = zc::get_option("allow-websocket");
    w.disable_udp = zc::get_option("disable-udp");
    w.allow_insecure_tls_fallback = zc::get_option("allow-insecure-tls-fallback");
    w.api_server = zc::get_option("api-server");
    return w;
}

void apply_option_changes(WatchedOptions before) {
    const WatchedOptions now = snapshot_watched_options();
    if (before.allow_insecure_tls_fallback != now.allow_insecure_tls_fallback) {
        tls::clear_host_caches();
        rendezvous_mediator::request_restart();
    } else if (before.stop_service != now.stop_service || before.rendezvous_servers != now.rendezvous_servers ||
               before.allow_websocket != now.allow_websocket || before.disable_udp != now.disable_udp ||
               before.api_server != now.api_server) {
        rendezvous_mediator::request_restart();
    }
    if (before.audio_input != now.audio_input) {
        ZLOG_INFO("libkestrova::server::audio_service", "restart the audio service, freezing now...");
        audio_service::restart_pending().store(true, std::memory_order_release);
    }
    if (before.voice_call_input != now.voice_call_input) {
        audio_service::select_voice_input(now.voice_call_input, true);
    }
}

}  // namespace kestrova::ipc

namespace kestrova::rendezvous_mediator {

RestartFlags& restart_flags() {
    static RestartFlags flags;
    return flags;
}

void request_restart() {
    auto& flags = restart_flags();
    flags.exit_requested.store(true, std::memory_order_release);
    flags.manual_restart.store(true, std::memory_order_release);
    // No mediator runs in the daemon; the counter stands for the wake-up.
    flags.notifications.fetch_add(1, std::memory_order_acq_rel);
    ZLOG_INFO("libkestrova::rendezvous_mediator", "server restart");
}

}  // namespace kestrova::rendezvous_mediator

namespace kestrova::tls {

void clear_host_caches() {
    zun_common::tls::reset_tls_cache();
}

}  // namespace kestrova::tls

namespace kestrova::audio_service {

namespace {
struct Selection {
    std::mutex lock;
    std::optional<std::string> device;
};
Selection& voice_input_selection() {
    static Selection s;
    return s;
}
}  // namespace

std::atomic<bool>& restart_pending() {
    static std::atomic<bool> pending{false};
    return pending;
}

void select_voice_input(std::optional<std::string> device, bool force) {
    auto& s = voice_input_selection();
    if (!force) {
        std::lock_guard guard(s.lock);
        if (s.device) {
            return;
        }
    }
    {
        std::lock_guard guard(s.lock);
        if (s.device == device) {
            return;
        }
    }
    {
        std::lock_guard guard(s.lock);
        s.device = std::move(device);
    }
    ZLOG_INFO("libkestrova::server::audio_service", "restart the audio service, freezing now...");
    restart_pending().store(true, std::memory_order_release);
}

std::optional<std::string> current_voice_input() {
    auto& s = voice_input_selection();
    std::lock_guard guard(s.lock);
    return s.device;
}

namespace testing {
void reset() {
    auto& s = voice_input_selection();
    std::lock_guard guard(s.lock);
    s.device.reset();
    restart_pending().store(false);
}
}  // namespace testing

}  // namespace kestrova::audio_service
