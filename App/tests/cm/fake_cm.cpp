/*
 * Builds the JSON text of one client record: 21 keys with plain defaults, over which the caller's
 * own keys are laid before the object is dumped.
 */
#include "fake_cm.h"

#include <nlohmann/json.hpp>

namespace app::testing {

std::string clientJson(int id, const std::string& peer, bool authorized, const std::string& extra) {
    nlohmann::ordered_json j = {{"id", id}, {"authorized", authorized}, {"is_file_transfer", false},
                                {"is_view_camera", false}, {"is_terminal", false}, {"port_forward", ""},
                                {"name", "User " + peer}, {"avatar", ""}, {"peer_id", peer},
                                {"keyboard", true}, {"clipboard", true}, {"audio", true}, {"file", true},
                                {"restart", true}, {"recording", false}, {"block_input", false},
                                {"privacy_mode", false}, {"disconnected", false}, {"from_switch", false},
                                {"in_voice_call", false}, {"incoming_voice_call", false}};
    // A key that exists gets the new value and an unknown one is added, so {"privacy_mode":true}
    // changes one field and leaves the other 20.
    if (!extra.empty()) j.update(nlohmann::ordered_json::parse(extra));
    return j.dump();
}

}  // namespace app::testing
