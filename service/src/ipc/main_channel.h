#pragma once

// Two questions to the user's main channel (the empty postfix), which the
// shell's per-user server process answers: the proxy setting with the option
// "allow-websocket", and the whole option map. An answer is written into the
// store and given; without one the store's values are given. They never fail,
// log nothing on the ordinary paths and end within about two seconds.
//
// The root daemon asks the main channel in uid 0's folder. It believes an
// answer only when that folder is root's own private folder and the answering
// process runs as root from the application's own executables; anything else
// is logged and counts as no answer.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "common/runtime.h"
#include "config/records.h"

namespace kestrova::ipc {

using SocksWs = std::pair<std::optional<zun_common::config::Socks5Server>, std::string>;

struct MainChannelTimeouts {
    std::chrono::milliseconds connect{1000};
    std::chrono::milliseconds reply{1000};
};

common::Task<SocksWs> get_socks_ws_async(MainChannelTimeouts timeouts = {});
common::Task<std::map<std::string, std::string>> get_options_async(MainChannelTimeouts timeouts = {});

}  // namespace kestrova::ipc
