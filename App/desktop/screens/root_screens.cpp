#include "desktop/screens/root_screens.h"

namespace app {
namespace {

QWidget* emptyScreen(const char* objectName, QWidget* parent) {
    auto* screen = new QWidget(parent);
    screen->setObjectName(objectName);
    return screen;
}

}  // namespace

QWidget* makeDesktopFileTransferScreen(const nlohmann::ordered_json&, QWidget* parent) {
    return emptyScreen("desktopFileTransferScreen", parent);
}

QWidget* makeDesktopPortForwardScreen(const nlohmann::ordered_json&, QWidget* parent) {
    return emptyScreen("desktopPortForwardScreen", parent);
}

}  // namespace app
