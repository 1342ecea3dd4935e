#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace app {

class FFI;
struct SessionServices;

// One terminal session per peer, shared by that peer's terminal tabs of one
// window with a reference count. One per window engine (each window keeps
// its own pair of maps); the session is also registered in the window's
// instance registry under "terminal_" + peer ID.
class TerminalConnectionManager {
public:
    explicit TerminalConnectionManager(std::shared_ptr<SessionServices> services) : services_(std::move(services)) {}

    struct Login {
        std::optional<std::string> password;
        bool isSharedPassword = false;
        bool forceRelay = false;
        std::optional<std::string> connToken;
        std::string loginMethod;
    };
    std::shared_ptr<FFI> getConnection(const std::string& peerId, const Login& login);
    void releaseConnection(const std::string& peerId);
    bool hasConnection(const std::string& peerId) const;
    int getTerminalCount(const std::string& peerId) const;
    std::shared_ptr<FFI> getExistingConnection(const std::string& peerId) const;
    std::size_t connectionCount() const { return connections_.size(); }

private:
    void log(const std::string& line) const;
    std::shared_ptr<SessionServices> services_;
    std::map<std::string, std::shared_ptr<FFI>> connections_;
    std::map<std::string, int> connectionRefCount_;
};

}  // namespace app
