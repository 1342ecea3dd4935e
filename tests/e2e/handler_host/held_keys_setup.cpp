#include "held_keys_setup.h"

#include <charconv>
#include <cstdio>
#include <mutex>
#include <vector>

#include "core_graphics/event_source.h"
#include "injected_input/marker.h"
#include "server/input_service.h"

namespace e2e_host {

namespace cg = macos_standin::core_graphics;

namespace {

void print_post(const cg::testing::Posted& posted) {
    static std::mutex lock;
    std::lock_guard guard(lock);
    const char* fate = posted.fate == cg::Fate::passed    ? "passed"
                       : posted.fate == cg::Fate::dropped ? "dropped"
                                                          : "untapped";
    std::printf("key-report: %s code %lld marker %s %s\n", posted.event.type == cg::kCGEventKeyDown ? "down" : "up",
                static_cast<long long>(cg::CGEventGetIntegerValueField(&posted.event, cg::kCGKeyboardEventKeycode)),
                cg::CGEventGetIntegerValueField(&posted.event, cg::kCGEventSourceUserData) == injected_input::kMarker
                    ? "yes"
                    : "no",
                fate);
    std::fflush(stdout);
}

}  // namespace

std::expected<void, std::string> set_up_held_keys(std::string_view codes) {
    std::vector<std::uint64_t> parsed;
    while (!codes.empty()) {
        const auto comma = codes.find(',');
        const std::string_view item = codes.substr(0, comma);
        std::uint64_t code = 0;
        const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), code);
        if (error != std::errc() || end != item.data() + item.size()) {
            return std::unexpected("keys wants numbers separated by commas");
        }
        parsed.push_back(code);
        codes = comma == std::string_view::npos ? std::string_view() : codes.substr(comma + 1);
    }
    if (parsed.empty()) return std::unexpected("keys wants at least one code");
    cg::testing::set_post_observer(print_post);
    for (const auto code : parsed) {
        kestrova::server::input_service::record_key_state(kestrova::server::input_service::HeldKey::enigo(code), true);
    }
    return {};
}

}  // namespace e2e_host
