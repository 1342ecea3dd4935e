#pragma once

// Who is at the machine: the users with a graphical login session and the
// owner of the console. Both run system tools and wait for them, so they are
// called only from threads that may block (the updater's), never from the
// IPC run time. A tool that cannot be started is an empty answer; nothing
// here fails.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::platform::macos {

// The uids that own a graphical login session, ascending and without
// repeats, never empty: the users `who` lists and the console owner, each
// kept when "launchctl print gui/<uid>" succeeds; a console owned by root
// adds 0 at once; with nobody found the list is {0} (the login window).
std::vector<std::uint32_t> gui_session_uids();

// The third field of the first line of `ls <option> /dev/console` that has
// one (with "-n": the console owner's uid in decimal); empty when none.
std::string console_owner(std::string_view ls_option);

}  // namespace kestrova::platform::macos
