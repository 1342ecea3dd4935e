#pragma once

// The machine's hardware identifier (the platform UUID). On the real system it
// is read from the platform expert device through `ioreg`; on this machine the
// Linux machine id stands in for it.

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace macos_standin::machine {

// Picks the IOPlatformUUID value out of `ioreg -rd1 -c IOPlatformExpertDevice`
// output, with blanks and double quotes around it removed.
std::expected<std::string, std::string> parse_ioreg_platform_uuid(std::string_view ioreg_output);

// Runs ioreg through the tool table and parses its output.
std::expected<std::string, std::string> read_uuid_with_ioreg();

// The Linux source: /etc/machine-id (else /var/lib/dbus/machine-id), 32 hex
// digits formatted as an upper-case UUID text.
std::expected<std::string, std::string> read_linux_machine_id();

// The source in use: the Linux one unless a test replaced it.
std::expected<std::string, std::string> read_platform_uuid();

namespace testing {
using Source = std::function<std::expected<std::string, std::string>()>;
void set_platform_uuid_source(Source source);  // empty: back to the stock source
}  // namespace testing

}  // namespace macos_standin::machine
