#pragma once

#include <QWidget>
#include <nlohmann/json.hpp>

namespace app {

// The root screens of the file-transfer and port-forward windows. The
// window's tabs carry the pages; a window without tabs (hidden for reuse)
// shows this empty page.
QWidget* makeDesktopFileTransferScreen(const nlohmann::ordered_json& params, QWidget* parent);
QWidget* makeDesktopPortForwardScreen(const nlohmann::ordered_json& params, QWidget* parent);

}  // namespace app
