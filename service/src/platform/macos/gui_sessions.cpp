#include "platform/macos/gui_sessions.h"

#include <set>

#include "paths/paths.h"
#include "platform/macos/tool_output.h"
#include "system_tools/tool_runner.h"

namespace kestrova::platform::macos {

namespace {

namespace tools = macos_standin::system_tools;

// The standard output of a tool, or nothing when it could not be run.
std::optional<std::string> output_of(std::string_view tool, const std::vector<std::string>& arguments) {
    auto result = tools::run_tool(tool, arguments);
    if (!result) {
        return std::nullopt;
    }
    return std::move(result->standard_output);
}

bool has_gui_domain(std::uint32_t uid) {
    auto result = tools::run_tool("launchctl", {"print", "gui/" + std::to_string(uid)});
    return result && result->succeeded();
}

}  // namespace

std::vector<std::uint32_t> gui_session_uids() {
    std::set<std::uint32_t> uids;
    if (auto listing = output_of("who", {})) {
        for (const auto& name : tool_output::who_user_names(*listing)) {
            // "--" ends the options, so a name that begins with "-" stays a name.
            auto id = output_of("id", {"-u", "--", name});
            if (!id) continue;
            auto uid = tool_output::id_uid(*id);
            if (uid && has_gui_domain(*uid)) {
                uids.insert(*uid);
            }
        }
    }
    if (auto owner = tool_output::parse_uid(console_owner("-n"))) {
        if (*owner == 0 || has_gui_domain(*owner)) {
            uids.insert(*owner);
        }
    }
    if (uids.empty()) {
        uids.insert(0);
    }
    return {uids.begin(), uids.end()};
}

std::string console_owner(std::string_view ls_option) {
    const std::string console = zun_common::paths::system_path("/dev/console").string();
    auto listing = output_of("ls", {std::string(ls_option), console});
    if (!listing) {
        return {};
    }
    return tool_output::console_owner_field(*listing);
}

}  // namespace kestrova::platform::macos
