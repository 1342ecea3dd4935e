#include "platform/macos/verified_dmg/verified_dmg.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "log/log.h"
#include "paths/paths.h"
#include "platform/macos/tool_output.h"
#include "system_tools/tool_runner.h"
#include "text/utf8.h"

namespace kestrova::platform::macos::verified_dmg {

namespace {

constexpr const char* kTarget = "libkestrova::platform::macos::verified_dmg";
// A forced detach of a busy image can take a while; past this it is given up.
constexpr std::chrono::seconds kDetachTimeLimit{60};

}  // namespace

updater::Result<std::string> attach_dmg(std::string_view image) {
    namespace tools = macos_standin::system_tools;
    const std::string pattern = zun_common::paths::system_path("/tmp/.kestrovamount-XXXXXX").string();
    auto made = tools::run_tool("mktemp", {"-d", pattern});
    if (!made) return updater::fail(made.error());
    if (!made->succeeded()) {
        return updater::fail("Failed to create a private DMG mount directory: " + tool_output::trimmed_lossy(made->standard_error));
    }
    if (!zun_common::text::is_valid_utf8(made->standard_output)) {
        return updater::fail("Invalid DMG mount directory: invalid utf-8 sequence");
    }
    const std::string mount(tool_output::trim(made->standard_output));
    if (mount.empty()) return updater::fail("Failed to create a private DMG mount directory");

    auto attached = tools::run_tool("hdiutil", {"attach", "-readonly", "-nobrowse", "-mountpoint", mount, std::string(image)},
                                    std::chrono::minutes(5));
    if (!attached) {
        remove_mount_dir(mount);
        return updater::fail(attached.error());
    }
    if (!attached->succeeded()) {
        remove_mount_dir(mount);
        return updater::fail("Failed to attach DMG image at " + std::string(image) + " to " + mount + ": " +
                             attached->status_text() + ": " + tool_output::trimmed_lossy(attached->standard_error));
    }
    return mount;
}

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
