#include "models/terminal_connection_manager.h"

#include "models/model.h"
#include "models/session_services.h"
#include "ui_engine/task_result.h"

namespace app {

void TerminalConnectionManager::log(const std::string& line) const {
    if (services_) services_->print(line);
}

std::shared_ptr<FFI> TerminalConnectionManager::getConnection(const std::string& peerId, const Login& login) {
    auto it = connections_.find(peerId);
    if (it == connections_.end() || it->second->closed) {
        log("[TerminalConnectionManager] Creating new terminal connection for peer " + peerId);
        auto ffi = FFI::create(services_);
        SessionStart start;
        start.forceRelay = login.forceRelay;
        start.isSharedPassword = login.isSharedPassword;
        start.loginMethod = login.loginMethod;
        start.password = login.password.value_or("");
        start.connToken = login.connToken;
        start.isTerminal = true;
        ffi->start(peerId, start);
        connections_[peerId] = ffi;
        connectionRefCount_[peerId] = 1;
        services_->registry.put<FFI>(ffi, "terminal_" + peerId);
        log("[TerminalConnectionManager] New connection created. Total connections: " +
            std::to_string(connections_.size()));
        return ffi;
    }
    const int count = getTerminalCount(peerId) + 1;
    connectionRefCount_[peerId] = count;
    log("[TerminalConnectionManager] Reusing existing connection for peer " + peerId +
        ". Reference count: " + std::to_string(count));
    return it->second;
}

void TerminalConnectionManager::releaseConnection(const std::string& peerId) {
    const int count = getTerminalCount(peerId);
    log("[TerminalConnectionManager] Releasing connection for peer " + peerId +
        ". Current ref count: " + std::to_string(count));
    if (count > 1) {
        connectionRefCount_[peerId] = count - 1;
        log("[TerminalConnectionManager] Connection still in use. New ref count: " + std::to_string(count - 1));
        return;
    }
    auto it = connections_.find(peerId);
    if (it == connections_.end()) return;
    log("[TerminalConnectionManager] Closing connection for peer " + peerId + " (last reference)");
    auto ffi = it->second;
    connections_.erase(it);
    connectionRefCount_.erase(peerId);
    services_->registry.remove<FFI>("terminal_" + peerId, true);
    ui_engine::spawn(ffi->close());
}

bool TerminalConnectionManager::hasConnection(const std::string& peerId) const {
    auto it = connections_.find(peerId);
    return it != connections_.end() && !it->second->closed;
}

int TerminalConnectionManager::getTerminalCount(const std::string& peerId) const {
    auto it = connectionRefCount_.find(peerId);
    return it == connectionRefCount_.end() ? 0 : it->second;
}

std::shared_ptr<FFI> TerminalConnectionManager::getExistingConnection(const std::string& peerId) const {
    auto it = connections_.find(peerId);
    return it == connections_.end() ? nullptr : it->second;
}

}  // namespace app
