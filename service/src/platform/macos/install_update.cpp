#include "platform/macos/install_update.h"

namespace kestrova::platform::macos {

updater::Result<void> install_update(std::string_view, std::string_view) {
    return updater::fail("the silent install is not built yet");
}

}  // namespace kestrova::platform::macos
