#include "privacy_mode/mac_blackout.h"

#include "log/log.h"

namespace kestrova::privacy_mode {

bool MacSetPrivacyMode(bool on) {
    ZLOG_WARN("libkestrova::privacy_mode", "MacSetPrivacyMode({}): the display blackout is not built yet", on);
    return false;
}

}  // namespace kestrova::privacy_mode
