#pragma once

// The system tools the daemon runs. Every tool is run by the absolute path
// that one table gives for its name, with an argument vector and no shell.
// Tests point table entries at the small stand-in tools of the project.

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace macos_standin::system_tools {

struct ToolResult {
    int exit_status = -1;  // -1 when the tool ended by a signal
    int wait_status = 0;   // as waitpid(2) reported it
    std::string standard_output;
    std::string standard_error;

    bool succeeded() const { return exit_status == 0; }
    // "exit status: 1", "signal: 9 (SIGKILL)".
    std::string status_text() const;
};

// Where a tool's standard output and standard error go.
enum class OutputMode {
    capture,       // collected into the result, each capped at `max_output` bytes
    pass_through,  // the caller's own standard output and standard error
};

struct RunOptions {
    // The tool is killed when it runs longer; that run is an error.
    std::chrono::milliseconds time_limit = std::chrono::seconds(10);
    std::size_t max_output = 4u * 1024u * 1024u;
    OutputMode output = OutputMode::capture;
};

// The absolute path the table gives for a tool ("ioreg", "route",
// "networksetup", "hdiutil", ...), moved under the sandbox root when one is
// set; nothing for a name that is not in the table.
std::optional<std::filesystem::path> tool_path(std::string_view name);

// Runs a tool of the table with `arguments` (argv[1..]) and waits for it.
// Standard input is empty. The error says why it could not be started or that
// it overran its time limit (it is killed then); a tool that ran gives its
// result whatever its exit status.
std::expected<ToolResult, std::string> run_tool(std::string_view name, const std::vector<std::string>& arguments,
                                                const RunOptions& options);
// The same with captured output, the given time limit and output cap.
std::expected<ToolResult, std::string> run_tool(std::string_view name, const std::vector<std::string>& arguments,
                                                std::chrono::milliseconds time_limit = std::chrono::seconds(10),
                                                std::size_t max_output = 4u * 1024u * 1024u);

namespace testing {
// Points one table entry at another executable (nothing restores the stock path).
void set_tool_path(std::string_view name, std::optional<std::filesystem::path> path);
void reset_tool_paths();
}  // namespace testing

}  // namespace macos_standin::system_tools
