#include "machine/machine_id.h"

#include <cctype>
#include <fstream>
#include <mutex>

#include "paths/paths.h"
#include "system_tools/tool_runner.h"

namespace macos_standin::machine {
namespace {

std::string_view trim_quotes_and_blanks(std::string_view text) {
    auto strip = [](char c) { return c == '"' || std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && strip(text.front())) text.remove_prefix(1);
    while (!text.empty() && strip(text.back())) text.remove_suffix(1);
    return text;
}

struct SourceCell {
    std::mutex mutex;
    testing::Source source;
};

SourceCell& source_cell() {
    static SourceCell cell;
    return cell;
}

}  // namespace

std::expected<std::string, std::string> parse_ioreg_platform_uuid(std::string_view output) {
    constexpr std::string_view key = "\"IOPlatformUUID\"";
    auto at = output.find(key);
    if (at == std::string_view::npos) {
        return std::unexpected("IOPlatformUUID not found in the ioreg output");
    }
    auto rest = output.substr(at + key.size());
    auto eq = rest.find('=');
    auto eol = rest.find('\n');
    if (eq == std::string_view::npos || (eol != std::string_view::npos && eq > eol)) {
        return std::unexpected("IOPlatformUUID has no value in the ioreg output");
    }
    auto value = rest.substr(eq + 1, eol == std::string_view::npos ? std::string_view::npos : eol - eq - 1);
    auto uuid = trim_quotes_and_blanks(value);
    if (uuid.empty()) {
        return std::unexpected("IOPlatformUUID is empty in the ioreg output");
    }
    return std::string(uuid);
}

std::expected<std::string, std::string> read_uuid_with_ioreg() {
    auto result = system_tools::run_tool("ioreg", {"-rd1", "-c", "IOPlatformExpertDevice"});
    if (!result) {
        return std::unexpected(result.error());
    }
    if (result->exit_status != 0) {
        return std::unexpected("ioreg exited with status " + std::to_string(result->exit_status));
    }
    return parse_ioreg_platform_uuid(result->standard_output);
}

std::expected<std::string, std::string> read_linux_machine_id() {
    for (const char* candidate : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(zun_common::paths::system_path(candidate));
        std::string line;
        if (!in || !std::getline(in, line)) {
            continue;
        }
        auto id = trim_quotes_and_blanks(line);
        if (id.size() != 32) {
            continue;
        }
        std::string uuid;
        for (std::size_t i = 0; i < id.size(); ++i) {
            if (std::isxdigit(static_cast<unsigned char>(id[i])) == 0) {
                return std::unexpected(std::string("The machine id in ") + candidate + " is not hexadecimal");
            }
            if (i == 8 || i == 12 || i == 16 || i == 20) uuid += '-';
            uuid += static_cast<char>(std::toupper(static_cast<unsigned char>(id[i])));
        }
        return uuid;
    }
    return std::unexpected("No machine id found in /etc/machine-id or /var/lib/dbus/machine-id");
}

std::expected<std::string, std::string> read_platform_uuid() {
    testing::Source source;
    {
        auto& cell = source_cell();
        std::lock_guard guard(cell.mutex);
        source = cell.source;
    }
    return source ? source() : read_linux_machine_id();
}

namespace testing {
void set_platform_uuid_source(Source source) {
    auto& cell = source_cell();
    std::lock_guard guard(cell.mutex);
    cell.source = std::move(source);
}
}  // namespace testing

}  // namespace macos_standin::machine
