/*
 * Wires the fakes into one session and holds the longer bodies of the fake core and the harness.
 * The constructor builds the services around the harness's own members and creates the session
 * last; start() then prepares the shared states and opens the connection. Log lines, dialogs and
 * toasts come back through closures that capture the harness, so it must stay at one address while
 * the session lives.
 */
#include "session_fakes.h"

#include "models/shared_state.h"
#include "models/session_state.h"

namespace app::testing {

bool FakeSessionCore::called(const std::string& prefix) const { return count(prefix) > 0; }

int FakeSessionCore::count(const std::string& prefix) const {
    int n = 0;
    // Matches only at the start of a record, so "session_start" also counts
    // "session_start_with_displays".
    for (const auto& c : calls) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

QCoro::Task<CoreResult<std::optional<CursorShape>>> FakeSessionCore::sessionGetCursorShape(std::string, std::string id) {
    calls.push_back("session_get_cursor_shape " + id);
    // A prepared error wins over a stored shape. An unknown id is a success with an empty value,
    // not an error.
    if (auto it = errors.find("session_get_cursor_shape"); it != errors.end()) co_return std::unexpected(it->second);
    auto it = cursorShapes.find(id);
    if (it == cursorShapes.end()) co_return std::optional<CursorShape>();
    co_return std::optional<CursorShape>(it->second);
}

SessionHarness::SessionHarness(HttpService* httpService) {
    qtApp();
    HttpService& h = httpService ? *httpService : static_cast<HttpService&>(http);
    services = std::make_shared<SessionServices>(SessionServices{core, scheduler, registry, window, h, cursors,
                                                                 [this](const std::string& l) { log.push_back(l); }, nullptr, {}});
    services->makeDialogs = [this](FFI&) {
        auto d = std::make_unique<LoggingSessionDialogs>([this](const std::string& l) { log.push_back(l); });
        // The session owns the dialogs and this pointer only observes them. A second session on
        // the same services replaces it.
        dialogs = d.get();
        return d;
    };
    inputServices.windowFrame = [this] { return windowFrame; };
    inputServices.viewPhysicalHeight = [this]() -> std::optional<std::pair<double, double>> {
        return std::make_pair(700.0 * window.ratio, window.ratio);
    };
    inputServices.toast = [this](const std::string& text, bool centred) { toasts.emplace_back(text, centred); };
    services->input = &inputServices;
    // Options written through the input core land in the session core's answers, so a later read
    // there sees them.
    input.localOptions = &core.answers;
    ffi = FFI::create(services, "8f3a3d4e-5b6c-4d7e-8f90-a1b2c3d4e5f6");
}

bool SessionHarness::logged(const std::string& part) const {
    for (const auto& l : log) {
        if (l.find(part) != std::string::npos) return true;
    }
    return false;
}

void SessionHarness::start(SessionStart args) {
    // The shared states are set up before the session starts, so that they exist when it looks
    // them up.
    initSharedStates(registry, "123456789");
    connection_type_state::init(registry, "123456789");
    ffi->start("123456789", std::move(args));
}

nlohmann::json SessionHarness::peerInfo(std::vector<std::pair<int, int>> displays, int current, const std::string& platform) {
    nlohmann::json list = nlohmann::json::array();
    int x = 0;
    for (auto [w, h] : displays) {
        // Each display begins where the previous one ends: widths 1920 and 1280 give x = 0 and
        // 1920.
        list.push_back({{"x", x}, {"y", 0}, {"width", w}, {"height", h}, {"cursor_embedded", 0}, {"original_width", w},
                        {"original_height", h}});
        x += w;
    }
    // Nested parts are dumped to text, because the event carries them as JSON strings inside JSON.
    return {{"name", "peer_info"},       {"version", "1.4.5"},     {"username", "u"},
            {"hostname", "h"},           {"platform", platform},   {"sas_enabled", "false"},
            {"current_display", std::to_string(current)},          {"displays", list.dump()},
            {"features", R"({"privacy_mode":true})"},               {"resolutions", R"({"resolutions":[]})"},
            {"platform_additions", R"({"is_wayland":false})"}};
}

}  // namespace app::testing
