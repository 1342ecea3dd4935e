#include "privacy_setup.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <mutex>

#include "core_graphics/display.h"
#include "privacy_mode/privacy_mode.h"

namespace e2e_host {

namespace cg = macos_standin::core_graphics;

namespace {

// The displays' own tables, as they were before privacy mode.
std::map<cg::CGDirectDisplayID, cg::testing::Tables>& own_tables() {
    static auto* tables = new std::map<cg::CGDirectDisplayID, cg::testing::Tables>;
    return *tables;
}

const char* describe(const cg::testing::Report& report) {
    const auto& t = report.tables;
    const auto zero = [](const std::vector<float>& v) {
        return std::all_of(v.begin(), v.end(), [](float x) { return x == 0.0f; });
    };
    if (zero(t.red) && zero(t.green) && zero(t.blue)) return "zero tables";
    auto own = own_tables().find(report.display);
    return own != own_tables().end() && own->second == t ? "saved tables" : "other tables";
}

void print_report(const cg::testing::Report& report) {
    static std::mutex lock;
    std::lock_guard guard(lock);
    if (report.kind == cg::testing::Report::color_sync_restored) {
        std::printf("privacy-report: colour sync restored\n");
    } else {
        std::printf("privacy-report: display %u loaded %s\n", report.display, describe(report));
    }
    std::fflush(stdout);
}

}  // namespace

std::expected<void, std::string> set_up_privacy(std::string_view connection) {
    std::int32_t conn = 0;
    const auto [end, error] = std::from_chars(connection.data(), connection.data() + connection.size(), conn);
    if (error != std::errc() || end != connection.data() + connection.size() || conn == 0) {
        return std::unexpected("privacy wants a connection id other than 0");
    }
    cg::testing::add_display({1, cg::testing::uuid_with(1), 256});
    cg::testing::add_display({2, cg::testing::uuid_with(2), 1024});
    for (cg::CGDirectDisplayID id : {1u, 2u}) own_tables()[id] = *cg::testing::tables(id);
    cg::testing::set_observer(print_report);

    auto on = kestrova::privacy_mode::with_current_backend(
        [conn](kestrova::privacy_mode::PrivacyModeBackend* backend) -> std::expected<bool, std::string> {
            if (backend == nullptr) return std::unexpected("no privacy-mode implementation");
            return backend->turn_on(conn);
        });
    if (!on) return std::unexpected(on.error());
    if (!*on) return std::unexpected("privacy mode did not go on");

    cg::testing::fire_reconfiguration(2, cg::kCGDisplaySetModeFlag);
    cg::testing::set_tables(2, own_tables()[2]);
    return {};
}

}  // namespace e2e_host
