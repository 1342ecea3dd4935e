#pragma once

#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace app {

class Client;
class EngineContext;
class ServerModel;

// The buttons at the bottom of a connection card: accept or cancel a waiting
// connection, answer voice calls, switch sides, elevate, disconnect, close.
QWidget* makeCmControlPanel(EngineContext& context, ServerModel& model, std::shared_ptr<Client> client, QWidget* parent);

// One permission toggle of the board: its label key, the permission's name in
// the core's calls, and the client's field it shows.
struct PermissionToggle {
    std::string label;
    std::string name;
    bool Client::*field;
};
// The board's toggles for a client: two for a camera, six or seven (with
// privacy-mode implementations) for a remote desktop.
std::vector<PermissionToggle> permissionToggles(const Client& client, bool privacyModeImpls);

// The permission board of a running (or waiting) remote-desktop or camera connection.
QWidget* makePrivilegeBoard(EngineContext& context, ServerModel& model, std::shared_ptr<Client> client, QWidget* parent);

}  // namespace app
