#include "platform/macos/plists.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "bytes_codec/io_error.h"
#include "config/app_paths.h"
#include "log/log.h"
#include "paths/paths.h"
#include "platform/macos/macos.h"
#include "text/utf8.h"

namespace kestrova::platform::macos {

namespace {

constexpr std::string_view kAgentPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>Label</key>
	<string>com.pellwin.Kestrova_server</string>
	<key>AssociatedBundleIdentifiers</key>
	<string>com.pellwin.kestrova</string>
	<key>LimitLoadToSessionType</key>
	<array>
		<string>LoginWindow</string>
		<string>Aqua</string>
	</array>
	<key>KeepAlive</key>
	<dict>
		<key>SuccessfulExit</key>
		<false/>
		<key>AfterInitialDemand</key>
		<false/>
	</dict>
	<key>ThrottleInterval</key>
	<integer>1</integer>
	<key>RunAtLoad</key>
	<true/>
	<key>ProgramArguments</key>
	<array>
		<string>/Applications/Kestrova.app/Contents/MacOS/Kestrova</string>
		<string>--server</string>
	</array>
	<key>WorkingDirectory</key>
	<string>/Applications/Kestrova.app/Contents/MacOS/</string>
	<key>ProcessType</key>
	<string>Interactive</string>
</dict>
</plist>
)";

constexpr std::string_view kDaemonPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>Label</key>
	<string>com.pellwin.Kestrova_service</string>
	<key>AssociatedBundleIdentifiers</key>
	<string>com.pellwin.kestrova</string>
	<key>KeepAlive</key>
	<true/>
	<key>ThrottleInterval</key>
	<integer>1</integer>
	<key>ProgramArguments</key>
	<array>
		<string>/Applications/Kestrova.app/Contents/MacOS/service</string>
	</array>
	<key>RunAtLoad</key>
	<true/>
	<key>WorkingDirectory</key>
	<string>/Applications/Kestrova.app/Contents/MacOS/</string>
	<key>StandardErrorPath</key>
	<string>/var/log/kestrova_service.err</string>
	<key>StandardOutPath</key>
	<string>/var/log/kestrova_service.out</string>
</dict>
</plist>
)";

struct Resource {
    std::string_view name;
    std::string_view bytes;
};

// The scripts of the installer are not used by the daemon and not carried.
constexpr std::array<Resource, 2> kResources = {{{"agent.plist", kAgentPlist}, {"daemon.plist", kDaemonPlist}}};

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    while (!path.empty()) {
        auto slash = path.find('/');
        auto part = path.substr(0, slash);
        if (!part.empty()) out.push_back(part);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The names below go into XML text; escaping keeps a stray character from
// changing the document even though the checks let none through.
std::string xml_escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

bool plain_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
}

std::expected<std::string, std::string> corrected(std::string_view name, const std::optional<std::string>& bundle,
                                                  const std::string& app_name) {
    auto bytes = embedded_resource(name);
    if (!bytes) {
        return std::unexpected(std::string(name) + " not found in embedded resources");
    }
    if (!zun_common::text::is_valid_utf8(*bytes)) {
        return std::unexpected("Failed to read " + std::string(name));
    }
    return correct_app_name(*bytes, bundle, app_name);
}

std::expected<void, std::string> write_text(const std::string& path, const std::string& text) {
    auto written = write_file_atomically(
        path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!written) {
        // The caller prints the system's text alone; the path goes to the log.
        std::string error = zun_common::bytes_codec::IoError::from_errno(written.error().value()).text();
        ZLOG_ERROR("libkestrova::platform::macos", "[write-plists] Failed to write {}: {}", path, error);
        return std::unexpected(std::move(error));
    }
    return {};
}

}  // namespace

bool is_safe_app_name(std::string_view name) {
    // A blank is kept: two-word application names are allowed.
    return !name.empty() && name != "." && name != ".." &&
           std::all_of(name.begin(), name.end(), [](char c) { return plain_char(c) || c == ' '; });
}

bool is_safe_bundle_identifier(std::string_view identifier) {
    return !identifier.empty() && std::all_of(identifier.begin(), identifier.end(), plain_char);
}

std::optional<std::string_view> embedded_resource(std::string_view name) {
    const auto wanted = components(name);
    for (const auto& r : kResources) {
        if (components(r.name) == wanted) return r.bytes;
    }
    return std::nullopt;
}

std::string correct_app_name(std::string_view text, const std::optional<std::string>& bundle_identifier,
                             std::string_view app_name) {
    std::string out(text);
    if (bundle_identifier) {
        replace_all(out, "com.pellwin.kestrova", xml_escaped(*bundle_identifier));
    }
    std::string lower(app_name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    replace_all(out, "kestrova", xml_escaped(lower));
    replace_all(out, "Kestrova", xml_escaped(app_name));
    return out;
}

std::string correct_app_name(std::string_view text) {
    return correct_app_name(text, main_bundle_identifier(), zun_common::config::app_name());
}

std::expected<void, std::string> write_plists() {
    const std::string daemon_name = zun_common::config::app_name();
    const std::string daemon_path =
        zun_common::paths::system_path("/Library/LaunchDaemons/com.pellwin." + daemon_name + "_service.plist");
    const std::string agent_name = zun_common::config::app_name();
    const std::string agent_path =
        zun_common::paths::system_path("/Library/LaunchAgents/com.pellwin." + agent_name + "_server.plist");
    // The name becomes part of two root-owned paths and of launchd's job
    // definitions: nothing that could leave the folder or change the XML.
    for (const auto& name : {daemon_name, agent_name}) {
        if (!is_safe_app_name(name)) {
            return std::unexpected("Invalid application name for the property lists: only letters, digits, blanks, "
                                   "\".\", \"_\" and \"-\" are allowed");
        }
    }
    const auto bundle = main_bundle_identifier();
    if (bundle && !is_safe_bundle_identifier(*bundle)) {
        return std::unexpected("Invalid bundle identifier for the property lists: only letters, digits, \".\", "
                               "\"_\" and \"-\" are allowed");
    }
    auto daemon = corrected("daemon.plist", bundle, daemon_name);
    if (!daemon) return std::unexpected(daemon.error());
    auto agent = corrected("agent.plist", bundle, agent_name);
    if (!agent) return std::unexpected(agent.error());
    if (auto w = write_text(daemon_path, *daemon); !w) return w;
    if (auto w = write_text(agent_path, *agent); !w) return w;
    ZLOG_INFO("libkestrova::platform::macos", "[write-plists] Wrote daemon and agent plists");
    return {};
}

std::expected<void, std::error_code> write_file_atomically(const std::string& path,
                                                           std::span<const std::uint8_t> contents) {
    const std::string temporary = path + ".tmp." + std::to_string(::getpid());
    auto fail = [&](int fd) -> std::expected<void, std::error_code> {
        const std::error_code error(errno, std::system_category());
        if (fd >= 0) ::close(fd);
        (void)::unlink(temporary.c_str());
        return std::unexpected(error);
    };
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return fail(-1);
    if (::fchmod(fd, 0644) != 0) return fail(fd);
    std::size_t done = 0;
    while (done < contents.size()) {
        const std::size_t chunk = std::min<std::size_t>(contents.size() - done, 2147483646u);
        const ssize_t n = ::write(fd, contents.data() + done, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(fd);
        if (n == 0) {
            errno = EIO;
            return fail(fd);
        }
        done += static_cast<std::size_t>(n);
    }
    // The full flush of the platform; on Linux fsync reaches the device.
    if (::fsync(fd) != 0) return fail(fd);
    if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(fd);
    ::close(fd);
    return {};
}

}  // namespace kestrova::platform::macos
