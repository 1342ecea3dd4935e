#pragma once

// The stand-in core steered from outside the process: a scenario file (JSON,
// its format in README.md beside this file) scripts answers and errors of
// calls, injects global and session events and overrides environment
// answers; a call-log file receives every call as one line. Both are laid over
// the core's control interface, so the file and a test in the process drive
// the same machinery.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "native_core/incoming_client.h"
#include "native_core/native_core.h"
#include "native_core/store.h"
#include "native_core/update_road.h"

namespace native_core {

inline constexpr const char* kScenarioVariable = "KESTROVA_STANDIN_SCENARIO";
inline constexpr const char* kCallLogVariable = "KESTROVA_STANDIN_CALL_LOG";
inline constexpr const char* kPeerStateVariable = "KESTROVA_STANDIN_PEER_STATE";
// Larger scenario files are refused unread.
inline constexpr size_t kMaxScenarioBytes = 1024 * 1024;

struct ScenarioEvent {
    enum class Stream { global, session };
    Stream stream = Stream::global;
    std::string target;  // the window role (global) or the peer ID (session); "" reaches every stream
    std::string text;    // the event's JSON text as App receives it
    // A key combination pressed in the peer's sessions in place of an event
    // (key name, modifiers): the core posts what its shortcut bindings make of it.
    std::optional<std::pair<std::string, std::vector<std::string>>> combination;
    std::chrono::milliseconds after{0};
    std::optional<std::string> after_call;  // counted from that call's next answer, else from loading
};

// The simulated peer: its displays, its frame rate and faults on request.
struct ScenarioPeer {
    std::optional<std::vector<std::pair<int, int>>> displays;
    std::optional<std::chrono::milliseconds> frameInterval;
    bool shortFrames = false;     // each frame one row shorter than its display
    bool unknownDisplay = false;  // a frame item of a display the peer does not have, once a second
    bool cursorPositionFails = false;  // main_set_cursor_position answers false
    // What "peer_info" says: "Mac OS", "Windows", "Linux" or "Android", the
    // version, the platform additions (a JSON object) and the resolutions.
    std::optional<std::string> platform;
    std::optional<std::string> version;
    std::optional<std::string> platformAdditions;
    std::optional<std::vector<std::pair<int, int>>> resolutions;
};

// An incoming connection of the connection-manager process: its record (the
// core's client JSON) is listed and announced "after" the cm window's event
// stream opened.
struct ScenarioClient {
    std::string record;
    std::chrono::milliseconds after{0};
};

struct ScenarioCm {
    std::vector<ScenarioClient> clients;
    // Clients that work on this computer's files ("after" the window's stream opened).
    std::vector<IncomingFileClient> fileClients;
    std::optional<std::string> chatAnswer;
};

struct Scenario {
    ScenarioCm cm;
    std::vector<std::pair<std::string, ScriptedAnswer>> answers;
    // What each simulated peer asks and does, by peer ID.
    std::vector<std::pair<std::string, PeerProfile>> peers;
    std::optional<std::vector<std::string>> printers;
    ScenarioPeer peer;
    std::vector<ScenarioEvent> events;
    std::vector<std::pair<std::string, std::string>> env;
    std::optional<std::vector<std::string>> onlines;  // the peers query_onlines reports online
    std::optional<std::string> trustedDevices;        // {"devices": [...]}, as main_get_trusted_devices answers
    std::optional<std::string> expected2faCode;       // the code main_verify2fa takes
    bool gpuTextureRender = false;                    // the core renders into GPU textures
    // Peers of earlier sessions, oldest last, and what the core knows of each.
    std::vector<std::pair<std::string, RecentPeerInfo>> recentPeers;
    // The main window's peer lists by list name ("recent", "favs", "lan").
    std::vector<std::pair<std::string, std::vector<NativeCore::SeededPeer>>> peerLists;
    // The permissions, the update road and the printer check.
    RoadScenario road;
    // The simulated peer's files (file_handlers.h): its folder and its faults.
    std::optional<FilePeerSettings> files;
    // What main_discover finds on the local network, and how long it searches.
    std::optional<std::vector<NativeCore::SeededPeer>> discovered;
    std::optional<std::chrono::milliseconds> discoverAfter;
    // Built-in options (main_get_buildin_option) by key.
    std::vector<std::pair<std::string, std::string>> builtinOptions;
};

// Reads a scenario text. Strict: an unknown key, a call the core does not
// have, a value of the wrong kind for the call's result, or any other fault
// makes the whole text an error that names the place.
std::expected<Scenario, std::string> parse_scenario(std::string_view text);
std::expected<Scenario, std::string> read_scenario_file(const std::string& path);

// Lays a scenario over the core: scripts queued behind earlier ones, events
// scheduled, environment answers overridden.
void apply_scenario(NativeCore& core, const Scenario& scenario);

// The shell's start: reads both variables, only when KESTROVA_ROOT is set
// (they change what the core answers), and says on stderr what it uses or
// why it does not. A bad file leaves the core on its defaults.
void use_environment_seams(NativeCore& core);

}  // namespace native_core
