#pragma once

// The stand-in core's answers for the main window's help cards, its update
// road and the install page: the macOS permissions and the system service
// (granted unless a scenario refuses one; asked with prompt true, the user
// grants it after the work duration), a newer release with its verified
// link, a download that progresses to "finished" and leaves the release's
// image, its installation (install_road.h) with the new copy started and
// this process ended, and the printer check with a delay. Every step can be
// scripted to fail.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include <nlohmann/json_fwd.hpp>

#include "native_core/native_core.h"

namespace native_core {

// What a scenario's "permissions", "update" and "printer_check" members say.
struct RoadScenario {
    std::set<std::string> refused;  // "screen_recording", "accessibility", "input_monitoring", "daemon"
    std::optional<std::string> version;
    std::string fail;  // "", "verify", "start", "download" or "install"
    std::optional<int64_t> totalSize;
    std::optional<std::chrono::milliseconds> downloadDuration;
    std::optional<std::string> printerAnswer;
    std::optional<std::chrono::milliseconds> printerDelay;
};

// One download: it is finished once its time is up and its image is written.
struct RoadDownload {
    std::chrono::steady_clock::time_point start;
    std::string link;
    bool imaging = false;                        // the image is being written
    std::optional<std::filesystem::path> image;  // the release image, once written
    std::string error;                           // why the image could not be written
};

// The road's state in the core's store (guarded by NativeCore::mutex()).
struct RoadState {
    std::set<std::string> refused;
    std::optional<std::string> version;
    std::string fail;
    int64_t totalSize = 8 * 1024 * 1024;
    std::optional<std::chrono::milliseconds> downloadDuration;  // the work duration when absent
    std::string printerAnswer = "false";
    std::chrono::milliseconds printerDelay{0};
    std::map<std::string, RoadDownload> downloads;            // downloader id -> download
    std::map<std::string, std::filesystem::path> downloaded;  // download link -> image of a finished download
};

inline constexpr const char* kRoadReleaseBase = "https://kestrova.example/releases/";

// Reads the three members of a scenario object (strict, as the rest of it).
std::expected<void, std::string> parse_road(const nlohmann::json& root, RoadScenario& out);
void apply_road(NativeCore& core, const RoadScenario& road);
// Registered after the other handlers: it wraps the ones it shares keys with.
void register_road_handlers(NativeCore& core, std::unordered_map<std::string, Handler>& handlers);

}  // namespace native_core
