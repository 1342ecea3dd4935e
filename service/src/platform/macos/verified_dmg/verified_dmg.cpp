#include "platform/macos/verified_dmg/verified_dmg.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "log/log.h"
#include "system_tools/tool_runner.h"

namespace kestrova::platform::macos::verified_dmg {

namespace {

constexpr const char* kTarget = "libkestrova::platform::macos::verified_dmg";
// A forced detach of a busy image can take a while; past this it is given up.
constexpr std::chrono::seconds kDetachTimeLimit{60};

}  // namespace

void detach_and_remove(const std::filesystem::path& mount) {
    namespace tools = macos_standin::system_tools;
    auto result = tools::run_tool("hdiutil", {"detach", mount.string(), "-force"},
                                  {kDetachTimeLimit, 0, tools::OutputMode::pass_through});
    if (!result) {
        ZLOG_WARN(kTarget, "Failed to detach DMG mount {}: {}", mount.string(), result.error());
    } else if (!result->succeeded()) {
        ZLOG_WARN(kTarget, "Failed to detach DMG mount {}: {}", mount.string(), result->status_text());
    }
    remove_mount_dir(mount);
}

void remove_mount_dir(const std::filesystem::path& directory) {
    if (::rmdir(directory.c_str()) == 0 || errno == ENOENT) {
        return;
    }
    const std::error_code error(errno, std::generic_category());
    ZLOG_WARN(kTarget, "Failed to remove DMG mount directory {}: {}", directory.string(), error.message());
}

}  // namespace kestrova::platform::macos::verified_dmg
