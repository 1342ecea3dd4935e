#include "ipc/option_effects.h"

#include <gtest/gtest.h>

#include "config/config2.h"
#include "config/options.h"
#include "exchange.h"
#include "log/log.h"
#include "tls/tls_cache.h"

namespace handler_test {
namespace {

namespace zc = zun_common::config;
namespace ipc = kestrova::ipc;
using zun_common::log::Capture;

constexpr const char* kRestart = "server restart";
constexpr const char* kTlsProbeUrl = "https://tls-probe.example/";
constexpr const char* kAudio = "restart the audio service, freezing now...";

std::size_t count(const Capture& capture, std::string_view text) {
    std::size_t n = 0;
    for (const auto& r : capture.records()) n += r.message.find(text) != std::string::npos ? 1 : 0;
    return n;
}

class OptionEffects : public HandlerTest {};

TEST_F(OptionEffects, EachWatchedChangeStartsItsEffects) {
    struct Case {
        std::string key;
        std::string value;
        std::size_t restarts;
        std::size_t tls_resets;
        std::size_t audio_lines;
    } cases[] = {
        {"allow-insecure-tls-fallback", "Y", 1, 1, 0},
        {"stop-service", "Y", 1, 0, 0},
        {"allow-websocket", "Y", 1, 0, 0},
        {"disable-udp", "Y", 1, 0, 0},
        {"api-server", "https://api.example.org", 1, 0, 0},
        {"custom-rendezvous-server", "rs.example.org", 1, 0, 0},
        {"audio-input", "Mic", 0, 0, 1},
        {"voice-call-input", "Headset", 0, 0, 1},
        {"unwatched-option", "x", 0, 0, 0},
    };
    for (const auto& c : cases) {
        zc::set_options({});
        ipc::WatchedOptions before = ipc::snapshot_watched_options();
        zc::set_options({{c.key, c.value}});
        // A TLS choice learned before the change; a reset forgets it.
        zun_common::tls::upsert_tls_cache(kTlsProbeUrl, zun_common::tls::TlsType::Portable, false);
        Capture capture;
        ipc::apply_option_changes(before);
        EXPECT_EQ(count(capture, kRestart), c.restarts) << c.key;
        const bool forgotten = !zun_common::tls::get_cached_tls_type(kTlsProbeUrl).has_value();
        EXPECT_EQ(forgotten ? 1u : 0u, c.tls_resets) << c.key;
        zun_common::tls::reset_tls_cache();
        EXPECT_EQ(count(capture, kAudio), c.audio_lines) << c.key;
    }
}

TEST_F(OptionEffects, ServerListInAnotherOrderIsAChange) {
    zc::set_options({{"rendezvous-servers", "a.example,b.example"}});
    zc::with_config2_write([](zc::Config2& r) { r.serial = 5; });
    auto before = ipc::snapshot_watched_options();
    ASSERT_EQ(before.rendezvous_servers.size(), 2u);
    zc::set_options({{"rendezvous-servers", "b.example,a.example"}});
    Capture capture;
    ipc::apply_option_changes(before);
    EXPECT_EQ(count(capture, kRestart), 1u);
}

TEST_F(OptionEffects, AudioAndVoiceInputTogetherLogTwice) {
    auto before = ipc::snapshot_watched_options();
    zc::set_options({{"audio-input", "Mic"}, {"voice-call-input", "Headset"}});
    Capture capture;
    ipc::apply_option_changes(before);
    EXPECT_EQ(count(capture, kAudio), 2u);
    EXPECT_EQ(kestrova::audio_service::current_voice_input(), "Headset");
    EXPECT_TRUE(kestrova::audio_service::restart_pending().load());
}

TEST_F(OptionEffects, ClearedVoiceInputSelectsTheEmptyDevice) {
    zc::set_options({{"voice-call-input", "Headset"}});
    auto before = ipc::snapshot_watched_options();
    zc::set_options({});
    ipc::apply_option_changes(before);
    EXPECT_EQ(kestrova::audio_service::current_voice_input(), std::optional<std::string>(""));
}

TEST_F(OptionEffects, VoiceInputSelectionRules) {
    namespace audio = kestrova::audio_service;
    Capture capture;
    audio::select_voice_input(std::string("A"), false);
    EXPECT_EQ(audio::current_voice_input(), "A");
    audio::select_voice_input(std::string("B"), false);  // a device is set: no change
    EXPECT_EQ(audio::current_voice_input(), "A");
    audio::select_voice_input(std::string("A"), true);  // the same device: nothing logged
    EXPECT_EQ(count(capture, kAudio), 1u);
    audio::select_voice_input(std::nullopt, true);
    EXPECT_EQ(audio::current_voice_input(), std::nullopt);
    EXPECT_EQ(count(capture, kAudio), 2u);
}

TEST_F(OptionEffects, OptionsMessageAppliesEffectsAfterTheAnswer) {
    Capture capture;
    EXPECT_EQ(answer_to(R"({"t":"Options","c":{"stop-service":"Y"}})"), R"({"t":"Options","c":null})");
    EXPECT_EQ(count(capture, kRestart), 1u);
    capture.clear();
    EXPECT_EQ(answer_to(R"({"t":"Options","c":{"stop-service":"Y"}})"), R"({"t":"Options","c":null})");
    EXPECT_EQ(count(capture, kRestart), 0u);
    EXPECT_EQ(answer_to(R"({"t":"Deployed"})"), "<none>");
    EXPECT_EQ(count(capture, kRestart), 1u);
}

}  // namespace
}  // namespace handler_test
