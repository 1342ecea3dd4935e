#pragma once

#include <optional>

namespace app {

// Full-screen transitions deliver focus and window events in no reliable
// order, so each transition queues a recovery attempt; only the newest token
// may run, and each token runs at most once.
class MacOSFullScreenFocusRecovery {
public:
    int queue() {
        ++generation_;
        pendingToken_ = generation_;
        return generation_;
    }
    bool consume(int token) {
        if (pendingToken_ != token) return false;
        pendingToken_.reset();
        return true;
    }
    void cancel() { pendingToken_.reset(); }
    std::optional<int> pendingToken() const { return pendingToken_; }

private:
    int generation_ = 0;
    std::optional<int> pendingToken_;
};

}  // namespace app
