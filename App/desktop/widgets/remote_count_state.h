#pragma once

namespace app {

class EngineContext;

// The counter of remote windows opened from this window, kept in the
// engine's registry under "remote_count_".
struct RemoteCountState {
    // Sets the counter to 1, registering it when it does not exist yet.
    static void init(EngineContext& context);
    static int get(EngineContext& context);
};

}  // namespace app
