#pragma once

// The display blackout and local input blocking of privacy mode.

namespace kestrova::privacy_mode {

// Switches the blackout on or off; true on success (reasons go to the system log).
bool MacSetPrivacyMode(bool on);  // NOLINT: the module's entry keeps its platform name

}  // namespace kestrova::privacy_mode
