#pragma once

// A simulated incoming client of the connection manager that works on this
// computer's files: it uploads a file into a folder with real progress,
// removes a file and a folder, creates a folder and renames one, and the core
// reports each action to the "cm" window as "cm_file_transfer_log", as it
// does for a real client. Every name is one component inside `folder`, so
// nothing outside it is touched.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace native_core {

class NativeCore;

struct IncomingFileClient {
    int conn_id = 0;             // the connection id of the client's record
    std::string folder;          // an absolute folder of this computer
    std::chrono::milliseconds after{0};
    struct Upload {
        std::string source;  // an absolute path of the file the client sends
        std::string name;    // the file it becomes in `folder`
        std::int64_t rate = 512 * 1024;  // bytes per second
    };
    std::optional<Upload> upload;
    std::string remove_file;
    std::string remove_dir;
    std::string create_dir;
    std::optional<std::pair<std::string, std::string>> rename;  // from, to
};

// Reads the scenario member {"conn_id", "folder", "after_ms", "upload":
// {"source", "name", "rate"}, "remove_file", "remove_dir", "create_dir",
// "rename": {"from", "to"}} strictly; `where` names the place in errors.
std::expected<IncomingFileClient, std::string> parse_incoming_file_client(const nlohmann::json& v, const std::string& where);

// Plays the client on the core's worker, `after` from now: the upload in
// steps of a tenth of a second, then the other actions in the order above.
void run_incoming_file_client(NativeCore& core, IncomingFileClient client);

}  // namespace native_core
